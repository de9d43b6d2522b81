// Text measuring and line breaking, and the text-format font structures: the four kinds of
// character maps, kerning by pairs and by classes, bitmaps of every depth, compressed bitmaps,
// fallbacks and placeholders. Fonts are built by hand here; the widths follow from their tables.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "draw_test_support.h"

namespace {

// ASCII font: every printable character 4 px wide, the space 3 px; line height 8.
struct AsciiFont {
    AsciiFont() {
        glyphs.resize(96);
        memset(glyphs.data(), 0, glyphs.size() * sizeof(glyphs[0]));
        for (int i = 1; i < 96; i++) {
            glyphs[i].adv_w = (i == 1 ? 3 : 4) * 16;
        }
        cmap = {0x20, 95, 1, NULL, NULL, 0, LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY};
        memset(&dsc, 0, sizeof(dsc));
        dsc.glyph_bitmap = bitmap;
        dsc.glyph_dsc = glyphs.data();
        dsc.cmaps = &cmap;
        dsc.cmap_num = 1;
        dsc.bpp = 1;
        memset(&font, 0, sizeof(font));
        font.get_glyph_dsc = lv_font_get_glyph_dsc_fmt_txt;
        font.get_glyph_bitmap = lv_font_get_bitmap_fmt_txt;
        font.line_height = 8;
        font.base_line = 2;
        font.dsc = &dsc;
    }
    std::vector<lv_font_fmt_txt_glyph_dsc_t> glyphs;
    lv_font_fmt_txt_cmap_t cmap;
    uint8_t bitmap[1] = {0};
    lv_font_fmt_txt_dsc_t dsc;
    lv_font_t font;
};

TEST(Text, WidthCountsLetterSpaceBetweenLetters) {
    AsciiFont f;
    EXPECT_EQ(lv_text_get_width("ab", 2, &f.font, 0), 8);
    EXPECT_EQ(lv_text_get_width("ab", 2, &f.font, 1), 9);
    EXPECT_EQ(lv_text_get_width("a b", 3, &f.font, 1), 4 + 3 + 4 + 2);
    EXPECT_EQ(lv_text_get_width("abc", 2, &f.font, 0), 8); // only `length` bytes
    EXPECT_EQ(lv_text_get_width("", 0, &f.font, 5), 0);
    // A missing printable character takes a placeholder: line height / 2 + 2 = 6.
    EXPECT_EQ(lv_text_get_width("a\xC3\xA9", 3, &f.font, 0), 4 + 6);
}

struct SizeCase {
    const char* text;
    int32_t letter_space;
    int32_t line_space;
    int32_t max_width;
    lv_text_flag_t flag;
    int32_t w;
    int32_t h;
};

TEST(Text, SizeOfWrappedAndBrokenText) {
    AsciiFont f;
    const SizeCase cases[] = {
        {"", 0, 0, 100, LV_TEXT_FLAG_NONE, 0, 8}, // one empty line
        {"ab", 0, 0, 100, LV_TEXT_FLAG_NONE, 8, 8},
        {"ab cd", 0, 2, 13, LV_TEXT_FLAG_NONE, 11, 18}, // "ab " + "cd"
        {"ab cd", 0, 2, 19, LV_TEXT_FLAG_NONE, 19, 8},  // fits exactly
        {"ab cd", 0, 2, 5, LV_TEXT_FLAG_EXPAND, 19, 8}, // never wraps
        {"abcdef", 0, 0, 10, LV_TEXT_FLAG_NONE, 8, 24}, // a long word is cut: ab cd ef
        {"ab,cd", 0, 0, 13, LV_TEXT_FLAG_NONE, 12, 16}, // may break after ','
        {"ab\ncd", 0, 1, 100, LV_TEXT_FLAG_NONE, 8, 17},
        {"ab\r\ncd", 0, 1, 100, LV_TEXT_FLAG_NONE, 8, 17},     // CR LF is one break
        {"ab\n", 0, 3, 100, LV_TEXT_FLAG_NONE, 8, 19},         // a trailing break opens a line
        {"a b", 2, 0, LV_COORD_MAX, LV_TEXT_FLAG_NONE, 15, 8}, // 4 + 2 + 3 + 2 + 4
        {"abc", 0, 0, 1, LV_TEXT_FLAG_NONE, 4, 24},            // one letter a line at least
    };
    for (const SizeCase& c : cases) {
        lv_point_t sz;
        lv_text_get_size(&sz, c.text, &f.font, c.letter_space, c.line_space, c.max_width, c.flag);
        EXPECT_EQ(sz.x, c.w) << '"' << c.text << "\" max " << c.max_width;
        EXPECT_EQ(sz.y, c.h) << '"' << c.text << "\" max " << c.max_width;
    }
}

TEST(Text, NextLineLengths) {
    AsciiFont f;
    EXPECT_EQ(lv_text_get_next_line("ab cd", 5, &f.font, 0, 13, NULL, LV_TEXT_FLAG_NONE), 3u);
    EXPECT_EQ(lv_text_get_next_line("cd", 2, &f.font, 0, 13, NULL, LV_TEXT_FLAG_NONE), 2u);
    EXPECT_EQ(lv_text_get_next_line("ab\ncd", 5, &f.font, 0, 100, NULL, LV_TEXT_FLAG_NONE), 3u);
    EXPECT_EQ(lv_text_get_next_line("abcdef", 6, &f.font, 0, 10, NULL, LV_TEXT_FLAG_NONE), 2u);
    // The length limit ends the line too.
    EXPECT_EQ(lv_text_get_next_line("abcdef", 3, &f.font, 0, 100, NULL, LV_TEXT_FLAG_NONE), 3u);
    int32_t used = -1;
    EXPECT_EQ(lv_text_get_next_line("ab cd", 5, &f.font, 1, 100, &used, LV_TEXT_FLAG_NONE), 5u);
    EXPECT_EQ(used, 4 + 4 + 3 + 4 + 4 + 4);
}

TEST(Text, Utf8Helpers) {
    const char* s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"; // a é € 😀 z
    uint32_t i = 0;
    EXPECT_EQ(lv_text_encoded_next(s, &i), 'a');
    EXPECT_EQ(lv_text_encoded_next(s, &i), 0xE9u);
    EXPECT_EQ(lv_text_encoded_next(s, &i), 0x20ACu);
    EXPECT_EQ(lv_text_encoded_next(s, &i), 0x1F600u);
    EXPECT_EQ(i, 10u);
    EXPECT_EQ(lv_text_encoded_prev(s, &i), 0x1F600u);
    EXPECT_EQ(i, 6u);
    EXPECT_EQ(lv_text_get_encoded_length(s), 5u);
    EXPECT_EQ(lv_text_encoded_get_byte_id(s, 3), 6u);
    EXPECT_EQ(lv_text_encoded_get_char_id(s, 6), 3u);
    EXPECT_EQ(lv_text_encoded_size(s + 1), 2);
    EXPECT_EQ(lv_text_encoded_size(s + 3), 3);
    EXPECT_EQ(lv_text_encoded_size(s + 6), 4);
    // A cut-off sequence decodes as 0 and never steps over the terminator.
    const char* bad = "\xE2\x82";
    i = 0;
    EXPECT_EQ(lv_text_encoded_next(bad, &i), 0u);
    EXPECT_EQ(i, 1u);
    EXPECT_EQ(lv_text_get_encoded_length("\xF0\x9F"), 2u);

    char buf[32] = "h\xC3\xA9llo";
    lv_text_ins(buf, 2, "XY");
    EXPECT_STREQ(buf, "h\xC3\xA9XYllo");
    lv_text_cut(buf, 1, 3); // é X Y
    EXPECT_STREQ(buf, "hllo");
}

// Glyph ids as box widths so a lookup shows which glyph it found.
std::vector<lv_font_fmt_txt_glyph_dsc_t> id_glyphs(int n) {
    std::vector<lv_font_fmt_txt_glyph_dsc_t> g(n);
    memset(g.data(), 0, g.size() * sizeof(g[0]));
    for (int i = 1; i < n; i++) {
        g[i].adv_w = 5 * 16;
        g[i].box_w = (uint8_t)i;
    }
    return g;
}

struct MapFont {
    MapFont() : glyphs(id_glyphs(12)) {
        glyphs[11].adv_w = 3 * 16; // the space
        glyphs[11].box_w = 2;
        cmaps[0] = {'a', 3, 1, NULL, NULL, 0, LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY};
        cmaps[1] = {'x', 3, 4, NULL, full_ofs, 3, LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL};
        cmaps[2] = {0x400, 0x60, 6, sparse_tiny, NULL, 3, LV_FONT_FMT_TXT_CMAP_SPARSE_TINY};
        cmaps[3] = {
            'y', 0x2000, 9, sparse_full, sparse_full_ofs, 2, LV_FONT_FMT_TXT_CMAP_SPARSE_FULL};
        cmaps[4] = {' ', 1, 11, NULL, NULL, 0, LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY};
        memset(&dsc, 0, sizeof(dsc));
        dsc.glyph_bitmap = bitmap;
        dsc.glyph_dsc = glyphs.data();
        dsc.cmaps = cmaps;
        dsc.cmap_num = 5;
        dsc.bpp = 1;
        memset(&font, 0, sizeof(font));
        font.get_glyph_dsc = lv_font_get_glyph_dsc_fmt_txt;
        font.get_glyph_bitmap = lv_font_get_bitmap_fmt_txt;
        font.line_height = 10;
        font.base_line = 2;
        font.dsc = &dsc;
    }
    uint32_t id_of(uint32_t letter) {
        lv_font_glyph_dsc_t g;
        return lv_font_get_glyph_dsc(&font, &g, letter, 0) ? g.box_w : 0;
    }
    std::vector<lv_font_fmt_txt_glyph_dsc_t> glyphs;
    const uint8_t full_ofs[3] = {0, 0, 1};              // x -> 4, y missing, z -> 5
    const uint16_t sparse_tiny[3] = {0x10, 0x20, 0x4F}; // U+410, U+420, U+44F -> 6, 7, 8
    const uint16_t sparse_full[2] = {0, 0x2014 - 'y'};  // y, U+2014
    const uint16_t sparse_full_ofs[2] = {0, 1};         // -> 9, 10
    lv_font_fmt_txt_cmap_t cmaps[5];
    uint8_t bitmap[4] = {0};
    lv_font_fmt_txt_dsc_t dsc;
    lv_font_t font;
};

TEST(FontFmtTxt, AllFourCharacterMapKinds) {
    MapFont f;
    EXPECT_EQ(f.id_of('a'), 1u);
    EXPECT_EQ(f.id_of('c'), 3u);
    EXPECT_EQ(f.id_of('d'), 0u);
    EXPECT_EQ(f.id_of('x'), 4u); // format 0 full, first entry 0 is a glyph
    EXPECT_EQ(f.id_of('z'), 5u); // found in its own map before the sparse one covering it
    EXPECT_EQ(f.id_of('y'), 9u); // a hole in format 0 full goes on to the next map
    EXPECT_EQ(f.id_of(0x410), 6u);
    EXPECT_EQ(f.id_of(0x420), 7u);
    EXPECT_EQ(f.id_of(0x44F), 8u);
    EXPECT_EQ(f.id_of(0x411), 0u); // not in the sparse list: missing, no further maps
    EXPECT_EQ(f.id_of(0x2014), 10u);
    EXPECT_EQ(f.id_of(0), 0u);
}

TEST(FontFmtTxt, TabIsADoubleSpaceAndFallbacksAndPlaceholders) {
    MapFont f;
    lv_font_glyph_dsc_t g;
    ASSERT_TRUE(lv_font_get_glyph_dsc(&f.font, &g, '\t', 0));
    EXPECT_EQ(g.adv_w, 6);
    EXPECT_EQ(g.box_w, 4);
    EXPECT_EQ(g.resolved_font, &f.font);

    AsciiFont ascii;
    f.font.fallback = &ascii.font;
    ASSERT_TRUE(lv_font_get_glyph_dsc(&f.font, &g, 'Q', 0));
    EXPECT_EQ(g.resolved_font, &ascii.font);
    EXPECT_EQ(g.adv_w, 4);
    EXPECT_EQ(f.id_of('a'), 1u); // own glyphs first

    // Neither has U+2603: a placeholder of half the line height (+2 advance).
    EXPECT_FALSE(lv_font_get_glyph_dsc(&f.font, &g, 0x2603, 0));
    EXPECT_TRUE(g.is_placeholder);
    EXPECT_EQ(g.box_w, 5);
    EXPECT_EQ(g.adv_w, 7);
    // Control characters take no room.
    EXPECT_FALSE(lv_font_get_glyph_dsc(&f.font, &g, '\n', 0));
    EXPECT_EQ(g.adv_w, 0);
    EXPECT_EQ(lv_font_get_line_height(&f.font), 10);
}

TEST(FontFmtTxt, KerningByPairsAndByClasses) {
    MapFont f;
    // Pairs of ids (a=1, b=2, c=3), sorted: (1,2) -16, (1,3) +8, (2,1) -32.
    const uint8_t ids[] = {1, 2, 1, 3, 2, 1};
    const int8_t values[] = {-16, 8, -32};
    lv_font_fmt_txt_kern_pair_t pairs = {ids, values, 3, 0};
    f.dsc.kern_dsc = &pairs;
    f.dsc.kern_scale = 16;
    // Advance 80/16 px + value * scale / 16, rounded: 64 -> 4, 88 -> 6, 48 -> 3.
    EXPECT_EQ(lv_font_get_glyph_width(&f.font, 'a', 'b'), 4);
    EXPECT_EQ(lv_font_get_glyph_width(&f.font, 'a', 'c'), 6);
    EXPECT_EQ(lv_font_get_glyph_width(&f.font, 'b', 'a'), 3);
    EXPECT_EQ(lv_font_get_glyph_width(&f.font, 'b', 'c'), 5);
    EXPECT_EQ(lv_font_get_glyph_width(&f.font, 'a', 0), 5);
    f.dsc.kern_scale = 8; // half: 80 - 8 = 72 -> 5
    EXPECT_EQ(lv_font_get_glyph_width(&f.font, 'a', 'b'), 5);
    f.dsc.kern_scale = 16;
    f.font.kerning = LV_FONT_KERNING_NONE;
    EXPECT_EQ(lv_font_get_glyph_width(&f.font, 'a', 'b'), 5);
    f.font.kerning = LV_FONT_KERNING_NORMAL;

    // u16 ids work alike.
    const uint16_t ids16[] = {1, 2, 9, 1};
    const int8_t values16[] = {-16, 16};
    lv_font_fmt_txt_kern_pair_t pairs16 = {ids16, values16, 2, 1};
    f.dsc.kern_dsc = &pairs16;
    EXPECT_EQ(lv_font_get_glyph_width(&f.font, 'a', 'b'), 4);
    EXPECT_EQ(lv_font_get_glyph_width(&f.font, 'y', 'a'), 6);

    // Classes: left a=1 b=2, right b=1 c=2; values row = left class - 1.
    uint8_t left[12] = {0, 1, 2};
    uint8_t right[12] = {0, 0, 1, 2};
    const int8_t cls[] = {-16, 16, 0, -8};
    lv_font_fmt_txt_kern_classes_t classes = {cls, left, right, 2, 2};
    f.dsc.kern_dsc = &classes;
    f.dsc.kern_classes = 1;
    EXPECT_EQ(lv_font_get_glyph_width(&f.font, 'a', 'b'), 4); // L1 R1 -16
    EXPECT_EQ(lv_font_get_glyph_width(&f.font, 'a', 'c'), 6); // L1 R2 +16: 96 -> 6
    EXPECT_EQ(lv_font_get_glyph_width(&f.font, 'b', 'c'), 5); // L2 R2 -8: 72 -> 5
    EXPECT_EQ(lv_font_get_glyph_width(&f.font, 'c', 'b'), 5); // c has no left class
}

// Packs a string of '0'/'1' into bytes, MSB first.
std::vector<uint8_t> bits(const std::string& s) {
    std::vector<uint8_t> out((s.size() + 7) / 8, 0);
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '1') {
            out[i / 8] |= (uint8_t)(0x80 >> (i % 8));
        }
    }
    return out;
}

std::vector<uint8_t> bitmap_of(uint8_t bpp, uint8_t format, uint8_t stride, uint8_t w, uint8_t h,
                               const std::vector<uint8_t>& data) {
    lv_font_fmt_txt_glyph_dsc_t glyphs[2] = {{0, 0, 0, 0, 0, 0}, {0, 5 * 16, w, h, 0, 0}};
    lv_font_fmt_txt_cmap_t cmap = {'A', 1, 1, NULL, NULL, 0, LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY};
    lv_font_fmt_txt_dsc_t dsc;
    memset(&dsc, 0, sizeof(dsc));
    dsc.glyph_bitmap = data.data();
    dsc.glyph_dsc = glyphs;
    dsc.cmaps = &cmap;
    dsc.cmap_num = 1;
    dsc.bpp = bpp;
    dsc.bitmap_format = format;
    dsc.stride = stride;
    lv_font_t font;
    memset(&font, 0, sizeof(font));
    font.get_glyph_dsc = lv_font_get_glyph_dsc_fmt_txt;
    font.get_glyph_bitmap = lv_font_get_bitmap_fmt_txt;
    font.line_height = 10;
    font.dsc = &dsc;
    lv_font_glyph_dsc_t g;
    if (!lv_font_get_glyph_dsc(&font, &g, 'A', 0)) {
        return {};
    }
    std::vector<uint8_t> mem((size_t)w * h, 0xEE);
    lv_draw_buf_t buf;
    lv_draw_buf_init(&buf, w, h, LV_COLOR_FORMAT_A8, w, mem.data(), (uint32_t)mem.size());
    if (lv_font_get_glyph_bitmap(&g, &buf) == NULL) {
        return {};
    }
    return mem;
}

TEST(FontFmtTxt, BitmapsToA8) {
    // Rows padded to a byte (stride 1): "101" / "011".
    EXPECT_EQ(bitmap_of(1, 0, 1, 3, 2, {0xA0, 0x60}),
              (std::vector<uint8_t>{255, 0, 255, 0, 255, 255}));
    // Continuous rows of the same glyph.
    EXPECT_EQ(bitmap_of(1, 0, 0, 3, 2, {0xAC}), (std::vector<uint8_t>{255, 0, 255, 0, 255, 255}));
    // 3 bpp only as the compressed formats carry it: 8 levels 0, 36, 73, ... 255.
    std::string s3 = "000001010011100101110111"; // 0..7, no repeats
    EXPECT_EQ(bitmap_of(3, 2, 0, 8, 1, bits(s3)),
              (std::vector<uint8_t>{0, 36, 73, 109, 146, 182, 218, 255}));
}

TEST(FontFmtTxt, CompressedBitmaps) {
    // 4 x 2 of value 3 without prefilter: 3, 3 (now repeating), then four repeat bits... six.
    std::vector<uint8_t> all3(8, 51);
    EXPECT_EQ(bitmap_of(4, 2, 0, 4, 2,
                        bits("0011"
                             "0011"
                             "111111")),
              all3);
    // With the row XOR: row 2 is coded as zeros: 3 3 1 1 | 0 (new value 0000) 0000 1 1.
    EXPECT_EQ(bitmap_of(4, 1, 0, 4, 2,
                        bits("0011"
                             "0011"
                             "1"
                             "1"
                             "0"
                             "0000"
                             "0000"
                             "1"
                             "1")),
              all3);
    // A long run: 5, 5, eleven repeat bits, a 6-bit count of 4 (three more 5s), then the value 2
    // read in place of the fourth.
    std::vector<uint8_t> run(16, 5 * 17);
    run.push_back(2 * 17);
    EXPECT_EQ(bitmap_of(4, 2, 0, 17, 1,
                        bits("0101"
                             "0101"
                             "11111111111"
                             "000100"
                             "0010")),
              run);
    // A zero count ends the run at once with a new value: 5, 5, 11 x 1, 000000, 0111.
    std::vector<uint8_t> stop(12, 5 * 17);
    stop.push_back(7 * 17);
    stop.push_back(7 * 17); // then 7 again starts a new repeat
    EXPECT_EQ(bitmap_of(4, 2, 0, 14, 1,
                        bits("0101"
                             "0101"
                             "11111111111"
                             "000000"
                             "0111"
                             "0111")),
              stop);
}

} // namespace
