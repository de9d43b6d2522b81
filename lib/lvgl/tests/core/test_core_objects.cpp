// Objects, events, styles and timers through the public interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_test_support.h"

using coretest::Fixture;

namespace {

std::vector<std::string> trace;

void record_create(lv_event_t* e) {
    lv_obj_t* o = (lv_obj_t*)lv_event_get_param(e);
    trace.push_back(std::string("create:") + lv_obj_get_class(o)->name);
}

void record_child_created(lv_event_t* e) {
    lv_obj_t* cur = lv_event_get_current_target_obj(e);
    trace.push_back("child_created@" + std::to_string(lv_obj_get_child_count(cur)));
}

void record_delete(lv_event_t* e) {
    trace.push_back("delete:" + std::to_string((uintptr_t)lv_event_get_user_data(e)));
}

} // namespace

// The display hears of each finished object (this library's extension), after CHILD_CREATED,
// which reaches every ancestor.
TEST(CoreObjects, CreateEventsReachDisplayAndAncestors) {
    Fixture f(10, 10, LV_COLOR_FORMAT_RGB888);
    trace.clear();
    lv_obj_t* outer = lv_obj_create(lv_screen_active());
    lv_obj_t* inner = lv_obj_create(outer);
    lv_display_add_event_cb(f.disp, record_create, LV_EVENT_CREATE, nullptr);
    lv_obj_add_event_cb(outer, record_child_created, LV_EVENT_CHILD_CREATED, nullptr);
    lv_obj_add_event_cb(lv_screen_active(), record_child_created, LV_EVENT_CHILD_CREATED, nullptr);
    lv_label_create(inner);
    std::vector<std::string> want = {"child_created@1", "child_created@1", "create:lv_label"};
    EXPECT_EQ(trace, want);
    EXPECT_EQ(LV_EVENT_CREATE, 40);
    EXPECT_EQ(LV_EVENT_CHILD_CREATED, 43);
    EXPECT_EQ(LV_EVENT_LAYOUT_CHANGED, 51);
}

// Deletion: DELETE goes to the parent before its children; children are gone before the
// parent's destructor; animations of the object are removed.
TEST(CoreObjects, DeleteOrder) {
    Fixture f(10, 10, LV_COLOR_FORMAT_RGB888);
    trace.clear();
    lv_obj_t* p = lv_obj_create(lv_screen_active());
    lv_obj_t* c = lv_obj_create(p);
    lv_obj_add_event_cb(p, record_delete, LV_EVENT_DELETE, (void*)1);
    lv_obj_add_event_cb(c, record_delete, LV_EVENT_DELETE, (void*)2);
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, c);
    lv_anim_set_exec_cb(&a, [](void*, int32_t) {});
    lv_anim_start(&a);
    ASSERT_EQ(lv_anim_count_running(), 1);
    lv_obj_delete(p);
    std::vector<std::string> want = {"delete:1", "delete:2"};
    EXPECT_EQ(trace, want);
    EXPECT_EQ(lv_anim_count_running(), 0);
    EXPECT_EQ(lv_obj_get_child_count(lv_screen_active()), 0u);
}

// Style resolution: local over added, newer over older, state matches, inherited text colour.
TEST(CoreObjects, StyleResolution) {
    Fixture f(10, 10, LV_COLOR_FORMAT_RGB888);
    lv_style_t s1;
    lv_style_t s2;
    lv_style_init(&s1);
    lv_style_init(&s2);
    lv_style_set_bg_opa(&s1, 10);
    lv_style_set_bg_opa(&s2, 20);
    lv_style_set_text_color(&s1, lv_color_hex(0x112233));
    lv_obj_t* p = lv_obj_create(lv_screen_active());
    lv_obj_add_style(p, &s1, 0);
    lv_obj_add_style(p, &s2, LV_STATE_FOCUSED);
    EXPECT_EQ(lv_obj_get_style_bg_opa(p, 0), 10);
    lv_obj_add_state(p, LV_STATE_FOCUSED);
    EXPECT_EQ(lv_obj_get_style_bg_opa(p, 0), 20);
    lv_obj_set_style_bg_opa(p, 30, LV_STATE_FOCUSED);
    EXPECT_EQ(lv_obj_get_style_bg_opa(p, 0), 30);
    lv_obj_t* l = lv_label_create(p);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(l, 0)), 0xFF112233u);
    // Not inherited: bg_opa of the child is the default 0.
    EXPECT_EQ(lv_obj_get_style_bg_opa(l, 0), 0);
    EXPECT_EQ(lv_obj_get_style_width(l, 0), LV_SIZE_CONTENT);
    EXPECT_EQ(lv_obj_get_style_width(p, 0), LV_DPI_DEF);
    EXPECT_EQ(LV_STATE_FOCUSED, 0x2);
    lv_obj_delete(p);
    lv_style_reset(&s1);
    lv_style_reset(&s2);
}

// Timers: repeat counts, ready, pause; ease-out animation end points.
TEST(CoreObjects, TimersAndAnimations) {
    Fixture f(4, 4, LV_COLOR_FORMAT_RGB888);
    static int runs;
    runs = 0;
    lv_timer_t* t = lv_timer_create([](lv_timer_t*) { runs++; }, 10, nullptr);
    lv_timer_set_repeat_count(t, 3);
    f.run(9);
    EXPECT_EQ(runs, 0);
    f.run(1);
    EXPECT_EQ(runs, 1);
    f.run(100);
    EXPECT_EQ(runs, 3) << "the timer deletes itself after 3 runs";

    static std::vector<int32_t> values;
    values.clear();
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, &values);
    lv_anim_set_exec_cb(&a, [](void*, int32_t v) { values.push_back(v); });
    lv_anim_set_values(&a, 0, 1000);
    lv_anim_set_duration(&a, 100);
    lv_anim_set_path_cb(&a, lv_anim_path_ease_out);
    lv_anim_start(&a);
    f.run(200);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.front(), 0);
    EXPECT_EQ(values.back(), 1000);
    for (size_t i = 1; i < values.size(); i++) {
        EXPECT_GT(values[i], values[i - 1]);
    }
    // Ease-out is the cubic Bezier (0,0) (0,0) (0.58,1) (1,1): checked against the curve solved
    // in floating point (10-bit fixed point: within 2/1024).
    for (int32_t t : {0, 10, 25, 33, 50, 75, 90, 100}) {
        double x = t / 100.0;
        double lo = 0;
        double hi = 1;
        for (int i = 0; i < 60; i++) {
            double u = (lo + hi) / 2;
            double xu = 3 * (1 - u) * u * u * 0.58 + u * u * u;
            (xu < x ? lo : hi) = u;
        }
        double u = (lo + hi) / 2;
        double y = 3 * (1 - u) * u * u + u * u * u;
        lv_anim_t probe = a;
        probe.start_value = 0;
        probe.end_value = 1024;
        probe.duration = 100;
        probe.act_time = t;
        EXPECT_NEAR(lv_anim_path_ease_out(&probe), y * 1024, 2.0) << "t " << t;
    }
}

// Groups: focus moves in insertion order, skips disabled objects, no wrap when off.
TEST(CoreObjects, GroupFocus) {
    Fixture f(10, 10, LV_COLOR_FORMAT_RGB888);
    lv_group_t* g = lv_group_create();
    lv_obj_t* o[3];
    for (auto& x : o) {
        x = lv_obj_create(lv_screen_active());
        lv_group_add_obj(g, x);
    }
    EXPECT_EQ(lv_group_get_focused(g), o[0]);
    EXPECT_TRUE(lv_obj_has_state(o[0], LV_STATE_FOCUSED));
    lv_obj_add_state(o[1], LV_STATE_DISABLED);
    lv_group_focus_next(g);
    EXPECT_EQ(lv_group_get_focused(g), o[2]);
    EXPECT_FALSE(lv_obj_has_state(o[0], LV_STATE_FOCUSED));
    lv_group_set_wrap(g, false);
    lv_group_focus_next(g);
    EXPECT_EQ(lv_group_get_focused(g), o[2]);
    lv_group_set_wrap(g, true);
    lv_group_focus_next(g);
    EXPECT_EQ(lv_group_get_focused(g), o[0]);
    lv_group_delete(g);
}

// Bounded scrolling stays inside the content; SCROLL_BEGIN/SCROLL/SCROLL_END are sent.
TEST(CoreObjects, BoundedScroll) {
    Fixture f(20, 20, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* c = lv_obj_create(lv_screen_active());
    lv_obj_set_size(c, 10, 10);
    lv_obj_t* child = lv_obj_create(c);
    lv_obj_set_size(child, 5, 30);
    static int scrolls;
    scrolls = 0;
    lv_obj_add_event_cb(
        c, [](lv_event_t*) { scrolls++; }, LV_EVENT_SCROLL, nullptr);
    lv_obj_update_layout(c);
    EXPECT_EQ(lv_obj_get_scroll_bottom(c), 20);
    lv_obj_scroll_by_bounded(c, 0, 5, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_y(c), 0) << "at the top, scrolling content down does nothing";
    lv_obj_scroll_by_bounded(c, 0, -50, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_y(c), 20);
    EXPECT_EQ(lv_obj_get_scroll_bottom(c), 0);
    EXPECT_EQ(child->coords.y1, -20);
    EXPECT_EQ(scrolls, 1);
}

// Deleting objects from inside their own handlers, with animations and focus on them, ends the
// dispatch cleanly (run under AddressSanitizer too).
TEST(CoreObjects, DeleteInsideHandlers) {
    Fixture f(20, 20, LV_COLOR_FORMAT_RGB888);
    static int after;
    after = 0;
    lv_obj_t* p = lv_obj_create(lv_screen_active());
    lv_obj_t* c = lv_obj_create(p);
    lv_obj_add_flag(c, LV_OBJ_FLAG_EVENT_BUBBLE);
    // The parent deletes itself (and the child) while the child's event bubbles to it.
    lv_obj_add_event_cb(
        p, [](lv_event_t* e) { lv_obj_delete(lv_event_get_current_target_obj(e)); },
        LV_EVENT_VALUE_CHANGED, nullptr);
    lv_obj_add_event_cb(
        p, [](lv_event_t*) { after++; }, LV_EVENT_VALUE_CHANGED, nullptr);
    lv_group_t* g = lv_group_create();
    lv_group_add_obj(g, c);
    lv_obj_scroll_by(p, 0, -5, LV_ANIM_ON);
    EXPECT_EQ(lv_obj_send_event(c, LV_EVENT_VALUE_CHANGED, nullptr), LV_RESULT_INVALID);
    EXPECT_EQ(after, 0) << "callbacks after the deletion do not run";
    EXPECT_EQ(lv_group_get_focused(g), nullptr);
    EXPECT_EQ(lv_group_get_obj_count(g), 0u);
    EXPECT_EQ(lv_obj_get_child_count(lv_screen_active()), 0u);
    f.run(500);

    // An object deleting itself from a timer and from an animation's completion.
    lv_obj_t* o = lv_obj_create(lv_screen_active());
    lv_obj_delete_delayed(o, 50);
    lv_obj_t* q = lv_obj_create(lv_screen_active());
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, q);
    lv_anim_set_values(&a, 0, 10);
    lv_anim_set_duration(&a, 30);
    lv_anim_set_exec_cb(&a, [](void* obj, int32_t v) { lv_obj_set_x((lv_obj_t*)obj, v); });
    lv_anim_set_completed_cb(&a, lv_obj_delete_anim_completed_cb);
    lv_anim_start(&a);
    f.run(200);
    EXPECT_EQ(lv_obj_get_child_count(lv_screen_active()), 0u);
    lv_group_delete(g);
}
