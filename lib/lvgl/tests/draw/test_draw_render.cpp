// Pixel-exact scenes of the software renderer; every expected value is worked out by hand from
// the blending rules (dst = (src * a + dst * (255 - a)) >> 8, copy at a >= 253) in the comments.
#include <gtest/gtest.h>

#include <string.h>

#include "draw_test_support.h"

using drawtest::Canvas;

namespace {

TEST(DrawRect, RoundedHorizontalGradient) {
    Canvas cv(12, 8, LV_COLOR_FORMAT_RGB888);
    lv_draw_rect_dsc_t d;
    lv_draw_rect_dsc_init(&d);
    d.radius = 2;
    d.bg_grad.dir = LV_GRAD_DIR_HOR;
    d.bg_grad.stops[0].color = lv_color_hex(0xFF0000);
    d.bg_grad.stops[1].color = lv_color_hex(0x0000FF);
    lv_area_t a = {1, 1, 10, 6};
    lv_draw_rect(&cv.layer, &d, &a);
    lv_draw_wait_for_finish(&cv.layer);
    // Width 10: stops at 0 and 255 * 10 >> 8 = 9; mix = p * 255 / 9.
    EXPECT_EQ(cv.rgb(1, 3), 0xFF0000u);  // p 0: first stop
    EXPECT_EQ(cv.rgb(3, 1), 0xC70038u);  // p 2, mix 56, outside the corner square
    EXPECT_EQ(cv.rgb(5, 3), 0x8E0071u);  // p 4, mix 113
    EXPECT_EQ(cv.rgb(10, 3), 0x0000FFu); // p 9: last stop
    // Corner pixel (1,1): 6 of 16 samples inside the circle around (3,3): a = 96.
    EXPECT_EQ(cv.rgb(1, 1), 0x5F0000u);
    // (2,1): 15 samples, a = 240, colour p 1 (mix 28: 227,0,28) -> 212, 0, 26.
    EXPECT_EQ(cv.rgb(2, 1), 0xD4001Au);
    EXPECT_EQ(cv.rgb(10, 6), 0x00005Fu); // mirrored corner, blue end
    EXPECT_EQ(cv.rgb(0, 0), 0u);
    EXPECT_EQ(cv.rgb(11, 7), 0u);
    EXPECT_EQ(cv.rgb(5, 7), 0u);
}

TEST(DrawRect, VerticalGradientWithStopOpacityOnL8) {
    Canvas cv(4, 6, LV_COLOR_FORMAT_L8);
    lv_draw_rect_dsc_t d;
    lv_draw_rect_dsc_init(&d);
    d.bg_grad.dir = LV_GRAD_DIR_VER;
    d.bg_grad.stops[0].color = lv_color_hex(0xFFFFFF);
    d.bg_grad.stops[1].color = lv_color_hex(0xFFFFFF);
    d.bg_grad.stops[1].opa = 0;
    lv_area_t a = {0, 0, 3, 5};
    lv_draw_rect(&cv.layer, &d, &a);
    // Height 6: stops at 0 and 5; row 2: mix 102, opa = 255 - 102 = 153 -> 255 * 153 >> 8 = 152.
    EXPECT_EQ(*cv.px(0, 0), 255);
    EXPECT_EQ(*cv.px(1, 2), 152);
    EXPECT_EQ(*cv.px(2, 5), 0);
}

TEST(DrawRect, OpacityBorderOutlineAndClip) {
    Canvas cv(10, 10, LV_COLOR_FORMAT_RGB888);
    lv_draw_rect_dsc_t bg;
    lv_draw_rect_dsc_init(&bg);
    bg.bg_color = lv_color_hex(0x204060);
    lv_area_t all = {0, 0, 9, 9};
    lv_draw_rect(&cv.layer, &bg, &all);
    lv_draw_rect_dsc_t d;
    lv_draw_rect_dsc_init(&d);
    d.bg_color = lv_color_hex(0xF0C080);
    d.bg_opa = 128;
    d.border_width = 1;
    d.border_color = lv_color_hex(0xFFFFFF);
    d.outline_width = 1;
    d.outline_pad = 1;
    d.outline_color = lv_color_hex(0x00FF00);
    cv.layer._clip_area = {0, 0, 6, 9}; // the right part stays untouched
    lv_area_t a = {3, 3, 7, 7};
    lv_draw_rect(&cv.layer, &d, &a);
    // Inside: R (240*128 + 32*127) >> 8 = 135, G (192*128 + 64*127) >> 8 = 127,
    // B (128*128 + 96*127) >> 8 = 111.
    EXPECT_EQ(cv.rgb(4, 4), 0x877F6Fu);
    EXPECT_EQ(cv.rgb(3, 5), 0xFFFFFFu); // border
    EXPECT_EQ(cv.rgb(1, 5), 0x00FF00u); // outline 1 px outside a 1 px gap
    EXPECT_EQ(cv.rgb(2, 5), 0x204060u); // the gap
    EXPECT_EQ(cv.rgb(7, 5), 0x204060u); // clipped border
    EXPECT_EQ(cv.rgb(9, 5), 0x204060u); // clipped outline
}

lv_image_dsc_t argb_image(const uint8_t* px, uint32_t w, uint32_t h) {
    lv_image_dsc_t img;
    memset(&img, 0, sizeof(img));
    img.header.magic = LV_IMAGE_HEADER_MAGIC;
    img.header.cf = LV_COLOR_FORMAT_ARGB8888;
    img.header.w = w;
    img.header.h = h;
    img.header.stride = w * 4;
    img.data = px;
    img.data_size = w * h * 4;
    return img;
}

class Decoders : public ::testing::Test {
  protected:
    void SetUp() override {
        lv_image_decoder_init(0, 0);
        lv_bin_decoder_init();
    }
    void TearDown() override {
        lv_image_decoder_deinit();
    }
};

using DrawBlend = Decoders;

TEST_F(DrawBlend, AdditiveImageAndLayer) {
    Canvas cv(4, 2, LV_COLOR_FORMAT_RGB888);
    lv_draw_rect_dsc_t bg;
    lv_draw_rect_dsc_init(&bg);
    bg.bg_color = lv_color_hex(0x204060);
    lv_area_t all = {0, 0, 3, 1};
    lv_draw_rect(&cv.layer, &bg, &all);

    // B, G, R, A: grey 0x80 opaque; (R F0, G 20, B 10) at alpha 128.
    const uint8_t px[] = {0x80, 0x80, 0x80, 0xFF, 0x10, 0x20, 0xF0, 0x80};
    lv_image_dsc_t img = argb_image(px, 2, 1);
    lv_draw_image_dsc_t d;
    lv_draw_image_dsc_init(&d);
    d.src = &img;
    d.blend_mode = LV_BLEND_MODE_ADDITIVE;
    lv_area_t at = {0, 0, 1, 0};
    lv_draw_image(&cv.layer, &d, &at);
    EXPECT_EQ(cv.rgb(0, 0), 0xA0C0E0u); // sums, opaque
    // Sum (FF, 60, 70) mixed at 128 with (20, 40, 60): (255*128 + 32*127) >> 8 = 143, 79, 103.
    EXPECT_EQ(cv.rgb(1, 0), 0x8F4F67u);

    // The same through a child layer, as objects with a blend mode are drawn.
    lv_area_t row = {0, 1, 3, 1};
    lv_layer_t* child = lv_draw_layer_create(&cv.layer, LV_COLOR_FORMAT_ARGB8888, &row);
    ASSERT_NE(child, nullptr);
    lv_draw_rect_dsc_t grey;
    lv_draw_rect_dsc_init(&grey);
    grey.bg_color = lv_color_hex(0x808080);
    lv_area_t two = {0, 1, 1, 1};
    lv_draw_rect(child, &grey, &two);
    lv_draw_image_dsc_t ld;
    lv_draw_image_dsc_init(&ld);
    ld.src = child;
    ld.blend_mode = LV_BLEND_MODE_ADDITIVE;
    lv_draw_layer(&cv.layer, &ld, &row);
    lv_draw_wait_for_finish(&cv.layer);
    EXPECT_EQ(cv.rgb(0, 1), 0xA0C0E0u);
    EXPECT_EQ(cv.rgb(1, 1), 0xA0C0E0u);
    EXPECT_EQ(cv.rgb(2, 1), 0x204060u); // transparent part of the layer
}

TEST_F(DrawBlend, ImageOpacityOnArgbTarget) {
    Canvas cv(1, 1, LV_COLOR_FORMAT_ARGB8888);
    // Opaque white image at opa 128 onto a fully transparent target keeps the colour and
    // takes the opacity as alpha.
    const uint8_t px[] = {0xFF, 0xFF, 0xFF, 0xFF};
    lv_image_dsc_t img = argb_image(px, 1, 1);
    lv_draw_image_dsc_t d;
    lv_draw_image_dsc_init(&d);
    d.src = &img;
    d.opa = 128;
    lv_area_t at = {0, 0, 0, 0};
    lv_draw_image(&cv.layer, &d, &at);
    EXPECT_EQ(cv.px(0, 0)[3], 128);
    EXPECT_EQ(cv.rgb(0, 0), 0xFFFFFFu);
    // Again at 128 over alpha 128: alpha 255 - (127 * 127 >> 8) = 192.
    lv_draw_image(&cv.layer, &d, &at);
    EXPECT_EQ(cv.px(0, 0)[3], 192);
}

// 4 x 2 I2 image: palette red, green, half blue, transparent (B, G, R, A entries).
const uint8_t kI2Payload[] = {
    0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
    0x1B, // 0 1 2 3
    0xE4, // 3 2 1 0
};

void expect_i2_scene(Canvas& cv) {
    EXPECT_EQ(cv.rgb(1, 1), 0xFF0000u);
    EXPECT_EQ(cv.rgb(2, 1), 0x00FF00u);
    EXPECT_EQ(cv.rgb(3, 1), 0x00007Fu); // 255 * 128 >> 8
    EXPECT_EQ(cv.rgb(4, 1), 0u);
    EXPECT_EQ(cv.rgb(1, 2), 0u);
    EXPECT_EQ(cv.rgb(2, 2), 0x00007Fu);
    EXPECT_EQ(cv.rgb(3, 2), 0x00FF00u);
    EXPECT_EQ(cv.rgb(4, 2), 0xFF0000u);
    EXPECT_EQ(cv.rgb(0, 0), 0u);
    EXPECT_EQ(cv.rgb(5, 2), 0u);
}

using DrawImage = Decoders;

TEST_F(DrawImage, IndexedDescriptorWithPalette) {
    lv_image_dsc_t img;
    memset(&img, 0, sizeof(img));
    img.header.magic = LV_IMAGE_HEADER_MAGIC;
    img.header.cf = LV_COLOR_FORMAT_I2;
    img.header.w = 4;
    img.header.h = 2;
    img.header.stride = 1;
    img.data = kI2Payload;
    img.data_size = sizeof(kI2Payload);
    Canvas cv(6, 4, LV_COLOR_FORMAT_RGB888);
    lv_draw_image_dsc_t d;
    lv_draw_image_dsc_init(&d);
    d.src = &img;
    lv_area_t at = {1, 1, 4, 2};
    lv_draw_image(&cv.layer, &d, &at);
    expect_i2_scene(cv);
}

TEST_F(DrawImage, IndexedFileReadLineByLine) {
    drawtest::MemFs fs;
    fs.install('C', 0);
    std::vector<uint8_t> file = {
        LV_IMAGE_HEADER_MAGIC, LV_COLOR_FORMAT_I2, 0, 0, 4, 0, 2, 0, 1, 0, 0, 0};
    file.insert(file.end(), kI2Payload, kI2Payload + sizeof(kI2Payload));
    fs.files["/img/p.bin"] = file;
    Canvas cv(6, 4, LV_COLOR_FORMAT_RGB888);
    lv_draw_image_dsc_t d;
    lv_draw_image_dsc_init(&d);
    d.src = "/img/p.bin";
    lv_area_t at = {1, 1, 4, 2};
    lv_draw_image(&cv.layer, &d, &at);
    expect_i2_scene(cv);
    EXPECT_EQ(fs.open_now, 0);
    lv_fs_deinit();
}

TEST_F(DrawImage, RecolourAndAlphaOnlyOnL8) {
    // I1 12 x 1: 0xF0 0x0F -> pixels 1111 0000 0000 1111; palette black opaque, white opaque.
    const uint8_t payload[] = {0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0x0F};
    lv_image_dsc_t img;
    memset(&img, 0, sizeof(img));
    img.header.magic = LV_IMAGE_HEADER_MAGIC;
    img.header.cf = LV_COLOR_FORMAT_I1;
    img.header.w = 16;
    img.header.h = 1;
    img.data = payload;
    img.data_size = sizeof(payload);
    Canvas cv(16, 2, LV_COLOR_FORMAT_L8);
    lv_draw_image_dsc_t d;
    lv_draw_image_dsc_init(&d);
    d.src = &img;
    d.recolor = lv_color_hex(0xFF8000);
    d.recolor_opa = 255;
    lv_area_t at = {0, 0, 15, 0};
    lv_draw_image(&cv.layer, &d, &at);
    // Full recolour: luminance of FF8000 = (77*255 + 151*128) >> 8 = 152 everywhere.
    EXPECT_EQ(*cv.px(0, 0), 152);
    EXPECT_EQ(*cv.px(5, 0), 152);
    // Without its opacity the recolour does nothing: white 255 and black 0.
    d.recolor_opa = 0;
    lv_draw_image(&cv.layer, &d, &at);
    EXPECT_EQ(*cv.px(0, 0), 255);
    EXPECT_EQ(*cv.px(5, 0), 0);

    // A4 2 x 1 (0x8F): alpha 0x88 and 0xFF in the recolour colour.
    const uint8_t a4[] = {0x8F};
    lv_image_dsc_t mask = img;
    mask.header.cf = LV_COLOR_FORMAT_A4;
    mask.header.w = 2;
    mask.data = a4;
    mask.data_size = 1;
    d.src = &mask;
    d.recolor = lv_color_hex(0xFFFFFF);
    lv_area_t at2 = {0, 1, 1, 1};
    lv_draw_image(&cv.layer, &d, &at2);
    EXPECT_EQ(*cv.px(0, 1), 135); // 255 * 136 >> 8
    EXPECT_EQ(*cv.px(1, 1), 255);
}

// One-glyph fonts of each bit depth: 'A' with a 3 x 2 box, 1 px right of the pen, on the baseline.
struct GlyphCase {
    uint8_t bpp;
    std::vector<uint8_t> bitmap;
    uint8_t a8[6]; // the glyph as A8, by hand
};

const lv_font_fmt_txt_glyph_dsc_t kGlyphs[] = {
    {0, 0, 0, 0, 0, 0},
    {0, 5 * 16, 3, 2, 1, 0},
};
const lv_font_fmt_txt_cmap_t kCmap[] = {
    {'A', 1, 1, NULL, NULL, 0, LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY}};

struct OneGlyphFont {
    explicit OneGlyphFont(const GlyphCase& c) : bitmap(c.bitmap) {
        memset(&dsc, 0, sizeof(dsc));
        dsc.glyph_bitmap = bitmap.data();
        dsc.glyph_dsc = kGlyphs;
        dsc.cmaps = kCmap;
        dsc.cmap_num = 1;
        dsc.bpp = c.bpp;
        memset(&font, 0, sizeof(font));
        font.get_glyph_dsc = lv_font_get_glyph_dsc_fmt_txt;
        font.get_glyph_bitmap = lv_font_get_bitmap_fmt_txt;
        font.line_height = 6;
        font.base_line = 1;
        font.dsc = &dsc;
    }
    std::vector<uint8_t> bitmap;
    lv_font_fmt_txt_dsc_t dsc;
    lv_font_t font;
};

const GlyphCase kGlyphCases[] = {
    {1, {0xAC}, {255, 0, 255, 0, 255, 255}},                   // 101 011
    {2, {0x1B, 0x90}, {0, 85, 170, 255, 170, 85}},             // 0 1 2 / 3 2 1
    {4, {0x08, 0xF3, 0xF1}, {0, 136, 255, 51, 255, 17}},       // 0 8 F / 3 F 1
    {8, {0, 100, 200, 255, 50, 3}, {0, 100, 200, 255, 50, 3}}, // as is
};

uint8_t on_black(uint8_t level, uint8_t a) {
    // What a < 253 of `level` over 0 gives: level * a >> 8; copy at 253 and up.
    return a >= 253 ? level : (uint8_t)((level * a) >> 8);
}

TEST(DrawLabel, GlyphsOfEveryBitDepthOnRgb888AndL8) {
    for (const GlyphCase& c : kGlyphCases) {
        SCOPED_TRACE(testing::Message() << "bpp " << int(c.bpp));
        OneGlyphFont f(c);
        for (lv_color_format_t cf : {LV_COLOR_FORMAT_RGB888, LV_COLOR_FORMAT_L8}) {
            Canvas cv(12, 8, cf);
            lv_draw_label_dsc_t d;
            lv_draw_label_dsc_init(&d);
            d.font = &f.font;
            d.text = "A";
            d.color = lv_color_hex(0xFF8000); // luminance 152
            lv_area_t a = {2, 1, 11, 7};
            lv_draw_label(&cv.layer, &d, &a);
            // Box top = 1 + (6 - 1) - 2 - 0 = 4, left = 2 + 1 = 3.
            for (int y = 0; y < 2; y++) {
                for (int x = 0; x < 3; x++) {
                    uint8_t m = c.a8[y * 3 + x];
                    if (m <= 2) {
                        m = 0; // masks at or below LV_OPA_MIN are skipped
                    }
                    if (cf == LV_COLOR_FORMAT_L8) {
                        EXPECT_EQ(*cv.px(3 + x, 4 + y), m ? on_black(152, m) : 0) << x << "," << y;
                    } else {
                        uint32_t want = m ? ((uint32_t)on_black(0xFF, m) << 16 |
                                             (uint32_t)on_black(0x80, m) << 8)
                                          : 0;
                        EXPECT_EQ(cv.rgb(3 + x, 4 + y), want) << x << "," << y;
                    }
                }
            }
            // Nothing else was touched.
            size_t lit = 0;
            for (uint8_t b : cv.mem) {
                lit += b != 0;
            }
            size_t expect_lit = 0;
            for (uint8_t m : c.a8) {
                expect_lit +=
                    m > 2 ? (cf == LV_COLOR_FORMAT_L8 ? 1 : (on_black(0x80, m) ? 2 : 1)) : 0;
            }
            EXPECT_EQ(lit, expect_lit);
        }
    }
}

TEST(DrawLabel, ClipAlignAndLetterSpace) {
    OneGlyphFont f(kGlyphCases[0]);
    Canvas cv(20, 8, LV_COLOR_FORMAT_L8);
    lv_draw_label_dsc_t d;
    lv_draw_label_dsc_init(&d);
    d.font = &f.font;
    d.text = "AA";
    d.color = lv_color_white();
    d.letter_space = 2;
    d.align = LV_TEXT_ALIGN_RIGHT;
    cv.layer._clip_area = {0, 0, 14, 7};
    lv_area_t a = {0, 0, 19, 7};
    lv_draw_label(&cv.layer, &d, &a);
    // Line width 5 + 2 + 5 = 12, right-aligned in 20: pens at 8 and 15; boxes at x 9 and 16.
    EXPECT_EQ(*cv.px(9, 3), 255);
    EXPECT_EQ(*cv.px(10, 3), 0);
    EXPECT_EQ(*cv.px(11, 3), 255);
    EXPECT_EQ(*cv.px(16, 3), 0); // second glyph clipped away
}

} // namespace
