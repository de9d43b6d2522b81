// The in-place editor of a variable item: arrows, the value's text and the step arithmetic.
#include <stdio.h>
#include <stdlib.h>

#include <core/check.h>
#include <lv_label_ext.h>

#include "var_item_list_i.h"

namespace {

constexpr const char* kArrowLeft = "\xE2\x80\xB9";  // "‹"
constexpr const char* kArrowRight = "\xE2\x80\xBA"; // "›"
constexpr const char* kInfinity = "\xE2\x88\x9E";   // "∞"

// Creation order is display order in the row: left arrow, text, right arrow. Value, range, suffix
// and choices are not set here, so the creator must fill them in before var_item_editor_update can
// show anything useful.
void editor_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    VarItemEditor* editor = (VarItemEditor*)obj;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    editor->arrow_left = widget_create_obj(&var_item_arrow_class, obj);
    lv_label_set_text(editor->arrow_left, kArrowLeft);
    editor->text = lv_label_create(obj);
    lv_label_set_long_mode(editor->text, LV_LABEL_LONG_MODE_DOTS);
    lv_label_set_text(editor->text, "");
    lv_label_ext_set_max_lines(editor->text, 1);
    // The style stores only this pointer, so the template must outlive the label.
    lv_obj_set_style_anim(editor->text, &var_item_list_item_anim_template, LV_PART_MAIN);
    editor->arrow_right = widget_create_obj(&var_item_arrow_class, obj);
    lv_label_set_text(editor->arrow_right, kArrowRight);
}

// The editor owns the suffix, the choice array and each text in it, so all of them must come from
// the heap. The suffix may be null.
void editor_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    VarItemEditor* editor = (VarItemEditor*)obj;
    free(editor->suffix);
    if (editor->choices) {
        for (uint32_t i = 0; i < editor->choices->count; i++) {
            free(editor->choices->texts[i]);
        }
        free(editor->choices->texts);
        free(editor->choices);
    }
}

void set_disabled(lv_obj_t* obj, bool disabled) {
    if (disabled) {
        lv_obj_add_state(obj, LV_STATE_DISABLED);
    } else {
        lv_obj_remove_state(obj, LV_STATE_DISABLED);
    }
}

// New value after a step, kept inside int32 (the grid may overshoot `max` itself).
int32_t clamp_int32(int64_t value) {
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return (int32_t)value;
}

// The callback runs before the refresh: the label still holds the old text during the call, and
// the update then shows whatever value the callback leaves behind.
void changed(VarItemEditor* editor) {
    if (editor->callback) {
        editor->callback(editor->item, editor->context);
    }
    var_item_editor_update(editor);
}

} // namespace

// instance_size makes LVGL allocate a whole VarItemEditor, which the casts from lv_obj_t rely on.
extern "C" const lv_obj_class_t var_item_editor_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = editor_constructor,
    .destructor_cb = editor_destructor,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "var-item-editor",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(VarItemEditor),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

extern "C" const lv_obj_class_t var_item_arrow_class =
    widget_part_class(&lv_label_class, "var-item-arrow");

void var_item_editor_increment(VarItemEditor* editor) {
    vela_check(editor);
    // Uses >= because a step can land above max: with 0..10 and step 3, 9 goes to 12.
    if (editor->value >= editor->max) {
        return;
    }
    int64_t min = editor->min;
    int64_t step = editor->step;
    // Counts whole steps from min and adds one, so 7 on a grid of 3 from 0 gives 3 * (2 + 1) = 9.
    // In 64 bits because value - min can exceed int32.
    editor->value = clamp_int32(min + step * (((int64_t)editor->value - min) / step + 1));
    changed(editor);
}

void var_item_editor_decrement(VarItemEditor* editor) {
    vela_check(editor);
    if (editor->value <= editor->min) {
        return;
    }
    int64_t min = editor->min;
    int64_t step = editor->step;
    // The -1 makes a value on the grid drop a full step: 6 gives 3 * (5 / 3) = 3, while 7 gives 6.
    // The check above keeps the dividend from going negative, so the division rounds down and the
    // result stays at or above min.
    editor->value = clamp_int32(min + step * (((int64_t)editor->value - min - 1) / step));
    changed(editor);
}

// Rebuilds arrows and text from the current value. The arrows come first because the infinity case
// returns early.
void var_item_editor_update(VarItemEditor* editor) {
    vela_check(editor);
    int32_t value = editor->value;
    set_disabled(editor->arrow_left, value == editor->min);
    set_disabled(editor->arrow_right, value == editor->max);
    if ((value == editor->min && (editor->flags & VarItemFlagMinIsInf)) ||
        (value == editor->max && (editor->flags & VarItemFlagMaxIsInf))) {
        lv_label_set_text(editor->text, kInfinity);
        return;
    }
    char text[96];
    switch (editor->type) {
    case VarItemTypeSpinbox:
        if (editor->suffix) {
            snprintf(text, sizeof(text), "%ld %s", (long)value, editor->suffix);
        } else {
            snprintf(text, sizeof(text), "%ld", (long)value);
        }
        break;
    case VarItemTypeTimebox: {
        // The value is in minutes: 65 splits into 1 and 5 and prints as "1:05".
        long hours = value / 60;
        long minutes = value % 60;
        if (hours == 0) {
            snprintf(text, sizeof(text), "%ld m", minutes);
        } else if (minutes == 0) {
            snprintf(text, sizeof(text), "%ld h", hours);
        } else {
            snprintf(text, sizeof(text), "%ld:%02ld", hours, minutes);
        }
        break;
    }
    case VarItemTypeSelector: {
        // A selector's value is an index into texts, so it is checked before use.
        vela_check(editor->choices && value >= 0 && (uint32_t)value < editor->choices->count);
        const char* choice = editor->choices->texts[value];
        if (editor->suffix) {
            snprintf(text, sizeof(text), "%s %s", choice, editor->suffix);
        } else {
            snprintf(text, sizeof(text), "%s", choice);
        }
        break;
    }
    case VarItemTypeSwitch:
        snprintf(text, sizeof(text), "%s", value != 0 ? "On" : "Off");
        break;
    }
    // The label copies the text, so the local buffer may go out of scope.
    lv_label_set_text(editor->text, text);
}
