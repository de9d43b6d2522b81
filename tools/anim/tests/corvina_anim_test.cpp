// corvina-anim as a program: its command line, its refusals, and round trips of seeded random
// pictures through the device's reader on the simulated board, with every combination of mask
// and pixel encoding chosen somewhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <anim_encoder.h>
#include <png_io.h>

#include "anim_card.h"
#include "storage_test.h"

namespace fs = std::filesystem;
using anim_tool::Picture;

namespace {

// `status` is the program's exit status, or -1 if it did not exit normally, so a crash cannot pass
// for one of the documented statuses.
struct ToolRun {
    int status;
    std::string out, err;
};

// Opens in binary so that animation bytes arrive unaltered. A file that cannot be opened gives an
// empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `args` goes to the shell unquoted, so paths and section names in it must be free of spaces and
// shell characters. Each run overwrites out.txt and err.txt, which is why their text is copied
// into the result.
ToolRun tool(const std::string& args) {
    const std::string dir = storage_test::test_dir();
    // The decoder's scratch card goes into the test's folder too.
    const std::string cmd = "TMPDIR=" + dir + " " + std::string(CORVINA_ANIM) + " " + args + " >" +
                            dir + "/out.txt 2>" + dir + "/err.txt";
    // std::system returns a wait status, not the exit status; WEXITSTATUS has a meaning only when
    // WIFEXITED holds.
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir + "/out.txt"),
            slurp(dir + "/err.txt")};
}

// Counts newlines, so a last line without one is not counted.
size_t lines(const std::string& text) {
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

// An xorshift generator with a fixed seed, so a failing sequence can be run again. The seed must
// not be 0: shifts and exclusive ors of 0 give 0 for ever.
struct Rng {
    uint32_t x;
    uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    // Gives 0 to n - 1; `n` must not be 0.
    uint32_t below(uint32_t n) {
        return next() % n;
    }
};

// A colour the format stores exactly: opaque for Bgr888, an opaque grey of 16 levels for Gray4.
struct Colour {
    uint8_t r, g, b, a;
};

// Gray4 takes its level from red alone and clears the low four bits: 0x9C becomes 0x90 in all
// three channels. Pictures made only of such colours come back from the reader unchanged, so the
// tests can compare for equality without repeating the encoder's reduction.
Colour representable(Colour c, AnimFileColorFormat format) {
    if (format == AnimFileColorFormatGray4) {
        const uint8_t v = uint8_t((c.r >> 4) << 4);
        return {v, v, v, 255};
    }
    if (format == AnimFileColorFormatBgr888) {
        c.a = 255;
    }
    return c;
}

// Runs leaves pixel 0 alone while RunsFromStart changes it, which gives masks that begin with
// either colour.
enum class Where { All, Runs, RunsFromStart, Scattered, Nothing };
enum class Colours { Noise, Pairs, Gradient, Solid };

// The next picture: `where` says which pixels get new colours, `colours` how those colours go.
Picture next_frame(const Picture& prev, Where where, Colours colours, Rng& rng,
                   AnimFileColorFormat format) {
    Picture p = prev;
    const size_t n = size_t(p.width) * p.height;
    // Marks the pixels to be written. A marked pixel may still draw the colour it already had, so
    // the encoder can find fewer changes than there are marks.
    std::vector<bool> set(n, false);
    switch (where) {
    case Where::All:
        set.assign(n, true);
        break;
    case Where::Runs:
    case Where::RunsFromStart: {
        const int runs = 1 + int(rng.below(3));
        for (int r = 0; r < runs; r++) {
            // Starts other than the forced 0 lie between 1 and n. A start of n marks nothing,
            // since the loop below stops at the picture's end.
            size_t start =
                (r == 0 && where == Where::RunsFromStart) ? 0 : 1 + rng.below(uint32_t(n));
            // The lower bound of 2 keeps below() from getting 0 on tiny pictures: with n = 1, n /
            // 3 is 0 and the length is still 1 or 2. For n = 300 it is 1 to 100.
            const size_t length = 1 + rng.below(uint32_t(std::max<size_t>(2, n / 3)));
            for (size_t i = start; i < std::min(n, start + length); i++) {
                set[i] = true;
            }
        }
        break;
    }
    case Where::Scattered:
        for (size_t i = 0; i < n; i++) {
            set[i] = rng.below(2) == 0;
        }
        break;
    case Where::Nothing:
        break;
    }
    // The base colour, used as it is by Solid and as the starting point by Gradient. Braces
    // evaluate their items from left to right, so the four draws keep their order.
    Colour c = {uint8_t(rng.next()), uint8_t(rng.next()), uint8_t(rng.next()), uint8_t(rng.next())};
    // Counts the marked pixels only, so colour patterns run on across gaps in the mask, in the
    // order in which a frame's changed pixels follow each other.
    size_t k = 0;
    for (size_t i = 0; i < n; i++) {
        if (!set[i]) {
            continue;
        }
        switch (colours) {
        case Colours::Noise:
            c = {uint8_t(rng.next()), uint8_t(rng.next()), uint8_t(rng.next()),
                 uint8_t(rng.next())};
            break;
        case Colours::Pairs:
            // The first marked pixel draws a colour, and then every second one does, or every
            // eighth for Gray4.
            if (k % (format == AnimFileColorFormatGray4 ? 8 : 2) == 0) {
                c = {uint8_t(rng.next()), uint8_t(rng.next()), uint8_t(rng.next()),
                     uint8_t(rng.next())};
            }
            break;
        case Colours::Gradient:
            // Steps of one, with wrap-around at the ends of a byte, and alpha left alone. Such
            // small differences between neighbours suit QOI, while run-length packets find hardly
            // any repeats in them.
            c.r = uint8_t(c.r + 1);
            c.g = uint8_t(c.g + (k % 3 == 0 ? 1 : 0));
            c.b = uint8_t(c.b - 1);
            break;
        case Colours::Solid:
            break;
        }
        k++;
        // The reduced colour goes into `s` and `c` keeps its full value. Were `c` reduced itself,
        // a Gray4 gradient would never advance: each step of one would be cut off again by the
        // next reduction.
        const Colour s = representable(c, format);
        uint8_t* o = &p.rgba[i * 4];
        o[0] = s.r;
        o[1] = s.g;
        o[2] = s.b;
        o[3] = s.a;
    }
    return p;
}

// Swaps red and blue to get the reader's memory order. No colour reduction is applied, so the
// picture must already hold colours its format stores exactly.
std::vector<uint8_t> to_bgra(const Picture& p) {
    std::vector<uint8_t> out(p.rgba.size());
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        out[i] = p.rgba[i + 2];
        out[i + 1] = p.rgba[i + 1];
        out[i + 2] = p.rgba[i];
        out[i + 3] = p.rgba[i + 3];
    }
    return out;
}

// Reads a little-endian number of up to 4 bytes, from its last byte down: 0x34, 0x12 gives 0x1234.
// The cast to uint8_t stops a negative char from spreading its sign over the upper bits.
uint32_t le(const std::string& f, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) {
        v = v << 8 | uint8_t(f[at + i]);
    }
    return v;
}

// The joint encodings of every frame, read from the file; checks the header's two maxima.
std::vector<uint8_t> frame_encodings(const std::string& f) {
    std::vector<uint8_t> out;
    // The frames start after the 34 bytes of fixed header and as many further bytes as the number
    // at offset 18 says.
    size_t at = 34 + le(f, 18, 4);
    uint32_t max_mask = 0, max_pixel = 0;
    for (uint32_t i = 0; i < le(f, 30, 4); i++) {
        const uint8_t joint = uint8_t(f[at]);
        const uint32_t mask_bits = le(f, at + 1, 2), pixel_bytes = le(f, at + 3, 2);
        out.push_back(joint);
        max_mask = std::max(max_mask, mask_bits);
        // The low four bits hold the pixel encoding and the high four the mask encoding. Frames
        // with pixel encoding 0 do not count towards the header's max_pixel_length.
        if ((joint & 0x0F) != 0) {
            max_pixel = std::max(max_pixel, pixel_bytes);
        }
        // Five bytes come before a frame's data: the joint encoding and two 16-bit lengths. The
        // mask's length is in bits and is rounded up to bytes, so 10 mask bits and 6 pixel bytes
        // move on by 5 + 2 + 6 = 13.
        at += 5 + (mask_bits + 7) / 8 + pixel_bytes;
    }
    // Landing exactly on the file's end shows that every length read on the way was consistent,
    // with nothing left over.
    EXPECT_EQ(f.size(), at) << "frames fill the file";
    EXPECT_EQ(max_mask, le(f, 12, 2)) << "max_mask_length";
    EXPECT_EQ(max_pixel, le(f, 14, 2)) << "max_pixel_length";
    return out;
}

// All frames must have one size and hold only colours that representable() would leave as they
// are, because round_trip compares them byte for byte.
struct Scenario {
    AnimFileColorFormat format;
    std::vector<Picture> frames;
    std::vector<anim_tool::SectionSpec> sections;
};

class CorvinaAnimTest : public testing::Test {
  protected:
    void SetUp() override {
        anim_card::prepare_card();
    }

    // Encodes through the program, checks what the reader draws for every frame, every section
    // (looped, and entered in the middle of another range) and what --decode writes.
    void round_trip(const Scenario& s, const std::string& name) {
        // Goes from pictures to PNGs, to an animation file, through the reader, and back to PNGs.
        // A failed ASSERT leaves only this method, or only the lambda it stands in; the calling
        // test carries on with its next scenario.
        SCOPED_TRACE(name);
        const std::string dir = storage_test::test_dir() + "/" + name;
        fs::create_directories(dir);
        std::string args = "--fps 25 --format " + std::string(anim_tool::format_name(s.format)) +
                           " -o " + dir + "/a.anim";
        for (const auto& sec : s.sections) {
            args += " --section " + sec.name + ":" + std::to_string(sec.start) + "-" +
                    std::to_string(sec.end);
        }
        for (size_t i = 0; i < s.frames.size(); i++) {
            std::string error;
            const std::string png = dir + "/in_" + std::to_string(i) + ".png";
            ASSERT_TRUE(anim_tool::write_png(png, s.frames[i], &error)) << error;
            args += " " + png;
        }
        const ToolRun r = tool(args);
        ASSERT_EQ(0, r.status) << r.err;
        const std::string file = slurp(dir + "/a.anim");
        // Adds to the set kept by the fixture, so a test that makes several round trips can judge
        // all of them together at the end.
        for (uint8_t joint : frame_encodings(file)) {
            chosen.insert(joint);
        }
        const uint32_t count = uint32_t(s.frames.size());
        anim_card::run_with_file(file, [&](Storage* storage) {
            // First a plain run from start to end, in which each frame builds on the one before
            // it.
            const auto drawn = anim_card::play(storage, count);
            ASSERT_EQ(count, drawn.size());
            for (uint32_t i = 0; i < count; i++) {
                EXPECT_EQ(0, drawn[i].info.flags & AnimFileFrameFlagError) << "frame " << i;
                EXPECT_TRUE(drawn[i].picture == to_bgra(s.frames[i])) << "frame " << i;
            }
            for (const auto& sec : s.sections) {
                AnimFile* anim = anim_file_alloc(storage, anim_card::kPath, AnimFileOptionNone);
                ASSERT_NE(nullptr, anim);
                std::vector<uint8_t> out(s.frames[0].rgba.size());
                anim_file_set_out_buf(anim, s.frames[0].width, s.frames[0].height, out.data());
                // Into the middle of "default", then straight to the section, round it twice.
                const uint32_t before = count / 2 + 1;
                // Leaves frame before - 1 on show: with 21 frames, 11 calls end on frame 10. `out`
                // then holds a picture the section's first frame was not made from, which is what
                // a key frame has to cope with.
                for (uint32_t i = 0; i < before; i++) {
                    anim_file_frame(anim);
                }
                ASSERT_TRUE(anim_file_set_section(anim, AnimFilePlayFlagLoop, sec.name.c_str()));
                const uint32_t length = sec.end - sec.start + 1;
                // A range that starts with the frame on show goes on from the next one.
                const uint32_t skip = sec.start == before - 1 ? 1 : 0;
                // With 10 frames, frame 5 is on show after 6 calls. A section 5-7 then has skip 1
                // and is expected to give 6, 7, 5, 6, 7, 5; a section 2-4 has skip 0 and gives 2,
                // 3, 4 twice. For a section of one frame the remainder is 0 either way. The second
                // round checks the jump from the section's end back to its start.
                for (uint32_t i = 0; i < 2 * length; i++) {
                    const uint32_t expected = sec.start + (i + skip) % length;
                    const AnimFileFrameInfo f = anim_file_frame(anim);
                    EXPECT_TRUE(out == to_bgra(s.frames[expected]))
                        << name << ": section " << sec.name << " " << sec.start << "-" << sec.end
                        << " entered after " << before << " of " << count << ", step " << i
                        << ", flags " << int(f.flags) << ", index " << f.index;
                }
                anim_file_free(anim);
            }
            // Correct pictures are not enough: the reader must not have logged anything on the way
            // either.
            EXPECT_TRUE(anim_card::log_lines().empty());
        });
        // The same file once more, now through the program's own --decode and the PNG writer.
        const ToolRun d = tool("--decode " + dir + "/a.anim " + dir + "/out");
        ASSERT_EQ(0, d.status) << d.err;
        for (uint32_t i = 0; i < count; i++) {
            char png[32];
            snprintf(png, sizeof(png), "/out/frame_%04u.png", i);
            Picture back;
            std::string error;
            ASSERT_TRUE(anim_tool::read_png(dir + png, &back, &error)) << error;
            // The height needs no check of its own: with equal widths, an equal number of bytes in
            // the comparison below fixes it.
            EXPECT_EQ(s.frames[i].width, back.width);
            EXPECT_TRUE(back.rgba == s.frames[i].rgba) << "decoded frame " << i;
        }
    }

    // Joint encodings seen so far. GoogleTest builds a new fixture object for each test, so every
    // test starts with an empty set.
    std::set<uint8_t> chosen;
};

// All bytes 0, alpha included, which Bgr888 and Gray4 cannot give back. Round trips therefore use
// it only as a base that Where::All paints over completely.
Picture blank(uint32_t w, uint32_t h) {
    Picture p;
    p.width = w;
    p.height = h;
    p.rgba.assign(size_t(w) * h * 4, 0);
    return p;
}

} // namespace

TEST_F(CorvinaAnimTest, HelpAndCommandLineErrors) {
    for (const char* help : {"--help", "-h"}) {
        const ToolRun r = tool(help);
        EXPECT_EQ(0, r.status);
        EXPECT_NE(std::string::npos, r.out.find("--section NAME:START-END"));
        EXPECT_EQ("", r.err);
    }
    // No a.png or x.anim is created for these cases. Status 2 rather than 1 shows that the command
    // line is judged before any file is opened.
    for (const char* bad :
         {"--bogus", "--fps 0 -o x.anim a.png", "--fps 256 -o x.anim a.png",
          "--format Rgb565 -o x.anim a.png", "--section spin -o x.anim a.png",
          "--section spin:1 -o x.anim a.png", "a.png", "-o x.anim", "--decode x.anim"}) {
        SCOPED_TRACE(bad);
        const ToolRun r = tool(bad);
        EXPECT_EQ(2, r.status);
        EXPECT_EQ(1u, lines(r.err)) << r.err;
        EXPECT_EQ("", r.out);
    }
}

TEST_F(CorvinaAnimTest, RefusesFramesAndSectionsItCannotStore) {
    const std::string dir = storage_test::test_dir();
    std::string error;
    ASSERT_TRUE(anim_tool::write_png(dir + "/a.png", blank(4, 3), &error));
    ASSERT_TRUE(anim_tool::write_png(dir + "/b.png", blank(3, 4), &error));
    ASSERT_TRUE(anim_tool::write_png(dir + "/wide.png", blank(256, 1), &error));
    std::ofstream(dir + "/junk.png") << "not a png";
    const std::string a = dir + "/a.png";
    // These command lines are well formed, so the refusal comes from reading or encoding and the
    // status is 1. Even the range 1-0 parses. The 256 x 1 picture is one pixel past the largest
    // side, and section 1-2 ends one past the last of two frames.
    const struct {
        std::string args, message;
    } cases[] = {
        {a + " " + dir + "/b.png", "frame 1 is 3x4, not 4x3"},
        {dir + "/wide.png", "1 to 255 pixels"},
        {dir + "/junk.png", "junk.png"},
        {dir + "/missing.png", "missing.png"},
        {"--section spin:1-2 " + a + " " + a, "not within 0-1"},
        {"--section spin:1-0 " + a + " " + a, "not within"},
        {"--section default:0-1 " + a + " " + a, "\"default\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = tool("-o " + dir + "/x.anim " + c.args);
        EXPECT_EQ(1, r.status);
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    }
    // A valid PNG is no animation, so here the device's reader is the one to refuse.
    const ToolRun d = tool("--decode " + a + " " + dir + "/out");
    EXPECT_EQ(1, d.status);
    EXPECT_NE(std::string::npos, d.err.find("the reader refused")) << d.err;
}

// Each colour format in turn: every kind of change with every kind of colours, then seeded
// random sequences with sections; the union of the choices covers every combination.
TEST_F(CorvinaAnimTest, RoundTripsChooseEveryEncoding) {
    const Where wheres[] = {Where::All, Where::Runs, Where::RunsFromStart, Where::Scattered,
                            Where::Nothing};
    const Colours colours[] = {Colours::Noise, Colours::Pairs, Colours::Gradient, Colours::Solid};
    for (int f = 0; f < AnimFileColorFormatMAX; f++) {
        const AnimFileColorFormat format = AnimFileColorFormat(f);
        // A seed for each format that is fixed and never 0.
        Rng rng{0x5EED0000u + uint32_t(f)};
        // Every change kind with every colour kind, on pictures of a few sizes.
        for (uint32_t size : {1u, 17u, 40u}) {
            Scenario s{format, {}, {}};
            // Sizes 17 and 40 give 17 x 14 and 40 x 37. Size 1 is handled apart because 1 - 3
            // would wrap to a huge unsigned height.
            Picture p = next_frame(blank(size, size == 1 ? 1 : size - 3), Where::All,
                                   Colours::Noise, rng, format);
            s.frames.push_back(p);
            for (Where w : wheres) {
                for (Colours c : colours) {
                    // Each picture continues from the last, so the grid has 1 + 5 * 4 = 21 frames.
                    p = next_frame(p, w, c, rng, format);
                    s.frames.push_back(p);
                }
            }
            // "one" covers just the last frame, 20-20, and so loops on a single key frame.
            s.sections = {{"spin", 3, 9},
                          {"one", uint32_t(s.frames.size() - 1), uint32_t(s.frames.size() - 1)}};
            round_trip(s, std::string(anim_tool::format_name(format)) + "_grid_" +
                              std::to_string(size));
        }
        for (int seq = 0; seq < 4; seq++) {
            Scenario s{format, {}, {}};
            const uint32_t w = 1 + rng.below(60), h = 1 + rng.below(30);
            Picture p = next_frame(blank(w, h), Where::All, Colours::Noise, rng, format);
            s.frames.push_back(p);
            const uint32_t count = 2 + rng.below(12);
            for (uint32_t i = 1; i < count; i++) {
                p = next_frame(p, wheres[rng.below(5)], colours[rng.below(4)], rng, format);
                s.frames.push_back(p);
            }
            // Adds none, one or two sections. Ordering the two draws keeps start <= end; sections
            // may overlap, and may start on the very frame that round_trip has on show.
            for (uint32_t k = rng.below(3); k > 0; k--) {
                const uint32_t a = rng.below(count), b = rng.below(count);
                s.sections.push_back({"s" + std::to_string(k), std::min(a, b), std::max(a, b)});
            }
            round_trip(s, std::string(anim_tool::format_name(format)) + "_random_" +
                              std::to_string(seq));
        }
    }
    // Mask encoding 0 is expected only together with pixel encoding 0. Every other mask is paired
    // with each pixel encoding, mask 2 with pixels 1 being 0x21.
    std::set<uint8_t> every = {0x00};
    for (int mask = 1; mask < AnimFileMaskEncodingMAX; mask++) {
        for (int pixels = 0; pixels < AnimFilePixelEncodingMAX; pixels++) {
            every.insert(uint8_t(mask << 4 | pixels));
        }
    }
    std::ostringstream seen;
    for (uint8_t j : chosen) {
        seen << std::hex << int(j) << " ";
    }
    // Equality works both ways: a combination that was never chosen fails, and so does one not
    // listed. The seeds and the draws above decide what is reached, so changing the generator can
    // lose a combination although the encoder is unchanged.
    EXPECT_EQ(every, chosen) << "chosen: " << seen.str();
}

// A large picture: the biggest side, and changes whose raw colours would not fit 65535 bytes.
TEST_F(CorvinaAnimTest, LargestPicture) {
    Rng rng{77};
    Scenario s{AnimFileColorFormatBgr888, {}, {}};
    // 255 x 255 is 65025 pixels, or 195075 bytes at three a pixel. A gradient still fits because
    // its small steps compress well.
    Picture p = next_frame(blank(255, 255), Where::All, Colours::Gradient, rng, s.format);
    s.frames.push_back(p);
    s.frames.push_back(next_frame(p, Where::Runs, Colours::Solid, rng, s.format));
    round_trip(s, "largest");
    // Noise over the whole picture fits no encoding.
    const std::string dir = storage_test::test_dir();
    std::string error;
    ASSERT_TRUE(anim_tool::write_png(
        dir + "/noise.png", next_frame(p, Where::All, Colours::Noise, rng, s.format), &error));
    // As the only frame it is a key frame and must store every pixel, so no mask can make it
    // smaller.
    const ToolRun r = tool("-o " + dir + "/n.anim " + dir + "/noise.png");
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("65535")) << r.err;
}
