/*
 * Builds a list of selectable rows on top of MenuBase, which holds the LVGL focus group.
 * menu_add_item creates a row with its parts, hides the optional ones and joins the row to the
 * group. Short key presses arrive in menu_input_callback, which moves the group's focus or runs
 * the focused item's callback. Focus changes come back to the row through menu_item_event, which
 * passes the state on to its parts and plays or pauses the animated icon.
 */
#include "menu.h"

#include <core/check.h>

#include "anim_player.h"

struct Menu {
    MenuBase base;
};

// obj comes first so that the LVGL object and the item share one address and can be cast both
// ways. The parts are children of obj and are deleted with it.
struct MenuItem {
    lv_obj_t obj;
    lv_obj_t* icon;
    AnimPlayer* icon_animated;
    lv_obj_t* label;
    lv_obj_t* sub_label;
    lv_obj_t* arrow;
    // The caller's own number, handed back to the callback; it need not match the row's position.
    // With rows added as 10, 20 and 30, choosing the second passes 20.
    uint32_t index;
    MenuItemCallback callback;
    void* context;
    // Set by a non-null path, even if loading failed, and cleared by a null one.
    bool has_animated_icon;
};

namespace {

constexpr const char* kArrowText = "\xE2\x80\xBA"; // "›"

bool menu_input_callback(lv_obj_t* object, const InputEvent* event);

const WidgetClassData menu_class_data = {
    .input_callback = menu_input_callback,
    .style_callbacks = {nullptr, nullptr},
    .draw_scrollbar_thumb = menu_base_draw_scrollbar_thumb,
};

void set_focused_state(lv_obj_t* obj, bool focused) {
    if (focused) {
        lv_obj_add_state(obj, LV_STATE_FOCUSED);
    } else {
        lv_obj_remove_state(obj, LV_STATE_FOCUSED);
    }
}

void menu_item_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    if (lv_obj_event_base(&menu_item_class, e) != LV_RESULT_OK) {
        return;
    }
    lv_event_code_t code = lv_event_get_code(e);
    if (code != LV_EVENT_FOCUSED && code != LV_EVENT_DEFOCUSED) {
        return;
    }
    MenuItem* item = (MenuItem*)lv_event_get_current_target(e);
    bool focused = code == LV_EVENT_FOCUSED;
    // LVGL gives the focused state to the row itself, so these parts need it set separately for
    // their own focused styles to apply.
    set_focused_state(item->icon, focused);
    set_focused_state(&anim_player_get_base(item->icon_animated)->obj, focused);
    set_focused_state(item->sub_label, focused);
    set_focused_state(item->arrow, focused);
    // The player exists even when it has no source, so this flag decides whether to drive it.
    if (!item->has_animated_icon) {
        return;
    }
    if (focused) {
        anim_player_start(item->icon_animated);
    } else {
        anim_player_pause(item->icon_animated);
    }
}

bool menu_input_callback(lv_obj_t* object, const InputEvent* event) {
    if (event->type != InputTypeShort) {
        return false;
    }
    Menu* menu = (Menu*)object;
    switch (event->key) {
    case InputKeyUp:
        lv_group_focus_next(menu->base.group);
        return true;
    case InputKeyDown:
        lv_group_focus_prev(menu->base.group);
        return true;
    case InputKeyOk:
    case InputKeyStart: {
        // Null when no row has the focus, as in an empty menu; a row may also have no callback.
        // The key still counts as handled in both cases.
        MenuItem* item = (MenuItem*)menu_base_get_focused(&menu->base);
        if (item && item->callback) {
            item->callback(item->index, item->context);
        }
        return true;
    }
    default:
        return false;
    }
}

MenuItem* checked(MenuItem* item) {
    vela_check(item);
    return item;
}

} // namespace

extern "C" const lv_obj_class_t menu_class = {
    .base_class = &menu_base_class,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = (void*)&menu_class_data,
    .name = "widget-menu",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(Menu),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

extern "C" const lv_obj_class_t menu_item_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = menu_item_event,
    .user_data = nullptr,
    .name = "menu-item",
    .width_def = LV_PCT(100),
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(MenuItem),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

extern "C" constinit const lv_obj_class_t menu_icon_class =
    widget_part_class(&lv_image_class, "menu-icon");

extern "C" const lv_obj_class_t menu_icon_animated_class =
    widget_part_class(&anim_player_class, "menu-icon-animated");

extern "C" const lv_obj_class_t menu_sublabel_class =
    widget_part_class(&lv_label_class, "menu-sublabel");

extern "C" constinit const lv_obj_class_t menu_arrow_class =
    widget_part_class(&lv_label_class, "menu-arrow");

extern "C" Menu* menu_alloc(Widget* parent) {
    vela_check(parent);
    Menu* menu = (Menu*)widget_create_obj(&menu_class, &parent->obj);
    widget_set_scrollbar_enabled(&menu->base.base, true);
    return menu;
}

extern "C" void menu_free(Menu* menu) {
    vela_check(menu);
    lv_obj_delete(&menu->base.base.obj);
}

extern "C" Widget* menu_get_base(Menu* menu) {
    vela_check(menu);
    return &menu->base.base;
}

extern "C" MenuItem* menu_add_item(Menu* menu, const char* label, uint32_t index,
                                   MenuItemCallback callback, void* context) {
    vela_check(menu);
    vela_check(label);
    lv_obj_t* obj = widget_create_obj(&menu_item_class, &menu->base.base.obj);
    MenuItem* item = (MenuItem*)obj;
    item->index = index;
    item->callback = callback;
    item->context = context;
    menu_base_init_item(obj);

    // Creation order is the order in which a flex layout places the parts. Hidden children take no
    // room there, so a row with neither icon starts with its label.
    item->icon = widget_create_obj(&menu_icon_class, obj);
    lv_obj_add_flag(item->icon, LV_OBJ_FLAG_HIDDEN);
    item->icon_animated = (AnimPlayer*)widget_create_obj(&menu_icon_animated_class, obj);
    lv_obj_add_flag(&anim_player_get_base(item->icon_animated)->obj, LV_OBJ_FLAG_HIDDEN);
    item->label = lv_label_create(obj);
    lv_label_set_text(item->label, label);
    // In a flex row the label takes the free width, which pushes the sub-label and the arrow to
    // the far end.
    lv_obj_set_flex_grow(item->label, 1);
    item->sub_label = widget_create_obj(&menu_sublabel_class, obj);
    lv_label_set_long_mode(item->sub_label, LV_LABEL_LONG_MODE_CLIP);
    lv_label_set_text(item->sub_label, "");
    lv_obj_add_flag(item->sub_label, LV_OBJ_FLAG_HIDDEN);
    item->arrow = widget_create_obj(&menu_arrow_class, obj);
    lv_label_set_text(item->arrow, kArrowText);
    lv_obj_add_flag(item->arrow, LV_OBJ_FLAG_HIDDEN);

    // Comes last because LVGL focuses the first object added to an empty group, so the focus event
    // can reach menu_item_event during this call. That handler uses the icon, player, sub-label
    // and arrow, which must exist by then.
    menu_base_add_to_group(&menu->base, obj);
    return item;
}

// Null hides the still icon and leaves an animated one as it is.
extern "C" void menu_item_set_icon(MenuItem* item, const void* source) {
    checked(item);
    if (source) {
        lv_image_set_src(item->icon, source);
        lv_obj_remove_flag(item->icon, LV_OBJ_FLAG_HIDDEN);
        // One picture at a time: the still icon replaces an animated one.
        if (item->has_animated_icon) {
            // This cannot loop: given a null path, the other setter neither calls back here nor
            // touches the still icon.
            menu_item_set_icon_animated(item, nullptr);
        }
    } else {
        lv_obj_add_flag(item->icon, LV_OBJ_FLAG_HIDDEN);
    }
}

extern "C" bool menu_item_set_icon_animated(MenuItem* item, const char* file_path) {
    checked(item);
    lv_obj_t* player = &anim_player_get_base(item->icon_animated)->obj;
    if (!file_path) {
        anim_player_set_source(item->icon_animated, nullptr);
        item->has_animated_icon = false;
        lv_obj_add_flag(player, LV_OBJ_FLAG_HIDDEN);
        return true;
    }
    // A failed load still switches the row over to the player; the return value is what tells the
    // caller.
    bool ok = anim_player_set_source(item->icon_animated, file_path);
    item->has_animated_icon = true;
    lv_obj_add_flag(item->icon, LV_OBJ_FLAG_HIDDEN);
    lv_obj_remove_flag(player, LV_OBJ_FLAG_HIDDEN);
    // Keeps the animation of an unfocused row paused; its next focus event starts the player.
    if (!lv_obj_has_state(&item->obj, LV_STATE_FOCUSED)) {
        anim_player_pause(item->icon_animated);
    }
    return ok;
}

extern "C" void menu_item_set_sub_label(MenuItem* item, const char* text) {
    checked(item);
    // Null hides the part, while an empty string leaves it shown without text. LVGL copies the
    // text, so the caller's buffer need not last.
    lv_label_set_text(item->sub_label, text ? text : "");
    lv_obj_set_flag(item->sub_label, LV_OBJ_FLAG_HIDDEN, text == nullptr);
}

extern "C" void menu_item_set_arrow(MenuItem* item, bool shown) {
    checked(item);
    lv_obj_set_flag(item->arrow, LV_OBJ_FLAG_HIDDEN, !shown);
}

// The index given to menu_add_item plays no part here; the row is chosen by the position that
// MenuBase keeps.
extern "C" void menu_set_selected_item(Menu* menu, uint32_t position) {
    vela_check(menu);
    menu_base_set_focused_index(&menu->base, position);
}

extern "C" uint32_t menu_get_selected_item(Menu* menu) {
    vela_check(menu);
    return menu_base_get_focused_index(&menu->base);
}

extern "C" uint32_t menu_get_item_count(Menu* menu) {
    vela_check(menu);
    return menu_base_get_item_count(&menu->base);
}
