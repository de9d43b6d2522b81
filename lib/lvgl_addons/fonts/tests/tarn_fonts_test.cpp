// The Tarn fonts through the graphics library: the compiled-in sizes hold exactly the covered
// characters, the ".font" files load with the library's binary loader and carry the same glyphs,
// and the reference converter's files load alongside ours.
#include "binfont_test_reader.h"
#include "font_sources.h"
#include "font_writers.h"
#include "lv_font_tarn.h"
#include "stdio_fs_driver.h"
#include "tool_test_support.h"

#include "draw/lv_draw.h"
#include "draw/lv_draw_buf.h"
#include "draw/lv_draw_label.h"
#include "font/lv_binfont_loader.h"
#include "font/lv_font_fmt_txt.h"
#include "lvgl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

using namespace tool_test;

// Library start-up and driver registration run once, before the first test, and their state is
// shared by the whole suite. The font paths below carry no drive letter, so they rely on 'C' being
// the default drive.
class TarnFonts : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        lv_init();
        stdio_fs_driver_register('C');
    }
};

std::vector<uint32_t> coverage() {
    std::vector<uint32_t> codes;
    std::string error;
    // A parse failure is recorded but does not stop the caller, which goes on with whatever codes
    // were read.
    EXPECT_TRUE(font_coverage_parse(read_text(TARN_COVERAGE), &codes, &error)) << error;
    return codes;
}

// Pairs a compiled-in font with the file that must carry the same glyphs.
struct Size {
    const lv_font_t* font;
    const char* file;
    int32_t line_height;
};

const Size SIZES[] = {
    {&lv_font_tarn_regular_5, "tarn_regular_5.font", 9},
    {&lv_font_tarn_regular_7, "tarn_regular_7.font", 11},
    {&lv_font_tarn_regular_9, "tarn_regular_9.font", 13},
};

// Codes the character maps of a text-format font name, read from the maps themselves.
std::vector<uint32_t> codes_in_cmaps(const lv_font_t* font) {
    const auto* dsc = static_cast<const lv_font_fmt_txt_dsc_t*>(font->dsc);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < dsc->cmap_num; i++) {
        const lv_font_fmt_txt_cmap_t& m = dsc->cmaps[i];
        switch (m.type) {
        // A run of consecutive codes: a start of 0x20 and a length of 95 give 0x20 to 0x7E.
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY:
            for (uint32_t k = 0; k < m.range_length; k++) {
                out.push_back(m.range_start + k);
            }
            break;
        // The list holds offsets from the start of the range, not codes: a start of 0x2190 and an
        // entry of 3 give 0x2193.
        case LV_FONT_FMT_TXT_CMAP_SPARSE_TINY:
            for (uint32_t k = 0; k < m.list_length; k++) {
                out.push_back(m.range_start + m.unicode_list[k]);
            }
            break;
        default:
            ADD_FAILURE() << "unexpected map type " << m.type;
        }
    }
    return out;
}

// Coverage is checked from two sides: the codes listed in the font's own maps, and a lookup of
// each code point up to 0x10FFFF, which also shows that nothing extra is found.
TEST_F(TarnFonts, CompiledInSizesHoldExactlyTheCoveredCharacters) {
    const auto codes = coverage();
    const std::set<uint32_t> covered(codes.begin(), codes.end());
    for (const auto& s : SIZES) {
        SCOPED_TRACE(s.file);
        const auto* dsc = static_cast<const lv_font_fmt_txt_dsc_t*>(s.font->dsc);
        EXPECT_EQ(s.line_height, lv_font_get_line_height(s.font));
        EXPECT_EQ(2, s.font->base_line);
        EXPECT_EQ(1, dsc->bpp);
        EXPECT_EQ(nullptr, dsc->kern_dsc);
        // This compares vectors, so the maps must give the codes in the order of the coverage file
        // and without repeats.
        EXPECT_EQ(codes, codes_in_cmaps(s.font));
        size_t found = 0;
        for (uint32_t c = 1; c < 0x110000; c++) {
            if (c == '\t') {
                continue; // drawn as a wide space
            }
            lv_font_glyph_dsc_t g{};
            bool has = lv_font_get_glyph_dsc(s.font, &g, c, 0);
            // An assertion that ends the test, since one wrong map could otherwise report a
            // failure for a huge number of codes.
            ASSERT_EQ(covered.count(c) == 1, has) << font_code_name(c);
            if (!has) {
                continue;
            }
            found++;
            // Blank glyphs such as the space have no rows, so their offset says nothing.
            if (g.box_h > 0) {
                EXPECT_GE(g.ofs_y, -2) << font_code_name(c);
                EXPECT_LE(g.ofs_y + g.box_h, s.line_height - 2) << font_code_name(c);
            }
        }
        // The loop skips code 0 and the tab, so the totals differ if the coverage names either of
        // them.
        EXPECT_EQ(covered.size(), found);
    }
}

// A copy of one glyph's metrics and pixels that stays valid after the shared draw buffer is used
// for the next glyph.
struct Glyph {
    lv_font_glyph_dsc_t dsc{};
    bool found = false;
    std::vector<uint8_t> a8; // box_w x box_h coverage
};

// Looks the glyph up and copies its box out of `buf` row by row, without padding, so that glyphs
// can be compared with ==. `buf` must be an A8 buffer large enough for the box. A missing or blank
// glyph leaves `a8` empty.
Glyph glyph_of(const lv_font_t* font, uint32_t code, lv_draw_buf_t* buf) {
    Glyph g;
    g.found = lv_font_get_glyph_dsc(font, &g.dsc, code, 0);
    if (g.found && g.dsc.box_w > 0 && g.dsc.box_h > 0) {
        // The A8 bitmap is written into the draw buffer, which is what comes back.
        EXPECT_NE(nullptr, lv_font_get_glyph_bitmap(&g.dsc, buf)) << font_code_name(code);
        const uint8_t* a8 = buf->data;
        {
            uint32_t stride = buf->header.stride;
            for (uint32_t y = 0; y < g.dsc.box_h; y++) {
                // Rows start a stride apart but only box_w bytes belong to the glyph: with a
                // stride of 64 and a width of 5, row 2 is bytes 128 to 132.
                g.a8.insert(g.a8.end(), a8 + y * stride, a8 + y * stride + g.dsc.box_w);
            }
        }
    }
    return g;
}

// Both fonts draw into the same buffer in turn, which works because glyph_of copies the pixels
// out. The list may hold codes that neither font covers: the fonts then have to agree that the
// glyph is missing. A failed assertion here ends this function, not the test that called it.
void expect_same_glyphs(const lv_font_t* a, const lv_font_t* b,
                        const std::vector<uint32_t>& codes) {
    lv_draw_buf_t* buf = lv_draw_buf_create(64, 64, LV_COLOR_FORMAT_A8, 0);
    ASSERT_NE(nullptr, buf);
    for (uint32_t c : codes) {
        Glyph ga = glyph_of(a, c, buf);
        Glyph gb = glyph_of(b, c, buf);
        SCOPED_TRACE(font_code_name(c));
        ASSERT_EQ(ga.found, gb.found);
        EXPECT_EQ(ga.dsc.adv_w, gb.dsc.adv_w);
        EXPECT_EQ(ga.dsc.box_w, gb.dsc.box_w);
        EXPECT_EQ(ga.dsc.box_h, gb.dsc.box_h);
        EXPECT_EQ(ga.dsc.ofs_x, gb.dsc.ofs_x);
        EXPECT_EQ(ga.dsc.ofs_y, gb.dsc.ofs_y);
        EXPECT_EQ(ga.a8, gb.a8);
    }
    lv_draw_buf_destroy(buf);
}

TEST_F(TarnFonts, FontFilesCarryTheCompiledInGlyphs) {
    auto codes = coverage();
    // A few that are not covered must be missing from both.
    codes.insert(codes.end(), {0x60, 0x7F, 0x402, 0x20BE, 0xFF10});
    for (const auto& s : SIZES) {
        SCOPED_TRACE(s.file);
        lv_font_t* loaded = lv_binfont_create((std::string(TARN_FONT_DIR) + "/" + s.file).c_str());
        // A null font would be dereferenced by the lines below, so the test stops here.
        ASSERT_NE(nullptr, loaded);
        EXPECT_EQ(s.font->line_height, loaded->line_height);
        EXPECT_EQ(s.font->base_line, loaded->base_line);
        expect_same_glyphs(s.font, loaded, codes);
        lv_binfont_destroy(loaded);
    }
}

// Encodes one code point in one to three bytes, so `c` must not exceed 0xFFFF. For example 0x41F
// becomes D0 9F, and 0x20BD becomes E2 82 BD.
std::string utf8(uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s += (char)c;
    } else if (c < 0x800) {
        s += (char)(0xC0 | c >> 6);
        s += (char)(0x80 | (c & 0x3F));
    } else {
        s += (char)(0xE0 | c >> 12);
        s += (char)(0x80 | (c >> 6 & 0x3F));
        s += (char)(0x80 | (c & 0x3F));
    }
    return s;
}

// Draws `text` with `font` into a fresh L8 buffer, white on black, and returns the pixels.
Bytes render(const lv_font_t* font, const std::string& text, int32_t w, int32_t h) {
    lv_draw_buf_t* buf = lv_draw_buf_create((uint32_t)w, (uint32_t)h, LV_COLOR_FORMAT_L8, 0);
    EXPECT_NE(nullptr, buf);
    if (!buf) {
        return {};
    }
    // Pixels that no glyph touches must be 0 in every picture; otherwise two renders could differ
    // in their background and the count of lit pixels would be wrong.
    memset(buf->data, 0, buf->data_size);
    lv_layer_t layer;
    lv_layer_init(&layer);
    layer.draw_buf = buf;
    // Area corners are inclusive, so a width of 200 runs from x = 0 to 199.
    layer.buf_area = {0, 0, w - 1, h - 1};
    layer.color_format = LV_COLOR_FORMAT_L8;
    layer._clip_area = layer.buf_area;
    lv_draw_label_dsc_t dsc;
    lv_draw_label_dsc_init(&dsc);
    dsc.font = font;
    // The descriptor borrows the characters, so `text` must outlive the drawing; the wait below
    // ensures that.
    dsc.text = text.c_str();
    dsc.color = lv_color_white();
    lv_area_t area = {0, 0, w - 1, h - 1};
    lv_draw_label(&layer, &dsc, &area);
    // Drawing may happen on another thread. The pixels are complete, and the buffer, descriptor
    // and text free to go, only after this wait.
    lv_draw_wait_for_finish(&layer);
    Bytes out;
    for (int32_t y = 0; y < h; y++) {
        // Copies w bytes from each row and leaves the stride padding behind, so the result is
        // exactly w * h bytes.
        const uint8_t* row = buf->data + (size_t)y * buf->header.stride;
        out.insert(out.end(), row, row + w);
    }
    lv_draw_buf_destroy(buf);
    return out;
}

TEST_F(TarnFonts, FontFilesRenderTheCompiledInPixels) {
    // Every covered character, twenty to a line.
    const auto codes = coverage();
    std::string text;
    for (size_t i = 0; i < codes.size(); i++) {
        text += utf8(codes[i]);
        // The break follows indexes 19, 39 and so on, which is after each twentieth character.
        if (i % 20 == 19) {
            text += "\n";
        }
    }
    // At 13 pixels a line, the tallest of the three sizes, 200 rows hold 15 full lines, or 300
    // characters.
    const int32_t w = 200, h = 200;
    for (const auto& s : SIZES) {
        SCOPED_TRACE(s.file);
        lv_font_t* loaded = lv_binfont_create((std::string(TARN_FONT_DIR) + "/" + s.file).c_str());
        ASSERT_NE(nullptr, loaded);
        Bytes compiled_px = render(s.font, text, w, h);
        Bytes loaded_px = render(loaded, text, w, h);
        // Two blank pictures would compare equal, so the count of lit pixels shows that text was
        // really drawn.
        size_t lit = 0;
        for (uint8_t p : compiled_px) {
            lit += p > 0;
        }
        EXPECT_GT(lit, codes.size() * 4); // every glyph but the spaces has ink
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two vectors of 40,000 bytes.
        EXPECT_TRUE(compiled_px == loaded_px);
        lv_binfont_destroy(loaded);
    }
}

// These two files are not compared with a compiled-in font, so they are checked by their metrics,
// by their character maps, and by one code that must be found and one that must not.
TEST_F(TarnFonts, ScreenFontFilesLoad) {
    const auto codes = coverage();
    const struct {
        const char* file;
        int32_t line_height, base_line;
    } files[] = {{"tarn_bold_10.font", 14, 2}, {"tarn_regular_14.font", 20, 4}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        lv_font_t* font = lv_binfont_create((std::string(TARN_FONT_DIR) + "/" + f.file).c_str());
        ASSERT_NE(nullptr, font);
        EXPECT_EQ(f.line_height, font->line_height);
        EXPECT_EQ(f.base_line, font->base_line);
        EXPECT_EQ(codes, codes_in_cmaps(font));
        lv_font_glyph_dsc_t g{};
        EXPECT_TRUE(lv_font_get_glyph_dsc(font, &g, 0x20BD, 0));
        EXPECT_FALSE(lv_font_get_glyph_dsc(font, &g, 0x60, 0));
        lv_binfont_destroy(font);
    }
}

// The reference converter's file for a TrueType face loads; its glyphs are those an
// independent reading of the file finds, and our writer's file for the same glyphs loads to
// the same glyphs.
TEST_F(TarnFonts, ReferenceConverterFilesLoadLikeOurs) {
    std::string dir = scratch_dir("tarnfont");
    std::string ref = dir + "/ref.font";
    RunResult r = run(dir, std::string(LV_FONT_CONV) +
                               " --font " DEJAVU_SANS
                               " -r 0x20-0x7E -r 0x410-0x44F -r 0x2190-0x2193 --size 13"
                               " --bpp 1 --no-compress --format bin -o " +
                               q(ref));
    ASSERT_EQ(0, r.status) << r.err;
    TestBinFont t;
    std::string error;
    // The test's own reader supplies the expected values, so the library's loader is not checked
    // against itself.
    ASSERT_TRUE(test_read_binfont(read_bytes(ref), &t, &error)) << error;
    lv_font_t* loaded = lv_binfont_create(ref.c_str());
    ASSERT_NE(nullptr, loaded);
    // The descent is negative below the base line, so subtracting it adds its rows: an ascent of
    // 12 and a descent of -3 give a line height of 15 and a base line of 3.
    EXPECT_EQ(t.ascent - t.descent, loaded->line_height);
    EXPECT_EQ(-t.descent, loaded->base_line);

    // The model is filled from the independent reading, so our writer starts from the reference
    // file's glyphs and a difference later on comes from writing or loading.
    FontModel m;
    m.name = "dejavu";
    m.size = t.size;
    m.line_height = t.ascent - t.descent;
    m.base_line = -t.descent;
    std::vector<uint32_t> codes;
    lv_draw_buf_t* buf = lv_draw_buf_create(64, 64, LV_COLOR_FORMAT_A8, 0);
    // One pass does two jobs: it copies the glyph into the model and checks the loaded font's
    // glyph against the same values.
    for (const auto& [code, g] : t.glyphs) {
        codes.push_back(code);
        FontGlyph fg;
        fg.code = code;
        fg.advance = g.adv;
        fg.ofs_x = g.x;
        fg.ofs_y = g.y;
        fg.box_w = g.w;
        fg.box_h = g.h;
        fg.pixels = g.pixels;
        m.glyphs.push_back(fg);
        Glyph lg = glyph_of(loaded, code, buf);
        ASSERT_TRUE(lg.found) << font_code_name(code);
        EXPECT_EQ(g.adv, lg.dsc.adv_w);
        EXPECT_EQ(g.w, lg.dsc.box_w);
        EXPECT_EQ(g.h, lg.dsc.box_h);
        EXPECT_EQ(g.x, lg.dsc.ofs_x);
        EXPECT_EQ(g.y, lg.dsc.ofs_y);
        std::vector<uint8_t> a8;
        // The file has one bit a pixel, while the library returns A8 coverage, so a set pixel is
        // expected as 255.
        for (uint8_t p : g.pixels) {
            a8.push_back(p ? 255 : 0);
        }
        EXPECT_EQ(a8, lg.a8) << font_code_name(code);
    }
    lv_draw_buf_destroy(buf);
    Bytes ours;
    ASSERT_TRUE(font_write_binary(m, &ours, &error)) << error;
    write_bytes(dir + "/ours.font", ours);
    lv_font_t* mine = lv_binfont_create((dir + "/ours.font").c_str());
    ASSERT_NE(nullptr, mine);
    // The loaded reference font is the standard here; its glyphs were checked against the
    // independent reading above.
    expect_same_glyphs(loaded, mine, codes);
    // And both draw the same text.
    const std::string text =
        "Corvina 0123\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x86\x92";
    // The text draws on all three converted ranges: ASCII, Cyrillic and the arrow 0x2192.
    Bytes theirs_px = render(loaded, text, 120, 40);
    size_t lit = 0;
    for (uint8_t p : theirs_px) {
        lit += p > 0;
    }
    EXPECT_GT(lit, 100u);
    EXPECT_TRUE(theirs_px == render(mine, text, 120, 40));
    lv_binfont_destroy(mine);
    lv_binfont_destroy(loaded);
}

// Anti-aliased files of the reference converter, compressed and raw, load to the same glyphs.
TEST_F(TarnFonts, CompressedReferenceFilesLoadLikeRawOnes) {
    std::string dir = scratch_dir("tarnfont");
    const std::string common = std::string(LV_FONT_CONV) + " --font " DEJAVU_SANS
                                                           " -r 0x20-0x7E -r 0x410-0x44F --size 16"
                                                           " --format bin ";
    for (int bpp : {2, 4}) {
        SCOPED_TRACE(testing::Message() << bpp << " bpp");
        std::string b = " --bpp " + std::to_string(bpp);
        // The two commands differ only in --no-compress and the output name, so both files should
        // hold the same glyphs at the same depth.
        ASSERT_EQ(0, run(dir, common + b + " -o " + q(dir + "/packed.font")).status);
        ASSERT_EQ(0, run(dir, common + b + " --no-compress -o " + q(dir + "/raw.font")).status);
        TestBinFont packed_head;
        std::string error;
        ASSERT_TRUE(test_read_binfont(read_bytes(dir + "/packed.font"), &packed_head, &error));
        // Confirms that the first file really is compressed; otherwise the comparison below would
        // set one raw file against another.
        EXPECT_EQ(1, packed_head.compression);
        lv_font_t* packed = lv_binfont_create((dir + "/packed.font").c_str());
        lv_font_t* raw = lv_binfont_create((dir + "/raw.font").c_str());
        ASSERT_NE(nullptr, packed);
        ASSERT_NE(nullptr, raw);
        std::vector<uint32_t> codes;
        // The codes repeat the two ranges given to the converter: 95 from 0x20 to 0x7E and 64 from
        // 0x410 to 0x44F.
        for (uint32_t c = 0x20; c <= 0x7E; c++) {
            codes.push_back(c);
        }
        for (uint32_t c = 0x410; c <= 0x44F; c++) {
            codes.push_back(c);
        }
        expect_same_glyphs(raw, packed, codes);
        lv_binfont_destroy(packed);
        lv_binfont_destroy(raw);
    }
}

// Each case damages a fresh copy of a good file in one place, so a refusal can be put down to that
// damage alone. The loader must answer with null.
TEST_F(TarnFonts, BrokenFontFilesAreRefused) {
    std::string dir = scratch_dir("tarnfont");
    Bytes good = read_bytes(std::string(TARN_FONT_DIR) + "/tarn_regular_5.font");
    // Guards the edits below: the highest byte changed is at offset 52, and the cut takes 40 bytes
    // off the end.
    ASSERT_GT(good.size(), 100u);
    const struct {
        const char* label;
        size_t at;
        uint8_t value;
        // Works as a flag, not a length: when it is not 0, the last 40 bytes are cut off, and `at`
        // and `value` are ignored.
        size_t keep;
    } cases[] = {
        {"head label", 4, 'X', 0},
        {"cmap label", 48 + 4, 'X', 0},
        {"cut in the glyphs", 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes bad = good;
        if (c.keep) {
            bad.resize(bad.size() - 40);
        } else {
            bad[c.at] = c.value;
        }
        write_bytes(dir + "/bad.font", bad);
        EXPECT_EQ(nullptr, lv_binfont_create((dir + "/bad.font").c_str()));
    }
    EXPECT_EQ(nullptr, lv_binfont_create((dir + "/missing.font").c_str()));
}

} // namespace
