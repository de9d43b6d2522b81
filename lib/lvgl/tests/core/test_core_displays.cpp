// Two displays as the device has them: each flushes only its own whole frame, objects belong
// to the display of their screen, and a theme set on a fresh display restyles its bottom layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_test_support.h"

namespace {

struct Panel {
    lv_display_t* disp;
    std::vector<uint8_t> buf;
    int flushes = 0;
    lv_area_t area{};
};

void flush_cb(lv_display_t* disp, const lv_area_t* area, uint8_t* px_map) {
    Panel* p = static_cast<Panel*>(lv_display_get_user_data(disp));
    EXPECT_EQ(px_map, p->buf.data()) << "always the display's own buffer";
    p->flushes++;
    p->area = *area;
    lv_display_flush_ready(disp);
}

void make(Panel& p, int32_t w, int32_t h, lv_color_format_t cf) {
    uint32_t bytes = (uint32_t)(w * h) * (lv_color_format_get_bpp(cf) / 8);
    p.buf.assign(bytes, 0);
    p.disp = lv_display_create(w, h);
    lv_display_set_user_data(p.disp, &p);
    lv_display_set_flush_cb(p.disp, flush_cb);
    lv_display_set_color_format(p.disp, cf);
    lv_display_set_buffers(p.disp, p.buf.data(), nullptr, bytes, LV_DISPLAY_RENDER_MODE_DIRECT);
}

lv_style_t screen_style;

void theme_apply(lv_theme_t*, lv_obj_t* obj) {
    if (lv_obj_get_parent(obj) == nullptr) {
        lv_obj_add_style(obj, &screen_style, 0);
    }
}

void run(uint32_t ms) {
    for (uint32_t i = 0; i < ms; i++) {
        coretest::virtual_ms++;
        lv_timer_handler();
    }
}

} // namespace

TEST(CoreDisplays, FrontAndBackFlushTheirOwnFrames) {
    coretest::virtual_ms = 1000;
    lv_tick_set_cb([] { return coretest::virtual_ms; });
    lv_init();
    Panel front;
    Panel back;
    make(front, 72, 16, LV_COLOR_FORMAT_RGB888);
    make(back, 160, 80, LV_COLOR_FORMAT_L8);
    EXPECT_EQ(lv_display_get_default(), front.disp);

    lv_style_init(&screen_style);
    lv_style_set_bg_color(&screen_style, lv_color_hex(0x808080));
    lv_style_set_bg_opa(&screen_style, LV_OPA_COVER);
    lv_theme_t* th = lv_theme_create();
    lv_theme_set_apply_cb(th, theme_apply);
    lv_display_set_theme(back.disp, th);
    // Only the bottom layer was restyled; the active screen keeps none.
    EXPECT_EQ(lv_obj_get_style_bg_opa(lv_display_get_layer_bottom(back.disp), 0), LV_OPA_COVER);
    EXPECT_EQ(lv_obj_get_style_bg_opa(lv_display_get_screen_active(back.disp), 0), 0);

    run(20);
    EXPECT_EQ(front.flushes, 1);
    EXPECT_EQ(back.flushes, 1);
    EXPECT_EQ(back.area.x2, 159);
    EXPECT_EQ(back.area.y2, 79);
    // Grey 0x808080 on L8: (77 + 151 + 28) * 128 >> 8 = 128.
    EXPECT_EQ(back.buf[0], 128);
    // The front's bottom layer is white (no alpha in RGB888, no theme).
    EXPECT_EQ(front.buf[0], 0xFF);

    lv_obj_t* o = lv_obj_create(lv_display_get_screen_active(back.disp));
    EXPECT_EQ(lv_obj_get_display(o), back.disp);
    lv_obj_set_size(o, 10, 10);
    lv_obj_set_style_bg_color(o, lv_color_black(), 0);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
    run(40);
    EXPECT_EQ(front.flushes, 1) << "nothing changed on the front";
    EXPECT_EQ(back.flushes, 2);
    EXPECT_EQ(back.buf[0], 0);
    EXPECT_EQ(back.buf[10], 128);

    lv_deinit();
    lv_theme_delete(th);
    lv_style_reset(&screen_style);
}

// A buffer smaller than a frame is refused (nothing is drawn past its end) and so is a colour
// format that no longer fits the given buffer.
TEST(CoreDisplays, BuffersSmallerThanAFrameAreRefused) {
    coretest::virtual_ms = 1000;
    lv_tick_set_cb([] { return coretest::virtual_ms; });
    lv_init();
    std::vector<std::string> lines;
    static std::vector<std::string>* out;
    out = &lines;
    lv_log_register_print_cb([](lv_log_level_t, const char* l) { out->push_back(l); });
    Panel p;
    p.buf.assign(10 * 10 * 3 + 8, 0xAB);
    p.disp = lv_display_create(10, 10);
    lv_display_set_user_data(p.disp, &p);
    lv_display_set_flush_cb(p.disp, flush_cb);
    lv_display_set_color_format(p.disp, LV_COLOR_FORMAT_RGB888);
    lv_display_set_buffers(p.disp, p.buf.data(), nullptr, 10 * 9 * 3,
                           LV_DISPLAY_RENDER_MODE_PARTIAL);
    EXPECT_EQ(lines.size(), 1u);
    lv_display_set_color_format(p.disp, LV_COLOR_FORMAT_L8);
    lv_display_set_buffers(p.disp, p.buf.data(), nullptr, 10 * 10, LV_DISPLAY_RENDER_MODE_DIRECT);
    lv_display_set_color_format(p.disp, LV_COLOR_FORMAT_RGB888);
    EXPECT_EQ(lines.size(), 2u);
    run(40);
    EXPECT_EQ(p.flushes, 0);
    // Drawing in L8 into the 100-byte frame leaves the bytes after it alone.
    lv_display_set_color_format(p.disp, LV_COLOR_FORMAT_L8);
    lv_display_set_buffers(p.disp, p.buf.data(), nullptr, 10 * 10, LV_DISPLAY_RENDER_MODE_DIRECT);
    run(40);
    EXPECT_EQ(p.flushes, 1);
    EXPECT_EQ(p.buf[100], 0xAB);
    lv_deinit();
}
