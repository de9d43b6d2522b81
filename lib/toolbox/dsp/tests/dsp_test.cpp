// Low-pass filter, kernel construction and the fixed-point convolution.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include <toolbox/dsp/dsp.h>

namespace {

uint32_t rgba(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    uint32_t pixel;
    const uint8_t bytes[4] = {b0, b1, b2, b3};
    memcpy(&pixel, bytes, 4);
    return pixel;
}

struct Image {
    size_t width, height;
    std::vector<uint32_t> pixels;
    Image(size_t w, size_t h, uint32_t fill = 0) : width(w), height(h), pixels(w * h, fill) {}
    DspImageBuffer buffer() {
        return DspImageBuffer{reinterpret_cast<uint8_t*>(pixels.data()), width, width, height, 4};
    }
    uint32_t& at(size_t x, size_t y) {
        return pixels[y * width + x];
    }
};

TEST(DspLowPass, WeighsPreviousOutputByAlpha) {
    EXPECT_FLOAT_EQ(dsp_low_pass(100.0f, 0.0f, 0.9f), 10.0f);
    EXPECT_FLOAT_EQ(dsp_low_pass(100.0f, 50.0f, 0.0f), 100.0f);
    EXPECT_FLOAT_EQ(dsp_low_pass(100.0f, 50.0f, 1.0f), 50.0f);
}

TEST(DspKernel, SubpixelTranslationKernels) {
    std::array<float, 9> k;
    k.fill(7.0f);
    dsp_2d_kernel_subpixel_translate(3, k.data(), 0.0f, 0.0f);
    EXPECT_EQ(k, (std::array<float, 9>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_TRUE(dsp_2d_kernel_is_normalized(3, k.data()));

    // Negative fractions put the second tap right of and below the centre.
    dsp_2d_kernel_subpixel_translate(3, k.data(), -0.25f, -0.5f);
    const std::array<float, 9> expected = {0, 0, 0, 0, 0.375f, 0.125f, 0, 0.375f, 0.125f};
    for (size_t i = 0; i < 9; i++) {
        EXPECT_FLOAT_EQ(k[i], expected[i]) << i;
    }
    EXPECT_TRUE(dsp_2d_kernel_is_normalized(3, k.data()));

    // A positive fraction below one gives dx = 0: both taps of the row share the centre cell,
    // the later one wins, and the kernel is no longer normalised.
    dsp_2d_kernel_subpixel_translate(3, k.data(), 0.25f, 0.0f);
    EXPECT_FLOAT_EQ(k[4], 0.25f);
    EXPECT_FALSE(dsp_2d_kernel_is_normalized(3, k.data()));

    // Larger kernels have room for taps two pixels away.
    std::array<float, 25> k5;
    dsp_2d_kernel_subpixel_translate(5, k5.data(), -1.5f, 0.0f);
    EXPECT_FLOAT_EQ(k5[2 * 5 + 2], -0.5f);
    EXPECT_FLOAT_EQ(k5[2 * 5 + 4], 1.5f);
}

TEST(DspKernelDeathTest, BadKernelsAreFatal) {
    std::array<float, 9> k;
    EXPECT_DEATH(dsp_2d_kernel_subpixel_translate(4, k.data(), 0, 0), "");
    EXPECT_DEATH(dsp_2d_kernel_subpixel_translate(3, k.data(), 2.5f, 0), "");
    // Within the documented range, but the tap would land past the kernel's last column.
    EXPECT_DEATH(dsp_2d_kernel_subpixel_translate(3, k.data(), -1.5f, 0), "");
}

TEST(DspConvolution, IterationUsesLow16BitsAsSignedWeights) {
    // Two rows of two pixels inside rows of three (stride 3).
    const std::vector<uint32_t> src = {rgba(200, 10, 0, 255), rgba(100, 20, 0, 0), 0xFFFFFFFF,
                                       rgba(0, 0, 40, 0),     rgba(0, 0, 0, 0),    0xFFFFFFFF};
    // 0x10100: only 0x0100 (1.0) counts. 0xFF80: -128 (-0.5).
    const int32_t kernel_identity[1] = {0x10100};
    EXPECT_EQ(dsp_2d_kernel_iteration(src.data(), 3, 1, kernel_identity), src[0]);

    const int32_t kernel[9] = {128, 128, 0, 0xFF80, 0, 0, 0, 0, 0};
    // Byte 0: (200 + 100) * 128 / 256 - 0 = 150; byte 1: 15; byte 2: -40 * 128 / 256 = -20,
    // whose bits 15..8 are 0xEC; byte 3: 255 * 128 / 256 = 127.
    // Only the first two columns of two rows matter here; the third column weighs 0.
    const std::vector<uint32_t> window = {src[0], src[1], 0, src[3], src[4], 0, 0, 0, 0};
    EXPECT_EQ(dsp_2d_kernel_iteration(window.data(), 3, 3, kernel), rgba(150, 15, 0xEC, 127));
}

TEST(DspConvolution, ApplyShiftsAndClipsAtTheEdges) {
    Image src(4, 3);
    for (size_t y = 0; y < 3; y++) {
        for (size_t x = 0; x < 4; x++) {
            src.at(x, y) = rgba(uint8_t(10 * (y * 4 + x + 1)), 0, 0, 255);
        }
    }
    std::array<float, 9> identity{};
    identity[4] = 1.0f;

    // Offsets: dst (x, y) comes from src (x + 1, y); the last column has no source pixel.
    Image dst(4, 3, 0xDEADBEEF);
    dsp_2d_kernel_apply(3, identity.data(), src.buffer(), dst.buffer(), 1, 0);
    for (size_t y = 0; y < 3; y++) {
        for (size_t x = 0; x < 3; x++) {
            EXPECT_EQ(dst.at(x, y), rgba(uint8_t(10 * (y * 4 + x + 2)), 0, 0, 255)) << x << y;
        }
        EXPECT_EQ(dst.at(3, y), 0u) << "cleared";
    }

    // Half a pixel to the left: weights 0.5 at the centre and to its right. At the right edge
    // the window reaches outside, which counts as zero.
    std::array<float, 9> half{};
    dsp_2d_kernel_subpixel_translate(3, half.data(), -0.5f, 0.0f);
    dsp_2d_kernel_apply(3, half.data(), src.buffer(), dst.buffer(), 0, 0);
    EXPECT_EQ(dst.at(0, 0), rgba(15, 0, 0, 255));
    EXPECT_EQ(dst.at(2, 1), rgba(75, 0, 0, 255));
    EXPECT_EQ(dst.at(3, 2), rgba(60, 0, 0, 127)) << "half of the last pixel, nothing beyond";
}

TEST(DspConvolution, NegativeOffsetsLeaveTheLeadingPixelsCleared) {
    Image src(3, 3, rgba(9, 9, 9, 9));
    Image dst(3, 3, 0xDEADBEEF);
    std::array<float, 1> one = {1.0f};
    dsp_2d_kernel_apply(1, one.data(), src.buffer(), dst.buffer(), -1, -2);
    for (size_t y = 0; y < 3; y++) {
        for (size_t x = 0; x < 3; x++) {
            const bool has_source = x >= 1 && y >= 2;
            EXPECT_EQ(dst.at(x, y), has_source ? rgba(9, 9, 9, 9) : 0u) << x << "," << y;
        }
    }
}

} // namespace
