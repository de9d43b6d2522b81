/*
 * Shows text through an LVGL label held as a child object, while the widget owns the string, the
 * font and the scroll animation settings. The text setters rewrite the string and then call
 * show_text to hand LVGL its current address. Size changes of the widget pass through label_event,
 * which refits the inner label. The font registry stays open from constructor to destructor, and a
 * loaded font is given back before it closes.
 */
#include "label.h"

#include <stdarg.h>

#include <font_registry.h>

#include <core/check.h>
#include <core/record.h>
#include <core/string.h>

struct Label {
    Widget base;
    lv_obj_t* label;
    VelaString* text;
    FontRegistry* font_registry;
    const lv_font_t* loaded_font;
    lv_anim_t long_content_anim_template;
};

namespace {

// LVGL keeps the pointer rather than a copy, and changing the string may move its buffer, so this
// must follow each change.
void show_text(Label* label) {
    lv_label_set_text_static(label->label, vela_string_get_cstr(label->text));
}

// The inner label follows the widget: 100 % where the widget has a fixed or laid-out size,
// content where the widget sizes to content.
void follow_widget_size(Label* label) {
    lv_obj_t* obj = &label->base.obj;
    // A percentage of a content-sized parent would be circular, so each axis is decided on its
    // own. w_layout is set when a layout, for example through flex grow, decides the width, and
    // the content style then no longer counts. A widget 200 px wide with content height gets an
    // inner label of 100 % width and content height.
    bool width_content =
        lv_obj_get_style_width(obj, LV_PART_MAIN) == LV_SIZE_CONTENT && !obj->w_layout;
    bool height_content =
        lv_obj_get_style_height(obj, LV_PART_MAIN) == LV_SIZE_CONTENT && !obj->h_layout;
    lv_obj_set_width(label->label, width_content ? LV_SIZE_CONTENT : LV_PCT(100));
    lv_obj_set_height(label->label, height_content ? LV_SIZE_CONTENT : LV_PCT(100));
}

void label_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    Label* label = (Label*)obj;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    label->font_registry = (FontRegistry*)vela_record_open(RECORD_FONT_REGISTRY);
    // The style stores the template's address, so it lives in the widget, which outlasts the inner
    // label. It makes scrolling text repeat forever without a pause.
    lv_anim_t* tmpl = &label->long_content_anim_template;
    lv_anim_init(tmpl);
    lv_anim_set_delay(tmpl, 0);
    lv_anim_set_repeat_delay(tmpl, 0);
    lv_anim_set_repeat_count(tmpl, LV_ANIM_REPEAT_INFINITE);
    label->label = lv_label_create(obj);
    lv_obj_set_style_anim(label->label, tmpl, LV_PART_MAIN);
    label->text = vela_string_alloc();
    show_text(label);
}

void label_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    Label* label = (Label*)obj;
    // LVGL deletes the children before it runs this destructor, so the inner label no longer uses
    // the text or the font.
    vela_string_free(label->text);
    if (label->loaded_font) {
        font_registry_unload_font(label->font_registry, label->loaded_font);
    }
    vela_record_close(RECORD_FONT_REGISTRY);
}

void label_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    if (lv_obj_event_base(&label_class, e) != LV_RESULT_OK) {
        return;
    }
    if (lv_event_get_code(e) == LV_EVENT_SIZE_CHANGED) {
        follow_widget_size((Label*)lv_event_get_current_target(e));
    }
}

Label* checked(Label* label) {
    vela_check(label);
    return label;
}

} // namespace

extern "C" const lv_obj_class_t label_class = {
    .base_class = &widget_class,
    .constructor_cb = label_constructor,
    .destructor_cb = label_destructor,
    .event_cb = label_event,
    .user_data = nullptr,
    .name = "widget-label",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(Label),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_TRUE,
};

extern "C" Label* label_alloc(Widget* parent) {
    vela_check(parent);
    lv_obj_t* obj = widget_create_obj(&label_class, &parent->obj);
    return (Label*)obj;
}

extern "C" Widget* label_get_base(Label* label) {
    return &checked(label)->base;
}

// The widget resets this label's size whenever its own size changes, so a size set on it directly
// does not last.
extern "C" lv_obj_t* label_get_lv_label(Label* label) {
    return checked(label)->label;
}

extern "C" void label_set_text(Label* label, const char* text) {
    checked(label);
    vela_check(text);
    vela_string_set_str(label->text, text);
    show_text(label);
}

extern "C" void label_set_text_fmt(Label* label, const char* format, ...) {
    checked(label);
    vela_check(format);
    va_list args;
    va_start(args, format);
    vela_string_vprintf(label->text, format, args);
    va_end(args);
    show_text(label);
}

extern "C" void label_set_text_color(Label* label, Color color) {
    checked(label);
    lv_obj_set_style_text_color(label->label, lv_color_make(color.r, color.g, color.b),
                                LV_PART_MAIN);
    // LVGL colours carry no alpha, so it goes to the opacity: 0 hides the text, 255 draws it
    // solid.
    lv_obj_set_style_text_opa(label->label, color.a, LV_PART_MAIN);
}

extern "C" void label_set_font(Label* label, const char* font_path) {
    checked(label);
    vela_check(font_path);
    if (label->loaded_font) {
        font_registry_unload_font(label->font_registry, label->loaded_font);
    }
    // Remembered so that the next call or the destructor can unload it; the widget holds at most
    // one font.
    label->loaded_font = font_registry_load_font(label->font_registry, font_path);
    lv_obj_set_style_text_font(label->label, label->loaded_font, LV_PART_MAIN);
}
