// Fonts from a real peer: lv_font_conv wrote each DejaVu Sans size both as a C font (compiled in
// here) and as a binary file. Loaded with lv_binfont_create, the file must give glyph for glyph
// the same metrics and bitmaps, and draw the same pixels.
// Two differences are the converter's own: its binary files (without kerning) store advances in
// whole pixels, rounded by the converter, while the C fonts keep 1/16 px that the library rounds
// half up, so the two may differ by one pixel where the advance is n + 1/2; and 1.5.3 writes
// the underline thickness where the position belongs and leaves the thickness 0.
#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "draw_test_support.h"

LV_FONT_DECLARE(dejavu_12_1)
LV_FONT_DECLARE(dejavu_14_2)
LV_FONT_DECLARE(dejavu_11_3)
LV_FONT_DECLARE(dejavu_16_4)
LV_FONT_DECLARE(dejavu_13_4_nopre)
LV_FONT_DECLARE(dejavu_10_4_raw)
LV_FONT_DECLARE(dejavu_12_8)
LV_FONT_DECLARE(serif_16_4_pairs)
LV_FONT_DECLARE(serif_14_2_classes)

namespace {

struct PeerCase {
    const char* name;
    const lv_font_t* c_font;
    int bpp;
    int bitmap_format; // 0 plain, 1 compressed with prefilter, 2 compressed
    int kern;          // 0 none, 1 pairs, 2 classes
};

const PeerCase kCases[] = {
    {"dejavu_12_1", &dejavu_12_1, 1, 0, 0},
    {"dejavu_14_2", &dejavu_14_2, 2, 1, 0},
    {"dejavu_11_3", &dejavu_11_3, 3, 1, 0},
    {"dejavu_16_4", &dejavu_16_4, 4, 1, 0},
    {"dejavu_13_4_nopre", &dejavu_13_4_nopre, 4, 2, 0},
    {"dejavu_10_4_raw", &dejavu_10_4_raw, 4, 0, 0},
    {"dejavu_12_8", &dejavu_12_8, 8, 0, 0},
};

std::vector<uint32_t> codes() {
    std::vector<uint32_t> c;
    for (uint32_t u = 0x1F; u <= 0x80; u++) {
        c.push_back(u);
    }
    for (uint32_t u : {0xAFu, 0xB0u, 0xD7u, 0xD8u, 0x400u, 0x401u, 0x402u, 0x2013u, 0x2014u,
                       0x2026u, 0x20ACu, 0x20ADu, 9u}) {
        c.push_back(u);
    }
    for (uint32_t u = 0x40F; u <= 0x450; u++) {
        c.push_back(u);
    }
    return c;
}

std::vector<uint8_t> a8_of(lv_font_glyph_dsc_t* g) {
    std::vector<uint8_t> mem((size_t)g->box_w * g->box_h + 1, 0xEE);
    lv_draw_buf_t buf;
    lv_draw_buf_init(&buf, g->box_w, g->box_h, LV_COLOR_FORMAT_A8, g->box_w, mem.data(),
                     (uint32_t)mem.size());
    if (lv_font_get_glyph_bitmap(g, &buf) == NULL) {
        return {};
    }
    mem.pop_back();
    return mem;
}

// The C font's own advance of a glyph in 1/16 px.
uint32_t c_raw_adv(const lv_font_glyph_dsc_t* g, uint32_t letter) {
    const lv_font_fmt_txt_dsc_t* d = (const lv_font_fmt_txt_dsc_t*)g->resolved_font->dsc;
    uint32_t adv = d->glyph_dsc[g->gid.index].adv_w;
    return letter == '\t' ? adv * 2 : adv;
}

class PeerFonts : public ::testing::TestWithParam<PeerCase> {
  protected:
    void SetUp() override {
        fs.install('C', 512);
        std::string path = std::string(PEER_FONT_DIR) + "/" + GetParam().name + ".font";
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in.good()) << path;
        fs.files["/fonts/peer.font"] = std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                                            std::istreambuf_iterator<char>());
    }
    void TearDown() override {
        lv_fs_deinit();
    }
    drawtest::MemFs fs;
};

TEST_P(PeerFonts, BinaryFileMatchesCFontGlyphForGlyph) {
    const PeerCase& pc = GetParam();
    uint32_t heap_before = drawtest::heap_in_use();
    lv_font_t* bin = lv_binfont_create("/fonts/peer.font");
    ASSERT_NE(bin, nullptr);
    EXPECT_EQ(fs.open_now, 0);
    const lv_font_t* c = pc.c_font;
    EXPECT_EQ(bin->line_height, c->line_height);
    EXPECT_EQ(bin->base_line, c->base_line);
    EXPECT_EQ(bin->underline_position, c->underline_thickness);
    EXPECT_EQ(bin->underline_thickness, 0);
    EXPECT_EQ(bin->subpx, c->subpx);
    const lv_font_fmt_txt_dsc_t* bd = (const lv_font_fmt_txt_dsc_t*)bin->dsc;
    const lv_font_fmt_txt_dsc_t* cd = (const lv_font_fmt_txt_dsc_t*)c->dsc;
    EXPECT_EQ(bd->bpp, pc.bpp);
    EXPECT_EQ(cd->bpp, pc.bpp);
    EXPECT_EQ(bd->bitmap_format, pc.bitmap_format);
    EXPECT_EQ(cd->bitmap_format, pc.bitmap_format);

    int found = 0;
    int inked = 0;
    std::vector<uint32_t> cs = codes();
    for (size_t i = 0; i < cs.size(); i++) {
        uint32_t u = cs[i];
        uint32_t next = cs[(i + 1) % cs.size()];
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << u);
        lv_font_glyph_dsc_t gb;
        lv_font_glyph_dsc_t gc;
        bool fb = lv_font_get_glyph_dsc(bin, &gb, u, next);
        bool fc = lv_font_get_glyph_dsc(c, &gc, u, next);
        ASSERT_EQ(fb, fc);
        if (fb && (c_raw_adv(&gc, u) % 16 == 8 || u == '\t')) {
            // Same advance, rounded either way (a tab doubles the rounded one).
            int32_t diff = (int32_t)gb.adv_w * 16 - (int32_t)c_raw_adv(&gc, u);
            EXPECT_LE(diff < 0 ? -diff : diff, u == '\t' ? 16 : 8);
        } else {
            EXPECT_EQ(gb.adv_w, gc.adv_w);
        }
        EXPECT_EQ(gb.box_w, gc.box_w);
        EXPECT_EQ(gb.box_h, gc.box_h);
        EXPECT_EQ(gb.ofs_x, gc.ofs_x);
        EXPECT_EQ(gb.ofs_y, gc.ofs_y);
        if (!fb) {
            continue;
        }
        found++;
        std::vector<uint8_t> ab = a8_of(&gb);
        std::vector<uint8_t> ac = a8_of(&gc);
        EXPECT_EQ(ab, ac);
        for (uint8_t v : ab) {
            if (v != 0) {
                inked++;
                break;
            }
        }
    }
    // Printable ASCII, the Cyrillic block and the extras are all there and most have ink.
    // ASCII 95, Cyrillic 64, seven of the extras (tab as space).
    EXPECT_EQ(found, 95 + 64 + 7);

    // Kerning: the same kind of table on both sides, and the same advances for every pair of a
    // set of letters that kern in the serif face.
    EXPECT_EQ(bd->kern_dsc != NULL, pc.kern != 0);
    EXPECT_EQ(cd->kern_dsc != NULL, pc.kern != 0);
    if (pc.kern != 0) {
        EXPECT_EQ(bd->kern_classes, pc.kern == 2 ? 1 : 0);
        EXPECT_EQ(cd->kern_classes, pc.kern == 2 ? 1 : 0);
        EXPECT_EQ(bd->kern_scale, cd->kern_scale);
    }
    const char* kset = "AVTWYLPFaeoy.,rkv";
    int kerned = 0;
    for (const char* l = kset; *l; l++) {
        for (const char* r = kset; *r; r++) {
            uint16_t wb = lv_font_get_glyph_width(bin, (uint8_t)*l, (uint8_t)*r);
            uint16_t wc = lv_font_get_glyph_width(c, (uint8_t)*l, (uint8_t)*r);
            if (pc.kern != 0) {
                // With kerning the file keeps 1/16 px advances: exactly the C font's.
                EXPECT_EQ(wb, wc) << *l << *r;
            }
            kerned += wc != lv_font_get_glyph_width(c, (uint8_t)*l, 0);
        }
    }
    if (pc.kern != 0) {
        EXPECT_GT(kerned, 10); // "AV", "To", "Ye", ... are closer than the letters alone
    } else {
        EXPECT_EQ(kerned, 0);
    }
    EXPECT_GT(inked, 150);
    lv_binfont_destroy(bin);
    EXPECT_EQ(drawtest::heap_in_use(), heap_before);
}

TEST_P(PeerFonts, BothDrawTheSamePixels) {
    lv_font_t* bin = lv_binfont_create("/fonts/peer.font");
    ASSERT_NE(bin, nullptr);
    const lv_font_t* cf = GetParam().c_font;
    // Every glyph alone, then a text of the glyphs whose advances agree (see above).
    std::string text;
    std::vector<std::string> singles;
    for (uint32_t u : codes()) {
        lv_font_glyph_dsc_t g;
        if (u == '\t' || !lv_font_get_glyph_dsc(cf, &g, u, 0)) {
            continue;
        }
        char utf8[5] = {0};
        uint32_t enc = lv_text_unicode_to_encoded(u);
        memcpy(utf8, &enc, 4);
        singles.push_back(utf8);
        if (c_raw_adv(&g, u) % 16 != 8) {
            text += utf8;
        }
    }
    ASSERT_GT(text.size(), 100u);
    singles.push_back(text);
    for (lv_color_format_t fmt : {LV_COLOR_FORMAT_RGB888, LV_COLOR_FORMAT_L8}) {
        for (const std::string& s : singles) {
            SCOPED_TRACE(s);
            drawtest::Canvas a(240, 120, fmt);
            drawtest::Canvas b(240, 120, fmt);
            lv_draw_label_dsc_t d;
            lv_draw_label_dsc_init(&d);
            d.text = s.c_str();
            d.color = lv_color_hex(0x40E0A0);
            lv_area_t at = {4, 4, 235, 115};
            d.font = bin;
            lv_draw_label(&a.layer, &d, &at);
            d.font = cf;
            lv_draw_label(&b.layer, &d, &at);
            lv_draw_wait_for_finish(&a.layer);
            lv_draw_wait_for_finish(&b.layer);
            ASSERT_EQ(a.mem, b.mem);
        }
    }
    // The long text wraps over several lines and leaves ink.
    drawtest::Canvas a(240, 120, LV_COLOR_FORMAT_L8);
    lv_draw_label_dsc_t d;
    lv_draw_label_dsc_init(&d);
    d.text = text.c_str();
    d.font = bin;
    d.color = lv_color_white();
    lv_area_t at = {4, 4, 235, 115};
    lv_draw_label(&a.layer, &d, &at);
    size_t lit = 0;
    for (uint8_t v : a.mem) {
        lit += v != 0;
    }
    EXPECT_GT(lit, 500u);
    lv_binfont_destroy(bin);
}

INSTANTIATE_TEST_SUITE_P(DejaVu, PeerFonts, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PeerCase>& i) { return i.param.name; });

} // namespace

namespace {

// Damaged copies of a real font file: every truncation and single-byte corruptions of the
// headers and tables must fail cleanly (NULL, the loader's warning, nothing leaked) or load a font
// whose glyphs can all be drawn.
TEST(PeerFontDamage, TruncatedAndCorruptedFilesFailCleanly) {
    std::ifstream in(std::string(PEER_FONT_DIR) + "/dejavu_14_2.font", std::ios::binary);
    std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    ASSERT_GT(good.size(), 1000u);
    drawtest::MemFs fs;
    fs.install('C', 0);
    uint32_t heap_before = drawtest::heap_in_use();
    for (size_t len = 0; len < good.size(); len += (len < 600 ? 1 : 37)) {
        drawtest::LogCatcher log;
        fs.files["/f.font"] = std::vector<uint8_t>(good.begin(), good.begin() + len);
        lv_font_t* f = lv_binfont_create("/f.font");
        EXPECT_EQ(f, nullptr) << len;
        EXPECT_TRUE(log.saw("Error loading font file: /f.font")) << len;
        EXPECT_EQ(fs.open_now, 0);
    }
    uint32_t seed = 12345;
    for (int i = 0; i < 3000; i++) {
        std::vector<uint8_t> bad = good;
        seed = seed * 1103515245u + 12345u;
        size_t at = (seed >> 8) % (i < 1500 ? 600 : bad.size());
        bad[at] ^= (uint8_t)(1u << ((seed >> 4) & 7));
        fs.files["/f.font"] = bad;
        lv_font_t* f = lv_binfont_create("/f.font");
        if (f != NULL) {
            drawtest::Canvas cv(64, 32, LV_COLOR_FORMAT_L8);
            lv_draw_label_dsc_t d;
            lv_draw_label_dsc_init(&d);
            d.font = f;
            d.text = "Hello \xD0\x9F\xD1\x80\xD0\xB8 123";
            lv_area_t a = {0, 0, 63, 31};
            lv_draw_label(&cv.layer, &d, &a);
            lv_binfont_destroy(f);
        }
        EXPECT_EQ(fs.open_now, 0);
    }
    lv_draw_deinit(); // drops the renderer's glyph buffer
    EXPECT_EQ(drawtest::heap_in_use(), heap_before);
    fs.files["/f.font"] = good;
    lv_font_t* f = lv_binfont_create("/f.font");
    EXPECT_NE(f, nullptr);
    lv_binfont_destroy(f);
    // A missing file fails without the loader's own warning.
    drawtest::LogCatcher log;
    EXPECT_EQ(lv_binfont_create("/none.font"), nullptr);
    EXPECT_FALSE(log.saw("Error loading font file"));
    lv_fs_deinit();
}

} // namespace
