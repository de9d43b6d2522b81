// Decoding through the reader on the simulated board: every mask and pixel encoding, the frame
// rules, the cut-out of the intermediate option and the memory the reader holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <core/check.h>
#include <core/memmgr.h>
#include <core/thread.h>

#include "anim_bytes.h"
#include "anim_card.h"

using anim_bytes::Bits;
using anim_bytes::Frame;
using anim_card::Drawn;
using anim_card::Picture;

namespace {

constexpr uint8_t kError = AnimFileFrameFlagError;
constexpr uint8_t kLast = AnimFileFrameFlagLast;

// BGRA of a grey level, a colour, or one with alpha.
uint32_t px(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
    // Blue takes the low byte and alpha the top one, so px(1, 2, 3) is 0xFF030201. A plain 0 in an
    // expected list is thus a pixel whose four channels are all zero.
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// Packs four bytes at a time, so that a failed comparison prints whole pixels in row-major order
// instead of single channels.
std::vector<uint32_t> pixels_of(const Picture& p) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 3 < p.size(); i += 4) {
        out.push_back(px(p[i], p[i + 1], p[i + 2], p[i + 3]));
    }
    return out;
}

// Shared by the tests below: play builds the file, puts it on the prepared card and collects what
// the reader draws, frame by frame.
class AnimDecodeTest : public testing::Test {
  protected:
    void SetUp() override {
        anim_card::prepare_card();
    }

    // The drawn frames leave the callback by reference, so run_with_file has to have finished it
    // before the return. Each entry pairs the flags the reader reported with the picture after
    // that call.
    std::vector<Drawn> play(const anim_bytes::File& file, uint32_t count,
                            AnimFileOption options = AnimFileOptionNone) {
        std::vector<Drawn> drawn;
        anim_card::run_with_file(anim_bytes::build(file), [&](Storage* storage) {
            drawn = anim_card::play(storage, count, options);
            log_count = anim_card::log_lines().size();
        });
        return drawn;
    }

    // Number of log lines after the latest play; another play overwrites it, so a test checks it
    // before playing again.
    size_t log_count = 0;
};

// A w x h Bgr888 file whose first frame paints every pixel (b, g, r) = (v, v, v) and whose second
// frame is the one under test.
anim_bytes::File over_solid(uint8_t w, uint8_t h, uint8_t v, const Frame& second) {
    anim_bytes::File a;
    a.width = w;
    a.height = h;
    // The first byte of a Frame has the mask encoding in its high half and the pixel encoding in
    // its low half, so 0x10 is a fully white mask with raw pixels. The mask's bit count, the mask
    // bytes and the pixel data follow.
    a.frames = {Frame{0x10, 0, {}, std::vector<uint8_t>(size_t(w) * h * 3, v)}, second};
    return a;
}

// The map's keys are row-major pixel indices: in a picture 4 wide, index 7 is the last pixel of
// row 1 and index 8 the first of row 2.
std::vector<uint32_t> solid_with(size_t n, uint32_t base, std::map<size_t, uint32_t> changed) {
    std::vector<uint32_t> out(n, base);
    for (auto [i, c] : changed) {
        out[i] = c;
    }
    return out;
}

} // namespace

TEST_F(AnimDecodeTest, RleMaskRunsAndTheirLongForm) {
    const uint32_t g = px(9, 9, 9);
    // A black run of 7 as 111 then 00000111, a white run of 2.
    Bits run7;
    run7.put(7, 3).put(7, 8).put(2, 3);
    // The 14 bits are 111 00000 and 111 010, filled up with two zero bits: 0xE0 and 0xE8. Checking
    // them here separates a mistake in the test's bit writer from one in the reader.
    ASSERT_EQ((std::vector<uint8_t>{0xE0, 0xE8}), run7.bytes);
    // First white: a white run of 0 only flips; black 3; white 6 across the row end; black 255
    // (the long form) runs off the picture; the white run after it is ignored.
    Bits flips;
    // The white run of 6 starts at pixel 3 and comes out as three pieces, 3, 4 to 7 and 8, which
    // use up the six colours. Black then starts at pixel 9 and is clipped at 12.
    flips.put(0, 3).put(3, 3).put(6, 3).put(7, 3).put(255, 8).put(5, 3);
    // In the first case the white pair covers pixels 7 and 8, on both sides of a row end, so the
    // colours must carry on from one piece to the next.
    const struct {
        const char* what;
        Frame frame;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"run of 7", Frame{0x20, run7.count, run7.bytes, {1, 2, 3, 4, 5, 6}},
         solid_with(12, g, {{7, px(1, 2, 3)}, {8, px(4, 5, 6)}})},
        {"zero run, row end, beyond the picture",
         Frame{0x30,
               flips.count,
               flips.bytes,
               {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6}},
         solid_with(12, g,
                    {{3, px(1, 1, 1)},
                     {4, px(2, 2, 2)},
                     {5, px(3, 3, 3)},
                     {6, px(4, 4, 4)},
                     {7, px(5, 5, 5)},
                     {8, px(6, 6, 6)}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto drawn = play(over_solid(4, 3, 9, c.frame), 2);
        ASSERT_EQ(2u, drawn.size());
        // The flags are compared as a whole: the second of two frames is the last, and
        // SwitchToRequested belongs to the first frame alone.
        EXPECT_EQ(kLast, drawn[1].info.flags);
        EXPECT_EQ(c.expected, pixels_of(drawn[1].picture));
    }
}

TEST_F(AnimDecodeTest, BitmapMask) {
    const uint32_t g = px(9, 9, 9);
    Bits bits; // pixels 0, 5, 6, 7 (row 1 from column 1 to its end), 9; the last two left out
    bits.put(0b1000011101, 10);
    // Five set bits need five colours, hence 15 bytes. The run of pixels 5 to 7 ends with its row,
    // and pixel 9 takes the fifth colour.
    const auto drawn = play(
        over_solid(
            4, 3, 9,
            Frame{0x40, bits.count, bits.bytes, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5}}),
        2);
    ASSERT_EQ(2u, drawn.size());
    EXPECT_EQ(kLast, drawn[1].info.flags);
    EXPECT_EQ(solid_with(12, g,
                         {{0, px(1, 1, 1)},
                          {5, px(2, 2, 2)},
                          {6, px(3, 3, 3)},
                          {7, px(4, 4, 4)},
                          {9, px(5, 5, 5)}}),
              pixels_of(drawn[1].picture));
}

// A frame with neither mask bits nor pixel data is valid: no runs are wanted and no colours are
// left over. It still counts as a frame and carries the last flag.
TEST_F(AnimDecodeTest, FullyBlackWithoutPixelsLeavesThePicture) {
    const auto drawn = play(over_solid(4, 3, 9, Frame{0x00, 0, {}, {}}), 2);
    ASSERT_EQ(2u, drawn.size());
    EXPECT_EQ(kLast, drawn[1].info.flags);
    EXPECT_EQ(drawn[0].picture, drawn[1].picture);
    // Equal pictures alone would also pass if both were blank, so the content is checked as well.
    EXPECT_EQ(solid_with(12, px(9, 9, 9), {}), pixels_of(drawn[1].picture));
}

// Every pixel encoding in every colour format, on a 2 x 2 picture that changes entirely.
TEST_F(AnimDecodeTest, PixelEncodingsInEveryColourFormat) {
    const struct {
        const char* what;
        // The header's colour format: 0 is Bgr888, 1 is Gray4 and 2 is Bgra8888.
        uint8_t format;
        // 0 is raw, 1 is RLE and 2 is the QOI-like encoding.
        uint8_t pixel_encoding;
        // In RLE data a control byte below 0x80 repeats the next block that many times, so 0x03 1
        // 2 3 gives three equal pixels. With the top bit set, the low seven bits count the literal
        // blocks that follow: 0x82 takes two.
        std::vector<uint8_t> data;
        // The final chunk of the QOI-like operations, 0x0E, asks for slot 14. The first colour is
        // stored there, because 1 * 3 + 2 * 5 + 3 * 7 + 4 * 11 = 78 and 78 % 64 = 14.
        std::vector<uint32_t> expected;
    } cases[] = {
        {"Bgr888 raw",
         0,
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {px(1, 2, 3), px(4, 5, 6), px(7, 8, 9), px(10, 11, 12)}},
        {"Bgr888 RLE",
         0,
         1,
         {0x03, 1, 2, 3, 0x81, 4, 5, 6},
         {px(1, 2, 3), px(1, 2, 3), px(1, 2, 3), px(4, 5, 6)}},
        {"Gray4 raw, first pixel high",
         1,
         0,
         {0x1F, 0x80},
         {px(16, 16, 16), px(240, 240, 240), px(128, 128, 128), px(0, 0, 0)}},
        {"Gray4 RLE, a block is two pixels",
         1,
         1,
         {0x02, 0xF1},
         {px(240, 240, 240), px(16, 16, 16), px(240, 240, 240), px(16, 16, 16)}},
        {"Bgra8888 raw",
         2,
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {px(1, 2, 3, 4), px(5, 6, 7, 8), px(9, 10, 11, 12), px(13, 14, 15, 16)}},
        {"Bgra8888 RLE",
         2,
         1,
         {0x82, 1, 2, 3, 4, 5, 6, 7, 8, 0x02, 9, 9, 9, 0},
         {px(1, 2, 3, 4), px(5, 6, 7, 8), px(9, 9, 9, 0), px(9, 9, 9, 0)}},
        // RGBA (1,2,3,4); diff +1,-1,0; luma dg +10, dr-dg -3, db-dg +2; index of the first.
        {"QOI-like operations",
         2,
         2,
         {0xFF, 1, 2, 3, 4, 0x76, 0xAA, 0x5A, 0x0E},
         {px(3, 2, 1, 4), px(3, 1, 2, 4), px(15, 11, 9, 4), px(3, 2, 1, 4)}},
        {"QOI-like RGB keeps alpha 255, whatever the format",
         1,
         2,
         {0xFE, 10, 20, 30, 0xC2},
         {px(30, 20, 10), px(30, 20, 10), px(30, 20, 10), px(30, 20, 10)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        anim_bytes::File a;
        a.color_format = c.format;
        // The high half stays 1, fully white, so the mask plays no part and the data must yield
        // all four pixels.
        a.frames = {Frame{uint8_t(0x10 | c.pixel_encoding), 0, {}, c.data}};
        const auto drawn = play(a, 1);
        ASSERT_EQ(1u, drawn.size());
        // A file of one frame is first and last at once, so both flags come together.
        EXPECT_EQ(AnimFileFrameFlagSwitchToRequested | kLast, drawn[0].info.flags);
        EXPECT_EQ(c.expected, pixels_of(drawn[0].picture));
        EXPECT_EQ(0u, log_count);
    }
}

TEST_F(AnimDecodeTest, QoiRunChunkFDRepeatsSixtyTwoTimes) {
    anim_bytes::File a;
    a.width = 8;
    a.height = 8;
    // 0xFD has 61 in its low six bits and stands for one more; 0xC0 repeats once. The sum has to
    // fill the 8 x 8 picture exactly.
    a.frames = {Frame{0x12, 0, {}, {0xFE, 10, 20, 30, 0xFD, 0xC0}}}; // 1 + 62 + 1 pixels
    auto drawn = play(a, 1);
    ASSERT_EQ(1u, drawn.size());
    EXPECT_EQ(std::vector<uint32_t>(64, px(30, 20, 10)), pixels_of(drawn[0].picture));
    // The chunks themselves decode without fault, but 63 colours cannot serve a mask of 64 pixels,
    // so the frame is refused when the counts are compared.
    a.frames = {Frame{0x12, 0, {}, {0xFE, 10, 20, 30, 0xFD}}}; // one pixel short
    drawn = play(a, 1);
    EXPECT_EQ(kError, drawn[0].info.flags);
}

TEST_F(AnimDecodeTest, Gray4AllowsOneSpareColourNotTwo) {
    // Two data bytes always expand to four colours. Three white pixels leave one spare, as an odd
    // count must in a format of two pixels a byte; two white pixels leave two, which means the
    // data does not belong to the mask.
    for (int white : {3, 2}) {
        SCOPED_TRACE(white);
        Bits bits;
        bits.put(white == 3 ? 0b111 : 0b11, white);
        anim_bytes::File a;
        a.color_format = 1;
        // The first frame paints black, so the fourth pixel stays 0 if the spare level 0xF is
        // dropped and would show 240 if it were written.
        a.frames = {Frame{0x10, 0, {}, {0x00, 0x00}},
                    Frame{0x40, bits.count, bits.bytes, {0x12, 0x3F}}};
        const auto drawn = play(a, 2);
        ASSERT_EQ(2u, drawn.size());
        if (white == 3) {
            EXPECT_EQ(kLast, drawn[1].info.flags);
            EXPECT_EQ((std::vector<uint32_t>{px(16, 16, 16), px(32, 32, 32), px(48, 48, 48),
                                             px(0, 0, 0)}),
                      pixels_of(drawn[1].picture));
        } else {
            EXPECT_EQ(kError, drawn[1].info.flags);
            EXPECT_EQ(1u, log_count);
        }
    }
}

// Frames that break a rule, or whose data does not decode, are errors; the picture stays.
TEST_F(AnimDecodeTest, FrameRulesAndBrokenData) {
    Bits one;
    one.put(1, 1);
    // Unreadable frames break a rule or a limit and do not advance the reader, so the next call
    // meets the same frame. Undecodable ones are read, fail while being expanded or placed, and
    // are passed over.
    enum Kind { Unreadable, Undecodable };
    // The picture is 2 x 2 with its border around it, so a buffer holds 4 * 4 * 4 = 64 bytes. That
    // is why 65 bytes of pixels are too many, and why a QOI run of 62 pixels passes the 16 that
    // fit.
    const struct {
        const char* what;
        Kind kind;
        Frame frame;
        // Header limits for the two cases that need one too small: 0 against a mask of one byte,
        // and 3 against four bytes of compressed pixels. Otherwise they stay at -1.
        int max_mask = -1, max_pixel = -1;
    } cases[] = {
        {"mask bits with fully white", Unreadable,
         Frame{0x10, 3, {0xE0}, std::vector<uint8_t>(12, 1)}},
        {"mask bits with fully black", Unreadable, Frame{0x00, 1, {0x80}, {}}},
        {"mask longer than the header's", Unreadable, Frame{0x40, one.count, one.bytes, {1, 2, 3}},
         0},
        {"compressed pixels longer than the header's", Unreadable,
         Frame{0x11, 0, {}, {0x04, 1, 2, 3}}, -1, 3},
        {"pixels larger than the input buffer", Unreadable,
         Frame{0x10, 0, {}, std::vector<uint8_t>(65, 1)}},
        {"mask encoding 5", Unreadable, Frame{0x50, 0, {}, {}}},
        {"pixel encoding 3", Unreadable, Frame{0x13, 0, {}, {}}},
        {"frame past the end of the file", Unreadable,
         Frame{0x10, 0, {}, std::vector<uint8_t>(12, 1), 20}},
        {"raw Bgr888 not whole pixels", Undecodable,
         Frame{0x10, 0, {}, std::vector<uint8_t>(13, 1)}},
        {"fewer colours than the mask", Undecodable,
         Frame{0x10, 0, {}, std::vector<uint8_t>(9, 1)}},
        {"more colours than the mask", Undecodable,
         Frame{0x10, 0, {}, std::vector<uint8_t>(15, 1)}},
        {"fully black with a colour", Undecodable, Frame{0x00, 0, {}, {1, 2, 3}}},
        {"RLE run past the buffer", Undecodable, Frame{0x11, 0, {}, {0x7F, 1, 2, 3}}},
        {"RLE literal cut off", Undecodable, Frame{0x11, 0, {}, {0x82, 1, 2, 3}}},
        {"QOI chunk cut off", Undecodable, Frame{0x12, 0, {}, {0xFE, 1, 2}}},
        {"QOI luma cut off", Undecodable, Frame{0x12, 0, {}, {0xFE, 1, 2, 3, 0xC2, 0x80}}},
        {"QOI more pixels than the buffer", Undecodable, Frame{0x12, 0, {}, {0xFD}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        anim_bytes::File a = over_solid(2, 2, 9, c.frame);
        a.max_mask = c.max_mask;
        a.max_pixel = c.max_pixel;
        // Three calls on a file of two frames: the third shows whether the failed frame is tried
        // again or left behind.
        const auto drawn = play(a, 3);
        ASSERT_EQ(3u, drawn.size());
        EXPECT_EQ(AnimFileFrameFlagSwitchToRequested, drawn[0].info.flags);
        EXPECT_EQ(kError, drawn[1].info.flags);
        // The failed frame must leave the first frame's picture untouched, even where part of its
        // data was decoded before the fault.
        EXPECT_EQ(drawn[0].picture, drawn[1].picture);
        if (c.kind == Unreadable) { // tried again, logged again
            EXPECT_EQ(kError, drawn[2].info.flags);
            EXPECT_EQ(2u, log_count);
        } else { // counted as shown: the range is over
            EXPECT_EQ(AnimFileFrameFlagFinished, drawn[2].info.flags);
            EXPECT_EQ(1u, log_count);
        }
        EXPECT_EQ(drawn[0].picture, drawn[2].picture);
    }
}

// The intermediate option: the output is a window of the picture, moved by whole pixels or
// interpolated between four of them in fixed point, with the picture's border reading as 0.
TEST_F(AnimDecodeTest, CutOutWindowWithBilinearKernel) {
    // 3 x 2 Bgra8888: blue 40 x, green 100 y, red 7, opaque.
    std::vector<uint8_t> key;
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 3; x++) {
            key.insert(key.end(), {uint8_t(40 * x), uint8_t(100 * y), 7, 255});
        }
    }
    anim_bytes::File a;
    a.width = 3;
    a.height = 2;
    a.color_format = 2;
    a.frames = {Frame{0x10, 0, {}, key}};
    // With the key frame this makes seven frames, one for each of the six windows and one for the
    // full-size output at the end.
    for (int i = 0; i < 6; i++) {
        a.frames.push_back(Frame{0x00, 0, {}, {}}); // no change: only the window moves
    }
    // At 0.5 the first blue value is halfway between 0 and 40, so 20. At an origin of 2 the second
    // column would show source column 3, which is outside, and reads 0.
    const struct {
        float x, y;
        // In the window at (-0.5, 0.5) the left column belongs to source column -1 and is 0. Its
        // lower right pixel mixes source row 1 with the border below at equal weights, so alpha is
        // 255 * 128 >> 8 = 127 and red 7 * 128 >> 8 = 3.
        std::vector<uint32_t> expected; // 2 x 2
    } windows[] = {
        {0, 0, {px(0, 0, 7), px(40, 0, 7), px(0, 100, 7), px(40, 100, 7)}},
        {1, 0, {px(40, 0, 7), px(80, 0, 7), px(40, 100, 7), px(80, 100, 7)}},
        {2, 0, {px(80, 0, 7), 0, px(80, 100, 7), 0}},
        {0.5f, 0, {px(20, 0, 7), px(60, 0, 7), px(20, 100, 7), px(60, 100, 7)}},
        {-0.5f, 0.5f, {0, px(20, 50, 7), 0, px(10, 50, 3, 127)}},
        // Weights 170 and 85 (truncated): a sum of 255 / 256.
        {1.0f / 3,
         0,
         {px(13, 0, 6, 254), px(53, 0, 6, 254), px(13, 99, 6, 254), px(53, 99, 6, 254)}},
    };
    anim_card::run_with_file(anim_bytes::build(a), [&](Storage* storage) {
        AnimFile* anim =
            anim_file_alloc(storage, anim_card::kPath, AnimFileOptionIntermediateInternalBuffer);
        ASSERT_NE(nullptr, anim);
        // The filler 0xEE occurs in no expected pixel, so an output pixel left unwritten is
        // noticed, including those that should be 0.
        Picture out(2 * 2 * 4, 0xEE);
        anim_file_set_out_buf(anim, 2, 2, out.data());
        for (const auto& w : windows) {
            SCOPED_TRACE(testing::Message() << "origin " << w.x << ", " << w.y);
            anim_file_set_cutout_origin(anim, w.x, w.y);
            // Only the error bit is tested, because the first call also reports SwitchToRequested.
            EXPECT_EQ(0, anim_file_frame(anim).flags & kError);
            EXPECT_EQ(w.expected, pixels_of(out));
        }
        // A full-size output from the same picture.
        Picture full(3 * 2 * 4, 0xEE);
        anim_file_set_out_buf(anim, 3, 2, full.data());
        // The origin goes back to 0 because the last window left it at a third of a pixel, and
        // only an unshifted window equals the key frame byte for byte.
        anim_file_set_cutout_origin(anim, 0, 0);
        EXPECT_EQ(kLast, anim_file_frame(anim).flags);
        EXPECT_EQ(key, full);
        anim_file_free(anim);
    });
}

// Memory: the header's buffers and one frame's data, whatever the number of frames played.
TEST_F(AnimDecodeTest, ReaderHoldsTwoOrThreeFrameBuffersAndNoMore) {
    constexpr uint8_t w = 40, h = 30;
    anim_bytes::File a;
    a.width = w;
    a.height = h;
    a.frames = {Frame{0x10, 0, {}, std::vector<uint8_t>(w * h * 3, 5)}};
    for (int i = 1; i < 12; i++) {
        Bits bits;
        for (int p = 0; p < w * h; p++) {
            // 7 and 5 share no factor, so one pixel in five is set for whichever i: 1200 / 5 = 240
            // pixels, matching the 240 colours stored below. Changing i only shifts the pattern.
            bits.put((p * 7 + i) % 5 == 0, 1);
        }
        a.frames.push_back(Frame{0x40, bits.count, bits.bytes,
                                 std::vector<uint8_t>(size_t(w * h / 5) * 3, uint8_t(i))});
    }
    const std::string file = anim_bytes::build(a);
    // The border adds a pixel on each side: 42 * 32 * 4 = 5376 bytes.
    const size_t work = size_t(w + 2) * (h + 2) * 4;
    // One bit per pixel, rounded up to whole bytes: 150 for 1200 pixels.
    const size_t mask = (w * h + 7) / 8;
    // A section record takes 12 bytes of numbers and a terminating zero, plus the 7 letters of its
    // name, "default".
    const size_t sections = 13 + 7;
    for (AnimFileOption option : {AnimFileOptionNone, AnimFileOptionIntermediateInternalBuffer}) {
        SCOPED_TRACE(int(option));
        // The intermediate option keeps one more buffer of the same size.
        const size_t buffers = option == AnimFileOptionNone ? 2 : 3;
        anim_card::run_with_file(file, [&](Storage* storage) {
            const VelaThreadId me = vela_thread_get_current_id();
            memmgr_heap_enable_thread_trace(me);
            const size_t base = memmgr_heap_get_thread_memory(me);
            AnimFile* anim = anim_file_alloc(storage, anim_card::kPath, option);
            ASSERT_NE(nullptr, anim);
            // Looping lets 40 calls run over 12 frames, three full passes and four frames more,
            // without the range finishing.
            ASSERT_TRUE(anim_file_set_section(anim, AnimFilePlayFlagLoop, "default"));
            const size_t loaded = memmgr_heap_get_thread_memory(me) - base;
            Picture out(size_t(w) * h * 4);
            anim_file_set_out_buf(anim, w, h, out.data());
            const size_t ready = memmgr_heap_get_thread_memory(me) - base;
            for (int i = 0; i < 40; i++) {
                ASSERT_EQ(0, anim_file_frame(anim).flags & kError);
                // Exact equality on every frame: a block allocated while drawing and kept would
                // show at once, as would a buffer that grows with a larger frame.
                ASSERT_EQ(ready, memmgr_heap_get_thread_memory(me) - base) << "frame " << i;
            }
            const size_t overhead = 1024; // the reader, the file handle, block headers
            printf("reader: %zu bytes loaded, %zu with %zu frame buffers of %zu\n", loaded, ready,
                   buffers, work);
            EXPECT_GE(loaded, mask + sections);
            // The bound is 150 + 20 + 1024 = 1194 bytes, far less than one frame buffer, so it
            // also shows that none is allocated before the output is set.
            EXPECT_LE(loaded, mask + sections + overhead);
            EXPECT_GE(ready - loaded, buffers * work);
            EXPECT_LE(ready - loaded, buffers * work + 64);
            anim_file_free(anim);
            EXPECT_EQ(base, memmgr_heap_get_thread_memory(me));
            memmgr_heap_disable_thread_trace(me);
        });
    }
}
