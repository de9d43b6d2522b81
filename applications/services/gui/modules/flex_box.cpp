/*
 * Wraps an LVGL object, sized to its content by default, that lines up its children with the flex
 * layout. flex_box_set_flow turns flex on and picks the direction. The alignment and spacing
 * setters reach the object through flex_obj, which checks for flex, so calling them before the
 * flow is set fails that check unless a style already supplies the layout.
 */
#include "flex_box.h"

#include <core/check.h>

struct FlexBox {
    Widget base;
};

namespace {

lv_obj_t* flex_obj(FlexBox* box) {
    vela_check(box);
    lv_obj_t* obj = &box->base.obj;
    vela_check(lv_obj_get_style_layout(obj, LV_PART_MAIN) == LV_LAYOUT_FLEX);
    return obj;
}

} // namespace

extern "C" const lv_obj_class_t flex_box_class = {
    .base_class = &widget_class,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "widget-flex-box",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(FlexBox),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

extern "C" FlexBox* flex_box_alloc(Widget* parent) {
    vela_check(parent);
    lv_obj_t* obj = widget_create_obj(&flex_box_class, &parent->obj);
    return (FlexBox*)obj;
}

extern "C" void flex_box_free(FlexBox* box) {
    vela_check(box);
    lv_obj_delete(&box->base.obj);
}

extern "C" Widget* flex_box_get_base(FlexBox* box) {
    vela_check(box);
    return &box->base;
}

extern "C" void flex_box_set_flow(FlexBox* box, FlexBoxFlow flow) {
    vela_check(box);
    vela_check(flow <= FlexBoxFlowColumn);
    lv_obj_t* obj = &box->base.obj;
    lv_obj_set_layout(obj, LV_LAYOUT_FLEX);
    lv_obj_set_flex_flow(obj, flow == FlexBoxFlowRow ? LV_FLEX_FLOW_ROW : LV_FLEX_FLOW_COLUMN);
}

extern "C" void flex_box_set_align(FlexBox* box, FlexBoxAlign main, FlexBoxAlign cross) {
    lv_obj_t* obj = flex_obj(box);
    vela_check(main <= FlexBoxAlignCenter);
    vela_check(cross <= FlexBoxAlignCenter);
    // FlexBoxAlign uses the same numbers as LVGL's start, end and center (0, 1, 2), which is what
    // makes the cast work.
    lv_obj_set_style_flex_main_place(obj, (lv_flex_align_t)main, LV_PART_MAIN);
    lv_obj_set_style_flex_cross_place(obj, (lv_flex_align_t)cross, LV_PART_MAIN);
}

extern "C" void flex_box_set_spacing(FlexBox* box, int32_t spacing) {
    lv_obj_t* obj = flex_obj(box);
    // In a column the gap lies between rows, hence pad_row. A spacing of 4 set on a row goes to
    // pad_column and does not carry over if the flow later becomes a column.
    if (lv_obj_get_style_flex_flow(obj, LV_PART_MAIN) == LV_FLEX_FLOW_COLUMN) {
        lv_obj_set_style_pad_row(obj, spacing, LV_PART_MAIN);
    } else {
        lv_obj_set_style_pad_column(obj, spacing, LV_PART_MAIN);
    }
}
