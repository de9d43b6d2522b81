// The encoder's pieces: the bit layout of RLE masks, run-length and QOI packets, the grey
// levels, and where key frames go.
#include <gtest/gtest.h>

#include <anim_encoder.h>

using namespace anim_tool;

namespace {

// Expands runs into one flag a pixel: {{false, 2}, {true, 1}} becomes 0, 0, 1.
std::vector<bool> flags(std::initializer_list<std::pair<bool, size_t>> runs) {
    std::vector<bool> out;
    for (auto [value, n] : runs) {
        out.insert(out.end(), n, value);
    }
    return out;
}

// Reads each byte from its highest bit down, so bit 0 is 0x80 of the first byte. Padding after
// `bits` is not shown.
std::string bit_string(const std::vector<uint8_t>& bytes, uint32_t bits) {
    std::string s;
    for (uint32_t i = 0; i < bits; i++) {
        s += (bytes[i / 8] >> (7 - i % 8) & 1) ? '1' : '0';
    }
    return s;
}

Picture solid(uint32_t w, uint32_t h, uint8_t v) {
    return Picture{w, h, std::vector<uint8_t>(size_t(w) * h * 4, v)};
}

} // namespace

TEST(AnimEncoderTest, RleMaskBits) {
    // Runs alternate in colour, starting with the one `first_white` names; a start in the other
    // colour therefore needs a run of 0 first. Lengths up to 6 take three bits, longer ones 111
    // and then eight bits. In the last case 300 is split into 255 and 45 (00101101), with a run of
    // 0 of the other colour between to keep the alternation.
    const struct {
        const char* what;
        std::vector<bool> changed;
        bool first_white;
        std::string bits;
    } cases[] = {
        {"a run of 7 takes the long form", flags({{false, 7}, {true, 2}}), false,
         "111"
         "00000111"
         "010"},
        {"a run of 6 does not", flags({{false, 6}, {true, 1}}), false,
         "110"
         "001"},
        {"trailing unchanged pixels are left out", flags({{true, 3}, {false, 9}}), true, "011"},
        {"first white over a black start", flags({{false, 2}, {true, 1}}), true,
         "000"
         "010"
         "001"},
        {"past 255: a run of 0 between", flags({{false, 300}, {true, 1}}), false,
         "111"
         "11111111"
         "000"
         "111"
         "00101101"
         "001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t bits = 0;
        const auto bytes = encode_mask_rle(c.changed, c.first_white, &bits);
        EXPECT_EQ(c.bits, bit_string(bytes, bits));
        EXPECT_EQ((bits + 7) / 8, bytes.size());
    }
    uint32_t bits = 0;
    // Of 13 flags the last one set has index 7, so 8 bits remain and the five unchanged pixels at
    // the end are dropped.
    const auto bitmap = encode_mask_bitmap(
        flags({{false, 2}, {true, 2}, {false, 3}, {true, 1}, {false, 5}}), &bits);
    EXPECT_EQ("00110001", bit_string(bitmap, bits));
}

TEST(AnimEncoderTest, PixelPackets) {
    // The low seven bits of a packet's first byte count blocks; the high bit marks blocks stored
    // as they are. So 0x03 repeats 1, 2, 3 three times, and 0x81 is followed by a single block.
    EXPECT_EQ((std::vector<uint8_t>{0x03, 1, 2, 3, 0x81, 4, 5, 6}),
              encode_pixels_rle({1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6}, 3));
    // Single-byte blocks repeat from three on.
    EXPECT_EQ((std::vector<uint8_t>{0x83, 7, 7, 8, 0x03, 9}),
              encode_pixels_rle({7, 7, 8, 9, 9, 9}, 1));
    // 127 blocks at most a packet.
    const auto long_run = encode_pixels_rle(std::vector<uint8_t>(130, 5), 1);
    // 130 equal blocks split into 127 (0x7F) and 3.
    EXPECT_EQ((std::vector<uint8_t>{0x7F, 5, 0x03, 5}), long_run);
    // 63 pixels of the start colour: a run of 62 (0xFD), then one of 1.
    std::vector<uint8_t> black(63 * 4, 0);
    // QOI starts from opaque black, so only the alpha bytes need setting.
    for (size_t i = 3; i < black.size(); i += 4) {
        black[i] = 255;
    }
    EXPECT_EQ((std::vector<uint8_t>{0xFD, 0xC0}), encode_pixels_qoi(black));
}

TEST(AnimEncoderTest, GreyLevels) {
    // The values sit on the edges of the reduction: 7 falls to 0 but 8 rises to 16, 255 stops at
    // the top level of 240, and the transparent pixel comes out opaque.
    Picture p{4, 1, {7, 7, 7, 255, 8, 8, 8, 255, 255, 255, 255, 0, 255, 0, 0, 255}};
    EXPECT_EQ(
        (std::vector<uint8_t>{0, 0, 0, 255, 16, 16, 16, 255, 240, 240, 240, 255, 80, 80, 80, 255}),
        shown_bgra(p, AnimFileColorFormatGray4));
}

// Every section's first frame stores all pixels, even when nothing changed.
TEST(AnimEncoderTest, KeyFramesAtSectionStarts) {
    // Identical pictures leave nothing to store except at key frames, so a fully white mask on
    // frame 2 can come only from the section that starts there; its 6 changed pixels are the whole
    // 3 x 2 picture.
    const std::vector<Picture> frames = {solid(3, 2, 1), solid(3, 2, 1), solid(3, 2, 1)};
    EncodeResult plain, with_section;
    std::string error;
    ASSERT_TRUE(encode(frames, EncodeOptions{}, &plain, &error)) << error;
    EncodeOptions options;
    options.sections = {{"b", 2, 2}};
    ASSERT_TRUE(encode(frames, options, &with_section, &error)) << error;
    EXPECT_EQ(AnimFileMaskEncodingFullyWhite, plain.frames[0].mask);
    EXPECT_EQ(AnimFileMaskEncodingFullyBlack, plain.frames[2].mask);
    EXPECT_EQ(AnimFileMaskEncodingFullyWhite, with_section.frames[2].mask);
    EXPECT_EQ(6u, with_section.frames[2].changed);
}
