// The widget base: a graphics-library object whose class derives from "widget". It adds a
// per-class table of hooks (button input, a style hook per display, a scroll-bar thumb),
// recursive input dispatch and a scroll bar that fades out. All calls hold the GUI lock.
#pragma once

#include <stdint.h>

#include <lvgl.h>

#include "../gui.h"
#include "../input.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0xAARRGGBB as a number; b, g, r, a in memory.
typedef union {
    struct {
        uint8_t b, g, r, a;
    };
    uint32_t value;
} Color;

typedef enum : uint8_t {
    AlignDefault = 0,
    AlignTopLeft = 1,
    AlignTopMid = 2,
    AlignTopRight = 3,
    AlignBottomLeft = 4,
    AlignBottomMid = 5,
    AlignBottomRight = 6,
    AlignLeftMid = 7,
    AlignRightMid = 8,
    AlignCenter = 9,
    AlignMax = 10,
} Align;

struct Widget {
    lv_obj_t obj;
    bool is_scrollbar_enabled;
};

typedef bool (*WidgetInputCallback)(lv_obj_t* object, const InputEvent* event);
typedef void (*WidgetStyleCallback)(lv_obj_t* object, GuiDisplayId display);
// Draws the scroll-bar thumb inside `track`; true when drawn.
typedef bool (*WidgetDrawScrollbarThumbCallback)(lv_obj_t* object, lv_layer_t* layer,
                                                 const lv_area_t* track);

// Referenced from a widget class's user-data slot.
typedef struct {
    WidgetInputCallback input_callback;
    WidgetStyleCallback style_callbacks[GuiDisplayIdMax];
    WidgetDrawScrollbarThumbCallback draw_scrollbar_thumb;
} WidgetClassData;

extern const lv_obj_class_t widget_class;

// True when `object`'s class is "widget" or derives from it.
bool widget_is_widget(const lv_obj_t* object);

// Creates and initialises an object of `cls` (any class) under `parent`.
lv_obj_t* widget_create_obj(const lv_obj_class_t* cls, lv_obj_t* parent);

Widget* widget_alloc(Widget* parent);
void widget_free(Widget* widget);

void widget_set_width(Widget* widget, int32_t width);
void widget_set_height(Widget* widget, int32_t height);
void widget_set_size_content(Widget* widget);
void widget_set_align(Widget* widget, Align align);
// The parent's flex layout skips the widget; its alignment applies instead.
void widget_set_ignore_layout(Widget* widget, bool ignore);
void widget_set_padding(Widget* widget, int32_t left, int32_t right, int32_t top, int32_t bottom);
void widget_set_margin(Widget* widget, int32_t left, int32_t right, int32_t top, int32_t bottom);

// Turns the widget's own scroll bar and its Up/Down scrolling on or off.
void widget_set_scrollbar_enabled(Widget* widget, bool enabled);

// Offers a button event to the widget's class, then its widget children, then the default
// scrolling; true when consumed.
bool widget_input(Widget* widget, const InputEvent* event);

// Runs the style hook of the widget's own class for `display`, if it has one.
void widget_style(Widget* widget, GuiDisplayId display);

#ifdef __cplusplus
}

// A class that only names a part of a widget, so the themes can style it: the base's behaviour,
// no state of its own, sized by its content unless told otherwise.
constexpr lv_obj_class_t widget_part_class(const lv_obj_class_t* base, const char* name,
                                           int32_t width = LV_SIZE_CONTENT,
                                           int32_t height = LV_SIZE_CONTENT) {
    return lv_obj_class_t{
        .base_class = base,
        .constructor_cb = nullptr,
        .destructor_cb = nullptr,
        .event_cb = nullptr,
        .user_data = nullptr,
        .name = name,
        .width_def = width,
        .height_def = height,
        .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
        .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
        .instance_size = 0,
        .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
    };
}
#endif
