/*
 * Shows an optional icon, a main and a secondary text, and two options of which one has the focus.
 * Focus lives in a library group that holds both options: button events reach
 * dialog_input_callback, which moves the group's focus or reports the focused option's index to
 * the client's callback. The group's focus events arrive in option_event, which passes the focused
 * look on to the option's cursor and label. The objects belong to the dialog's object tree, while
 * the group is separate and is freed by the destructor.
 */
#include "dialog.h"

#include <core/check.h>
#include <lv_label_ext.h>

// obj comes first, so the library's object pointer and the option pointer are interchangeable. The
// class has no constructor; make_option fills in the other fields.
struct DialogOption {
    lv_obj_t obj;
    lv_obj_t* cursor;
    lv_obj_t* label;
    uint8_t index;
};

struct Dialog {
    Widget base;
    lv_obj_t* icon;
    lv_obj_t* text_cont;
    lv_obj_t* text_main;
    lv_obj_t* text_sub;
    lv_obj_t* options_cont;
    lv_group_t* options_group;
    // May be null, in which case a confirming key is still consumed but nothing is reported.
    DialogCallback callback;
    void* context;
    DialogOption* options[2];
};

namespace {

// The bytes are UTF-8 for U+25B6, so the cursor label's font must contain that glyph.
constexpr const char* kCursorText = "\xE2\x96\xB6"; // "▶"

bool dialog_input_callback(lv_obj_t* object, const InputEvent* event);

// Reaches the class through its user_data. The dialog supplies only an input handler and leaves
// the other entries null.
const WidgetClassData dialog_class_data = {
    .input_callback = dialog_input_callback,
    .style_callbacks = {nullptr, nullptr},
    .draw_scrollbar_thumb = nullptr,
};

// A new library object can scroll and may get padding from the theme; both are removed so that the
// container only arranges its children.
lv_obj_t* plain_container(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_create(parent);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_style_pad_all(obj, 0, LV_PART_MAIN);
    return obj;
}

// Needs options_cont and options_group to exist already.
DialogOption* make_option(Dialog* dialog, uint8_t index) {
    DialogOption* option =
        (DialogOption*)widget_create_obj(&dialog_option_class, dialog->options_cont);
    option->index = index;
    lv_obj_t* obj = &option->obj;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    option->cursor = widget_create_obj(&dialog_cursor_class, obj);
    lv_label_set_text(option->cursor, kCursorText);
    option->label = lv_label_create(obj);
    lv_label_set_long_mode(option->label, LV_LABEL_LONG_MODE_SCROLL);
    lv_obj_set_width(option->label, LV_SIZE_CONTENT);
    lv_label_set_text(option->label, "");
    // Must come after the cursor and label are made. The group focuses the first object it
    // receives at once, and option_event then uses both. This is also why option 0 starts out
    // focused.
    lv_group_add_obj(dialog->options_group, obj);
    return option;
}

void dialog_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    Dialog* dialog = (Dialog*)obj;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    dialog->icon = lv_image_create(obj);
    lv_obj_add_flag(dialog->icon, LV_OBJ_FLAG_HIDDEN);
    dialog->text_cont = plain_container(obj);
    dialog->text_main = widget_create_obj(&dialog_text_class, dialog->text_cont);
    lv_label_set_long_mode(dialog->text_main, LV_LABEL_LONG_MODE_DOTS);
    // A new label carries the library's placeholder text until it is cleared.
    lv_label_set_text(dialog->text_main, "");
    dialog->text_sub = widget_create_obj(&dialog_text_sub_class, dialog->text_cont);
    lv_label_set_long_mode(dialog->text_sub, LV_LABEL_LONG_MODE_DOTS);
    lv_label_set_text(dialog->text_sub, "");
    lv_label_ext_set_max_lines(dialog->text_sub, 1);
    lv_obj_add_flag(dialog->text_sub, LV_OBJ_FLAG_HIDDEN);
    dialog->options_cont = plain_container(obj);
    lv_obj_set_flex_flow(dialog->options_cont, LV_FLEX_FLOW_COLUMN);
    dialog->options_group = lv_group_create();
    // Without wrapping, focus stops at the first and last option instead of jumping round.
    lv_group_set_wrap(dialog->options_group, false);
    dialog->options[0] = make_option(dialog, 0);
    dialog->options[1] = make_option(dialog, 1);

    // The theme chose the flow before this constructor ran.
    if (lv_obj_get_style_flex_flow(obj, LV_PART_MAIN) == LV_FLEX_FLOW_COLUMN) {
        // In a column the texts share a row across the full width and the options go below them.
        lv_obj_set_flex_flow(dialog->text_cont, LV_FLEX_FLOW_ROW);
        lv_obj_set_flex_align(dialog->text_cont, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START,
                              LV_FLEX_ALIGN_START);
        lv_obj_set_size(dialog->text_cont, LV_PCT(100), LV_SIZE_CONTENT);
        lv_obj_set_size(dialog->options_cont, LV_PCT(100), LV_SIZE_CONTENT);
    } else {
        // Otherwise icon, texts and options stand side by side, with the texts stacked. A dialog
        // whose style sets no flow also comes here, since the library's default is a row.
        lv_obj_set_style_margin_right(dialog->icon, 2, LV_PART_MAIN);
        lv_obj_set_flex_flow(dialog->text_cont, LV_FLEX_FLOW_COLUMN);
        lv_obj_set_flex_align(dialog->text_cont, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START,
                              LV_FLEX_ALIGN_START);
        lv_obj_set_size(dialog->text_cont, LV_PCT(100), LV_PCT(100));
        // The text takes the width that the icon and options leave over.
        lv_obj_set_flex_grow(dialog->text_cont, 1);
        lv_obj_set_size(dialog->options_cont, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
        // A negative gap pulls the two options 2 pixels closer than their own heights would put
        // them.
        lv_obj_set_style_pad_row(dialog->options_cont, -2, LV_PART_MAIN);
    }
}

void dialog_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    Dialog* dialog = (Dialog*)obj;
    // The group is not part of the object tree, so deleting the dialog would otherwise leak it.
    lv_group_delete(dialog->options_group);
    dialog->options_group = nullptr;
}

void option_event(const lv_obj_class_t* class_p, lv_event_t* e);

bool dialog_input_callback(lv_obj_t* object, const InputEvent* event) {
    // Press, release, long and repeat events are left unconsumed, so other widgets or layers can
    // still use them.
    if (event->type != InputTypeShort) {
        return false;
    }
    Dialog* dialog = (Dialog*)object;
    switch (event->key) {
    case InputKeyUp:
        lv_group_focus_next(dialog->options_group);
        return true;
    case InputKeyDown:
        lv_group_focus_prev(dialog->options_group);
        return true;
    case InputKeyOk:
    case InputKeyStart: {
        // The group holds only the objects make_option added, so the cast to DialogOption holds.
        // Nothing is read from the dialog after the callback.
        DialogOption* option = (DialogOption*)lv_group_get_focused(dialog->options_group);
        if (option && dialog->callback) {
            dialog->callback(option->index, dialog->context);
        }
        return true;
    }
    default:
        return false;
    }
}

void option_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    // The base class has to handle the event first, or standard object behaviour would be lost.
    // Any result but OK means the object may be gone, so it must not be touched.
    if (lv_obj_event_base(&dialog_option_class, e) != LV_RESULT_OK) {
        return;
    }
    lv_event_code_t code = lv_event_get_code(e);
    DialogOption* option = (DialogOption*)lv_event_get_current_target(e);
    if (code == LV_EVENT_FOCUSED) {
        // The focused state applies to the option only; its children do not inherit it, so it is
        // copied to them for their focused styles to take effect.
        lv_obj_add_state(option->cursor, LV_STATE_FOCUSED);
        lv_obj_add_state(option->label, LV_STATE_FOCUSED);
    } else if (code == LV_EVENT_DEFOCUSED) {
        lv_obj_remove_state(option->cursor, LV_STATE_FOCUSED);
        lv_obj_remove_state(option->label, LV_STATE_FOCUSED);
    }
}

Dialog* checked(Dialog* dialog) {
    vela_check(dialog);
    return dialog;
}

} // namespace

// instance_size must cover the whole Dialog, because the constructor writes well past the Widget
// at its start.
extern "C" const lv_obj_class_t dialog_class = {
    .base_class = &widget_class,
    .constructor_cb = dialog_constructor,
    .destructor_cb = dialog_destructor,
    .event_cb = nullptr,
    .user_data = (void*)&dialog_class_data,
    .name = "widget-dialog",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(Dialog),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

// Defines a class that behaves exactly like a label but has its own identity, so that styling can
// tell the parts apart. An instance size of 0 makes the library use the label's size.
#define DIALOG_LABEL_CLASS(symbol, class_name)                                                     \
    extern "C" const lv_obj_class_t symbol = {                                                     \
        .base_class = &lv_label_class,                                                             \
        .constructor_cb = nullptr,                                                                 \
        .destructor_cb = nullptr,                                                                  \
        .event_cb = nullptr,                                                                       \
        .user_data = nullptr,                                                                      \
        .name = class_name,                                                                        \
        .width_def = LV_SIZE_CONTENT,                                                              \
        .height_def = LV_SIZE_CONTENT,                                                             \
        .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,                                                 \
        .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,                                               \
        .instance_size = 0,                                                                        \
        .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,                                 \
    }

DIALOG_LABEL_CLASS(dialog_text_class, "dialog-text");
DIALOG_LABEL_CLASS(dialog_text_sub_class, "dialog-text-sub");
DIALOG_LABEL_CLASS(dialog_cursor_class, "dialog-cursor");

extern "C" const lv_obj_class_t dialog_option_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = option_event,
    .user_data = nullptr,
    .name = "dialog-option",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(DialogOption),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

extern "C" Dialog* dialog_alloc(Widget* parent) {
    vela_check(parent);
    return (Dialog*)widget_create_obj(&dialog_class, &parent->obj);
}

// Deletes the object with its children and runs dialog_destructor; the pointer is invalid
// afterwards.
extern "C" void dialog_free(Dialog* dialog) {
    lv_obj_delete(&checked(dialog)->base.obj);
}

extern "C" Widget* dialog_get_base(Dialog* dialog) {
    return &checked(dialog)->base;
}

// The labels copy the strings, so the caller may release them. A null sub_text hides the second
// label, while an empty string leaves it visible but blank.
extern "C" void dialog_set_text(Dialog* dialog, const char* text, const char* sub_text) {
    checked(dialog);
    vela_check(text);
    lv_label_set_text(dialog->text_main, text);
    lv_label_set_text(dialog->text_sub, sub_text ? sub_text : "");
    lv_obj_set_flag(dialog->text_sub, LV_OBJ_FLAG_HIDDEN, sub_text == nullptr);
}

// Both texts are required, as there is no way to show a single option. Focus stays where it was.
extern "C" void dialog_set_options(Dialog* dialog, const char* first, const char* second) {
    checked(dialog);
    vela_check(first && second);
    lv_label_set_text(dialog->options[0]->label, first);
    lv_label_set_text(dialog->options[1]->label, second);
}

extern "C" void dialog_set_callback(Dialog* dialog, DialogCallback callback, void* context) {
    checked(dialog);
    dialog->callback = callback;
    dialog->context = context;
}

// Null hides the icon and keeps the previous source set. An image descriptor is kept by address
// and must outlive its use here, whereas a path string is copied by the library.
extern "C" void dialog_set_icon(Dialog* dialog, const void* source) {
    checked(dialog);
    if (source) {
        lv_image_set_src(dialog->icon, source);
    }
    lv_obj_set_flag(dialog->icon, LV_OBJ_FLAG_HIDDEN, source == nullptr);
}

// Moves focus through the group, so the cursor follows through option_event. The client's callback
// is not called.
extern "C" void dialog_set_focused_option(Dialog* dialog, uint8_t option) {
    checked(dialog);
    vela_check(option < 2);
    lv_group_focus_obj(&dialog->options[option]->obj);
}

extern "C" uint8_t dialog_get_focused_option(Dialog* dialog) {
    checked(dialog);
    DialogOption* focused = (DialogOption*)lv_group_get_focused(dialog->options_group);
    // 0 is also the answer when nothing has the focus, so it does not prove that the first option
    // is focused.
    return focused ? focused->index : 0;
}
