/*
 * Holds a column of items whose order, count and selection all live in an LVGL focus group, owned
 * from constructor to destructor. A derived class creates an item, lays it out with
 * menu_base_init_item and joins it with menu_base_add_to_group; until then the item has no index
 * and cannot be selected. The index functions and the scroll-bar thumb read the group afresh on
 * each call, so no second copy of the selection has to be kept in step.
 */
#include "menu_base.h"

#include <core/check.h>

namespace {

// Scrolling to a newly focused item jumps there at once.
void scroll_begin_cb(lv_event_t* e) {
    // The event carries no animation when the scroll is not an animated one, so the pointer can be
    // null.
    lv_anim_t* anim = lv_event_get_scroll_anim(e);
    if (anim) {
        lv_anim_set_duration(anim, 0);
    }
}

void menu_base_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    MenuBase* menu = (MenuBase*)obj;
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_COLUMN);
    lv_obj_add_event_cb(obj, scroll_begin_cb, LV_EVENT_SCROLL_BEGIN, nullptr);
    menu->group = lv_group_create();
    // Without wrap, moving on from the last item or back from the first leaves the focus where it
    // is.
    lv_group_set_wrap(menu->group, false);
}

void menu_base_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    MenuBase* menu = (MenuBase*)obj;
    // The group is not part of the object tree, so deleting the menu object would not free it by
    // itself.
    lv_group_delete(menu->group);
    menu->group = nullptr;
}

// Linear search in group order; -1 means that the object is not in the group.
int32_t index_in_group(lv_group_t* group, lv_obj_t* item) {
    uint32_t count = lv_group_get_obj_count(group);
    for (uint32_t i = 0; i < count; i++) {
        if (lv_group_get_obj_by_index(group, i) == item) {
            return (int32_t)i;
        }
    }
    return -1;
}

const WidgetClassData menu_base_class_data = {
    .input_callback = nullptr,
    .style_callbacks = {nullptr, nullptr},
    .draw_scrollbar_thumb = menu_base_draw_scrollbar_thumb,
};

} // namespace

extern "C" const lv_obj_class_t menu_base_class = {
    .base_class = &widget_class,
    .constructor_cb = menu_base_constructor,
    .destructor_cb = menu_base_destructor,
    .event_cb = nullptr,
    .user_data = (void*)&menu_base_class_data,
    .name = "widget-menu-base",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(MenuBase),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

extern "C" bool menu_base_draw_scrollbar_thumb(lv_obj_t* object, lv_layer_t* layer,
                                               const lv_area_t* track) {
    vela_check(object && layer && track);
    if (lv_obj_get_scroll_snap_y(object) == LV_SCROLL_SNAP_NONE) {
        return false;
    }
    MenuBase* menu = (MenuBase*)object;
    int32_t count = (int32_t)lv_group_get_obj_count(menu->group);
    int32_t track_height = lv_area_get_height(track);
    // Each item gets an equal share of the track, but never less than the style's length: on a
    // track of 80 with a length of 8, 4 items give 20, while 20 items give 4, raised to 8.
    int32_t thumb_height = count > 0 ? track_height / count : track_height;
    int32_t length = lv_obj_get_style_length(object, LV_PART_SCROLLBAR);
    if (thumb_height < length) {
        thumb_height = length;
    }
    int32_t offset = 0;
    if (count >= 2) {
        int32_t focused = (int32_t)menu_base_get_focused_index(menu);
        // Adding half the divisor rounds to the nearest pixel. With 4 items, a track of 80 and a
        // thumb of 20, index 2 gives (1 + 2 * 60) / 3 = 40 and index 3 gives 60, flush with the
        // track's end. A single item would divide by zero, hence the test for two.
        offset = ((count - 1) / 2 + focused * (track_height - thumb_height)) / (count - 1);
    }
    lv_area_t thumb = *track;
    thumb.y1 = track->y1 + offset;
    // LVGL areas include their last row, so the height counts from y1 itself.
    thumb.y2 = thumb.y1 + thumb_height - 1;
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    dsc.bg_color = lv_obj_get_style_bg_color(object, LV_PART_SCROLLBAR);
    dsc.bg_opa = lv_obj_get_style_bg_opa(object, LV_PART_SCROLLBAR);
    dsc.radius = lv_obj_get_style_radius(object, LV_PART_SCROLLBAR);
    lv_draw_rect(layer, &dsc, &thumb);
    return true;
}

extern "C" void menu_base_init_item(lv_obj_t* item) {
    vela_check(item);
    lv_obj_remove_flag(item, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(item, LV_OBJ_FLAG_SCROLL_ON_FOCUS);
    lv_obj_set_flex_flow(item, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(item, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
}

extern "C" void menu_base_add_to_group(MenuBase* menu, lv_obj_t* item) {
    vela_check(menu && item);
    lv_group_add_obj(menu->group, item);
}

extern "C" lv_obj_t* menu_base_get_focused(MenuBase* menu) {
    vela_check(menu);
    return lv_group_get_focused(menu->group);
}

extern "C" uint32_t menu_base_get_focused_index(MenuBase* menu) {
    vela_check(menu);
    lv_obj_t* focused = lv_group_get_focused(menu->group);
    int32_t index = focused ? index_in_group(menu->group, focused) : -1;
    // An empty list and a focused first item both give 0; menu_base_get_item_count tells them
    // apart.
    return index < 0 ? 0 : (uint32_t)index;
}

extern "C" uint32_t menu_base_get_item_count(MenuBase* menu) {
    vela_check(menu);
    return lv_group_get_obj_count(menu->group);
}

extern "C" void menu_base_set_focused_index(MenuBase* menu, uint32_t index) {
    vela_check(menu);
    // In an empty list even index 0 is fatal.
    vela_check(index < lv_group_get_obj_count(menu->group));
    lv_group_focus_obj(lv_group_get_obj_by_index(menu->group, index));
}
