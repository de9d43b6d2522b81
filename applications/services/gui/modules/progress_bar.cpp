/*
 * Shows a value as a fill object inside a track widget. The constructor creates the fill as a
 * child, and setting a value only changes the child's width in percent, so LVGL rescales it when
 * the track changes size. The value itself is not stored anywhere else.
 */
#include "progress_bar.h"

#include <core/check.h>

struct ProgressBar {
    Widget base;
    // A child of the track, deleted by LVGL together with it, which is why the class needs no
    // destructor.
    lv_obj_t* bar;
};

namespace {

void progress_bar_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    ProgressBar* bar = (ProgressBar*)obj;
    bar->bar = widget_create_obj(&progress_bar_fill_class, obj);
}

} // namespace

extern "C" const lv_obj_class_t progress_bar_class = {
    .base_class = &widget_class,
    .constructor_cb = progress_bar_constructor,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "widget-progress-bar",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(ProgressBar),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

// The default width of zero percent makes a new bar look empty until its first value is set.
extern "C" const lv_obj_class_t progress_bar_fill_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "widget-progress-bar-fill",
    .width_def = LV_PCT(0),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(lv_obj_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

extern "C" ProgressBar* progress_bar_alloc(Widget* parent) {
    vela_check(parent);
    lv_obj_t* obj = widget_create_obj(&progress_bar_class, &parent->obj);
    return (ProgressBar*)obj;
}

extern "C" Widget* progress_bar_get_base(ProgressBar* bar) {
    vela_check(bar);
    return &bar->base;
}

extern "C" void progress_bar_set_value(ProgressBar* bar, int32_t value) {
    vela_check(bar);
    // With 160 pixels inside the track, a value of 25 makes the fill 40 pixels wide.
    lv_obj_set_size(bar->bar, LV_PCT(value), LV_PCT(100));
}
