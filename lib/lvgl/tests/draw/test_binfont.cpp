// Binary font files assembled here byte by byte from the format description: the paths the
// converter never writes (monospaced default advances, sparse-full maps, u32 offsets), kerning of
// both formats, compressed glyphs, and damaged tables.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "draw_test_support.h"

namespace {

struct Bits {
    std::vector<uint8_t> bytes;
    size_t n = 0;
    void put(uint32_t v, int width) {
        for (int i = width - 1; i >= 0; i--) {
            if (n % 8 == 0) {
                bytes.push_back(0);
            }
            if ((v >> i) & 1) {
                bytes.back() |= (uint8_t)(0x80 >> (n % 8));
            }
            n++;
        }
    }
};

void le16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
}

void le32(std::vector<uint8_t>& v, uint32_t x) {
    le16(v, x & 0xFFFF);
    le16(v, x >> 16);
}

// A table: size (with the prefix, padded to 4) and label, then the body.
std::vector<uint8_t> table(const char* label, std::vector<uint8_t> body) {
    while ((body.size() + 8) % 4 != 0) {
        body.push_back(0);
    }
    std::vector<uint8_t> t;
    le32(t, (uint32_t)body.size() + 8);
    t.insert(t.end(), label, label + 4);
    t.insert(t.end(), body.begin(), body.end());
    return t;
}

struct Glyph {
    uint32_t adv; // used when adv_bits > 0
    int32_t x, y;
    uint32_t w, h;
    std::vector<uint32_t> values; // raw pixels, or the code words for compressed fonts
    std::vector<int> widths;      // bit widths of `values` (empty: bpp each)
};

struct FontSpec {
    uint16_t tables = 3;
    uint16_t ascent = 7;
    int16_t descent = -2;
    uint16_t default_adv = 6;
    uint16_t kern_scale = 16;
    uint8_t loc_format = 0;
    uint8_t glyph_id_format = 0;
    uint8_t adv_format = 0;
    uint8_t bpp = 2;
    uint8_t xy_bits = 3;
    uint8_t wh_bits = 3;
    uint8_t adv_bits = 0;
    uint8_t compression = 0;
    int16_t at44 = 5; // where 1.5.3 puts the underline thickness
    uint16_t at46 = 0;
    std::vector<Glyph> glyphs; // ids 1..n
    std::vector<uint8_t> cmap_body;
    std::vector<uint8_t> kern_body;
    const char* cmap_label = "cmap";
};

std::vector<uint8_t> build(const FontSpec& s) {
    std::vector<uint8_t> head;
    le32(head, 1);
    le16(head, s.tables);
    le16(head, 10);
    le16(head, s.ascent);
    le16(head, (uint16_t)s.descent);
    le16(head, s.ascent);
    le16(head, (uint16_t)s.descent);
    le16(head, 0);
    le16(head, (uint16_t)s.descent);
    le16(head, s.ascent);
    le16(head, s.default_adv);
    le16(head, s.kern_scale);
    head.push_back(s.loc_format);
    head.push_back(s.glyph_id_format);
    head.push_back(s.adv_format);
    head.push_back(s.bpp);
    head.push_back(s.xy_bits);
    head.push_back(s.wh_bits);
    head.push_back(s.adv_bits);
    head.push_back(s.compression);
    head.push_back(0);
    head.push_back(0);
    le16(head, (uint16_t)s.at44);
    le16(head, s.at46);
    std::vector<uint8_t> glyf = {};
    std::vector<uint32_t> offsets = {8, 8}; // id 0 empty
    for (const Glyph& g : s.glyphs) {
        Bits b;
        if (s.adv_bits > 0) {
            b.put(g.adv, s.adv_bits);
        }
        b.put((uint32_t)g.x & ((1u << s.xy_bits) - 1), s.xy_bits);
        b.put((uint32_t)g.y & ((1u << s.xy_bits) - 1), s.xy_bits);
        b.put(g.w, s.wh_bits);
        b.put(g.h, s.wh_bits);
        for (size_t i = 0; i < g.values.size(); i++) {
            b.put(g.values[i], g.widths.empty() ? s.bpp : g.widths[i]);
        }
        glyf.insert(glyf.end(), b.bytes.begin(), b.bytes.end());
        offsets.push_back(8 + (uint32_t)glyf.size());
    }
    offsets.pop_back(); // the last record ends at the table end
    std::vector<uint8_t> loca;
    le32(loca, (uint32_t)offsets.size());
    for (uint32_t o : offsets) {
        if (s.loc_format == 0) {
            le16(loca, o);
        } else {
            le32(loca, o);
        }
    }
    std::vector<uint8_t> file = table("head", head);
    std::vector<uint8_t> c = table(s.cmap_label, s.cmap_body);
    file.insert(file.end(), c.begin(), c.end());
    std::vector<uint8_t> l = table("loca", loca);
    file.insert(file.end(), l.begin(), l.end());
    std::vector<uint8_t> g = table("glyf", glyf);
    file.insert(file.end(), g.begin(), g.end());
    if (!s.kern_body.empty()) {
        std::vector<uint8_t> k = table("kern", s.kern_body);
        file.insert(file.end(), k.begin(), k.end());
    }
    return file;
}

struct Sub {
    uint32_t range_start;
    uint16_t range_length;
    uint16_t glyph_id_start;
    uint8_t type;
    std::vector<uint8_t> data;
    uint16_t entries;
};

// cmap body: count, 16-byte headers, then each data block padded to 4.
std::vector<uint8_t> cmap_of(const std::vector<Sub>& subs) {
    std::vector<uint8_t> body;
    le32(body, (uint32_t)subs.size());
    uint32_t data_at = 12 + 16 * (uint32_t)subs.size(); // offsets count from the table start
    std::vector<uint8_t> data;
    for (const Sub& s : subs) {
        le32(body, s.data.empty() ? 0 : data_at + (uint32_t)data.size());
        le32(body, s.range_start);
        le16(body, s.range_length);
        le16(body, s.glyph_id_start);
        le16(body, s.entries);
        body.push_back(s.type);
        body.push_back(0);
        data.insert(data.end(), s.data.begin(), s.data.end());
        while (data.size() % 4 != 0) {
            data.push_back(0);
        }
    }
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

// 'A' -> 1, 'B' -> 2 (format 0 full, 'C' a hole); U+0416 -> 3 (sparse tiny); U+2010/U+2015 ->
// 4 + 0 / 4 + 1 (sparse full).
FontSpec base_spec() {
    FontSpec s;
    s.glyphs = {
        {0, 1, -1, 2, 2, {0, 1, 2, 3}, {}}, // 'A': bitmap starts at bit 12 of its record
        {0, 0, 0, 0, 0, {}, {}},            // 'B': no bitmap
        {0, 0, 2, 1, 1, {3}, {}},           // U+0416
        {0, 0, 0, 1, 1, {1}, {}},           // U+2010
        {0, -4, 3, 1, 1, {2}, {}},          // U+2015
    };
    std::vector<uint8_t> sparse_full;
    le16(sparse_full, 0);
    le16(sparse_full, 5);
    le16(sparse_full, 0);
    le16(sparse_full, 1);
    s.cmap_body = cmap_of({
        {'A', 3, 1, LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL, {0, 1, 0}, 3},
        {0x400, 0x20, 3, LV_FONT_FMT_TXT_CMAP_SPARSE_TINY, {0x16, 0}, 1},
        {0x2010, 6, 4, LV_FONT_FMT_TXT_CMAP_SPARSE_FULL, sparse_full, 2},
    });
    return s;
}

class BinFont : public ::testing::Test {
  protected:
    void SetUp() override {
        lv_fs_init();
        fs.install('C', 0);
        heap_before = drawtest::heap_in_use();
    }
    void TearDown() override {
        EXPECT_EQ(fs.open_now, 0);
        EXPECT_EQ(drawtest::heap_in_use(), heap_before);
        lv_fs_deinit();
    }
    lv_font_t* load(const std::vector<uint8_t>& file) {
        fs.files["/t.font"] = file;
        return lv_binfont_create("/t.font");
    }
    drawtest::MemFs fs;
    uint32_t heap_before = 0;
};

std::vector<uint8_t> a8(const lv_font_t* f, uint32_t letter, lv_font_glyph_dsc_t* g) {
    if (!lv_font_get_glyph_dsc(f, g, letter, 0)) {
        return {};
    }
    std::vector<uint8_t> mem((size_t)g->box_w * g->box_h, 0xEE);
    lv_draw_buf_t buf;
    lv_draw_buf_init(&buf, g->box_w, g->box_h, LV_COLOR_FORMAT_A8, g->box_w, mem.data(),
                     (uint32_t)mem.size());
    if (lv_font_get_glyph_bitmap(g, &buf) == NULL) {
        return {};
    }
    return mem;
}

TEST_F(BinFont, MonospacedFontWithEveryMapKind) {
    lv_font_t* f = load(build(base_spec()));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->line_height, 9); // ascent - descent
    EXPECT_EQ(f->base_line, 2);
    EXPECT_EQ(f->underline_position, 5);
    EXPECT_EQ(f->underline_thickness, 0);
    lv_font_glyph_dsc_t g;
    EXPECT_EQ(a8(f, 'A', &g), (std::vector<uint8_t>{0, 85, 170, 255}));
    EXPECT_EQ(g.adv_w, 6); // the default advance for every glyph
    EXPECT_EQ(g.ofs_x, 1);
    EXPECT_EQ(g.ofs_y, -1);
    EXPECT_TRUE(lv_font_get_glyph_dsc(f, &g, 'B', 0));
    EXPECT_EQ(g.box_w, 0);
    EXPECT_EQ(g.adv_w, 6);
    EXPECT_FALSE(lv_font_get_glyph_dsc(f, &g, 'C', 0)); // hole in the full map
    EXPECT_EQ(a8(f, 0x416, &g), (std::vector<uint8_t>{255}));
    EXPECT_EQ(g.ofs_y, 2);
    EXPECT_FALSE(lv_font_get_glyph_dsc(f, &g, 0x417, 0));
    EXPECT_EQ(a8(f, 0x2010, &g), (std::vector<uint8_t>{85}));
    EXPECT_EQ(a8(f, 0x2015, &g), (std::vector<uint8_t>{170}));
    EXPECT_EQ(g.ofs_x, -4);
    EXPECT_FALSE(lv_font_get_glyph_dsc(f, &g, 0x2011, 0));
    const lv_font_fmt_txt_dsc_t* d = (const lv_font_fmt_txt_dsc_t*)f->dsc;
    EXPECT_EQ(d->bpp, 2);
    EXPECT_EQ(d->cmap_num, 3);
    EXPECT_EQ(d->kern_dsc, nullptr);
    lv_binfont_destroy(f);
    lv_binfont_destroy(NULL);
}

TEST_F(BinFont, AdvancesInBitsWideOffsetsAndSixteenthPixels) {
    FontSpec s = base_spec();
    s.adv_bits = 10;
    s.adv_format = 1; // 1/16 px
    s.loc_format = 1;
    s.glyphs[0].adv = 5 * 16 + 7; // 5.44 px -> 5
    s.glyphs[1].adv = 5 * 16 + 8; // 5.5 -> 6 (half up)
    lv_font_t* f = load(build(s));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(lv_font_get_glyph_width(f, 'A', 0), 5);
    EXPECT_EQ(lv_font_get_glyph_width(f, 'B', 0), 6);
    lv_font_glyph_dsc_t g;
    EXPECT_EQ(a8(f, 'A', &g), (std::vector<uint8_t>{0, 85, 170, 255}));
    lv_binfont_destroy(f);
}

TEST_F(BinFont, KerningPairsAndClasses) {
    FontSpec s = base_spec();
    s.tables = 4;
    // Pairs, u8 ids: (A, B) -32, (A, U+0416) +16; values in 1/16 px, scale 1.0.
    std::vector<uint8_t> k = {0, 0, 0, 0};
    le32(k, 2);
    k.insert(k.end(), {1, 2, 1, 3});
    k.push_back((uint8_t)-32);
    k.push_back(16);
    s.kern_body = k;
    lv_font_t* f = load(build(s));
    ASSERT_NE(f, nullptr);
    // 6 px = 96/16; -32 * 16 >> 4 = -32 -> 64 -> 4 px; +16 -> 112 -> 7 px.
    EXPECT_EQ(lv_font_get_glyph_width(f, 'A', 'B'), 4);
    EXPECT_EQ(lv_font_get_glyph_width(f, 'A', 0x416), 7);
    EXPECT_EQ(lv_font_get_glyph_width(f, 'B', 'A'), 6);
    lv_binfont_destroy(f);

    // u16 ids.
    s.glyph_id_format = 1;
    k = {0, 0, 0, 0};
    le32(k, 1);
    le16(k, 2);
    le16(k, 1);
    k.push_back((uint8_t)-16);
    s.kern_body = k;
    f = load(build(s));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(lv_font_get_glyph_width(f, 'B', 'A'), 5); // 96 - 16 = 80
    lv_binfont_destroy(f);

    // Classes: 'A' left class 1, 'B' right class 1 and U+0416 right class 2; scale 0.5.
    s.kern_scale = 8;
    k = {3, 0, 0, 0};
    le16(k, 6);
    k.push_back(1);
    k.push_back(2);
    k.insert(k.end(), {0, 1, 0, 0, 0, 0}); // left map by glyph id
    k.insert(k.end(), {0, 0, 1, 2, 0, 0}); // right map
    k.push_back((uint8_t)-64);
    k.push_back(32);
    s.kern_body = k;
    f = load(build(s));
    ASSERT_NE(f, nullptr);
    // -64 * 8 >> 4 = -32 -> 64 -> 4 px; 32 * 8 >> 4 = 16 -> 112 -> 7 px.
    EXPECT_EQ(lv_font_get_glyph_width(f, 'A', 'B'), 4);
    EXPECT_EQ(lv_font_get_glyph_width(f, 'A', 0x416), 7);
    EXPECT_EQ(lv_font_get_glyph_width(f, 'B', 'B'), 6);
    lv_binfont_destroy(f);

    // Three tables declared: a kern table after them is not read.
    s.tables = 3;
    f = load(build(s));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(lv_font_get_glyph_width(f, 'A', 'B'), 6);
    lv_binfont_destroy(f);
}

TEST_F(BinFont, CompressedGlyphs) {
    FontSpec s = base_spec();
    s.compression = 2;
    // 'A' as 3 x 1 of value 2: 2, 2 (repeat starts), one repeat bit.
    s.glyphs[0] = {0, 0, 0, 3, 1, {2, 2, 1}, {2, 2, 1}};
    lv_font_t* f = load(build(s));
    ASSERT_NE(f, nullptr);
    lv_font_glyph_dsc_t g;
    EXPECT_EQ(a8(f, 'A', &g), (std::vector<uint8_t>{170, 170, 170}));
    lv_binfont_destroy(f);
    // With the row filter: 1 x 2 of value 1: 1, then 0 (XOR with the row above gives 1).
    s.compression = 1;
    s.glyphs[0] = {0, 0, 0, 1, 2, {1, 0}, {2, 2}};
    f = load(build(s));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(a8(f, 'A', &g), (std::vector<uint8_t>{85, 85}));
    lv_binfont_destroy(f);
    // A code that runs past its record is refused when the file is loaded, as is a box with no
    // code at all (4-bit fields: the record ends right after the box size).
    s.compression = 2;
    for (int i = 0; i < 2; i++) {
        s.glyphs[0] = i == 0 ? Glyph{0, 0, 0, 7, 7, {2}, {2}} : Glyph{0, 0, 0, 2, 2, {}, {}};
        s.xy_bits = s.wh_bits = i == 0 ? 3 : 4;
        drawtest::LogCatcher log;
        EXPECT_EQ(load(build(s)), nullptr) << i;
        EXPECT_TRUE(log.saw("Error loading font file: /t.font"));
    }
}

TEST_F(BinFont, DamagedTablesAreRefusedWithTheLoadersWarning) {
    struct Case {
        const char* what;
        FontSpec spec;
        const char* warning;
    };
    std::vector<Case> cases;
    {
        FontSpec s = base_spec();
        s.cmap_label = "cmaq";
        cases.push_back({"wrong label", s, "Error reading 'cmap' label."});
    }
    {
        FontSpec s = base_spec();
        s.cmap_body = cmap_of({{0x400, 0x20, 30, LV_FONT_FMT_TXT_CMAP_SPARSE_TINY, {0x16, 0}, 1}});
        cases.push_back({"glyph id beyond loca", s, "Error reading 'cmap' table."});
    }
    {
        FontSpec s = base_spec();
        s.cmap_body = cmap_of({{'A', 200, 1, LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL, {0, 1, 0}, 3}});
        cases.push_back({"full map shorter than its range", s, "Error reading 'cmap' table."});
    }
    {
        FontSpec s = base_spec();
        s.cmap_body =
            cmap_of({{0x400, 0x20, 3, LV_FONT_FMT_TXT_CMAP_SPARSE_TINY, {5, 0, 4, 0}, 2}});
        cases.push_back({"sparse codes not ascending", s, "Error reading 'cmap' table."});
    }
    {
        FontSpec s = base_spec();
        s.bpp = 5;
        cases.push_back({"bit depth 5", s, "Error loading font file"});
    }
    {
        FontSpec s = base_spec();
        s.glyphs[0].w = 7; // 7 x 2 x 2 bits do not fit the record
        cases.push_back({"bitmap past its record", s, "Error reading 'glyf' table."});
    }
    {
        FontSpec s = base_spec();
        s.tables = 4;
        std::vector<uint8_t> k = {3, 0, 0, 0};
        le16(k, 6);
        k.push_back(1);
        k.push_back(1);
        k.insert(k.end(), {0, 2, 0, 0, 0, 0}); // class 2 of 1
        k.insert(k.end(), {0, 0, 1, 0, 0, 0});
        k.push_back(1);
        s.kern_body = k;
        cases.push_back({"kern class beyond its count", s, "Error reading 'kern' table."});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drawtest::LogCatcher log;
        EXPECT_EQ(load(build(c.spec)), nullptr);
        EXPECT_TRUE(log.saw(c.warning));
        EXPECT_TRUE(log.saw("Error loading font file: /t.font"));
    }
}

} // namespace
