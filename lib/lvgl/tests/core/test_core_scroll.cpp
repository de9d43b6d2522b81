// Scrolling as the menus use it: focus scrolls into view, snapping to the centre, animated over
// a duration a SCROLL_BEGIN handler may change; and flex wrapping with track placement.
#include <gtest/gtest.h>

#include <vector>

#include "core_test_support.h"

using coretest::Fixture;

namespace {

// A 20 px high list of ten 6 px items stacked by a flex column.
lv_obj_t* make_list(lv_obj_t** items) {
    lv_obj_t* list = lv_obj_create(lv_screen_active());
    lv_obj_set_size(list, 10, 20);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    for (int i = 0; i < 10; i++) {
        items[i] = lv_obj_create(list);
        lv_obj_set_size(items[i], 10, 6);
        lv_obj_add_flag(items[i], LV_OBJ_FLAG_SCROLL_ON_FOCUS);
    }
    lv_obj_update_layout(list);
    return list;
}

int begins;
int ends;

} // namespace

TEST(CoreScroll, FocusScrollsIntoViewAnimated) {
    Fixture f(40, 40, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* items[10];
    lv_obj_t* list = make_list(items);
    begins = 0;
    ends = 0;
    lv_obj_add_event_cb(
        list, [](lv_event_t*) { begins++; }, LV_EVENT_SCROLL_BEGIN, nullptr);
    lv_obj_add_event_cb(
        list, [](lv_event_t*) { ends++; }, LV_EVENT_SCROLL_END, nullptr);
    lv_group_t* g = lv_group_create();
    for (auto* it : items) {
        lv_group_add_obj(g, it);
    }
    lv_group_focus_obj(items[4]); // y 24..29: 10 px below the 20 px view
    EXPECT_EQ(begins, 1);
    // 10 px at half of 40 px per second is 500 ms, clamped to 400 ms; ease-out.
    f.run(200);
    int32_t mid = lv_obj_get_scroll_y(list);
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 10);
    f.run(250);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 10);
    EXPECT_EQ(items[4]->coords.y2, list->coords.y2);
    EXPECT_EQ(ends, 1);
    lv_group_delete(g);
}

TEST(CoreScroll, ScrollBeginHandlerSetsZeroDurationAndSnapCentres) {
    Fixture f(40, 40, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* items[10];
    lv_obj_t* list = make_list(items);
    lv_obj_set_scroll_snap_y(list, LV_SCROLL_SNAP_CENTER);
    lv_obj_add_event_cb(
        list,
        [](lv_event_t* e) {
            lv_anim_t* a = lv_event_get_scroll_anim(e);
            if (a != nullptr) {
                a->duration = 0;
            }
        },
        LV_EVENT_SCROLL_BEGIN, nullptr);
    lv_obj_scroll_to_view(items[5], LV_ANIM_ON);
    // Item 5 (y 30..35, centre 33) goes to the centre of the view (10): at once.
    EXPECT_EQ(lv_obj_get_scroll_y(list), 23);
    f.run(20);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 23);
    EXPECT_FALSE(lv_obj_is_scrolling(list));
}

TEST(CoreScroll, FlexWrapWithTrackPlacement) {
    Fixture f(40, 40, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* cont = lv_obj_create(lv_screen_active());
    lv_obj_set_size(cont, 10, 20);
    lv_obj_set_style_pad_row(cont, 2, 0);
    lv_obj_set_style_pad_column(cont, 1, 0);
    lv_obj_set_flex_flow(cont, LV_FLEX_FLOW_ROW_WRAP);
    lv_obj_set_flex_align(cont, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_END);
    lv_obj_t* it[4];
    const int32_t heights[4] = {3, 2, 4, 1};
    for (int i = 0; i < 4; i++) {
        it[i] = lv_obj_create(cont);
        lv_obj_set_size(it[i], 4, heights[i]);
    }
    lv_obj_add_flag(it[3], LV_OBJ_FLAG_FLEX_IN_NEW_TRACK);
    lv_obj_update_layout(cont);
    // Tracks: [0, 1] (4 + 1 + 4 = 9 <= 10; the third would need 14), [2], [3] forced.
    // Heights 3, 4, 1 plus two gaps of 2 = 12; END places them 8 px down.
    EXPECT_EQ(it[0]->coords.x1, 0);
    EXPECT_EQ(it[1]->coords.x1, 5);
    EXPECT_EQ(it[2]->coords.x1, 0);
    EXPECT_EQ(it[3]->coords.x1, 0);
    EXPECT_EQ(it[0]->coords.y1, 8);
    EXPECT_EQ(it[1]->coords.y1, 9); // cross END in a 3 px track
    EXPECT_EQ(it[2]->coords.y1, 13);
    EXPECT_EQ(it[3]->coords.y1, 19);
}

TEST(CoreScroll, RowReverseAndGrowMinMax) {
    Fixture f(40, 40, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* cont = lv_obj_create(lv_screen_active());
    lv_obj_set_size(cont, 30, 5);
    lv_obj_set_flex_flow(cont, LV_FLEX_FLOW_ROW_REVERSE);
    lv_obj_t* a = lv_obj_create(cont);
    lv_obj_set_size(a, 4, 5);
    lv_obj_t* b = lv_obj_create(cont);
    lv_obj_set_size(b, 4, 5);
    lv_obj_set_flex_grow(b, 1);
    lv_obj_set_style_max_width(b, 10, 0);
    lv_obj_t* c = lv_obj_create(cont);
    lv_obj_set_size(c, 4, 5);
    lv_obj_set_flex_grow(c, 1);
    lv_obj_update_layout(cont);
    // Reversed: c, b, a. Free 26 shared by two: 13 each, b capped at 10, so c takes 16.
    EXPECT_EQ(lv_obj_get_width(b), 10);
    EXPECT_EQ(lv_obj_get_width(c), 16);
    EXPECT_EQ(c->coords.x1, 0);
    EXPECT_EQ(b->coords.x1, 16);
    EXPECT_EQ(a->coords.x1, 26);
}

// An unanimated scroll stops a running scroll animation (which ends with SCROLL_END) and sends
// its own SCROLL_BEGIN, SCROLL and SCROLL_END.
TEST(CoreScroll, DirectScrollStopsTheAnimation) {
    Fixture f(40, 40, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* items[10];
    lv_obj_t* list = make_list(items);
    static std::vector<int> codes;
    codes.clear();
    for (lv_event_code_t c : {LV_EVENT_SCROLL_BEGIN, LV_EVENT_SCROLL, LV_EVENT_SCROLL_END}) {
        lv_obj_add_event_cb(
            list, [](lv_event_t* e) { codes.push_back(lv_event_get_code(e)); }, c, nullptr);
    }
    lv_obj_scroll_by(list, 0, -20, LV_ANIM_ON);
    f.run(50);
    ASSERT_TRUE(lv_obj_is_scrolling(list));
    int32_t at = lv_obj_get_scroll_y(list);
    codes.clear();
    lv_obj_scroll_by(list, 0, -3, LV_ANIM_OFF);
    EXPECT_FALSE(lv_obj_is_scrolling(list));
    EXPECT_EQ(lv_obj_get_scroll_y(list), at + 3);
    std::vector<int> want = {LV_EVENT_SCROLL_END, LV_EVENT_SCROLL_BEGIN, LV_EVENT_SCROLL,
                             LV_EVENT_SCROLL_END};
    EXPECT_EQ(codes, want);
    f.run(500);
    EXPECT_EQ(lv_obj_get_scroll_y(list), at + 3);
}

// Snapping moves the nearest snappable child onto the snap line.
TEST(CoreScroll, UpdateSnapAlignsTheNearestChild) {
    Fixture f(40, 40, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* items[10];
    lv_obj_t* list = make_list(items);
    lv_obj_set_scroll_snap_y(list, LV_SCROLL_SNAP_START);
    lv_obj_scroll_to_y(list, 8, LV_ANIM_OFF); // item 1 (y 6..11) is now at -2, item 2 at 4
    lv_obj_update_snap(list, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 6);
    EXPECT_EQ(items[1]->coords.y1, list->coords.y1);
}

// The library's own scroll bar: drawn from the SCROLLBAR part's styles where content overflows
// (AUTO), its thumb length and position following the scroll.
TEST(CoreScroll, LibraryScrollBar) {
    Fixture f(20, 20, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* items[10];
    lv_obj_t* list = make_list(items); // 20 px view over 60 px of content
    lv_obj_set_style_bg_color(list, lv_color_hex(0xFF0000), LV_PART_SCROLLBAR);
    lv_obj_set_style_bg_opa(list, LV_OPA_COVER, LV_PART_SCROLLBAR);
    lv_obj_set_style_width(list, 1, LV_PART_SCROLLBAR);
    lv_area_t hor;
    lv_area_t ver;
    lv_obj_get_scrollbar_area(list, &hor, &ver);
    // Thumb: 20 * 20 / (20 + 40) = 6 px at the top, in the last column.
    EXPECT_EQ(ver.x1, 9);
    EXPECT_EQ(ver.x2, 9);
    EXPECT_EQ(ver.y1, 0);
    EXPECT_EQ(ver.y2, 5);
    EXPECT_LT(lv_area_get_width(&hor), 1) << "no horizontal overflow";
    lv_obj_scroll_to_y(list, 40, LV_ANIM_OFF);
    f.refresh();
    // At the end: the thumb fills rows 14..19 of column 9.
    for (int y = 0; y < 20; y++) {
        EXPECT_EQ(f.rgb(9, y), y >= 14 ? 0xFF0000u : 0x000000u) << y;
    }
    lv_obj_set_scrollbar_mode(list, LV_SCROLLBAR_MODE_OFF);
    lv_obj_get_scrollbar_area(list, &hor, &ver);
    EXPECT_LT(lv_area_get_height(&ver), 1);
}
