// corvina-font: the binary writer against a file worked out by hand and against the reference
// converter's output, the character maps, the PCF reader on xfonts-base, the text inputs and
// the program's command line.
#include "binfont_test_reader.h"
#include "font_cmap.h"
#include "font_sources.h"
#include "font_writers.h"
#include "pcf_reader.h"
#include "test_bytes.h"
#include "tool_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <zlib.h>

namespace {

using namespace tool_test;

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
    f.line_height = 8;
    f.base_line = 2;
    f.glyphs = {
        glyph(0x20, 4, 0, 0, 0, 0, {}),
        glyph(0x41, 5, 1, 0, 3, 3, {0, 1, 0, 1, 0, 1, 1, 1, 1}),
        glyph(0x67, 3, 0, -2, 2, 2, {1, 1, 0, 1}),
    };
    return f;
}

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
    EXPECT_EQ(-2, read.glyphs[0x67].y);
}

TEST(FontBinaryWriter, RefusesWhatTheFormatCannotHold) {
    const struct {
        const char* label;
        void (*spoil)(FontModel*);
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
        FontModel f = tiny_font();
        c.spoil(&f);
        Bytes out;
        std::string error, text;
        EXPECT_FALSE(font_write_binary(f, &out, &error));
        EXPECT_NE(std::string::npos, error.find(c.message)) << error;
        EXPECT_FALSE(font_write_c(f, FontCOptions{}, &text, &error));
    }
}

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
        for (uint32_t c = r.first; c <= r.second; c++) {
            out.push_back(c);
        }
    }
    return out;
}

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
        ASSERT_EQ(c.maps.size(), maps.size());
        for (size_t i = 0; i < maps.size(); i++) {
            EXPECT_EQ(c.maps[i].first, maps[i].type);
            EXPECT_EQ(c.maps[i].second, maps[i].range_start);
        }
        for (size_t i = 0; i < c.codes.size(); i++) {
            EXPECT_EQ(i + 1, font_cmap_lookup(maps, c.codes[i]));
        }
    }
}

TEST(FontCmap, TarnCoverageMapsEveryCodeAndNothingElse) {
    auto codes = tarn_coverage();
    ASSERT_EQ(237u, codes.size());
    auto maps = font_cmap_plan(codes);
    for (size_t i = 0; i < codes.size(); i++) {
        ASSERT_EQ(i + 1, font_cmap_lookup(maps, codes[i])) << font_code_name(codes[i]);
    }
    size_t found = 0;
    for (uint32_t c = 1; c < 0x10000; c++) {
        found += font_cmap_lookup(maps, c) != 0;
    }
    EXPECT_EQ(codes.size(), found);
    EXPECT_EQ(0u, font_cmap_lookup(maps, 0x60));
    EXPECT_EQ(0u, font_cmap_lookup(maps, 0xFF10));
}

TEST(FontSources, CoverageListsTakeCodesAndRanges) {
    std::vector<uint32_t> codes;
    std::string error;
    ASSERT_TRUE(
        font_coverage_parse("# c\nU+0041-U+0043, 0x61\nU+0042 - U+0044  # x\n", &codes, &error))
        << error;
    EXPECT_EQ((std::vector<uint32_t>{0x41, 0x42, 0x43, 0x44, 0x61}), codes);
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
    ASSERT_TRUE(font_overrides_parse(text, 5, 1, &o, &error)) << error;
    ASSERT_EQ(2u, o.glyphs.size());
    const FontGlyph& q = o.glyphs[0];
    EXPECT_EQ(4, q.advance);
    EXPECT_EQ(1, q.ofs_x);
    EXPECT_EQ(-1, q.ofs_y);
    EXPECT_EQ(3, q.box_w);
    EXPECT_EQ(4, q.box_h);
    EXPECT_EQ(".##\n#.#\n.##\n..#\n", font_glyph_art(q));
    EXPECT_EQ(0, o.glyphs[1].box_w);
    EXPECT_EQ(1, o.glyphs[1].advance);
    ASSERT_EQ(1u, o.copies.size());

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

TEST(FontSources, ApplyKeepsExactlyTheCoverageAndNamesWhatIsMissing) {
    FontModel f = tiny_font();
    FontOverrides o;
    o.glyphs.push_back(glyph(0x41, 7, 0, 0, 1, 1, {1}));
    o.copies.push_back({0x42, 0x67});
    std::string error;
    ASSERT_TRUE(font_apply_sources(&f, o, {0x41, 0x42}, &error)) << error;
    ASSERT_EQ(2u, f.glyphs.size());
    EXPECT_EQ(7, f.glyphs[0].advance); // the override replaced the source's glyph
    EXPECT_EQ(0x42u, f.glyphs[1].code);
    EXPECT_EQ(-2, f.glyphs[1].ofs_y);

    FontModel g = tiny_font();
    EXPECT_FALSE(font_apply_sources(&g, {}, {0x20, 0x21, 0x41, 0x2603}, &error));
    EXPECT_EQ("no glyph for U+0021 U+2603", error);
}

TEST(PcfReader, ReadsTheMiscFixedFaces) {
    PcfFont f;
    std::string error;
    ASSERT_TRUE(pcf_read_file(MISC_FONTS "/6x13.pcf.gz", &f, &error)) << error;
    EXPECT_EQ(11, f.ascent);
    EXPECT_EQ(2, f.descent);
    EXPECT_EQ("ISO10646", f.properties["CHARSET_REGISTRY"]);
    FontModel m;
    m.glyphs = f.glyphs;
    const FontGlyph* a = font_model_find(m, 'A');
    const FontGlyph* g = font_model_find(m, 'g');
    const FontGlyph* space = font_model_find(m, ' ');
    ASSERT_TRUE(a && g && space);
    EXPECT_EQ(6, a->advance);
    EXPECT_EQ(0, a->ofs_y);
    EXPECT_EQ("..#..\n.#.#.\n#...#\n#...#\n#...#\n#####\n#...#\n#...#\n#...#\n",
              font_glyph_art(*a));
    EXPECT_EQ(-2, g->ofs_y);
    EXPECT_EQ(8, g->box_h);
    EXPECT_EQ(0, space->box_w);
    EXPECT_EQ(6, space->advance);
    EXPECT_NE(nullptr, font_model_find(m, 0x0416)); // Cyrillic Zhe
    EXPECT_EQ(nullptr, font_model_find(m, 0x20BD));

    const struct {
        const char* label;
        Bytes data;
        const char* message;
    } bad[] = {
        {"not a PCF", {'B', 'D', 'F', ' '}, "bad magic"},
        {"table beyond the end",
         {1, 'f', 'c', 'p', 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 1, 0, 0},
         "outside"},
        {"no tables", {1, 'f', 'c', 'p', 0, 0, 0, 0}, "accelerator"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(pcf_parse(b.data, &f, &error)) << b.label;
        EXPECT_NE(std::string::npos, error.find(b.message)) << error;
    }
}

// A one-glyph PCF font in a chosen bitmap layout: pad, bit order, byte order and scan unit.
struct PcfLayout {
    uint32_t pad_sz2, unit_sz2;
    bool byte_msb, bit_msb, compressed_metrics;
};

Bytes synthetic_pcf(const PcfLayout& l, const std::vector<std::string>& rows) {
    const uint32_t format =
        l.pad_sz2 | (l.byte_msb ? 4u : 0u) | (l.bit_msb ? 8u : 0u) | l.unit_sz2 << 4;
    auto put = [](Bytes* b, uint32_t v, int n, bool msb) {
        for (int i = 0; i < n; i++) {
            int shift = msb ? 8 * (n - 1 - i) : 8 * i;
            b->push_back((uint8_t)(v >> shift));
        }
    };
    const int w = (int)rows[0].size(), h = (int)rows.size();
    const int ascent = h - 1, descent = 1;
    Bytes accel, metrics, bitmaps, encodings;
    put(&accel, format & ~3u, 4, false); // accelerators carry no pad bits
    accel.insert(accel.end(), 8, 0);
    put(&accel, (uint32_t)ascent, 4, l.byte_msb);
    put(&accel, (uint32_t)descent, 4, l.byte_msb);
    put(&accel, 0, 4, l.byte_msb);
    put(&metrics, (l.compressed_metrics ? 0x100u : 0u) | (format & 12u), 4, false);
    if (l.compressed_metrics) {
        put(&metrics, 1, 2, l.byte_msb);
        for (int v : {0, w, w + 1, ascent, descent}) {
            metrics.push_back((uint8_t)(v + 0x80));
        }
    } else {
        put(&metrics, 1, 4, l.byte_msb);
        for (int v : {0, w, w + 1, ascent, descent, 0}) {
            put(&metrics, (uint32_t)(uint16_t)v, 2, l.byte_msb);
        }
    }
    // Canonical rows (MSB first), padded, then put into the file's layout.
    const size_t pad = (size_t)1 << l.pad_sz2, unit = (size_t)1 << l.unit_sz2;
    size_t row_bytes = ((size_t)w + 7) / 8;
    row_bytes = (row_bytes + pad - 1) / pad * pad;
    Bytes data;
    for (const auto& r : rows) {
        Bytes row(row_bytes, 0);
        for (int x = 0; x < w; x++) {
            if (r[(size_t)x] == '#') {
                row[(size_t)x / 8] |= (uint8_t)(0x80 >> (x % 8));
            }
        }
        data.insert(data.end(), row.begin(), row.end());
    }
    if (l.byte_msb != l.bit_msb && unit > 1) {
        for (size_t i = 0; i + unit <= data.size(); i += unit) {
            std::reverse(data.begin() + (long)i, data.begin() + (long)(i + unit));
        }
    }
    if (!l.bit_msb) {
        for (auto& b : data) {
            uint8_t v = 0;
            for (int k = 0; k < 8; k++) {
                v = (uint8_t)(v | ((b >> k & 1) << (7 - k)));
            }
            b = v;
        }
    }
    put(&bitmaps, format, 4, false);
    put(&bitmaps, 1, 4, l.byte_msb);
    put(&bitmaps, 0, 4, l.byte_msb);
    for (uint32_t p = 0; p < 4; p++) {
        put(&bitmaps, p == l.pad_sz2 ? (uint32_t)data.size() : 0, 4, l.byte_msb);
    }
    bitmaps.insert(bitmaps.end(), data.begin(), data.end());
    put(&encodings, format & 12u, 4, false);
    for (uint32_t v : {0x41u, 0x42u, 0u, 0u, 0u}) { // codes 0x41..0x42 in row 0
        put(&encodings, v, 2, l.byte_msb);
    }
    put(&encodings, 0, 2, l.byte_msb);      // 'A' is glyph 0
    put(&encodings, 0xFFFF, 2, l.byte_msb); // 'B' is missing
    const std::vector<std::pair<uint32_t, Bytes*>> tables = {
        {1u << 2, &metrics}, {1u << 3, &bitmaps}, {1u << 5, &encodings}, {1u << 8, &accel}};
    Bytes out = {1, 'f', 'c', 'p'};
    put(&out, (uint32_t)tables.size(), 4, false);
    uint32_t offset = 8 + 16 * (uint32_t)tables.size();
    for (const auto& [type, t] : tables) {
        put(&out, type, 4, false);
        put(&out, test_le(*t, 0, 4), 4, false);
        put(&out, (uint32_t)t->size(), 4, false);
        put(&out, offset, 4, false);
        offset += (uint32_t)t->size();
    }
    for (const auto& [type, t] : tables) {
        out.insert(out.end(), t->begin(), t->end());
    }
    return out;
}

TEST(PcfReader, ReadsEveryBitmapLayout) {
    const std::vector<std::string> rows = {"#........#", ".#.####.#.", "##########", "#..#..#..#"};
    for (uint32_t pad = 0; pad < 4; pad++) {
        for (uint32_t unit = 0; unit < 3; unit++) {
            for (int order = 0; order < 4; order++) {
                PcfLayout l{pad, unit, (order & 1) != 0, (order & 2) != 0, pad % 2 == 0};
                SCOPED_TRACE(testing::Message()
                             << "pad " << (1 << pad) << ", unit " << (1 << unit) << ", byte msb "
                             << l.byte_msb << ", bit msb " << l.bit_msb);
                PcfFont f;
                std::string error;
                ASSERT_TRUE(pcf_parse(synthetic_pcf(l, rows), &f, &error)) << error;
                EXPECT_EQ(3, f.ascent);
                EXPECT_EQ(1, f.descent);
                ASSERT_EQ(1u, f.glyphs.size());
                const FontGlyph& g = f.glyphs[0];
                EXPECT_EQ(0x41u, g.code);
                EXPECT_EQ(11, g.advance);
                EXPECT_EQ(-1, g.ofs_y);
                EXPECT_EQ("#........#\n.#.####.#.\n##########\n#..#..#..#\n", font_glyph_art(g));
            }
        }
    }
}

// Damaged fonts are refused or read consistently, never read out of bounds (run under the
// sanitizers to see the latter).
TEST(PcfReader, SurvivesDamagedFiles) {
    gzFile f = gzopen(MISC_FONTS "/5x8.pcf.gz", "rb");
    ASSERT_NE(nullptr, f);
    Bytes good;
    uint8_t buf[4096];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) {
        good.insert(good.end(), buf, buf + n);
    }
    gzclose(f);
    Bytes noise = vela_test_data::pseudo_random(4000, 7);
    size_t refused = 0;
    for (size_t i = 0; i < 1000; i++) {
        Bytes bad = good;
        // Mostly the directory and table headers, where a wrong value sends offsets astray.
        size_t at = (noise[i * 2] | noise[i * 2 + 1] << 8) % (i % 2 ? 200 : bad.size());
        bad[at] ^= (uint8_t)(noise[2000 + i] | 1);
        if (i % 7 == 0) {
            bad.resize(at);
        }
        PcfFont font;
        std::string error;
        if (!pcf_parse(bad, &font, &error)) {
            refused++;
            EXPECT_FALSE(error.empty());
            continue;
        }
        for (const auto& g : font.glyphs) {
            ASSERT_EQ((size_t)(g.box_w * g.box_h), g.pixels.size());
        }
    }
    EXPECT_GT(refused, 100u);
}

// The reference converter on a TrueType face: its file and ours for the same glyphs read the
// same through one reader, and the tables other than head agree to the byte. The Tarn coverage
// (less four codes the face lacks) checks the grouping of runs into maps.
TEST(FontBinaryWriter, MatchesTheReferenceConverterTableByTable) {
    std::string dir = scratch_dir("font");
    std::string tarn_ranges;
    for (uint32_t c : tarn_coverage()) {
        if (c != 0x200A && c != 0x205F && c != 0x20BD && c != 0xFF0F) {
            char buf[16];
            snprintf(buf, sizeof buf, "%s0x%X", tarn_ranges.empty() ? "" : ",", c);
            tarn_ranges += buf;
        }
    }
    const struct {
        const char* label;
        std::string ranges;
        size_t glyphs;
    } cases[] = {
        {"three ranges", "0x20-0x7E,0xA0-0xFF,0x2190-0x2193", 95 + 96 + 4},
        {"Tarn coverage", tarn_ranges, 237 - 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string ref = dir + "/dejavu.font";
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
        m.line_height = t.ascent - t.descent;
        m.base_line = -t.descent;
        for (const auto& [code, g] : t.glyphs) {
            m.glyphs.push_back(glyph(code, g.adv, g.x, g.y, g.w, g.h, g.pixels));
        }
        Bytes ours;
        ASSERT_TRUE(font_write_binary(m, &ours, &error)) << error;
        TestBinFont o;
        ASSERT_TRUE(test_read_binfont(ours, &o, &error)) << error;
        EXPECT_EQ(t.glyphs, o.glyphs);
        EXPECT_EQ(t.cmap_types, o.cmap_types);
        EXPECT_EQ(t.bpp, o.bpp);
        EXPECT_EQ(t.xy_bits, o.xy_bits);
        EXPECT_EQ(t.wh_bits, o.wh_bits);
        EXPECT_EQ(t.adv_bits, o.adv_bits);
        EXPECT_EQ(t.loc_format, o.loc_format);
        EXPECT_EQ(t.ascent, o.ascent);
        EXPECT_EQ(t.descent, o.descent);
        EXPECT_EQ(Bytes(theirs.begin() + 48, theirs.end()), Bytes(ours.begin() + 48, ours.end()));
    }
}

TEST(CorvinaFont, WritesBothFormatsOfTheTarnFaces) {
    std::string dir = scratch_dir("font");
    const struct {
        const char* file;
        const char* face;
        int size, line_height, base_line;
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
        EXPECT_EQ(f.line_height - f.base_line, t.ascent);
        EXPECT_EQ(-f.base_line, t.descent);
        EXPECT_EQ(f.size, t.size);
        EXPECT_EQ(1, t.bpp);
        EXPECT_EQ(3, t.tables);
        std::vector<uint32_t> got;
        for (const auto& [code, g] : t.glyphs) {
            got.push_back(code);
            if (g.h > 0) {
                EXPECT_GE(g.y, -f.base_line) << font_code_name(code);
                EXPECT_LE(g.y + g.h, f.line_height - f.base_line) << font_code_name(code);
            }
        }
        EXPECT_EQ(codes, got);
        EXPECT_EQ(0, t.glyphs[' '].w);
        EXPECT_GT(t.glyphs[0x20BD].w, 0); // drawn by hand
        // The faces have no underline properties: one pixel, halfway down the descent.
        Bytes head = read_bytes(base + ".font");
        EXPECT_EQ((int16_t)(-(f.base_line + 1) / 2), (int16_t)test_le(head, 44, 2));
        EXPECT_EQ(1u, test_le(head, 46, 2));
        std::string c = read_text(base + ".c");
        EXPECT_NE(std::string::npos, c.find("const lv_font_t tarn = {"));
        EXPECT_NE(std::string::npos, c.find(".line_height = " + std::to_string(f.line_height)));
        EXPECT_NE(std::string::npos, c.find(".base_line = " + std::to_string(f.base_line) + ","));
    }
}

TEST(FontModel, EmboldenInksTheRightNeighbour) {
    FontGlyph g = glyph('x', 4, 1, 0, 3, 2, {1, 0, 1, 0, 1, 0});
    font_glyph_embolden(&g);
    EXPECT_EQ(4, g.box_w);
    EXPECT_EQ(1, g.ofs_x);
    EXPECT_EQ("####\n.##.\n", font_glyph_art(g));
}

TEST(CorvinaFont, CommandLine) {
    std::string dir = scratch_dir("font");
    const std::string tool = CORVINA_FONT;
    for (const char* help : {" --help", " -h"}) {
        RunResult r = run(dir, tool + help);
        EXPECT_EQ(0, r.status);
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
        RunResult r = run(dir, "cd " + q(dir) + " && " + tool + c.args);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(1, count_lines(r.err)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    }
    // A failed run leaves no output behind.
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.font"));

    RunResult shown = run(dir, tool + " --pcf " MISC_FONTS "/5x8.pcf.gz --show U+0041,U+20BD");
    EXPECT_EQ(0, shown.status);
    EXPECT_NE(std::string::npos, shown.out.find("U+0041: advance 5, box 4x6 at x 0, y 0\n.##.\n"));
    EXPECT_NE(std::string::npos, shown.out.find("U+20BD: missing"));
}

} // namespace
