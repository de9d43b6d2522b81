// The reader through the storage service on the simulated board: loading checks, decoding of
// every encoding, the frame sequence with its flags, the failure rules, the log and the memory
// the reader holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <core/check.h>
#include <core/memmgr.h>
#include <core/thread.h>

#include "anim_bytes.h"
#include "anim_card.h"
#include "storage_test.h"

using anim_bytes::Bits;
using anim_bytes::Frame;
using anim_card::Drawn;
using anim_card::Picture;

namespace {

// The tests for refused files and for failed frames compare log lines with this text whole, so a
// change of the reader's wording, prefix included, makes them fail.
const std::string kErrorLine = "E Error! Enable ANIM_FILE_DETAILED_ERRORS for detail";

// The 71-byte example: one 2 x 2 Bgr888 frame, every pixel changing, raw pixels, 10 fps.
std::string example_file() {
    // Bytes 0 to 33 are the header, 34 to 53 the record of "default" and 54 to 70 the frame. The
    // header's two chunk lengths agree with that: 0x14 is 20 and 0x11 is 17, and 34 + 20 + 17 =
    // 71. The record's offset 0x36 is 54, counted from the start of the file.
    const uint8_t bytes[] = {0x62, 0x69, 0x63, 0x79, 0x63, 0x6C, 0x65, 0x31, 0x00, 0x02, 0x02, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x00, 0x00, 0x11, 0x00,
                             0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x64, 0x65,
                             0x66, 0x61, 0x75, 0x6C, 0x74, 0x00, 0x10, 0x00, 0x00, 0x0C, 0x00, 1,
                             2,    3,    11,   12,   13,   21,   22,   23,   31,   32,   33};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

// Each colour goes out lowest byte first, which is the byte order the reader draws in: 0xFF030201
// becomes 1, 2, 3, 255, that is blue, green, red, alpha.
Picture bgra(std::initializer_list<uint32_t> argb) {
    Picture p;
    for (uint32_t c : argb) {
        p.push_back(uint8_t(c));
        p.push_back(uint8_t(c >> 8));
        p.push_back(uint8_t(c >> 16));
        p.push_back(uint8_t(c >> 24));
    }
    return p;
}

class AnimFileTest : public testing::Test {
  protected:
    void SetUp() override {
        // GoogleTest runs this before the body of each test, so no test depends on what an earlier
        // one left on the card.
        anim_card::prepare_card();
    }

    // Plays `count` frames of `file` from the start.
    std::vector<Drawn> play(const std::string& file, uint32_t count,
                            AnimFileOption options = AnimFileOptionNone) {
        std::vector<Drawn> drawn;
        anim_card::run_with_file(file, [&](Storage* storage) {
            drawn = anim_card::play(storage, count, options);
            lines = anim_card::log_lines();
        });
        return drawn;
    }

    std::vector<std::string> lines;
};

// A frame of the whole picture in Bgr888, raw.
Frame key_bgr(const std::vector<uint8_t>& pixels) {
    // In 0x10 the high digit stands for a fully white mask and the low one for raw pixels. The
    // mask therefore has no bytes and a length of 0, and the frame must bring three bytes for
    // every pixel of the picture.
    return Frame{0x10, 0, {}, pixels};
}

} // namespace

TEST_F(AnimFileTest, ExampleFileDecodesToItsPixels) {
    const std::string file = example_file();
    ASSERT_EQ(71u, file.size());
    anim_bytes::File same;
    // The hand-written bytes above are the reference for the builder that the other tests rely on.
    // If build() drifts from the layout, this comparison fails first and points at the helper
    // instead of the reader.
    same.frames = {key_bgr({1, 2, 3, 11, 12, 13, 21, 22, 23, 31, 32, 33})};
    // A raw frame does not count towards the largest pixel length, so the header holds 0 here
    // although the frame has 12 pixel bytes.
    same.max_pixel = 0;
    EXPECT_EQ(file, anim_bytes::build(same)) << "the test's file builder lays files out alike";
    anim_card::run_with_file(file, [&](Storage* storage) {
        AnimFile* anim = anim_file_alloc(storage, anim_card::kPath, AnimFileOptionNone);
        ASSERT_NE(nullptr, anim);
        const AnimFileInfo info = anim_file_info(anim);
        EXPECT_EQ(2u, info.width);
        EXPECT_EQ(2u, info.height);
        EXPECT_EQ(10u, info.fps);
        EXPECT_EQ(1u, info.frames);
        // The filler 0xEE differs from every expected byte, so a pixel left undrawn shows up in
        // the comparison below.
        Picture out(16, 0xEE);
        anim_file_set_out_buf(anim, 2, 2, out.data());
        const AnimFileFrameInfo f = anim_file_frame(anim);
        // A range of one frame starts and ends with the same call, so both flags come together.
        EXPECT_EQ(AnimFileFrameFlagSwitchToRequested | AnimFileFrameFlagLast, f.flags);
        EXPECT_EQ(0u, f.index);
        EXPECT_EQ(bgra({0xFF030201, 0xFF0D0C0B, 0xFF171615, 0xFF21201F}), out);
        anim_file_free(anim);
        EXPECT_TRUE(anim_card::log_lines().empty());
    });
}

// Each broken file is refused with one error line, and nothing stays allocated.
TEST_F(AnimFileTest, BrokenFilesAreRefused) {
    const std::string good = example_file();
    // Changes one byte of a copy of the 71-byte example, so each case has a single fault and the
    // file length stays right. The offsets used below are 7 for the end of the signature, 8 for
    // flags, 11 for colour format, 26 and 30 for the low bytes of the section and frame counts,
    // and 53 for the zero that ends "default".
    auto patched = [&](size_t at, uint8_t value) {
        std::string f = good;
        f[at] = char(value);
        return f;
    };
    anim_bytes::File no_default;
    no_default.no_default = true;
    // "defaulx" is as long as "default" and covers the same frame, so lengths and offsets stay
    // correct and only the name can cause the refusal.
    no_default.sections = {{"defaulx", 0, 0}};
    no_default.frames = {key_bgr(std::vector<uint8_t>(12, 7))};
    anim_bytes::File short_default;
    // Two frames are needed here: "default" then runs from 0 to 1, and setting its end to 0 or its
    // start to 1 still gives a range inside the file, just not the whole of it.
    short_default.sections = {};
    short_default.frames = {key_bgr(std::vector<uint8_t>(12, 7)),
                            key_bgr(std::vector<uint8_t>(12, 8))};
    std::string default_not_over_all = anim_bytes::build(short_default);
    default_not_over_all[34 + 4] = 0; // end 0 of two frames
    anim_bytes::File late_start = short_default;
    std::string default_late = anim_bytes::build(late_start);
    default_late[34] = 1; // start 1
    std::string default_offset = good;
    // The right offset is 0x36, the first byte after the sections chunk; 0x37 points one byte into
    // the frame.
    default_offset[34 + 8] = 0x37;
    anim_bytes::File extra;
    extra.sections = {{"spin", 0, 0}};
    // build() writes two records, "default" and "spin", and the chunk length covers both: 20 + 17
    // = 37 bytes. Only the count in the header says 1.
    extra.section_count = 1;
    extra.frames = {key_bgr(std::vector<uint8_t>(12, 7))};
    anim_bytes::File zero_width;
    zero_width.width = 0;
    // A picture of width 0 has no pixels, so an empty frame fits it and the width is the only
    // thing wrong.
    zero_width.frames = {Frame{0x00, 0, {}, {}}};

    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"one byte over the header's sum", good + '\0'},
        {"one byte short", good.substr(0, 70)},
        {"shorter than a header", good.substr(0, 20)},
        {"empty", ""},
        {"signature", patched(7, '2')},
        {"flags", patched(8, 1)},
        {"colour format 3", patched(11, 3)},
        {"no sections", patched(26, 0)},
        {"no frames", patched(30, 0)},
        {"sections chunk without its final zero", patched(53, 'x')},
        {"first section not default", anim_bytes::build(no_default)},
        {"default not over every frame", default_not_over_all},
        {"default not from frame 0", default_late},
        {"default not at the frames chunk", default_offset},
        {"more records than counted", anim_bytes::build(extra)},
        {"zero width", anim_bytes::build(zero_width)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        anim_card::run_with_file(c.file, [&](Storage* storage) {
            // The id is taken inside the callback, so the trace follows the thread that really
            // makes the allocations. The trace must be on before the first reading, or the two
            // readings would not be comparable.
            const VelaThreadId me = vela_thread_get_current_id();
            memmgr_heap_enable_thread_trace(me);
            const size_t before = memmgr_heap_get_thread_memory(me);
            EXPECT_EQ(nullptr, anim_file_alloc(storage, anim_card::kPath, AnimFileOptionNone));
            EXPECT_EQ(before, memmgr_heap_get_thread_memory(me));
            memmgr_heap_disable_thread_trace(me);
            // Comparing the whole list checks two things at once: a refusal logs something, and it
            // logs exactly one line. It also means that every run has to begin with an empty log.
            EXPECT_EQ(std::vector<std::string>{kErrorLine}, anim_card::log_lines());
            // The file was closed: it opens for writing again.
            EXPECT_TRUE(storage_test::write_file(storage, anim_card::kPath, "x"));
        });
    }
}

TEST_F(AnimFileTest, MissingFileIsRefused) {
    anim_card::run_with_file("", [&](Storage* storage) {
        // The reader is given a path other than the one the helper uses. The result is the same as
        // for a broken file: null and one error line.
        EXPECT_EQ(nullptr, anim_file_alloc(storage, "/ext/none.anim", AnimFileOptionNone));
        EXPECT_EQ(std::vector<std::string>{kErrorLine}, anim_card::log_lines());
    });
}

namespace {

// Four frames of a 4 x 3 picture: each one a key frame of its own colour (Bgr888 raw), so the
// picture tells which frame is on show.
Frame solid(uint8_t v) {
    return key_bgr(std::vector<uint8_t>(4 * 3 * 3, v));
}

// Expects the output's four bytes a pixel: every fourth byte is alpha and must be 255, the other
// three must equal v. One differing byte is enough to fail, so a half-drawn picture does not pass
// for any frame.
bool shows(const Picture& p, uint8_t v) {
    for (size_t i = 0; i < p.size(); i++) {
        if (p[i] != (i % 4 == 3 ? 255 : v)) {
            return false;
        }
    }
    return true;
}

// build() puts "default" over frames 0 to 3 in front of these. "a" has a first and a last frame
// that differ, "b" is a range of one frame, and "dup" appears twice with different ranges so that
// a lookup shows which record it took. Other tests replace the sections or single frames but keep
// the colours.
anim_bytes::File four_frames() {
    anim_bytes::File a;
    a.width = 4;
    a.height = 3;
    a.frames = {solid(10), solid(11), solid(12), solid(13)};
    a.sections = {{"a", 1, 2}, {"b", 3, 3}, {"dup", 0, 0}, {"dup", 2, 3}};
    return a;
}

// What one call gave: flags, index, and which frame is on show afterwards (-1 for none).
struct Step {
    uint8_t flags;
    uint32_t index;
    int showing;
};

int showing(const Picture& p) {
    // The colours 10 to 13 of four_frames() map to frames 0 to 3. A cleared or refilled buffer
    // matches none of them and gives -1.
    for (int v = 10; v <= 13; v++) {
        if (shows(p, uint8_t(v))) {
            return v - 10;
        }
    }
    return -1;
}

// These must be constants: kSwitch | kLast has type int, and the braces of Step accept it for a
// uint8_t only because the value is known when compiling and fits.
constexpr uint8_t kSwitch = AnimFileFrameFlagSwitchToRequested;
constexpr uint8_t kLast = AnimFileFrameFlagLast;
constexpr uint8_t kFinished = AnimFileFrameFlagFinished;
constexpr uint8_t kLooping = AnimFileFrameFlagLooping;
constexpr uint8_t kError = AnimFileFrameFlagError;

// Owns one open animation together with the buffer it draws into. The reader keeps drawing to the
// address given once in the constructor, so tests may refill `out` in place but must not resize
// it. A Player has to end inside the callback, while the storage it was opened through is still
// there.
struct Player {
    AnimFile* anim;
    Picture out;

    Player(Storage* storage) {
        anim = anim_file_alloc(storage, anim_card::kPath, AnimFileOptionNone);
        // A file that does not open stops the test here, before the null handle reaches the calls
        // below.
        vela_check(anim);
        const AnimFileInfo info = anim_file_info(anim);
        // Four bytes a pixel, so 48 for the 4 x 3 picture. The zeros make showing() give -1 until
        // a first frame is drawn, because alpha is 0 as well.
        out.assign(size_t(info.width) * info.height * 4, 0);
        anim_file_set_out_buf(anim, info.width, info.height, out.data());
    }
    ~Player() {
        // This runs before the members are destroyed, so the buffer outlives the reader that
        // points to it.
        anim_file_free(anim);
    }

    Step next() {
        // The call has to come before showing(), since it is what changes the picture.
        const AnimFileFrameInfo f = anim_file_frame(anim);
        return {f.flags, f.index, showing(out)};
    }
};

bool operator==(const Step& a, const Step& b) {
    return a.flags == b.flags && a.index == b.index && a.showing == b.showing;
}

// GoogleTest finds this by the type of its argument, so it must stay in the same namespace as
// Step. The flags are cast because a uint8_t would be printed as a character.
void PrintTo(const Step& s, std::ostream* os) {
    *os << "{flags " << int(s.flags) << ", index " << s.index << ", showing " << s.showing << "}";
}

} // namespace

TEST_F(AnimFileTest, DefaultPlaysOnceThenReportsFinishedWithoutDrawing) {
    anim_card::run_with_file(anim_bytes::build(four_frames()), [&](Storage* storage) {
        Player p(storage);
        // The index is the one before the call.
        EXPECT_EQ((Step{kSwitch, 0, 0}), p.next());
        // The index trails the picture by one: frame 1 is now on show while the index still says
        // 0. Only the first call of a range reports the frame it draws.
        EXPECT_EQ((Step{0, 0, 1}), p.next());
        EXPECT_EQ((Step{0, 1, 2}), p.next());
        EXPECT_EQ((Step{kLast, 2, 3}), p.next());
        std::fill(p.out.begin(), p.out.end(), 0x55); // nothing may draw over this
        for (int i = 0; i < 3; i++) {
            // No colour matches 0x55, hence -1. The index stays at 3, the last frame played,
            // however often the call is repeated.
            EXPECT_EQ((Step{kFinished, 3, -1}), p.next());
            EXPECT_TRUE(
                std::all_of(p.out.begin(), p.out.end(), [](uint8_t b) { return b == 0x55; }));
        }
    });
}

TEST_F(AnimFileTest, LoopingRangeRestartsWithLooping) {
    anim_card::run_with_file(anim_bytes::build(four_frames()), [&](Storage* storage) {
        Player p(storage);
        ASSERT_TRUE(anim_file_set_section(p.anim, AnimFilePlayFlagLoop, "a"));
        // After a switch the index is the start of the new range, 1 here, and not a frame of the
        // range before it.
        EXPECT_EQ((Step{kSwitch, 1, 1}), p.next());
        EXPECT_EQ((Step{kLast, 1, 2}), p.next());
        // The restart reports the frame it came from, 2, while frame 1 is already drawn. Last and
        // looping never share a call here, as the range has two frames.
        EXPECT_EQ((Step{kLooping, 2, 1}), p.next());
        EXPECT_EQ((Step{kLast, 1, 2}), p.next());
        EXPECT_EQ((Step{kLooping, 2, 1}), p.next());
        // A one-frame loop redraws its frame every time.
        ASSERT_TRUE(anim_file_set_section(p.anim, AnimFilePlayFlagLoop, "b"));
        EXPECT_EQ((Step{kSwitch | kLast, 3, 3}), p.next());
        std::fill(p.out.begin(), p.out.end(), 0);
        // The buffer was cleared just above, so seeing frame 3 proves that it was drawn again and
        // not merely left there. First and last frame are the same one, so both flags are set.
        EXPECT_EQ((Step{kLooping | kLast, 3, 3}), p.next());
    });
}

TEST_F(AnimFileTest, FinishCurrentWaitsForTheLastFrameOrSwitchesAtOnce) {
    anim_card::run_with_file(anim_bytes::build(four_frames()), [&](Storage* storage) {
        {
            Player p(storage);
            EXPECT_EQ((Step{kSwitch, 0, 0}), p.next());
            // Asked for on frame 0, so the three remaining frames of "default" still play, without
            // any switch flag, before "b" begins.
            ASSERT_TRUE(anim_file_set_section(p.anim, AnimFilePlayFlagFinishCurrent, "b"));
            EXPECT_EQ((Step{0, 0, 1}), p.next());
            EXPECT_EQ((Step{0, 1, 2}), p.next());
            EXPECT_EQ((Step{kLast, 2, 3}), p.next());
            EXPECT_EQ((Step{kSwitch | kLast, 3, 3}), p.next()); // "b" is frame 3 again
            EXPECT_EQ((Step{kFinished, 3, 3}), p.next());
        }
        {
            Player p(storage);
            // A request made before the first frame replaces "default" altogether: frame 0 is
            // never drawn.
            ASSERT_TRUE(anim_file_set_section(p.anim, AnimFilePlayFlagNone, "b"));
            EXPECT_EQ((Step{kSwitch | kLast, 3, 3}), p.next());
            // On the last frame of the range: at once.
            ASSERT_TRUE(anim_file_set_section(
                p.anim, AnimFilePlayFlag(AnimFilePlayFlagFinishCurrent | AnimFilePlayFlagLoop),
                "a"));
            EXPECT_EQ((Step{kSwitch, 1, 1}), p.next());
            EXPECT_EQ((Step{kLast, 1, 2}), p.next());
            // The loop flag given along with the waiting flag belongs to the new range "a", which
            // therefore restarts where it would otherwise finish.
            EXPECT_EQ((Step{kLooping, 2, 1}), p.next());
        }
        {
            // Without the flag a request switches in the middle of a range.
            Player p(storage);
            EXPECT_EQ((Step{kSwitch, 0, 0}), p.next());
            ASSERT_TRUE(anim_file_set_section(p.anim, AnimFilePlayFlagNone, "b"));
            EXPECT_EQ((Step{kSwitch | kLast, 3, 3}), p.next());
        }
    });
}

TEST_F(AnimFileTest, SectionLookup) {
    anim_card::run_with_file(anim_bytes::build(four_frames()), [&](Storage* storage) {
        Player p(storage);
        // A name that no record has gives false without a log line; the empty log checked at the
        // end covers both of these requests.
        EXPECT_FALSE(anim_file_set_section(p.anim, AnimFilePlayFlagNone, "c"));
        EXPECT_FALSE(anim_file_set_section(p.anim, AnimFilePlayFlagNone, ""));
        EXPECT_EQ((Step{kSwitch, 0, 0}), p.next()) << "a failed request changes nothing";
        ASSERT_TRUE(anim_file_set_section(p.anim, AnimFilePlayFlagNone, "dup"));
        EXPECT_EQ((Step{kSwitch, 2, 2}), p.next()) << "the last of two records of a name wins";
        EXPECT_EQ((Step{kLast, 2, 3}), p.next());
        ASSERT_TRUE(anim_file_set_section(p.anim, AnimFilePlayFlagNone, "default"));
        EXPECT_EQ((Step{kSwitch, 0, 0}), p.next());
        EXPECT_TRUE(anim_card::log_lines().empty());
    });
}

TEST_F(AnimFileTest, SectionsOutsideTheFramesAreRefused) {
    anim_bytes::File a = four_frames();
    // With four frames the highest valid index is 3, so "past" ends one too far. "nowhere" has a
    // valid range, but its offset 20 lies within the 34-byte header.
    a.sections = {{"backwards", 2, 1}, {"past", 3, 4}, {"nowhere", 1, 1, 20}, {"ok", 1, 1}};
    anim_card::run_with_file(anim_bytes::build(a), [&](Storage* storage) {
        // The file still opens. Only "default" is checked then; a bad record is noticed when its
        // section is asked for.
        Player p(storage);
        for (const char* name : {"backwards", "past", "nowhere"}) {
            EXPECT_FALSE(anim_file_set_section(p.anim, AnimFilePlayFlagNone, name)) << name;
        }
        // One line for each refused request, unlike a name that is not found, which logs nothing.
        EXPECT_EQ(3u, anim_card::log_lines().size());
        EXPECT_TRUE(anim_file_set_section(p.anim, AnimFilePlayFlagNone, "ok"));
        EXPECT_EQ((Step{kSwitch | kLast, 1, 1}), p.next());
    });
}

// A frame that could not be read is tried again; one that was read but does not decode is
// skipped. The picture keeps what it had.
TEST_F(AnimFileTest, UnreadableFramesAreRetriedUndecodableOnesSkipped) {
    anim_bytes::File a = four_frames();
    a.frames[1] = Frame{0x11, 0, {}, {0x85, 1, 2, 3}}; // RLE literal of 5 pixels, 1 there
    a.frames[2].joint = 0x13;                          // unknown pixel encoding: broken header
    a.sections = {{"from1", 1, 3}, {"b", 3, 3}};
    anim_card::run_with_file(anim_bytes::build(a), [&](Storage* storage) {
        Player p(storage);
        EXPECT_EQ((Step{kSwitch, 0, 0}), p.next());
        EXPECT_EQ((Step{kError, 0, 0}), p.next()); // frame 1: decode error, picture kept
        EXPECT_EQ((Step{kError, 1, 0}), p.next()); // on to frame 2: read error
        EXPECT_EQ((Step{kError, 2, 0}), p.next()); // frame 2 again
        EXPECT_EQ((Step{kError, 2, 0}), p.next());
        // One line for each of the four failed calls, the repeated ones included.
        EXPECT_EQ(4u, anim_card::log_lines().size());
        // Frame 1 counts as loaded, so a range from it goes on with frame 2.
        ASSERT_TRUE(anim_file_set_section(p.anim, AnimFilePlayFlagNone, "from1"));
        EXPECT_EQ((Step{kError, 1, 0}), p.next());
        ASSERT_TRUE(anim_file_set_section(p.anim, AnimFilePlayFlagNone, "b"));
        EXPECT_EQ((Step{kSwitch | kLast, 3, 3}), p.next());
        for (const auto& line : anim_card::log_lines()) {
            EXPECT_EQ(kErrorLine, line);
        }
        // The lines add up over the whole run: the four from before and one for the failed call on
        // "from1". The switch to "b" adds none.
        EXPECT_EQ(5u, anim_card::log_lines().size());
    });
}

// Misuse ends the system in the fatal-error report.
TEST_F(AnimFileTest, MisuseIsFatal) {
    // In this style the child process runs the test anew from its start up to the death test in
    // question, so whatever the misuse needs must be set up again on the way there. The static
    // file and the assignments in the loop do that.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    static const std::string file = anim_bytes::build(four_frames()); // 4 x 3
    using Misuse = void (*)(Storage*, AnimFile*);
    const struct {
        const char* what;
        AnimFileOption option;
        Misuse misuse;
    } cases[] = {
        {"frame before an output", AnimFileOptionNone,
         [](Storage*, AnimFile* a) { anim_file_frame(a); }},
        {"null output", AnimFileOptionNone,
         [](Storage*, AnimFile* a) { anim_file_set_out_buf(a, 4, 3, nullptr); }},
        {"smaller output without the option", AnimFileOptionNone,
         [](Storage*, AnimFile* a) {
             // Large enough for the size it is passed with, 4 x 2 at four bytes a pixel, so the
             // mismatch with the 4 x 3 picture is the only thing wrong with the call.
             static uint8_t out[4 * 2 * 4];
             anim_file_set_out_buf(a, 4, 2, out);
         }},
        {"larger output with the option", AnimFileOptionIntermediateInternalBuffer,
         [](Storage*, AnimFile* a) {
             static uint8_t out[5 * 3 * 4];
             anim_file_set_out_buf(a, 5, 3, out);
         }},
        {"option 2", AnimFileOptionNone,
         [](Storage* s, AnimFile*) { anim_file_alloc(s, anim_card::kPath, AnimFileOptionMAX); }},
        {"null path", AnimFileOptionNone,
         [](Storage* s, AnimFile*) { anim_file_alloc(s, nullptr, AnimFileOptionNone); }},
        {"null section name", AnimFileOptionNone,
         [](Storage*, AnimFile* a) { anim_file_set_section(a, AnimFilePlayFlagNone, nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Static, so that the inner callback can read them without capturing anything; they are
        // set again for every case before the child starts.
        static Misuse misuse;
        static AnimFileOption option;
        misuse = c.misuse;
        option = c.option;
        EXPECT_EXIT(anim_card::run_with_file(file,
                                             [](Storage* storage) {
                                                 // This first open has to succeed in every case, so
                                                 // the check that ends the process belongs to the
                                                 // misuse after it. The exit code and the message are
                                                 // both compared, which tells the report apart from a
                                                 // plain crash.
                                                 AnimFile* anim = anim_file_alloc(
                                                     storage, anim_card::kPath, option);
                                                 misuse(storage, anim);
                                             }),
                    testing::ExitedWithCode(2), "vela_check failed");
    }
}

// The flags of a switch wait through a failed frame for the next one that draws.
TEST_F(AnimFileTest, FlagsWaitForAFrameThatDraws) {
    anim_bytes::File a = four_frames();
    a.frames[1] = Frame{0x11, 0, {}, {0x85, 1, 2, 3}}; // does not decode
    a.sections = {{"x", 1, 2}};
    anim_card::run_with_file(anim_bytes::build(a), [&](Storage* storage) {
        Player p(storage);
        ASSERT_TRUE(anim_file_set_section(p.anim, AnimFilePlayFlagLoop, "x"));
        // Frame 1 starts the range but fails, so only the error flag is reported and the buffer
        // still holds its first zeros.
        EXPECT_EQ((Step{kError, 1, -1}), p.next());
        // Frame 2 draws and carries the switch flag held back from frame 1 along with its own last
        // flag.
        EXPECT_EQ((Step{kSwitch | kLast, 1, 2}), p.next());
        EXPECT_EQ((Step{kError, 2, 2}), p.next()); // the restart fails on frame 1 again
        // The looping flag is held back in the same way, and frame 2 reports it instead of frame
        // 1.
        EXPECT_EQ((Step{kLooping | kLast, 1, 2}), p.next());
    });
}
