/*
 * Builds the rows of an editable list and switches them between browsing and editing. The adders
 * share one path: add_item checks the arguments, creates the row and fills its editor, then
 * finish_item draws it and puts it into the focus group. Short key presses reach the list's input
 * callback, where list->edited decides their meaning: null moves the focus, otherwise the value of
 * that editor is stepped. That pointer and the LVGL states FOCUSED and EDITED on row, cursor and
 * editor change together in start_editing and stop_editing. A list has to be allocated before rows
 * are made, since the first allocation prepares the scroll animation that their labels point to.
 */
#include <stdlib.h>
#include <string.h>

#include <core/check.h>
#include <lv_label_ext.h>

#include "var_item_list_i.h"

lv_anim_t var_item_list_item_anim_template;

namespace {

constexpr const char* kCursorText = "\xE2\x96\xB6"; // "▶"
constexpr int32_t kFaderWidth = 10;

// Per display: long mode of an unfocused label, the fader, the label area's minimum width and
// the editor text's maximum width.
struct VarItemDisplayStyle {
    lv_label_long_mode_t long_mode;
    bool fader;
    int32_t label_min_width;
    int32_t text_max_width;
};

// Clipping goes with the fader, which softens the hard cut; dots already mark a shortened label,
// so that style draws no fader.
constexpr VarItemDisplayStyle kFrontStyle = {LV_LABEL_LONG_MODE_CLIP, true, 28, 30};
constexpr VarItemDisplayStyle kBackStyle = {LV_LABEL_LONG_MODE_DOTS, false, 56, 58};

bool var_item_list_input_callback(lv_obj_t* object, const InputEvent* event);
void var_item_style_front(lv_obj_t* object, GuiDisplayId display);
void var_item_style_back(lv_obj_t* object, GuiDisplayId display);

// widget_input asks the hook of the list's class before it offers the event to the rows, so the
// list decides what a key does to them.
const WidgetClassData list_class_data = {
    .input_callback = var_item_list_input_callback,
    .style_callbacks = {nullptr, nullptr},
    .draw_scrollbar_thumb = menu_base_draw_scrollbar_thumb,
};

// Rows have no input hook because the list acts for them. widget_style picks the style hook by
// display id, so the order of the two entries matters.
const WidgetClassData item_class_data = {
    .input_callback = nullptr,
    .style_callbacks = {var_item_style_front, var_item_style_back},
    .draw_scrollbar_thumb = nullptr,
};

// The layout is brought up to date first, because a row that was just added or restyled may not
// have its final width yet and the scrolling depends on whether the text overflows it.
void scroll_label(lv_obj_t* label) {
    lv_obj_update_layout(label);
    lv_label_ext_set_anim_speed(label, VAR_ITEM_SCROLL_PX_PER_MINUTE);
    lv_label_set_long_mode(label, LV_LABEL_LONG_MODE_SCROLL_CIRCULAR);
}

// The long mode is also stored in the row, as item_event, start_editing and stop_editing switch
// the label between scrolling and this resting mode.
void apply_display_style(VarItem* item, const VarItemDisplayStyle& style) {
    item->label_long_mode = style.long_mode;
    item->do_draw_fader = style.fader;
    lv_obj_set_style_min_width(item->label_box, style.label_min_width, LV_PART_MAIN);
    lv_obj_set_style_max_width(item->editor->text, style.text_max_width, LV_PART_MAIN);
    // A focused label is scrolling and keeps doing so; it takes the new mode from label_long_mode
    // when it loses the focus. A row being edited has no FOCUSED state, so its label changes at
    // once.
    if (!lv_obj_has_state(&item->base.obj, LV_STATE_FOCUSED)) {
        lv_label_set_long_mode(item->label, style.long_mode);
    }
}

void var_item_style_front(lv_obj_t* object, GuiDisplayId display) {
    apply_display_style((VarItem*)object, kFrontStyle);
}

void var_item_style_back(lv_obj_t* object, GuiDisplayId display) {
    apply_display_style((VarItem*)object, kBackStyle);
}

// The children are created in the order cursor, label box, editor, which is also the order a flex
// layout follows. The editor pointer is assigned near the end, and item_event relies on it being
// null until then.
void item_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    VarItem* item = (VarItem*)obj;
    menu_base_init_item(obj);
    // Stands in until a display's style hook sets its own mode.
    item->label_long_mode = LV_LABEL_LONG_MODE_DOTS;

    item->cursor = widget_create_obj(&var_item_cursor_class, obj);
    lv_label_set_text(item->cursor, kCursorText);
    item->label_box = lv_obj_create(obj);
    // Drops the theme's styles, so the box adds no padding, border or background of its own around
    // the label.
    lv_obj_remove_style_all(item->label_box);
    lv_obj_remove_flag(item->label_box, LV_OBJ_FLAG_SCROLLABLE);
    // The box takes the width that cursor and editor leave free, and the label fills the box, so a
    // long label is shortened instead of pushing the editor out.
    lv_obj_set_flex_grow(item->label_box, 1);
    lv_obj_set_height(item->label_box, LV_SIZE_CONTENT);
    item->label = lv_label_create(item->label_box);
    lv_obj_set_width(item->label, LV_PCT(100));
    lv_label_set_long_mode(item->label, item->label_long_mode);
    // The style keeps the pointer, not a copy, so the template must live as long as the labels and
    // be initialised before they scroll.
    lv_obj_set_style_anim(item->label, &var_item_list_item_anim_template, LV_PART_MAIN);
    lv_label_ext_set_max_lines(item->label, 1);
    item->editor = (VarItemEditor*)widget_create_obj(&var_item_editor_class, obj);
    // The way back from editor to row, needed by stop_editing and for the first argument of the
    // change callback.
    item->editor->item = item;
}

// Paints a strip that runs from transparent to opaque black over the end of the label, as tall as
// the row and ending right before the editor. With editor.x1 at 40 it covers columns 30 to 39,
// which is kFaderWidth pixels because both ends are inclusive.
void draw_fader(VarItem* item, lv_layer_t* layer) {
    lv_area_t area;
    lv_obj_get_coords(&item->base.obj, &area);
    lv_area_t editor;
    lv_obj_get_coords(&item->editor->obj, &editor);
    area.x2 = editor.x1 - 1;
    area.x1 = editor.x1 - kFaderWidth;
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    dsc.bg_opa = LV_OPA_COVER;
    dsc.bg_grad.dir = LV_GRAD_DIR_HOR;
    dsc.bg_grad.stops_count = 2;
    dsc.bg_grad.stops[0].color = lv_color_black();
    dsc.bg_grad.stops[0].opa = LV_OPA_TRANSP;
    dsc.bg_grad.stops[0].frac = 0;
    dsc.bg_grad.stops[1].color = lv_color_black();
    dsc.bg_grad.stops[1].opa = LV_OPA_COVER;
    dsc.bg_grad.stops[1].frac = 255;
    lv_draw_rect(layer, &dsc, &area);
}

void item_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    // The base handler goes first; a result other than OK means the object may be gone, so the row
    // must not be touched after it.
    if (lv_obj_event_base(&var_item_class, e) != LV_RESULT_OK) {
        return;
    }
    lv_event_code_t code = lv_event_get_code(e);
    VarItem* item = (VarItem*)lv_event_get_current_target(e);
    // Creating the child objects already sends events to the row, before the constructor has
    // stored the editor.
    if (!item->editor) {
        return; // still being built
    }
    bool edited = lv_obj_has_state(&item->editor->obj, LV_STATE_EDITED);
    if (code == LV_EVENT_FOCUSED) {
        lv_obj_add_state(item->cursor, LV_STATE_FOCUSED);
        // During editing the value text scrolls and the label rests, so a focus event must not
        // swap the two.
        if (!edited) {
            scroll_label(item->label);
            lv_label_set_long_mode(item->editor->text, LV_LABEL_LONG_MODE_DOTS);
        }
    } else if (code == LV_EVENT_DEFOCUSED) {
        lv_obj_remove_state(item->cursor, LV_STATE_FOCUSED);
        lv_label_set_long_mode(item->label, item->label_long_mode);
        if (!edited) {
            lv_label_set_long_mode(item->editor->text, LV_LABEL_LONG_MODE_DOTS);
        }
    } else if (code == LV_EVENT_DRAW_POST && item->do_draw_fader) {
        draw_fader(item, lv_event_get_layer(e));
    }
}

// Moves the row from FOCUSED to EDITED. Changing states this way sends no focus events, so
// item_event doesn't run and the cursor and both long modes are set by hand. The group's focus
// stays on the row, which is why browsing resumes there afterwards.
void start_editing(VarItemList* list, VarItem* item) {
    VarItemEditor* editor = item->editor;
    list->edited = editor;
    lv_obj_add_state(&editor->obj, LV_STATE_EDITED);
    lv_obj_remove_state(&item->base.obj, LV_STATE_FOCUSED);
    lv_obj_add_state(&item->base.obj, LV_STATE_EDITED);
    lv_obj_remove_state(item->cursor, LV_STATE_FOCUSED);
    lv_obj_add_state(item->cursor, LV_STATE_EDITED);
    lv_label_set_long_mode(item->label, item->label_long_mode);
    scroll_label(editor->text);
}

// The mirror image of start_editing; list->edited must not be null. The pointer is cleared before
// the rest, while the locals keep the editor and row reachable.
void stop_editing(VarItemList* list) {
    VarItemEditor* editor = list->edited;
    VarItem* item = editor->item;
    list->edited = nullptr;
    lv_obj_remove_state(&editor->obj, LV_STATE_EDITED);
    lv_obj_remove_state(&item->base.obj, LV_STATE_EDITED);
    lv_obj_add_state(&item->base.obj, LV_STATE_FOCUSED);
    lv_obj_remove_state(item->cursor, LV_STATE_EDITED);
    lv_obj_add_state(item->cursor, LV_STATE_FOCUSED);
    scroll_label(item->label);
    lv_label_set_long_mode(editor->text, LV_LABEL_LONG_MODE_DOTS);
}

bool var_item_list_input_callback(lv_obj_t* object, const InputEvent* event) {
    // Other event types, such as a long press, are left unconsumed, so a single press can't act
    // twice.
    if (event->type != InputTypeShort) {
        return false;
    }
    VarItemList* list = (VarItemList*)object;
    if (list->edited) {
        VarItemEditor* editor = list->edited;
        switch (event->key) {
        case InputKeyUp:
            var_item_editor_increment(editor);
            return true;
        case InputKeyDown:
            var_item_editor_decrement(editor);
            return true;
        case InputKeyOk:
        case InputKeyStart:
            stop_editing(list);
            return true;
        case InputKeyBack:
            stop_editing(list);
            // The callback runs last, when the list is back in browsing mode. It may therefore
            // call var_item_list_set_selected_item, which is fatal during editing. The local
            // editor pointer is still needed, as list->edited is null by now.
            if (editor->callback) {
                editor->callback(editor->item, editor->context);
            }
            return true;
        default:
            return false;
        }
    }
    switch (event->key) {
    case InputKeyUp:
        lv_group_focus_next(list->base.group);
        return true;
    case InputKeyDown:
        lv_group_focus_prev(list->base.group);
        return true;
    case InputKeyOk:
    case InputKeyStart: {
        VarItem* item = (VarItem*)menu_base_get_focused(&list->base);
        // Without a focused row, as in an empty list, the key is consumed but nothing starts.
        if (item) {
            start_editing(list, item);
        }
        return true;
    }
    // Back ends up here while nothing is edited, so the caller of widget_input sees it as
    // unconsumed and can use it, for example to leave the screen.
    default:
        return false;
    }
}

void list_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    ((VarItemList*)obj)->edited = nullptr;
}

// Returns a heap copy that belongs to the caller, including the terminating zero: "min" takes 4
// bytes. Null gives null, which stands for no suffix.
char* copy_text(const char* text) {
    if (!text) {
        return nullptr;
    }
    size_t size = strlen(text) + 1;
    char* copy = (char*)malloc(size);
    memcpy(copy, text, size);
    return copy;
}

// Creates the row and fills its editor, but neither draws it nor adds it to the group; finish_item
// must follow. The checks come before the object is created, so a bad argument stops the program
// before the list has changed.
VarItem* add_item(VarItemList* list, const char* label, VarItemType type, int32_t min, int32_t max,
                  uint32_t step, int32_t value, uint8_t flags, const char* suffix,
                  VarItemChangeCallback callback, void* context) {
    vela_check(list);
    vela_check(label);
    vela_check(min <= max);
    vela_check(step > 0);
    vela_check(value >= min && value <= max);
    // Refuses bits outside the two known flags: 3 sets both ends to infinity and passes, 4 is
    // fatal.
    vela_check((flags & ~(VarItemFlagMinIsInf | VarItemFlagMaxIsInf)) == 0);
    VarItem* item = (VarItem*)widget_create_obj(&var_item_class, &list->base.base.obj);
    lv_label_set_text(item->label, label);
    VarItemEditor* editor = item->editor;
    editor->type = type;
    editor->min = min;
    editor->max = max;
    editor->step = step;
    editor->value = value;
    editor->flags = flags;
    editor->suffix = copy_text(suffix);
    editor->callback = callback;
    editor->context = context;
    return item;
}

// The item joins the group only once its editor is complete: the first one takes the focus.
VarItem* finish_item(VarItemList* list, VarItem* item) {
    var_item_editor_update(item->editor);
    menu_base_add_to_group(&list->base, &item->base.obj);
    return item;
}

// Null check that hands the row back, so the accessors below can use it within one expression.
VarItem* checked(VarItem* item) {
    vela_check(item);
    return item;
}

} // namespace

void var_item_list_item_anim_template_init(void) {
    lv_anim_t* tmpl = &var_item_list_item_anim_template;
    lv_anim_init(tmpl);
    // Times are in milliseconds: the text rests 1 s before its first scroll and 2.5 s between
    // rounds, which repeat for as long as the label scrolls.
    lv_anim_set_delay(tmpl, 1000);
    lv_anim_set_repeat_delay(tmpl, 2500);
    lv_anim_set_repeat_count(tmpl, LV_ANIM_REPEAT_INFINITE);
}

extern "C" const lv_obj_class_t var_item_list_class = {
    .base_class = &menu_base_class,
    .constructor_cb = nullptr,
    .destructor_cb = list_destructor,
    .event_cb = nullptr,
    .user_data = (void*)&list_class_data,
    .name = "widget-var-item-list",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(VarItemList),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

extern "C" const lv_obj_class_t var_item_class = {
    .base_class = &widget_class,
    .constructor_cb = item_constructor,
    .destructor_cb = nullptr,
    .event_cb = item_event,
    .user_data = (void*)&item_class_data,
    .name = "var-item",
    .width_def = LV_PCT(100),
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(VarItem),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

extern "C" const lv_obj_class_t var_item_cursor_class =
    widget_part_class(&lv_label_class, "var-item-cursor");

extern "C" VarItemList* var_item_list_alloc(Widget* parent) {
    vela_check(parent);
    // One template serves all lists, so the first allocation sets it up and later ones leave it
    // alone.
    static bool template_ready = false;
    if (!template_ready) {
        var_item_list_item_anim_template_init();
        template_ready = true;
    }
    VarItemList* list = (VarItemList*)widget_create_obj(&var_item_list_class, &parent->obj);
    // The widget constructor has turned the bar off. Enabling it also turns on the default Up/Down
    // scrolling, but the list consumes short presses of those keys first.
    widget_set_scrollbar_enabled(&list->base.base, true);
    return list;
}

// Deleting the object deletes its children too, so the VarItem pointers returned by the adders are
// invalid afterwards.
extern "C" void var_item_list_free(VarItemList* list) {
    vela_check(list);
    lv_obj_delete(&list->base.base.obj);
}

extern "C" Widget* var_item_list_get_base(VarItemList* list) {
    vela_check(list);
    return &list->base.base;
}

extern "C" VarItem* var_item_list_add_spinbox(VarItemList* list, const char* label, int32_t min,
                                              int32_t max, uint32_t step, int32_t value,
                                              uint8_t flags, const char* suffix,
                                              VarItemChangeCallback callback, void* context) {
    VarItem* item = add_item(list, label, VarItemTypeSpinbox, min, max, step, value, flags, suffix,
                             callback, context);
    return finish_item(list, item);
}

extern "C" VarItem* var_item_list_add_timebox(VarItemList* list, const char* label, int32_t min,
                                              int32_t max, uint32_t step, int32_t value,
                                              uint8_t flags, VarItemChangeCallback callback,
                                              void* context) {
    VarItem* item = add_item(list, label, VarItemTypeTimebox, min, max, step, value, flags, nullptr,
                             callback, context);
    return finish_item(list, item);
}

extern "C" VarItem* var_item_list_add_selector(VarItemList* list, const char* label,
                                               const char* const* choices, uint32_t count,
                                               uint32_t selected, const char* suffix,
                                               VarItemChangeCallback callback, void* context) {
    vela_check(choices);
    // The value is an int32_t index, so count - 1 has to fit one; count 0 would wrap around. Three
    // choices give the range 0 to 2.
    vela_check(count > 0 && count <= (uint32_t)INT32_MAX);
    vela_check(selected < count);
    for (uint32_t i = 0; i < count; i++) {
        vela_check(choices[i]);
    }
    VarItem* item = add_item(list, label, VarItemTypeSelector, 0, (int32_t)(count - 1), 1,
                             (int32_t)selected, VarItemFlagNone, suffix, callback, context);
    // The choices are attached between add_item and finish_item, because the first update of the
    // editor has to find the texts. Array and strings are copies, so the caller may release its
    // own.
    VarItemSelectorChoices* owned = (VarItemSelectorChoices*)malloc(sizeof(*owned));
    owned->count = count;
    owned->texts = (char**)malloc(sizeof(char*) * count);
    for (uint32_t i = 0; i < count; i++) {
        owned->texts[i] = copy_text(choices[i]);
    }
    item->editor->choices = owned;
    return finish_item(list, item);
}

extern "C" VarItem* var_item_list_add_switch(VarItemList* list, const char* label, bool on,
                                             VarItemChangeCallback callback, void* context) {
    // A switch is a value from 0 to 1 with step 1, so it uses the same stepping as the other
    // types.
    VarItem* item = add_item(list, label, VarItemTypeSwitch, 0, 1, 1, on ? 1 : 0, VarItemFlagNone,
                             nullptr, callback, context);
    return finish_item(list, item);
}

extern "C" void var_item_list_set_selected_item(VarItemList* list, uint32_t position) {
    vela_check(list);
    // Moving the focus during editing would leave list->edited on a row that is no longer the
    // focused one.
    vela_check(!list->edited);
    menu_base_set_focused_index(&list->base, position);
}

extern "C" uint32_t var_item_list_get_selected_item(VarItemList* list) {
    vela_check(list);
    return menu_base_get_focused_index(&list->base);
}

extern "C" uint32_t var_item_list_get_item_count(VarItemList* list) {
    vela_check(list);
    return menu_base_get_item_count(&list->base);
}

extern "C" bool var_item_list_is_editing(VarItemList* list) {
    vela_check(list);
    return list->edited != nullptr;
}

extern "C" int32_t var_item_get_value(VarItem* item) {
    return checked(item)->editor->value;
}

extern "C" void var_item_set_value(VarItem* item, int32_t value) {
    VarItemEditor* editor = checked(item)->editor;
    vela_check(value >= editor->min && value <= editor->max);
    editor->value = value;
    var_item_editor_update(editor);
}

extern "C" VarItemType var_item_get_type(VarItem* item) {
    return checked(item)->editor->type;
}

// Points into the label's own buffer, so copy the text if it is needed after the next change of
// the value.
extern "C" const char* var_item_get_text(VarItem* item) {
    return lv_label_get_text(checked(item)->editor->text);
}

// Reads the state left by the last update of the editor; nothing is worked out from the value
// here.
extern "C" bool var_item_is_left_arrow_disabled(VarItem* item) {
    return lv_obj_has_state(checked(item)->editor->arrow_left, LV_STATE_DISABLED);
}

extern "C" bool var_item_is_right_arrow_disabled(VarItem* item) {
    return lv_obj_has_state(checked(item)->editor->arrow_right, LV_STATE_DISABLED);
}

// Searches from the front, so the first of several equal values wins: for values 10, 20, 20 the
// value 20 gives 1. With count 0 the loop doesn't run and the call is fatal.
extern "C" uint32_t var_item_key_value_find(const VarItemKeyValue* pairs, uint32_t count,
                                            int32_t value) {
    vela_check(pairs);
    for (uint32_t i = 0; i < count; i++) {
        if (pairs[i].value == value) {
            return i;
        }
    }
    vela_crash("VarItem: no pair has this value");
}
