// Pixel-exact scenes: every expectation is worked out by hand from the scene's numbers.
#include <gtest/gtest.h>

#include "core_test_support.h"

using coretest::Fixture;

namespace {

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlack = 0x000000;

lv_obj_t* box(lv_obj_t* parent, int32_t w, int32_t h, uint32_t color) {
    lv_obj_t* o = lv_obj_create(parent);
    lv_obj_set_size(o, w, h);
    lv_obj_set_style_bg_color(o, lv_color_hex(color), 0);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
    lv_obj_set_scrollbar_mode(o, LV_SCROLLBAR_MODE_OFF);
    return o;
}

// "IL" in the tiny font: I = column 0, L = column 2 and the foot at (3, 4).
std::vector<std::pair<int, int>> il_pixels(int x0, int y0) {
    std::vector<std::pair<int, int>> p;
    for (int y = 0; y < 5; y++) {
        p.push_back({x0, y0 + y});
        p.push_back({x0 + 2, y0 + y});
    }
    p.push_back({x0 + 3, y0 + 4});
    return p;
}

bool contains(const std::vector<std::pair<int, int>>& v, int x, int y) {
    for (auto& q : v) {
        if (q.first == x && q.second == y) {
            return true;
        }
    }
    return false;
}

} // namespace

// Text in a label on both display formats: red text on RGB888, its luminance on L8.
TEST(CoreScenes, LabelTextOnBothColourFormats) {
    struct Case {
        lv_color_format_t cf;
        uint32_t on;
    };
    // Luminance of pure red: 77 * 255 >> 8 = 76.
    const Case cases[] = {{LV_COLOR_FORMAT_RGB888, kRed}, {LV_COLOR_FORMAT_L8, 0x4C4C4C}};
    for (const Case& c : cases) {
        Fixture f(8, 7, c.cf);
        lv_obj_t* l = lv_label_create(lv_screen_active());
        lv_obj_set_style_text_font(l, &coretest::tiny_font, 0);
        lv_obj_set_style_text_color(l, lv_color_hex(kRed), 0);
        lv_label_set_text(l, "IL");
        lv_obj_set_pos(l, 2, 1);
        f.refresh();
        EXPECT_EQ(lv_obj_get_width(l), 5);
        EXPECT_EQ(lv_obj_get_height(l), 5);
        auto on = il_pixels(2, 1);
        for (int y = 0; y < 7; y++) {
            for (int x = 0; x < 8; x++) {
                uint32_t want = contains(on, x, y) ? c.on : kBlack;
                ASSERT_EQ(f.rgb(x, y), want) << "cf " << c.cf << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(f.flushes, 1);
        EXPECT_EQ(f.last_flush_area.x2, 7);
        EXPECT_EQ(f.last_flush_area.y2, 6);
    }
}

// A flex row: gaps, a grow item, all six main placements.
TEST(CoreScenes, FlexRowPlacements) {
    struct Case {
        lv_flex_align_t place;
        int32_t x[3];
    };
    // Container content 20 px wide, three 2 px items, column gap 1: used 8, free 12.
    const Case cases[] = {
        {LV_FLEX_ALIGN_START, {0, 3, 6}},
        {LV_FLEX_ALIGN_END, {12, 15, 18}},
        {LV_FLEX_ALIGN_CENTER, {6, 9, 12}},
        {LV_FLEX_ALIGN_SPACE_BETWEEN, {0, 9, 18}}, // extra 12/2 = 6
        {LV_FLEX_ALIGN_SPACE_AROUND, {2, 9, 16}},  // g = 4, start 2
        {LV_FLEX_ALIGN_SPACE_EVENLY, {3, 9, 15}},  // g = 3, start 3
    };
    for (const Case& c : cases) {
        Fixture f(30, 10, LV_COLOR_FORMAT_RGB888);
        lv_obj_t* cont = box(lv_screen_active(), 22, 6, 0x000000);
        lv_obj_set_style_pad_all(cont, 1, 0);
        lv_obj_set_style_pad_column(cont, 1, 0);
        lv_obj_set_flex_flow(cont, LV_FLEX_FLOW_ROW);
        lv_obj_set_flex_align(cont, c.place, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START);
        lv_obj_t* items[3];
        for (auto& it : items) {
            it = box(cont, 2, 2, kRed);
        }
        lv_obj_update_layout(cont);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(items[i]->coords.x1, 1 + c.x[i]) << "place " << c.place << " item " << i;
            EXPECT_EQ(items[i]->coords.y1, 1);
        }
        f.refresh();
        // The first item's pixels are red, the gap before the second black.
        EXPECT_EQ(f.rgb(1 + c.x[0], 1), kRed);
        EXPECT_EQ(f.rgb(1 + c.x[0] + 2, 1), kBlack);
    }
    // Grow: the middle item takes the free space (20 - 2 - 2 - 2 gaps = 14).
    Fixture f(30, 10, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* cont = box(lv_screen_active(), 22, 6, 0x000000);
    lv_obj_set_style_pad_all(cont, 1, 0);
    lv_obj_set_style_pad_column(cont, 1, 0);
    lv_obj_set_flex_flow(cont, LV_FLEX_FLOW_ROW);
    lv_obj_t* a = box(cont, 2, 2, kRed);
    lv_obj_t* g = box(cont, 2, 2, kRed);
    lv_obj_t* b = box(cont, 2, 2, kRed);
    lv_obj_set_flex_grow(g, 1);
    lv_obj_update_layout(cont);
    EXPECT_EQ(a->coords.x1, 1);
    EXPECT_EQ(g->coords.x1, 4);
    EXPECT_EQ(lv_obj_get_width(g), 14);
    EXPECT_EQ(g->w_layout, 1);
    EXPECT_EQ(b->coords.x1, 19);
}

// A flex column with a row gap, cross placement centre, and a content-sized container.
TEST(CoreScenes, FlexColumnContentSized) {
    Fixture f(30, 30, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* cont = box(lv_screen_active(), LV_SIZE_CONTENT, LV_SIZE_CONTENT, 0x000000);
    lv_obj_set_style_pad_all(cont, 2, 0);
    lv_obj_set_style_pad_row(cont, 3, 0);
    lv_obj_set_flex_flow(cont, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_flex_align(cont, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START);
    lv_obj_t* a = box(cont, 6, 2, kRed);
    lv_obj_t* b = box(cont, 2, 4, kRed);
    lv_obj_update_layout(cont);
    // Width: widest item 6 + 2 + 2; height: 2 + 3 + 4 + 2 + 2.
    EXPECT_EQ(lv_obj_get_width(cont), 10);
    EXPECT_EQ(lv_obj_get_height(cont), 13);
    EXPECT_EQ(a->coords.x1, 2);
    EXPECT_EQ(a->coords.y1, 2);
    // Centred in a 6 px track: (6 - 2) / 2 = 2.
    EXPECT_EQ(b->coords.x1, 4);
    EXPECT_EQ(b->coords.y1, 7);
}

// Outside alignments against a base object.
TEST(CoreScenes, OutsideAlignments) {
    struct Case {
        lv_align_t align;
        int32_t x;
        int32_t y;
    };
    // Base at (10, 10), 8 x 6; the aligned object 2 x 4.
    const Case cases[] = {
        {LV_ALIGN_OUT_TOP_LEFT, 10, 6},    {LV_ALIGN_OUT_TOP_MID, 13, 6},
        {LV_ALIGN_OUT_TOP_RIGHT, 16, 6},   {LV_ALIGN_OUT_BOTTOM_LEFT, 10, 16},
        {LV_ALIGN_OUT_BOTTOM_MID, 13, 16}, {LV_ALIGN_OUT_BOTTOM_RIGHT, 16, 16},
        {LV_ALIGN_OUT_LEFT_TOP, 8, 10},    {LV_ALIGN_OUT_LEFT_MID, 8, 11},
        {LV_ALIGN_OUT_LEFT_BOTTOM, 8, 12}, {LV_ALIGN_OUT_RIGHT_TOP, 18, 10},
        {LV_ALIGN_OUT_RIGHT_MID, 18, 11},  {LV_ALIGN_OUT_RIGHT_BOTTOM, 18, 12},
    };
    Fixture f(40, 40, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* base = box(lv_screen_active(), 8, 6, 0x0000FF);
    lv_obj_set_pos(base, 10, 10);
    lv_obj_t* o = box(lv_screen_active(), 2, 4, kRed);
    for (const Case& c : cases) {
        lv_obj_align_to(o, base, c.align, 0, 0);
        lv_obj_update_layout(o);
        EXPECT_EQ(o->coords.x1, c.x) << "align " << c.align;
        EXPECT_EQ(o->coords.y1, c.y) << "align " << c.align;
    }
    // It was placed once: moving the base later does not move it.
    lv_obj_set_pos(base, 0, 0);
    lv_obj_update_layout(o);
    EXPECT_EQ(o->coords.x1, 18);
}

// A bar at 40 %: 10 px wide indicator fills 4 px.
TEST(CoreScenes, Bar) {
    Fixture f(12, 3, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* bar = lv_bar_create(lv_screen_active());
    lv_obj_set_size(bar, 10, 1);
    lv_obj_set_pos(bar, 1, 1);
    lv_obj_set_style_bg_color(bar, lv_color_hex(0x0000FF), 0);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(bar, lv_color_hex(kRed), LV_PART_INDICATOR);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
    lv_bar_set_value(bar, 40, LV_ANIM_OFF);
    f.refresh();
    for (int x = 0; x < 12; x++) {
        uint32_t want = x == 0 || x == 11 ? kBlack : (x <= 4 ? kRed : 0x0000FF);
        EXPECT_EQ(f.rgb(x, 1), want) << x;
        EXPECT_EQ(f.rgb(x, 0), kBlack);
    }
}

// A canvas of ARGB8888 pixels drawn on the screen.
TEST(CoreScenes, Canvas) {
    Fixture f(6, 4, LV_COLOR_FORMAT_RGB888);
    static uint8_t pixels[3 * 2 * 4];
    lv_obj_t* cv = lv_canvas_create(lv_screen_active());
    lv_canvas_set_buffer(cv, pixels, 3, 2, LV_COLOR_FORMAT_ARGB8888);
    lv_canvas_fill_bg(cv, lv_color_black(), LV_OPA_TRANSP);
    lv_canvas_set_px(cv, 0, 0, lv_color_hex(0x00FF00), LV_OPA_COVER);
    lv_canvas_set_px(cv, 2, 1, lv_color_hex(kRed), LV_OPA_COVER);
    lv_obj_set_pos(cv, 1, 1);
    f.refresh();
    EXPECT_EQ(lv_obj_get_width(cv), 3);
    EXPECT_EQ(f.rgb(1, 1), 0x00FF00u);
    EXPECT_EQ(f.rgb(3, 2), kRed);
    EXPECT_EQ(f.rgb(2, 1), kBlack);
    EXPECT_EQ(f.rgb(0, 0), kBlack);
}

// After a frame, only the changed object's area is drawn again (the rest keeps what is there).
TEST(CoreScenes, InvalidationRedrawsOnlyWhatChanged) {
    Fixture f(20, 4, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* a = box(lv_screen_active(), 3, 2, kRed);
    lv_obj_t* b = box(lv_screen_active(), 3, 2, kRed);
    lv_obj_set_pos(b, 10, 0);
    f.run(40);
    ASSERT_EQ(f.rgb(0, 0), kRed);
    ASSERT_EQ(f.rgb(10, 0), kRed);
    int before = f.flushes;
    // Poison the frame, then change only b.
    for (auto& v : f.buf) {
        v = 0x11;
    }
    lv_obj_set_style_bg_color(b, lv_color_hex(0x00FF00), 0);
    f.run(40);
    EXPECT_EQ(f.flushes, before + 1);
    EXPECT_EQ(f.rgb(10, 0), 0x00FF00u);
    EXPECT_EQ(f.rgb(12, 1), 0x00FF00u);
    EXPECT_EQ(f.rgb(0, 0), 0x111111u) << "a was drawn again";
    EXPECT_EQ(f.rgb(13, 0), 0x111111u);
    (void)a;
    // Nothing changed: no further flush.
    f.run(100);
    EXPECT_EQ(f.flushes, before + 1);
}

// An animated bar value moves the indicator over the anim_duration style.
TEST(CoreScenes, BarAnimatesToItsValue) {
    Fixture f(12, 3, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* bar = lv_bar_create(lv_screen_active());
    lv_obj_set_size(bar, 10, 1);
    lv_obj_set_style_bg_color(bar, lv_color_hex(kRed), LV_PART_INDICATOR);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
    lv_obj_set_style_anim_duration(bar, 160, 0);
    lv_bar_set_value(bar, 100, LV_ANIM_ON);
    EXPECT_EQ(lv_bar_get_value(bar), 100);
    f.run(80);
    f.refresh();
    // Linear: at 80 of 160 ms the indicator is half way, 5 of 10 px.
    EXPECT_EQ(f.rgb(4, 0), kRed);
    EXPECT_EQ(f.rgb(5, 0), kBlack);
    f.run(100);
    f.refresh();
    EXPECT_EQ(f.rgb(9, 0), kRed);
}

// An image in a larger object sits in its centre by default; TOP_LEFT moves it to the corner.
TEST(CoreScenes, ImageInnerAlignment) {
    Fixture f(8, 6, LV_COLOR_FORMAT_RGB888);
    static uint8_t px[2 * 2 * 4];
    for (int i = 0; i < 4; i++) {
        px[i * 4 + 0] = 0;
        px[i * 4 + 1] = 0;
        px[i * 4 + 2] = 0xFF;
        px[i * 4 + 3] = 0xFF;
    }
    static lv_image_dsc_t dsc;
    dsc.header.magic = LV_IMAGE_HEADER_MAGIC;
    dsc.header.cf = LV_COLOR_FORMAT_ARGB8888;
    dsc.header.w = 2;
    dsc.header.h = 2;
    dsc.header.stride = 8;
    dsc.data_size = sizeof(px);
    dsc.data = px;
    lv_obj_t* img = lv_image_create(lv_screen_active());
    lv_image_set_src(img, &dsc);
    lv_obj_set_size(img, 6, 4);
    lv_obj_set_pos(img, 1, 1);
    f.refresh();
    // Centred: (6 - 2) / 2 = 2, (4 - 2) / 2 = 1 inside the object at (1, 1).
    f.expect_pixels({0, 0, 7, 5}, {{3, 2}, {4, 2}, {3, 3}, {4, 3}}, kRed, kBlack);
    lv_image_set_inner_align(img, LV_IMAGE_ALIGN_TOP_LEFT);
    f.refresh();
    f.expect_pixels({0, 0, 7, 5}, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}, kRed, kBlack);
}

// A flex column: row gap, all six main placements along y, and a grow item.
TEST(CoreScenes, FlexColumnPlacements) {
    struct Case {
        lv_flex_align_t place;
        int32_t y[2];
    };
    // Content 14 px high, two 3 px items, row gap 2: used 8, free 6.
    const Case cases[] = {
        {LV_FLEX_ALIGN_START, {0, 5}},        {LV_FLEX_ALIGN_END, {6, 11}},
        {LV_FLEX_ALIGN_CENTER, {3, 8}},       {LV_FLEX_ALIGN_SPACE_BETWEEN, {0, 11}},
        {LV_FLEX_ALIGN_SPACE_AROUND, {1, 9}}, // g = 3, start 1
        {LV_FLEX_ALIGN_SPACE_EVENLY, {2, 9}}, // g = 2
    };
    for (const Case& c : cases) {
        Fixture f(10, 20, LV_COLOR_FORMAT_L8);
        lv_obj_t* cont = box(lv_screen_active(), 6, 14, 0x000000);
        lv_obj_set_style_pad_row(cont, 2, 0);
        lv_obj_set_flex_flow(cont, LV_FLEX_FLOW_COLUMN);
        lv_obj_set_flex_align(cont, c.place, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_START);
        lv_obj_t* a = box(cont, 2, 3, 0xFFFFFF);
        lv_obj_t* b = box(cont, 4, 3, 0xFFFFFF);
        f.refresh();
        EXPECT_EQ(a->coords.y1, c.y[0]) << "place " << c.place;
        EXPECT_EQ(b->coords.y1, c.y[1]) << "place " << c.place;
        // Cross END in the 4 px track: a at x 2.
        EXPECT_EQ(a->coords.x1, 2);
        EXPECT_EQ(f.rgb(2, c.y[0]), 0xFFFFFFu);
        EXPECT_EQ(f.rgb(1, c.y[0]), kBlack);
    }
    Fixture f(10, 20, LV_COLOR_FORMAT_L8);
    lv_obj_t* cont = box(lv_screen_active(), 6, 14, 0x000000);
    lv_obj_set_style_pad_row(cont, 2, 0);
    lv_obj_set_flex_flow(cont, LV_FLEX_FLOW_COLUMN);
    lv_obj_t* a = box(cont, 2, 3, 0xFFFFFF);
    lv_obj_t* g = box(cont, 2, 3, 0xFFFFFF);
    lv_obj_set_flex_grow(g, 1);
    lv_obj_update_layout(cont);
    EXPECT_EQ(lv_obj_get_height(g), 9); // 14 - 3 - 2
    EXPECT_EQ(g->h_layout, 1);
    EXPECT_EQ(g->coords.y1, 5);
    (void)a;
}

// A state style of a container (text white when focused) reaches the label inside it, and the
// label is drawn again.
TEST(CoreScenes, StateStyleOfParentReachesChildText) {
    Fixture f(6, 6, LV_COLOR_FORMAT_RGB888);
    static lv_style_t grey;
    static lv_style_t white;
    lv_style_init(&grey);
    lv_style_set_text_color(&grey, lv_color_hex(0x444444));
    lv_style_init(&white);
    lv_style_set_text_color(&white, lv_color_white());
    lv_obj_t* item = lv_obj_create(lv_screen_active());
    lv_obj_set_size(item, 6, 6);
    lv_obj_add_style(item, &grey, 0);
    lv_obj_add_style(item, &white, LV_STATE_FOCUSED);
    lv_obj_t* l = lv_label_create(item);
    lv_obj_set_style_text_font(l, &coretest::tiny_font, 0);
    lv_label_set_text(l, "I");
    f.run(20);
    EXPECT_EQ(f.rgb(0, 0), 0x444444u);
    lv_obj_add_state(item, LV_STATE_FOCUSED);
    f.run(20);
    EXPECT_EQ(f.rgb(0, 0), 0xFFFFFFu);
    lv_obj_remove_state(item, LV_STATE_FOCUSED);
    f.run(20);
    EXPECT_EQ(f.rgb(0, 0), 0x444444u);
    lv_obj_delete(item);
    lv_style_reset(&grey);
    lv_style_reset(&white);
}

// Drawing into a canvas through its layer: a filled rectangle lands in the ARGB8888 buffer.
TEST(CoreScenes, CanvasLayerDrawing) {
    Fixture f(8, 8, LV_COLOR_FORMAT_RGB888);
    static uint8_t pixels[4 * 4 * 4];
    lv_obj_t* cv = lv_canvas_create(lv_screen_active());
    lv_canvas_set_buffer(cv, pixels, 4, 4, LV_COLOR_FORMAT_ARGB8888);
    lv_canvas_fill_bg(cv, lv_color_black(), LV_OPA_TRANSP);
    lv_layer_t layer;
    lv_canvas_init_layer(cv, &layer);
    lv_draw_rect_dsc_t d;
    lv_draw_rect_dsc_init(&d);
    d.bg_color = lv_color_hex(kRed);
    lv_area_t a = {1, 1, 2, 3};
    lv_draw_rect(&layer, &d, &a);
    lv_canvas_finish_layer(cv, &layer);
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) {
            lv_color32_t c = lv_canvas_get_px(cv, x, y);
            bool in = x >= 1 && x <= 2 && y >= 1 && y <= 3;
            EXPECT_EQ(c.alpha, in ? 255 : 0) << x << "," << y;
            if (in) {
                EXPECT_EQ(c.red, 255);
                EXPECT_EQ(c.green, 0);
            }
        }
    }
    f.refresh();
    EXPECT_EQ(f.rgb(2, 3), kRed);
    EXPECT_EQ(f.rgb(0, 0), kBlack);
}
