// Creation order with themes, sizes in percent and content, event bubbling, timers, log lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_test_support.h"

using coretest::Fixture;

namespace {

lv_style_t theme_style;
int32_t seen_in_constructor = -1;

void probe_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    seen_in_constructor = lv_obj_get_style_bg_opa(obj, 0);
}

const lv_obj_class_t probe_class = {
    &lv_obj_class, probe_constructor, nullptr, nullptr, nullptr, "probe", 0, 0, 0, 0, 0, 0,
};

void theme_apply(lv_theme_t*, lv_obj_t* obj) {
    if (lv_obj_check_type(obj, &probe_class)) {
        lv_obj_add_style(obj, &theme_style, 0);
    }
}

void on_create(lv_event_t* e) {
    lv_obj_t* obj = (lv_obj_t*)lv_event_get_param(e);
    // The object is finished: its constructor ran after the theme.
    if (lv_obj_check_type(obj, &probe_class)) {
        lv_obj_set_style_bg_opa(obj, 90, 0);
    }
}

} // namespace

// Theme first, then the constructors, then the display's CREATE event (where the GUI styles
// widgets per display): each later step sees and overrides the earlier one.
TEST(CoreLayout, ThemeBeforeConstructorsBeforeCreateEvent) {
    Fixture f(10, 10, LV_COLOR_FORMAT_RGB888);
    lv_style_init(&theme_style);
    lv_style_set_bg_opa(&theme_style, 50);
    lv_theme_t* th = lv_theme_create();
    lv_theme_set_apply_cb(th, theme_apply);
    lv_display_set_theme(f.disp, th);
    lv_display_add_event_cb(f.disp, on_create, LV_EVENT_CREATE, nullptr);
    lv_obj_t* o = lv_obj_class_create_obj(&probe_class, lv_screen_active());
    lv_obj_class_init_obj(o);
    EXPECT_EQ(seen_in_constructor, 50);
    EXPECT_EQ(lv_obj_get_style_bg_opa(o, 0), 90);
    lv_obj_remove_theme(o, LV_PART_ANY | LV_STATE_ANY);
    lv_obj_remove_local_style_prop(o, LV_STYLE_BG_OPA, 0);
    EXPECT_EQ(lv_obj_get_style_bg_opa(o, 0), 0);
    lv_obj_delete(o);
    lv_display_set_theme(f.disp, nullptr);
    lv_theme_delete(th);
    lv_style_reset(&theme_style);
}

// Percent sizes take the parent's content size minus the child's margins; min wins over max;
// a percentage inside a content-sized parent collapses to the child's own padding.
TEST(CoreLayout, PercentAndContentSizes) {
    Fixture f(100, 100, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* p = lv_obj_create(lv_screen_active());
    lv_obj_set_size(p, 50, 40);
    lv_obj_set_style_pad_all(p, 5, 0);
    lv_obj_t* c = lv_obj_create(p);
    lv_obj_set_size(c, lv_pct(50), lv_pct(100));
    lv_obj_set_style_margin_left(c, 2, 0);
    lv_obj_set_style_margin_right(c, 3, 0);
    lv_obj_update_layout(p);
    EXPECT_EQ(lv_obj_get_width(c), 20 - 5); // 50 % of 40, minus 5 of margins
    EXPECT_EQ(lv_obj_get_height(c), 30);
    lv_obj_set_style_min_width(c, 25, 0);
    lv_obj_set_style_max_width(c, 10, 0);
    lv_obj_update_layout(p);
    EXPECT_EQ(lv_obj_get_width(c), 25);

    lv_obj_t* cp = lv_obj_create(lv_screen_active());
    lv_obj_set_size(cp, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_t* fixed = lv_obj_create(cp);
    lv_obj_set_size(fixed, 12, 7);
    lv_obj_set_pos(fixed, 3, 1);
    lv_obj_t* pct = lv_obj_create(cp);
    lv_obj_set_style_pad_hor(pct, 2, 0);
    lv_obj_set_size(pct, lv_pct(100), 4);
    lv_obj_t* hidden = lv_obj_create(cp);
    lv_obj_set_size(hidden, 60, 60);
    lv_obj_add_flag(hidden, LV_OBJ_FLAG_HIDDEN);
    lv_obj_t* floating = lv_obj_create(cp);
    lv_obj_set_size(floating, 70, 70);
    lv_obj_add_flag(floating, LV_OBJ_FLAG_FLOATING);
    lv_obj_update_layout(cp);
    // Only the fixed child counts: 3 + 12, 1 + 7.
    EXPECT_EQ(lv_obj_get_width(cp), 15);
    EXPECT_EQ(lv_obj_get_height(cp), 8);
    EXPECT_EQ(lv_obj_get_width(pct), 4);
    // A centred child counts with its own size (x = 0), not its position.
    lv_obj_t* centred = lv_obj_create(cp);
    lv_obj_set_size(centred, 20, 2);
    lv_obj_set_align(centred, LV_ALIGN_CENTER);
    lv_obj_update_layout(cp);
    EXPECT_EQ(lv_obj_get_width(cp), 20);
    EXPECT_EQ(centred->coords.x1, cp->coords.x1);
}

// Inner alignments use the parent's content box; translate moves after the alignment.
TEST(CoreLayout, InnerAlignAndTranslate) {
    Fixture f(40, 30, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* p = lv_obj_create(lv_screen_active());
    lv_obj_set_size(p, 30, 20);
    lv_obj_set_style_pad_all(p, 2, 0);
    lv_obj_t* c = lv_obj_create(p);
    lv_obj_set_size(c, 4, 6);
    struct Case {
        lv_align_t align;
        int32_t x;
        int32_t y;
    };
    // Content box 26 x 16 at (2, 2).
    const Case cases[] = {
        {LV_ALIGN_TOP_MID, 2 + 11, 2},       {LV_ALIGN_TOP_RIGHT, 2 + 22, 2},
        {LV_ALIGN_LEFT_MID, 2, 2 + 5},       {LV_ALIGN_CENTER, 2 + 11, 2 + 5},
        {LV_ALIGN_RIGHT_MID, 2 + 22, 2 + 5}, {LV_ALIGN_BOTTOM_LEFT, 2, 2 + 10},
        {LV_ALIGN_BOTTOM_MID, 2 + 11, 12},   {LV_ALIGN_BOTTOM_RIGHT, 24, 12},
    };
    for (const Case& k : cases) {
        lv_obj_align(c, k.align, 0, 0);
        lv_obj_update_layout(p);
        EXPECT_EQ(c->coords.x1, k.x) << "align " << k.align;
        EXPECT_EQ(c->coords.y1, k.y) << "align " << k.align;
    }
    lv_obj_set_style_translate_y(c, -3, 0);
    lv_obj_set_style_translate_x(c, lv_pct(50), 0); // of its own width: 2
    lv_obj_update_layout(p);
    EXPECT_EQ(c->coords.x1, 26);
    EXPECT_EQ(c->coords.y1, 9);
}

namespace {

std::vector<std::string> seen;

void note(lv_event_t* e) {
    seen.push_back(
        std::to_string(lv_event_get_code(e)) + "@" +
        (lv_event_get_current_target_obj(e) == lv_event_get_target_obj(e) ? "self" : "parent"));
}

} // namespace

// Bubbling: only from objects with EVENT_BUBBLE, never SIZE_CHANGED.
TEST(CoreLayout, BubblingRules) {
    Fixture f(40, 30, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* p = lv_obj_create(lv_screen_active());
    lv_obj_t* c = lv_obj_create(p);
    lv_obj_update_layout(p);
    lv_obj_add_event_cb(p, note, LV_EVENT_VALUE_CHANGED, nullptr);
    lv_obj_add_event_cb(p, note, LV_EVENT_SIZE_CHANGED, nullptr);
    seen.clear();
    lv_obj_send_event(c, LV_EVENT_VALUE_CHANGED, nullptr);
    EXPECT_TRUE(seen.empty());
    lv_obj_add_flag(c, LV_OBJ_FLAG_EVENT_BUBBLE);
    lv_obj_send_event(c, LV_EVENT_VALUE_CHANGED, nullptr);
    lv_obj_set_size(c, 5, 5);
    lv_obj_update_layout(p);
    std::vector<std::string> want = {std::to_string(LV_EVENT_VALUE_CHANGED) + "@parent"};
    EXPECT_EQ(seen, want);
}

// lv_timer_ready makes a timer due at the next pass; a paused one does not run.
TEST(CoreLayout, TimerReadyAndPause) {
    Fixture f(4, 4, LV_COLOR_FORMAT_RGB888);
    static int runs;
    runs = 0;
    lv_timer_t* t = lv_timer_create([](lv_timer_t*) { runs++; }, 1000, nullptr);
    f.run(1);
    EXPECT_EQ(runs, 0);
    lv_timer_ready(t);
    lv_timer_handler();
    EXPECT_EQ(runs, 1);
    lv_timer_pause(t);
    lv_timer_ready(t);
    f.run(2000);
    EXPECT_EQ(runs, 1);
    lv_timer_resume(t);
    lv_timer_handler();
    EXPECT_EQ(runs, 2) << "overdue while paused: runs at the next pass";
    lv_timer_delete(t);
}

namespace {

std::vector<std::string> log_lines;

} // namespace

// Log lines carry the level name and end in a line feed; below the level nothing is printed.
TEST(CoreLayout, LogLines) {
    Fixture f(4, 4, LV_COLOR_FORMAT_RGB888);
    log_lines.clear();
    lv_log_register_print_cb([](lv_log_level_t, const char* buf) { log_lines.push_back(buf); });
    LV_LOG_WARN("value %d", 7);
    LV_LOG_INFO("not shown");
    ASSERT_EQ(log_lines.size(), 1u);
    const std::string& l = log_lines[0];
    EXPECT_EQ(l.rfind("[Warn]\t(1.000, +1000)\t TestBody: value 7 ", 0), 0u) << l;
    EXPECT_EQ(l.back(), '\n');
    std::string longer(600, 'x');
    LV_LOG_ERROR("%s", longer.c_str());
    ASSERT_EQ(log_lines.size(), 2u);
    EXPECT_EQ(log_lines[1].back(), '\n');
    EXPECT_LE(log_lines[1].size(), 511u);
}
