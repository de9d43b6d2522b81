// The reader's components on their own: the mask walk, the QOI-like decoder and the colour
// expansion, with cases that are awkward to reach through whole files.
#include <gtest/gtest.h>

#include <anim_file/components/anim_file_image.h>
#include <anim_file/components/anim_file_mask.h>
#include <anim_file/components/anim_file_pixels.h>

#include "anim_bytes.h"

using anim_bytes::Bits;

namespace {

struct R {
    uint32_t y, x0, x1;
    bool operator==(const R&) const = default;
};

void PrintTo(const R& r, std::ostream* os) {
    *os << "{row " << r.y << ", " << r.x0 << ".." << r.x1 << "}";
}

std::vector<R> runs(AnimFileMaskEncoding encoding, const Bits& bits, uint32_t w, uint32_t h) {
    AnimFileMaskReader reader;
    anim_file_mask_reader_init(&reader, encoding, bits.bytes.data(), bits.count, w, h);
    std::vector<R> out;
    AnimFileMaskRun run;
    while (anim_file_mask_next_run(&reader, &run)) {
        out.push_back({run.y, run.x_start, run.x_end});
    }
    return out;
}

} // namespace

TEST(AnimMaskTest, RunsOfEveryEncoding) {
    const Bits none;
    Bits long_runs; // first black: 255 black, 0 white, 5 black (260 in all), then 7 white
    long_runs.put(7, 3).put(255, 8).put(0, 3).put(5, 3).put(7, 3).put(7, 8);
    Bits cut_length; // a white run of 2, then a long form cut off after 4 of its 8 bits
    cut_length.put(2, 3).put(7, 3).put(0xF, 4);
    Bits bitmap; // rows of 3: 1 1 0 / 1 1 1 / 0 0 1 (the bits of a fourth row are ignored)
    bitmap.put(0b110111001, 9).put(0b111, 3);
    Bits short_bitmap; // ends after 4 bits: the rest is unchanged
    short_bitmap.put(0b0111, 4);
    const struct {
        const char* what;
        AnimFileMaskEncoding encoding;
        Bits bits;
        uint32_t w, h;
        std::vector<R> expected;
    } cases[] = {
        {"fully black", AnimFileMaskEncodingFullyBlack, none, 3, 2, {}},
        {"fully white, one run a row",
         AnimFileMaskEncodingFullyWhite,
         none,
         3,
         2,
         {{0, 0, 3}, {1, 0, 3}}},
        {"long runs across rows",
         AnimFileMaskEncodingRleFirstBlack,
         long_runs,
         100,
         3,
         {{2, 60, 67}}},
        {"a length cut off ends the mask",
         AnimFileMaskEncodingRleFirstWhite,
         cut_length,
         4,
         1,
         {{0, 0, 2}}},
        {"empty RLE mask", AnimFileMaskEncodingRleFirstWhite, none, 4, 1, {}},
        {"bitmap", AnimFileMaskEncodingBitmap, bitmap, 3, 3, {{0, 0, 2}, {1, 0, 3}, {2, 2, 3}}},
        {"short bitmap", AnimFileMaskEncodingBitmap, short_bitmap, 2, 3, {{0, 1, 2}, {1, 0, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, runs(c.encoding, c.bits, c.w, c.h));
    }
}

TEST(AnimQoiTest, DiffWrapsAndTheIndexTakesEveryPixel) {
    const struct {
        const char* what;
        std::vector<uint8_t> in;
        std::vector<uint8_t> expected; // BGRA
    } cases[] = {
        // From (0, 0, 0, 255): diff -2, -1, +1 wraps to (254, 255, 1); a run of one more.
        {"diff wraps", {0x40 | 0 << 4 | 1 << 2 | 3, 0xC0}, {1, 255, 254, 255, 1, 255, 254, 255}},
        // A run of the start colour puts it in its slot (53); an index chunk brings it back.
        {"run fills the index",
         {0xC0, 0xFE, 9, 9, 9, 53},
         {0, 0, 0, 255, 9, 9, 9, 255, 0, 0, 0, 255}},
        {"luma wraps",
         {0xFE, 250, 5, 250, 0x80 | 63, 0x0F},
         {250, 5, 250, 255, uint8_t(250 + 31 + 7), uint8_t(5 + 31), uint8_t(250 + 31 - 8), 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> out(64);
        size_t pixels = 0;
        ASSERT_TRUE(anim_file_qoi_decode(c.in.data(), c.in.size(), out.data(), 16, &pixels));
        out.resize(pixels * 4);
        EXPECT_EQ(c.expected, out);
    }
    const uint8_t run[] = {0xC3};
    uint8_t out[16];
    size_t pixels = 0;
    EXPECT_FALSE(anim_file_qoi_decode(run, 1, out, 3, &pixels)) << "4 pixels into 3";
    const uint8_t rgba_cut[] = {0xFF, 1, 2, 3};
    EXPECT_FALSE(anim_file_qoi_decode(rgba_cut, sizeof(rgba_cut), out, 4, &pixels));
}

TEST(AnimUnpackTest, LimitsOfTheExpansion) {
    const uint8_t in[6] = {1, 2, 3, 4, 5, 6};
    uint8_t out[16];
    size_t length = 0;
    EXPECT_TRUE(anim_file_unpack(AnimFileColorFormatBgr888, in, 6, out, 8, &length));
    EXPECT_EQ(8u, length);
    EXPECT_FALSE(anim_file_unpack(AnimFileColorFormatBgr888, in, 6, out, 7, &length));
    EXPECT_FALSE(anim_file_unpack(AnimFileColorFormatBgr888, in, 5, out, 16, &length));
    EXPECT_TRUE(anim_file_unpack(AnimFileColorFormatGray4, in, 2, out, 16, &length));
    EXPECT_EQ(16u, length);
    EXPECT_FALSE(anim_file_unpack(AnimFileColorFormatGray4, in, 2, out, 15, &length));
}
