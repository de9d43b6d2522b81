// corvina-font: the binary writer against a file worked out by hand and against the reference
// converter's output, the character maps, the text inputs and the program's command line.
#include "binfont_test_reader.h"
#include "font_cmap.h"
#include "font_sources.h"
#include "font_writers.h"
#include "tool_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace tool_test;

// Pixels are given row by row from the top, one value each, and must number w * h for the writers
// to accept the glyph.
FontGlyph glyph(uint32_t code, int adv, int x, int y, int w, int h, std::vector<uint8_t> px) {
    FontGlyph g;
    g.code = code;
    g.advance = adv;
    g.ofs_x = x;
    g.ofs_y = y;
    g.box_w = w;
    g.box_h = h;
    g.pixels = std::move(px);
    return g;
}

// Space, 'A' (3 x 3 at x 1) and 'g' (2 x 2 below the base line): three scattered codes.
FontModel tiny_font() {
    FontModel f;
    f.name = "tiny";
    f.size = 6;
    // With a base line of 2 the line spans from -2 to 6, which gives the ascent of 6 and descent
    // of -2 in the expected head table.
    f.line_height = 8;
    f.base_line = 2;
    // Kept in ascending code order, as the writer demands. Other tests change these glyphs by
    // index, so the order must stay.
    f.glyphs = {
        glyph(0x20, 4, 0, 0, 0, 0, {}),
        glyph(0x41, 5, 1, 0, 3, 3, {0, 1, 0, 1, 0, 1, 1, 1, 1}),
        glyph(0x67, 3, 0, -2, 2, 2, {1, 1, 0, 1}),
    };
    return f;
}

// Pins every byte of a small file. Glyph records take 12, 21 and 16 bits, so 2, 3 and 2 bytes,
// which puts them at offsets 8, 10 and 13; the table ends at 15 and is padded to 16. The cmap
// takes 12 + 16 + 3 * 2 = 34 bytes, padded to 36 (0x24), while three runs would need 12 + 3 * 16 =
// 60.
TEST(FontBinaryWriter, WritesTheTablesWorkedOutByHand) {
    // advance 4 bits (5, with the converter's spare bit), xy 2 bits (-2..1), wh 2 bits (max 3);
    // one sparse map is smaller than three runs.
    const Bytes expected = {
        // head
        0x30,
        0,
        0,
        0,
        'h',
        'e',
        'a',
        'd',
        1,
        0,
        0,
        0,
        3,
        0,
        6,
        0, //
        6,
        0,
        0xFE,
        0xFF,
        6,
        0,
        0xFE,
        0xFF,
        0,
        0,
        0xFE,
        0xFF,
        3,
        0,
        0,
        0, //
        0x10,
        0,
        0,
        0,
        0,
        1,
        2,
        2,
        4,
        0,
        0,
        0,
        0,
        0,
        0,
        0, //
        // cmap: one sparse-tiny map over 0x20..0x67, deltas 0, 0x21, 0x47
        0x24,
        0,
        0,
        0,
        'c',
        'm',
        'a',
        'p',
        1,
        0,
        0,
        0, //
        0x1C,
        0,
        0,
        0,
        0x20,
        0,
        0,
        0,
        0x48,
        0,
        1,
        0,
        3,
        0,
        3,
        0, //
        0,
        0,
        0x21,
        0,
        0x47,
        0,
        0,
        0, //
        // loca: ids 0..3
        0x14,
        0,
        0,
        0,
        'l',
        'o',
        'c',
        'a',
        4,
        0,
        0,
        0,
        8,
        0,
        8,
        0,
        10,
        0,
        13,
        0, //
        // glyf: 0100|00|00|00|00, 0101|01|00|11|11|010101111, 0011|00|10|10|10|1101
        0x10,
        0,
        0,
        0,
        'g',
        'l',
        'y',
        'f',
        0x40,
        0x00,
        0x54,
        0xF5,
        0x78,
        0x32,
        0xAD,
        0x00,
    };
    Bytes out;
    std::string error;
    ASSERT_TRUE(font_write_binary(tiny_font(), &out, &error)) << error;
    EXPECT_EQ(expected, out);
}

// With equal advances the records carry no advance field, and the shared value goes into the head
// table. The reader has to fill it in for each glyph.
TEST(FontBinaryWriter, MonospacedFontsStoreOneAdvance) {
    FontModel f = tiny_font();
    for (auto& g : f.glyphs) {
        g.advance = 5;
    }
    Bytes out;
    std::string error;
    ASSERT_TRUE(font_write_binary(f, &out, &error)) << error;
    TestBinFont read;
    ASSERT_TRUE(test_read_binfont(out, &read, &error)) << error;
    EXPECT_EQ(0, read.adv_bits);
    EXPECT_EQ(5, read.default_adv);
    ASSERT_EQ(3u, read.glyphs.size());
    EXPECT_EQ(5, read.glyphs[0x67].adv);
    // The offset shows that the record's fields still line up once the advance bits are gone.
    EXPECT_EQ(-2, read.glyphs[0x67].y);
}

// Each case breaks one rule of an otherwise valid model. For the box cases, offset 4 plus height 3
// reaches 7, above the ascent of 6, and offset -3 goes below the descent of -2.
TEST(FontBinaryWriter, RefusesWhatTheFormatCannotHold) {
    const struct {
        const char* label;
        // A plain function pointer is enough, since the lambdas capture nothing.
        void (*spoil)(FontModel*);
        // A fragment that must occur in the error, not the whole text.
        const char* message;
    } cases[] = {
        {"pixel beyond 1 bpp", [](FontModel* f) { f->glyphs[1].pixels[0] = 2; }, "bit depth"},
        {"box above the line", [](FontModel* f) { f->glyphs[1].ofs_y = 4; }, "outside the line"},
        {"box below the line", [](FontModel* f) { f->glyphs[2].ofs_y = -3; }, "outside the line"},
        {"codes out of order", [](FontModel* f) { std::swap(f->glyphs[0], f->glyphs[1]); },
         "ascending"},
        {"pixels short of the box", [](FontModel* f) { f->glyphs[1].pixels.pop_back(); },
         "pixel count"},
        {"advance past 255", [](FontModel* f) { f->glyphs[0].advance = 256; }, "out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh model for each case, so that the damage doesn't add up.
        FontModel f = tiny_font();
        c.spoil(&f);
        Bytes out;
        std::string error, text;
        EXPECT_FALSE(font_write_binary(f, &out, &error));
        EXPECT_NE(std::string::npos, error.find(c.message)) << error;
        // The C writer must refuse the same models; only its result is checked, not its message.
        EXPECT_FALSE(font_write_c(f, FontCOptions{}, &text, &error));
    }
}

// Uses EXPECT because the fatal ASSERT macros need a function that returns void. After a parse
// failure the test goes on with whatever codes were collected.
std::vector<uint32_t> tarn_coverage() {
    std::vector<uint32_t> codes;
    std::string error;
    EXPECT_TRUE(font_coverage_parse(read_text(TARN_COVERAGE), &codes, &error)) << error;
    return codes;
}

// Codes: single ones and inclusive runs {first, last}.
std::vector<uint32_t> codes_of(std::initializer_list<std::pair<uint32_t, uint32_t>> runs) {
    std::vector<uint32_t> out;
    for (const auto& r : runs) {
        // {0x30, 0x33} yields four codes. Runs are written out in the order given, so callers list
        // them in ascending order.
        for (uint32_t c = r.first; c <= r.second; c++) {
            out.push_back(c);
        }
    }
    return out;
}

// The expected plans follow from sizes: a subtable header costs 16 bytes and each sparse-tiny
// entry 2 more. A list of 18 codes costs 16 + 36 = 52 bytes, so three runs at 48 win; a list of 6
// costs 28 and beats them. In the last case 0x10020 lies 0x10000 above 0x20, too far for a 16-bit
// delta, so the lone code needs a map of its own.
TEST(FontCmap, PlansTheSmallestMaps) {
    const struct {
        const char* label;
        std::vector<uint32_t> codes;
        std::vector<std::pair<FontCmapType, uint32_t>> maps; // type, range start
    } cases[] = {
        {"one run", codes_of({{0x30, 0x33}}), {{FontCmapTypeFormat0Tiny, 0x30}}},
        {"scattered",
         codes_of({{0x30, 0x30}, {0x32, 0x32}, {0x40, 0x40}}),
         {{FontCmapTypeSparseTiny, 0x30}}},
        {"short run inside a list stays in it",
         codes_of({{0x10, 0x10}, {0x20, 0x23}, {0x30, 0x30}}),
         {{FontCmapTypeSparseTiny, 0x10}}},
        {"long run between lists",
         codes_of({{0x10, 0x11}, {0x13, 0x13}, {0x20, 0x3F}, {0x50, 0x50}, {0x52, 0x52}}),
         {{FontCmapTypeSparseTiny, 0x10},
          {FontCmapTypeFormat0Tiny, 0x20},
          {FontCmapTypeSparseTiny, 0x50}}},
        {"three runs beat one list",
         codes_of({{0x10, 0x10}, {0x20, 0x2F}, {0x40, 0x40}}),
         {{FontCmapTypeFormat0Tiny, 0x10},
          {FontCmapTypeFormat0Tiny, 0x20},
          {FontCmapTypeFormat0Tiny, 0x40}}},
        {"a lone code is a run of one",
         codes_of({{0x20, 0x20}, {0x10020, 0x10020}, {0x10022, 0x10022}}),
         {{FontCmapTypeFormat0Tiny, 0x20}, {FontCmapTypeSparseTiny, 0x10020}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto maps = font_cmap_plan(c.codes);
        // Fatal on a mismatch, because the loop below indexes both lists with one counter.
        ASSERT_EQ(c.maps.size(), maps.size());
        for (size_t i = 0; i < maps.size(); i++) {
            EXPECT_EQ(c.maps[i].first, maps[i].type);
            EXPECT_EQ(c.maps[i].second, maps[i].range_start);
        }
        for (size_t i = 0; i < c.codes.size(); i++) {
            // Ids are given from 1 in code order, so the code at index i must map to i + 1. This
            // also covers the map contents that the type and start don't show.
            EXPECT_EQ(i + 1, font_cmap_lookup(maps, c.codes[i]));
        }
    }
}

// Works in both directions: each listed code must give its own id, and a sweep over 16-bit codes
// must then find no more hits than there are codes in the list.
TEST(FontCmap, TarnCoverageMapsEveryCodeAndNothingElse) {
    auto codes = tarn_coverage();
    // The number is tied to the coverage file. A change there also affects the count of 237 - 4 in
    // the reference converter test.
    ASSERT_EQ(237u, codes.size());
    auto maps = font_cmap_plan(codes);
    for (size_t i = 0; i < codes.size(); i++) {
        ASSERT_EQ(i + 1, font_cmap_lookup(maps, codes[i])) << font_code_name(codes[i]);
    }
    size_t found = 0;
    for (uint32_t c = 1; c < 0x10000; c++) {
        // A lookup of 0 means that the code has no glyph.
        found += font_cmap_lookup(maps, c) != 0;
    }
    EXPECT_EQ(codes.size(), found);
    // Two unlisted codes checked by name; 0xFF10 directly follows the listed 0xFF0F, so it probes
    // the end of a map.
    EXPECT_EQ(0u, font_cmap_lookup(maps, 0x60));
    EXPECT_EQ(0u, font_cmap_lookup(maps, 0xFF10));
}

// The input mixes comments, commas, line breaks and spaces around the dash. Its ranges overlap and
// 0x61 comes before the second one, so the expected list shows that the result is sorted and free
// of duplicates.
TEST(FontSources, CoverageListsTakeCodesAndRanges) {
    std::vector<uint32_t> codes;
    std::string error;
    ASSERT_TRUE(
        font_coverage_parse("# c\nU+0041-U+0043, 0x61\nU+0042 - U+0044  # x\n", &codes, &error))
        << error;
    EXPECT_EQ((std::vector<uint32_t>{0x41, 0x42, 0x43, 0x44, 0x61}), codes);
    // In turn: a range without an end, a bare letter, a reversed range, a code above the Unicode
    // limit of 0x10FFFF and digits that aren't hexadecimal. Each stands on the first line, which
    // the message must name.
    for (const char* bad : {"U+0041-", "A", "U+0043-U+0041", "U+110000", "0xZZ"}) {
        EXPECT_FALSE(font_coverage_parse(bad, &codes, &error)) << bad;
        EXPECT_NE(std::string::npos, error.find("line 1")) << error;
    }
}

TEST(FontSources, OverridesAreDrawnOnTheWholeLine) {
    // Line 5 px, base line 1: the last row lies below the base line.
    const char* text = "# comment\n"
                       "glyph U+0071 advance 4 x 1\n"
                       "...\n"
                       ".##\n"
                       "#.#\n"
                       ".##\n"
                       "..#\n"
                       "end\n"
                       "glyph U+200A advance 1\nend\n"
                       "glyph U+FF0F copy U+0071\n";
    FontOverrides o;
    std::string error;
    // The arguments 5 and 1 are the line height and base line. They fix how many rows a drawing
    // needs and which row sits on the base line.
    ASSERT_TRUE(font_overrides_parse(text, 5, 1, &o, &error)) << error;
    // The copy is kept in its own list and does not count as a drawn glyph.
    ASSERT_EQ(2u, o.glyphs.size());
    const FontGlyph& q = o.glyphs[0];
    EXPECT_EQ(4, q.advance);
    EXPECT_EQ(1, q.ofs_x);
    // Five rows with one below the base line span y from -1 to 3. The blank top row is cropped,
    // leaving a height of 4 and the bottom still at -1.
    EXPECT_EQ(-1, q.ofs_y);
    EXPECT_EQ(3, q.box_w);
    EXPECT_EQ(4, q.box_h);
    EXPECT_EQ(".##\n#.#\n.##\n..#\n", font_glyph_art(q));
    // A glyph without rows is valid: it has an empty box and only moves the pen by its advance.
    EXPECT_EQ(0, o.glyphs[1].box_w);
    EXPECT_EQ(1, o.glyphs[1].advance);
    ASSERT_EQ(1u, o.copies.size());

    // Each text breaks one rule, in turn: too few rows, uneven row widths, no advance, no closing
    // line, a foreign character in a row and an unknown keyword.
    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"glyph U+0041 advance 4\n#\n#\nend\n", "rows"},
        {"glyph U+0041 advance 4\n##\n#.\n#\n#\n#\nend\n", "width"},
        {"glyph U+0041\nend\n", "no advance"},
        {"glyph U+0041 advance 4\n#####\n", "no 'end'"},
        {"glyph U+0041 advance 4\n#x#\nend\n", "only '#' and '.'"},
        {"glif U+0041 advance 4\n", "expected"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(font_overrides_parse(b.text, 5, 1, &o, &error)) << b.text;
        EXPECT_NE(std::string::npos, error.find(b.message)) << error;
    }
}

// The coverage decides what remains: 0x20 is dropped, and 0x67 serves only as the source of the
// copy.
TEST(FontSources, ApplyKeepsExactlyTheCoverageAndNamesWhatIsMissing) {
    FontModel f = tiny_font();
    FontOverrides o;
    o.glyphs.push_back(glyph(0x41, 7, 0, 0, 1, 1, {1}));
    // The target comes first, then the source: 0x42 receives the drawing of 0x67.
    o.copies.push_back({0x42, 0x67});
    std::string error;
    ASSERT_TRUE(font_apply_sources(&f, o, {0x41, 0x42}, &error)) << error;
    ASSERT_EQ(2u, f.glyphs.size());
    EXPECT_EQ(7, f.glyphs[0].advance); // the override replaced the source's glyph
    EXPECT_EQ(0x42u, f.glyphs[1].code);
    // An offset of -2 belongs to the 0x67 glyph, so it proves where the copy came from.
    EXPECT_EQ(-2, f.glyphs[1].ofs_y);

    FontModel g = tiny_font();
    EXPECT_FALSE(font_apply_sources(&g, {}, {0x20, 0x21, 0x41, 0x2603}, &error));
    // The whole message is compared: it must name all missing codes in ascending order, and not
    // the present 0x20 and 0x41.
    EXPECT_EQ("no glyph for U+0021 U+2603", error);
}

// The reference converter on a TrueType face: its file and ours for the same glyphs read the
// same through one reader, and the tables other than head agree to the byte. The Tarn coverage
// (less four codes the face lacks) checks the grouping of runs into maps.
TEST(FontBinaryWriter, MatchesTheReferenceConverterTableByTable) {
    std::string dir = scratch_dir("font");
    std::string tarn_ranges;
    for (uint32_t c : tarn_coverage()) {
        // Codes dropped here must match the 4 subtracted from the expected glyph count below.
        if (c != 0x200A && c != 0x205F && c != 0x20BD && c != 0xFF0F) {
            char buf[16];
            // The separator goes before each item but the first. A comma, "0x" and eight digits
            // fit the buffer with the terminator.
            snprintf(buf, sizeof buf, "%s0x%X", tarn_ranges.empty() ? "" : ",", c);
            tarn_ranges += buf;
        }
    }
    const struct {
        const char* label;
        std::string ranges;
        // Checked against the reference file before any comparison, so a face that lacks a code is
        // noticed first. The first case adds up 95, 96 and 4 codes for its three ranges.
        size_t glyphs;
    } cases[] = {
        {"three ranges", "0x20-0x7E,0xA0-0xFF,0x2190-0x2193", 95 + 96 + 4},
        {"Tarn coverage", tarn_ranges, 237 - 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string ref = dir + "/dejavu.font";
        // Compression and kerning are switched off because the test reader decodes plain pixels
        // only and expects just the head, cmap, loca and glyf tables.
        RunResult r =
            run(dir, std::string(LV_FONT_CONV) + " --font " DEJAVU_SANS " -r " + c.ranges +
                         " --size 12 --bpp 1 --no-compress --no-kerning --format bin -o " + q(ref));
        ASSERT_EQ(0, r.status) << r.err;
        Bytes theirs = read_bytes(ref);
        TestBinFont t;
        std::string error;
        ASSERT_TRUE(test_read_binfont(theirs, &t, &error)) << error;
        ASSERT_EQ(c.glyphs, t.glyphs.size());

        FontModel m;
        m.name = "dejavu";
        m.size = t.size;
        // The descent is negative, so subtracting it adds: an ascent of 12 and a descent of -3
        // give a line of 15 with the base line at 3.
        m.line_height = t.ascent - t.descent;
        m.base_line = -t.descent;
        // The map iterates in ascending code order, which the writer requires.
        for (const auto& [code, g] : t.glyphs) {
            m.glyphs.push_back(glyph(code, g.adv, g.x, g.y, g.w, g.h, g.pixels));
        }
        Bytes ours;
        ASSERT_TRUE(font_write_binary(m, &ours, &error)) << error;
        TestBinFont o;
        ASSERT_TRUE(test_read_binfont(ours, &o, &error)) << error;
        // Decoded values are compared before raw bytes, so that a difference shows up as a named
        // field or glyph.
        EXPECT_EQ(t.glyphs, o.glyphs);
        EXPECT_EQ(t.cmap_types, o.cmap_types);
        EXPECT_EQ(t.bpp, o.bpp);
        EXPECT_EQ(t.xy_bits, o.xy_bits);
        EXPECT_EQ(t.wh_bits, o.wh_bits);
        EXPECT_EQ(t.adv_bits, o.adv_bits);
        EXPECT_EQ(t.loc_format, o.loc_format);
        EXPECT_EQ(t.ascent, o.ascent);
        EXPECT_EQ(t.descent, o.descent);
        // Skips the 48-byte head table and compares everything after it.
        EXPECT_EQ(Bytes(theirs.begin() + 48, theirs.end()), Bytes(ours.begin() + 48, ours.end()));
    }
}

// Runs the whole program on real faces, then checks the binary through the test reader and the C
// source by searching its text.
TEST(CorvinaFont, WritesBothFormatsOfTheTarnFaces) {
    std::string dir = scratch_dir("font");
    const struct {
        const char* file;
        const char* face;
        int size, line_height, base_line;
        // Starts with a space when it isn't empty, because it is appended directly to the size
        // value.
        const char* extra;
    } faces[] = {
        {"tarn_regular_5", "5x8", 5, 9, 2, ""},
        {"tarn_regular_7", "6x10", 7, 11, 2, ""},
        {"tarn_regular_9", "6x13", 9, 13, 2, ""},
        {"tarn_bold_10", "7x14B", 10, 14, 2,
         " --fallback " MISC_FONTS "/7x14.pcf.gz --embolden-fallback"},
        {"tarn_regular_14", "10x20", 14, 20, 4, ""},
    };
    auto codes = tarn_coverage();
    for (const auto& f : faces) {
        SCOPED_TRACE(f.file);
        std::string base = dir + "/" + f.file;
        // The command is built partly by joining adjacent literals, so MISC_FONTS and
        // TARN_COVERAGE must be string literal macros.
        RunResult r = run(dir, std::string(CORVINA_FONT) + " --pcf " MISC_FONTS "/" + f.face +
                                   ".pcf.gz --coverage " TARN_COVERAGE " --overrides " +
                                   q(std::string(TARN_GLYPHS) + "/" + f.file + ".glyphs") +
                                   " --line-height " + std::to_string(f.line_height) +
                                   " --base-line " + std::to_string(f.base_line) + " --size " +
                                   std::to_string(f.size) + f.extra + " --name tarn --c " +
                                   q(base + ".c") + " --bin " + q(base + ".font"));
        ASSERT_EQ(0, r.status) << r.err;
        TestBinFont t;
        std::string error;
        ASSERT_TRUE(test_read_binfont(read_bytes(base + ".font"), &t, &error)) << error;
        // For the first face, a line height of 9 and a base line of 2 give an ascent of 7 and a
        // descent of -2.
        EXPECT_EQ(f.line_height - f.base_line, t.ascent);
        EXPECT_EQ(-f.base_line, t.descent);
        EXPECT_EQ(f.size, t.size);
        EXPECT_EQ(1, t.bpp);
        EXPECT_EQ(3, t.tables);
        std::vector<uint32_t> got;
        for (const auto& [code, g] : t.glyphs) {
            got.push_back(code);
            // Empty boxes have no rows that could leave the line.
            if (g.h > 0) {
                EXPECT_GE(g.y, -f.base_line) << font_code_name(code);
                EXPECT_LE(g.y + g.h, f.line_height - f.base_line) << font_code_name(code);
            }
        }
        // Both lists are in ascending order, so plain equality shows that no code is missing or
        // extra.
        EXPECT_EQ(codes, got);
        // Indexing a map inserts an empty glyph for an absent code, so these lookups come after
        // the list of codes has been compared.
        EXPECT_EQ(0, t.glyphs[' '].w);
        EXPECT_GT(t.glyphs[0x20BD].w, 0); // drawn by hand
        // The faces have no underline properties: one pixel, halfway down the descent.
        Bytes head = read_bytes(base + ".font");
        // The minus applies before the division, which truncates towards zero: a base line of 2
        // gives -3 / 2 = -1, and 4 gives -5 / 2 = -2.
        EXPECT_EQ((int16_t)(-(f.base_line + 1) / 2), (int16_t)test_le(head, 44, 2));
        EXPECT_EQ(1u, test_le(head, 46, 2));
        std::string c = read_text(base + ".c");
        EXPECT_NE(std::string::npos, c.find("const lv_font_t tarn = {"));
        EXPECT_NE(std::string::npos, c.find(".line_height = " + std::to_string(f.line_height)));
        EXPECT_NE(std::string::npos, c.find(".base_line = " + std::to_string(f.base_line) + ","));
    }
}

// Each inked pixel also inks the one to its right, so the box grows by one column while its left
// edge stays put. Row 1 0 1 becomes four inked pixels, and 0 1 0 becomes two in the middle.
TEST(FontModel, EmboldenInksTheRightNeighbour) {
    FontGlyph g = glyph('x', 4, 1, 0, 3, 2, {1, 0, 1, 0, 1, 0});
    font_glyph_embolden(&g);
    EXPECT_EQ(4, g.box_w);
    EXPECT_EQ(1, g.ofs_x);
    EXPECT_EQ("####\n.##.\n", font_glyph_art(g));
}

// Status 2 stands for a wrong command line, and 1 for inputs that could not be used.
TEST(CorvinaFont, CommandLine) {
    std::string dir = scratch_dir("font");
    const std::string tool = CORVINA_FONT;
    for (const char* help : {" --help", " -h"}) {
        RunResult r = run(dir, tool + help);
        EXPECT_EQ(0, r.status);
        // Position 0 means that the output begins with the usage line, not merely that it contains
        // it.
        EXPECT_EQ(0u, r.out.find("usage: corvina-font"));
        EXPECT_EQ("", r.err);
    }
    const struct {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {" --frobnicate", 2, "unknown option '--frobnicate'"},
        {" -q", 2, "unknown option '-q'"},
        {" --pcf", 2, "needs a value"},
        {" --pcf x --line-height 0 --bin y", 2, "bad value '0' for --line-height"},
        {" --bin y", 2, "--pcf is required"},
        {" --pcf " MISC_FONTS "/6x13.pcf.gz --c out.c", 2, "--c needs --name"},
        {" --pcf /nonexistent.pcf.gz --bin y", 1, "cannot open"},
        {" --pcf " MISC_FONTS "/12x24.pcf.gz --bin y", 1, "not indexed by Unicode"},
        {" --pcf " MISC_FONTS "/6x13.pcf.gz --coverage " TARN_COVERAGE " --bin out.font", 1,
         "no glyph for U+20BD U+FF0F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Changes into the scratch directory first, because the cases name their outputs with
        // relative paths.
        RunResult r = run(dir, "cd " + q(dir) + " && " + tool + c.args);
        EXPECT_EQ(c.status, r.status);
        // Each failure must be reported on exactly one line, without usage text or follow-up
        // errors.
        EXPECT_EQ(1, count_lines(r.err)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    }
    // A failed run leaves no output behind.
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.font"));

    // Showing a code that the font lacks is not an error: it is reported as missing and the status
    // stays 0.
    RunResult shown = run(dir, tool + " --pcf " MISC_FONTS "/5x8.pcf.gz --show U+0041,U+20BD");
    EXPECT_EQ(0, shown.status);
    // The searched text runs into the first row of the drawing, so it also checks that the picture
    // directly follows the metrics.
    EXPECT_NE(std::string::npos, shown.out.find("U+0041: advance 5, box 4x6 at x 0, y 0\n.##.\n"));
    EXPECT_NE(std::string::npos, shown.out.find("U+20BD: missing"));
}

} // namespace
