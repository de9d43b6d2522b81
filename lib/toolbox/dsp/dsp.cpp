/*
 * Smooths scalar values and filters 4-byte-pixel images with small square kernels. A translation
 * kernel is built in floats; applying it turns each weight into 8.8 fixed point, sums the four
 * bytes of a pixel separately and packs the sums back into one pixel. The single-window iteration
 * shares that summing and packing but takes ready-made integer weights and does no edge clipping,
 * so its entire window must be readable.
 */
#include <toolbox/dsp/dsp.h>

#include <math.h>
#include <string.h>

#include <core/check.h>

// Keeps no state: the caller passes each result back as prev_output. With alpha 0.9, a step from 0
// to 100 first gives 10.
float dsp_low_pass(float input, float prev_output, float alpha) {
    return alpha * prev_output + (1.0f - alpha) * input;
}

bool dsp_2d_kernel_is_normalized(size_t kernel_sz, const float* kernel) {
    vela_check(kernel);
    float sum = 0.0f;
    for (size_t i = 0; i < kernel_sz * kernel_sz; i++) {
        sum += kernel[i];
    }
    // The tolerance absorbs rounding from adding up float weights.
    return fabsf(sum - 1.0f) < 0.001f;
}

void dsp_2d_kernel_subpixel_translate(size_t kernel_sz, float* kernel, float x, float y) {
    vela_check(kernel);
    vela_check(kernel_sz >= 3 && (kernel_sz % 2) == 1);
    const float limit = (float)(kernel_sz - 1) + 0.001f;
    const float ax = fabsf(x);
    const float ay = fabsf(y);
    vela_check(ax < limit && ay < limit);

    const long c = (long)(kernel_sz / 2);
    // For x = -0.25 the floor is -1, so the second tap lies one column to the right. A zero shift
    // uses 1 instead of 0; otherwise the zero-weight tap written below would overwrite the centre.
    const long dx = ax > 0.001f ? -(long)floorf(x) : 1;
    const long dy = ay > 0.001f ? -(long)floorf(y) : 1;
    // A tap outside the kernel would be written past its end.
    const long size = (long)kernel_sz;
    vela_check(c + dx >= 0 && c + dx < size && c + dy >= 0 && c + dy < size);

    memset(kernel, 0, kernel_sz * kernel_sz * sizeof(float));
    // The four weights are products of the row and column shares: for (-0.25, -0.5) the centre
    // gets 0.75 * 0.5 = 0.375 and its right neighbour 0.25 * 0.5 = 0.125.
    kernel[c * size + c] = (1.0f - ax) * (1.0f - ay);
    kernel[c * size + c + dx] = ax * (1.0f - ay);
    kernel[(c + dy) * size + c] = (1.0f - ax) * ay;
    kernel[(c + dy) * size + c + dx] = ax * ay;
}

static void dsp_pixel_accumulate(int32_t sums[4], const uint8_t* pixel, int32_t weight) {
    for (size_t b = 0; b < 4; b++) {
        sums[b] += (int32_t)pixel[b] * weight;
    }
}

static uint32_t dsp_pixel_from_sums(const int32_t sums[4]) {
    uint8_t out[4];
    for (size_t b = 0; b < 4; b++) {
        // Drops the 8 fraction bits and keeps the next 8 without clamping: a sum of -5120 gives
        // 0xEC, and 76800 (300.0) gives 44.
        out[b] = (uint8_t)(((uint32_t)sums[b] >> 8) & 0xFFU);
    }
    uint32_t pixel;
    // Copying bytes keeps the channels in their memory order on either endianness.
    memcpy(&pixel, out, sizeof(pixel));
    return pixel;
}

uint32_t dsp_2d_kernel_iteration(const uint32_t* source, size_t stride, size_t kernel_sz,
                                 const int32_t* kernel) {
    vela_check(source);
    vela_check(kernel);
    int32_t sums[4] = {0, 0, 0, 0};
    const uint8_t* row = (const uint8_t*)source;
    for (size_t ky = 0; ky < kernel_sz; ky++) {
        for (size_t kx = 0; kx < kernel_sz; kx++) {
            // 0xFF80 reads as -128, a weight of -0.5; higher bits are ignored.
            const int32_t weight = (int16_t)(kernel[ky * kernel_sz + kx] & 0xFFFF);
            dsp_pixel_accumulate(sums, row + kx * 4, weight);
        }
        row += stride * 4;
    }
    return dsp_pixel_from_sums(sums);
}

// Weight i in 8.8 fixed point, truncated toward zero; only its low 16 bits count, signed.
static int32_t dsp_fixed_weight(float weight) {
    // 0.375 becomes 96. Weights from -128 to just under 128 survive the 16-bit cut; 128.0 would
    // turn into -128.0.
    return (int16_t)((int32_t)(weight * 256.0f) & 0xFFFF);
}

// The iteration's sum for a window that may reach past the source's edges: pixels outside
// count as zero, so nothing outside the buffer is read.
static uint32_t dsp_window_clipped(const DspImageBuffer* src, long left, long top, size_t kernel_sz,
                                   const float* kernel) {
    int32_t sums[4] = {0, 0, 0, 0};
    for (size_t ky = 0; ky < kernel_sz; ky++) {
        const long sy = top + (long)ky;
        if (sy < 0 || sy >= (long)src->height) {
            continue;
        }
        for (size_t kx = 0; kx < kernel_sz; kx++) {
            const long sx = left + (long)kx;
            if (sx < 0 || sx >= (long)src->width) {
                continue;
            }
            const uint8_t* pixel = src->first_pixel + ((size_t)sy * src->stride + (size_t)sx) * 4;
            dsp_pixel_accumulate(sums, pixel, dsp_fixed_weight(kernel[ky * kernel_sz + kx]));
        }
    }
    return dsp_pixel_from_sums(sums);
}

// The kernel is not mirrored: its first cell weighs the window's top-left pixel. dst is cleared
// before src is read, so the two must not share pixels.
void dsp_2d_kernel_apply(size_t kernel_sz, const float* kernel, DspImageBuffer src,
                         DspImageBuffer dst, int offs_x, int offs_y) {
    vela_check(kernel);
    vela_check(kernel_sz > 0 && (kernel_sz % 2) == 1);
    vela_check(src.first_pixel && dst.first_pixel);
    vela_check(src.width >= dst.width && src.height >= dst.height);
    vela_check(src.channels == 4 && dst.channels == 4);

    for (size_t y = 0; y < dst.height; y++) {
        // Clears width pixels per row, leaving any padding up to the stride untouched.
        memset(dst.first_pixel + y * dst.stride * 4, 0, dst.width * 4);
    }

    const long c = (long)(kernel_sz / 2);
    // These bounds keep the window's centre inside src. With both widths 4, offs_x = 1 gives x
    // from 0 to 2 and offs_x = -1 gives 1 to 3; an offset beyond the image leaves an empty range.
    const long x_begin = offs_x < 0 ? -(long)offs_x : 0;
    const long y_begin = offs_y < 0 ? -(long)offs_y : 0;
    const long x_limit = (long)src.width - offs_x;
    const long y_limit = (long)src.height - offs_y;
    const long x_end = (long)dst.width < x_limit ? (long)dst.width : x_limit;
    const long y_end = (long)dst.height < y_limit ? (long)dst.height : y_limit;
    for (long y = y_begin; y < y_end; y++) {
        for (long x = x_begin; x < x_end; x++) {
            const uint32_t pixel =
                dsp_window_clipped(&src, x + offs_x - c, y + offs_y - c, kernel_sz, kernel);
            // first_pixel is a byte pointer and may not be aligned for a 32-bit store.
            memcpy(dst.first_pixel + ((size_t)y * dst.stride + (size_t)x) * 4, &pixel, 4);
        }
    }
}
