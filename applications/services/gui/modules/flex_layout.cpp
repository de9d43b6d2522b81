/*
 * Fills its parent and lays its children out in one row or column with LVGL's flex layout. The
 * direction is chosen at allocation and read back from the style where an axis matters: when a
 * child is created, to stretch it across the other axis, and when spacing is set, to choose the
 * gap property.
 */
#include "flex_layout.h"

#include <core/check.h>

struct FlexLayout {
    Widget base;
};

namespace {

bool is_column(lv_obj_t* obj) {
    return lv_obj_get_style_flex_flow(obj, LV_PART_MAIN) == LV_FLEX_FLOW_COLUMN;
}

// A new direct child spans the layout's cross axis.
void flex_layout_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    // The base class handles the event first; a result other than OK means stop, as the object may
    // be gone.
    if (lv_obj_event_base(&flex_layout_class, e) != LV_RESULT_OK) {
        return;
    }
    if (lv_event_get_code(e) != LV_EVENT_CHILD_CREATED) {
        return;
    }
    lv_obj_t* obj = (lv_obj_t*)lv_event_get_current_target(e);
    lv_obj_t* child = (lv_obj_t*)lv_event_get_param(e);
    // LVGL bubbles child-created events up the tree, so creating a grandchild also lands here.
    // Without the parent test its size would be overwritten too.
    if (!child || lv_obj_get_parent(child) != obj) {
        return;
    }
    if (is_column(obj)) {
        lv_obj_set_width(child, LV_PCT(100));
    } else {
        lv_obj_set_height(child, LV_PCT(100));
    }
}

} // namespace

extern "C" const lv_obj_class_t flex_layout_class = {
    .base_class = &widget_class,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = flex_layout_event,
    .user_data = nullptr,
    .name = "widget-flex-layout",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(FlexLayout),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

extern "C" FlexLayout* flex_layout_alloc(Widget* parent, FlexLayoutType type) {
    vela_check(parent);
    vela_check(type <= FlexLayoutTypeColumn);
    lv_obj_t* obj = widget_create_obj(&flex_layout_class, &parent->obj);
    // Set before the layout is returned, so the flow is in place when the caller adds the first
    // child and the event handler picks the right axis.
    lv_obj_set_layout(obj, LV_LAYOUT_FLEX);
    lv_obj_set_flex_flow(obj, type == FlexLayoutTypeRow ? LV_FLEX_FLOW_ROW : LV_FLEX_FLOW_COLUMN);
    return (FlexLayout*)obj;
}

extern "C" void flex_layout_free(FlexLayout* layout) {
    vela_check(layout);
    lv_obj_delete(&layout->base.obj);
}

extern "C" Widget* flex_layout_get_base(FlexLayout* layout) {
    vela_check(layout);
    return &layout->base;
}

extern "C" void flex_layout_set_spacing(FlexLayout* layout, int32_t spacing) {
    vela_check(layout);
    lv_obj_t* obj = &layout->base.obj;
    if (is_column(obj)) {
        lv_obj_set_style_pad_row(obj, spacing, LV_PART_MAIN);
    } else {
        lv_obj_set_style_pad_column(obj, spacing, LV_PART_MAIN);
    }
}

extern "C" void flex_layout_set_align(FlexLayout* layout, FlexLayoutAlign main,
                                      FlexLayoutAlign cross, FlexLayoutAlign track_cross) {
    vela_check(layout);
    vela_check(main <= FlexLayoutAlignSpaceBetween);
    // Cross placement has no space-sharing form: value 3 (SpaceEvenly) passes for main and
    // track_cross but fails here.
    vela_check(cross <= FlexLayoutAlignCenter);
    vela_check(track_cross <= FlexLayoutAlignSpaceBetween);
    lv_obj_set_flex_align(&layout->base.obj, (lv_flex_align_t)main, (lv_flex_align_t)cross,
                          (lv_flex_align_t)track_cross);
}

extern "C" void flex_layout_set_child_widget_grow(FlexLayout* layout, Widget* child, uint8_t grow) {
    vela_check(layout);
    vela_check(child);
    if (lv_obj_get_parent(&child->obj) != &layout->base.obj) {
        return;
    }
    // Growing children divide the space left on the main axis by weight: 90 px between grows of 1
    // and 2 gives 30 and 60. A grow of 0 turns this off.
    lv_obj_set_flex_grow(&child->obj, grow);
}
