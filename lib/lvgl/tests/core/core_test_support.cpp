/*
 * Gives tests a repeatable display: time comes from the virtual_ms counter, and the library draws
 * straight into a buffer whose pixels can be read back. A test builds a Fixture, creates its
 * objects, calls run or refresh, and then checks pixels or the recorded flushes. The counter and
 * the library are global and the destructor shuts the library down, so only one Fixture can live
 * at a time.
 */
#include "core_test_support.h"

#include <gtest/gtest.h>

namespace coretest {

uint32_t virtual_ms;

namespace {

const uint8_t bitmaps[] = {0xF8, 0xAA, 0xC0, 0x80};

const lv_font_fmt_txt_glyph_dsc_t glyphs[] = {
    {0, 0, 0, 0, 0, 0},  // id 0: none
    {0, 32, 0, 0, 0, 0}, // ' '
    {3, 32, 1, 1, 0, 0}, // '.'
    {0, 32, 1, 5, 0, 0}, // 'I'
    {1, 48, 2, 5, 0, 0}, // 'L'
};

// Offsets from the start of the range, 0x20, in ascending order as the sparse lookup needs. 0x20 +
// 0x29 is 0x49, 'I'; its index 2 plus the first glyph id 1 selects glyph 3.
const uint16_t unicode_list[] = {0x00, 0x0E, 0x29, 0x2C};

const lv_font_fmt_txt_cmap_t cmaps[] = {
    {0x20, 0x2D, 1, unicode_list, nullptr, 4, LV_FONT_FMT_TXT_CMAP_SPARSE_TINY},
};

const lv_font_fmt_txt_dsc_t font_dsc = {
    bitmaps, glyphs, cmaps, nullptr, 0, 1, 1, 0, 0, 0,
};

uint32_t tick_cb() {
    return virtual_ms;
}

void flush_cb(lv_display_t* disp, const lv_area_t* area, uint8_t* px_map) {
    Fixture* f = static_cast<Fixture*>(lv_display_get_user_data(disp));
    (void)px_map;
    f->flushes++;
    f->last_flush_area = *area;
    // Without this the library would consider the display busy and wait.
    lv_display_flush_ready(disp);
}

} // namespace

const lv_font_t tiny_font = {
    lv_font_get_glyph_dsc_fmt_txt,
    lv_font_get_bitmap_fmt_txt,
    nullptr,
    5,
    0,
    0,
    0,
    0,
    0,
    0,
    &font_dsc,
    nullptr,
    nullptr,
};

Fixture::Fixture(int32_t w_, int32_t h_, lv_color_format_t cf_) : w(w_), h(h_), cf(cf_) {
    virtual_ms = 1000;
    // The tick source first, so the library's own timers start at 1000 ms too.
    lv_tick_set_cb(tick_cb);
    lv_init();
    bpp = lv_color_format_get_bpp(cf) / 8;
    // The filler makes bytes that were never drawn differ from the black background. The 16 extra
    // bytes are not part of the size given to the display.
    buf.assign((size_t)(w * h) * bpp + 16, 0x55);
    disp = lv_display_create(w, h);
    lv_display_set_user_data(disp, this);
    lv_display_set_flush_cb(disp, flush_cb);
    lv_display_set_color_format(disp, cf);
    lv_display_set_buffers(disp, buf.data(), nullptr, (uint32_t)(w * h) * bpp,
                           LV_DISPLAY_RENDER_MODE_DIRECT);
    lv_obj_set_style_bg_color(lv_layer_bottom(), lv_color_black(), 0);
}

Fixture::~Fixture() {
    lv_deinit();
}

void Fixture::run(uint32_t ms) {
    for (uint32_t i = 0; i < ms; i++) {
        virtual_ms++;
        lv_timer_handler();
    }
}

void Fixture::refresh() {
    lv_refr_now(disp);
}

uint8_t* Fixture::px(int32_t x, int32_t y) {
    return buf.data() + ((size_t)y * w + x) * bpp;
}

uint32_t Fixture::rgb(int32_t x, int32_t y) const {
    const uint8_t* p = buf.data() + ((size_t)y * w + x) * bpp;
    if (bpp == 1) {
        return (uint32_t)p[0] << 16 | (uint32_t)p[0] << 8 | p[0];
    }
    // RGB888 pixels lie in memory as blue, green, red.
    return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

void Fixture::expect_pixels(const lv_area_t& area, const std::vector<std::pair<int, int>>& on_px,
                            uint32_t on, uint32_t off) const {
    for (int32_t y = area.y1; y <= area.y2; y++) {
        for (int32_t x = area.x1; x <= area.x2; x++) {
            bool lit = false;
            for (const auto& p : on_px) {
                // The listed points are display coordinates, not relative to the area.
                lit = lit || (p.first == x && p.second == y);
            }
            EXPECT_EQ(rgb(x, y), lit ? on : off) << "pixel " << x << "," << y;
        }
    }
}

} // namespace coretest
