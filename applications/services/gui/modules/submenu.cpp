/*
 * Builds a selectable list of text items on the menu base, whose focus group is the one record of
 * the selection. A short key press reaches submenu_input_callback, which either moves the group's
 * focus or calls the focused item's callback. Moving the focus makes LVGL send focus events to the
 * items, and submenu_item_event answers them by marking the cursor and starting or stopping the
 * label's scrolling. Selecting an item from code takes the same path through the events.
 */
#include "submenu.h"

#include <core/check.h>
#include <lv_label_ext.h>

struct Submenu {
    MenuBase base;
    // Shared by the primary labels of all items. Their styles keep a pointer to it, so it lives in
    // the submenu, which is deleted after its children.
    lv_anim_t item_anim_template;
};

struct SubmenuItem {
    // Must stay first: the code casts between lv_obj_t and SubmenuItem pointers.
    lv_obj_t obj;
    lv_obj_t* cursor;
    lv_obj_t* primary_label;
    lv_obj_t* auxiliary_label;
    // The caller's own number, handed to the callback. It is independent of the position that
    // submenu_get_selected_item returns: items added with 5 and 6 sit at positions 0 and 1.
    uint32_t index;
    SubmenuItemCallback callback;
    void* context;
    // True until the item's first focus, when its scroll speed is worked out.
    bool awaits_lazy_setup;
};

namespace {

constexpr const char* kCursorText = "\xE2\x96\xB6"; // "▶"
constexpr uint32_t kScrollPxPerMinute = 1000;

bool submenu_input_callback(lv_obj_t* object, const InputEvent* event);

const WidgetClassData submenu_class_data = {
    .input_callback = submenu_input_callback,
    .style_callbacks = {nullptr, nullptr},
    .draw_scrollbar_thumb = menu_base_draw_scrollbar_thumb,
};

void submenu_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    lv_anim_t* tmpl = &((Submenu*)obj)->item_anim_template;
    lv_anim_init(tmpl);
    // Times are in milliseconds: a label rests for one second before it starts to scroll and two
    // and a half between rounds.
    lv_anim_set_delay(tmpl, 1000);
    lv_anim_set_repeat_delay(tmpl, 2500);
    lv_anim_set_repeat_count(tmpl, LV_ANIM_REPEAT_INFINITE);
}

void submenu_item_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    // Any result but OK means that the object was deleted while the base class handled the event,
    // so the item must not be touched.
    if (lv_obj_event_base(&submenu_item_class, e) != LV_RESULT_OK) {
        return;
    }
    lv_event_code_t code = lv_event_get_code(e);
    SubmenuItem* item = (SubmenuItem*)lv_event_get_current_target(e);
    if (code == LV_EVENT_FOCUSED) {
        lv_obj_add_state(item->cursor, LV_STATE_FOCUSED);
        if (item->awaits_lazy_setup) {
            // The speed becomes a duration that depends on the label's width, and the width is
            // known only after a layout pass. Doing this at the first focus spares the pass for
            // items that are never reached.
            lv_obj_update_layout(item->primary_label);
            lv_label_ext_set_anim_speed(item->primary_label, kScrollPxPerMinute);
            item->awaits_lazy_setup = false;
        }
        // Comes after the speed is set, so that the first round already runs at it.
        lv_label_set_long_mode(item->primary_label, LV_LABEL_LONG_MODE_SCROLL_CIRCULAR);
    } else if (code == LV_EVENT_DEFOCUSED) {
        lv_obj_remove_state(item->cursor, LV_STATE_FOCUSED);
        lv_label_set_long_mode(item->primary_label, LV_LABEL_LONG_MODE_CLIP);
    }
}

bool submenu_input_callback(lv_obj_t* object, const InputEvent* event) {
    // Other press types are left unconsumed, for whoever handles the key next.
    if (event->type != InputTypeShort) {
        return false;
    }
    Submenu* submenu = (Submenu*)object;
    switch (event->key) {
    case InputKeyUp:
        // The group is in order of adding, so Up goes to the item added next and Down to the one
        // added before. At either end the focus stays, yet the key still counts as consumed.
        lv_group_focus_next(submenu->base.group);
        return true;
    case InputKeyDown:
        lv_group_focus_prev(submenu->base.group);
        return true;
    case InputKeyOk:
    case InputKeyStart: {
        SubmenuItem* item = (SubmenuItem*)menu_base_get_focused(&submenu->base);
        // Null in an empty list. The cast holds because submenu_add_item is what puts objects into
        // this group.
        if (item && item->callback) {
            item->callback(item->index, item->context);
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace

extern "C" const lv_obj_class_t submenu_class = {
    .base_class = &menu_base_class,
    .constructor_cb = submenu_constructor,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = (void*)&submenu_class_data,
    .name = "widget-submenu",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(Submenu),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

extern "C" const lv_obj_class_t submenu_item_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = submenu_item_event,
    .user_data = nullptr,
    .name = "submenu-item",
    .width_def = LV_PCT(100),
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(SubmenuItem),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

extern "C" const lv_obj_class_t submenu_cursor_class =
    widget_part_class(&lv_label_class, "submenu-cursor");

extern "C" Submenu* submenu_alloc(Widget* parent) {
    vela_check(parent);
    Submenu* submenu = (Submenu*)widget_create_obj(&submenu_class, &parent->obj);
    widget_set_scrollbar_enabled(&submenu->base.base, true);
    return submenu;
}

extern "C" void submenu_free(Submenu* submenu) {
    vela_check(submenu);
    // Deletes the items too, as they are children, and runs the base destructor that frees the
    // group; item pointers held by the caller end here.
    lv_obj_delete(&submenu->base.base.obj);
}

extern "C" Widget* submenu_get_base(Submenu* submenu) {
    vela_check(submenu);
    return &submenu->base.base;
}

extern "C" SubmenuItem* submenu_add_item(Submenu* submenu, const char* label, uint32_t index,
                                         SubmenuItemCallback callback, void* context) {
    vela_check(submenu);
    vela_check(label);
    lv_obj_t* obj = widget_create_obj(&submenu_item_class, &submenu->base.base.obj);
    SubmenuItem* item = (SubmenuItem*)obj;
    item->index = index;
    item->callback = callback;
    item->context = context;
    item->awaits_lazy_setup = true;
    menu_base_init_item(obj);

    item->cursor = widget_create_obj(&submenu_cursor_class, obj);
    lv_label_set_text(item->cursor, kCursorText);
    item->primary_label = lv_label_create(obj);
    lv_label_set_long_mode(item->primary_label, LV_LABEL_LONG_MODE_CLIP);
    lv_label_set_text(item->primary_label, label);
    // The label takes the width that the cursor leaves in the row, which is what its text is
    // clipped to and scrolls within.
    lv_obj_set_flex_grow(item->primary_label, 1);
    lv_obj_set_style_anim(item->primary_label, &submenu->item_anim_template, LV_PART_MAIN);
    item->auxiliary_label = lv_label_create(obj);
    // Kept out of the row's layout, so it lies at the right edge without narrowing the primary
    // label.
    lv_obj_add_flag(item->auxiliary_label, LV_OBJ_FLAG_IGNORE_LAYOUT);
    lv_obj_set_align(item->auxiliary_label, LV_ALIGN_RIGHT_MID);
    lv_label_set_text(item->auxiliary_label, "");
    lv_obj_add_flag(item->auxiliary_label, LV_OBJ_FLAG_HIDDEN);

    // Has to be the last step: the group focuses its first object at once, and submenu_item_event
    // then uses the cursor, the primary label and the lazy-setup flag.
    menu_base_add_to_group(&submenu->base, obj);
    return item;
}

extern "C" void submenu_item_set_auxiliary_label(SubmenuItem* item, const char* text) {
    vela_check(item);
    lv_label_set_text(item->auxiliary_label, text ? text : "");
    // Null hides the label, while an empty string leaves it shown but blank.
    lv_obj_set_flag(item->auxiliary_label, LV_OBJ_FLAG_HIDDEN, text == nullptr);
}

extern "C" void submenu_set_selected_item(Submenu* submenu, uint32_t position) {
    vela_check(submenu);
    menu_base_set_focused_index(&submenu->base, position);
}

extern "C" uint32_t submenu_get_selected_item(Submenu* submenu) {
    vela_check(submenu);
    return menu_base_get_focused_index(&submenu->base);
}

extern "C" uint32_t submenu_get_item_count(Submenu* submenu) {
    vela_check(submenu);
    return menu_base_get_item_count(&submenu->base);
}
