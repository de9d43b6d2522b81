// A dialog: an optional icon, a main text with an optional second text, and two options. Up and
// Down move between the options; Ok or Start calls the dialog's callback with the option's index.
// Laid out as a row or a column, as the display's theme sets the dialog's flow.
#pragma once

#include "widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Dialog Dialog;

// `option` is 0 or 1.
typedef void (*DialogCallback)(uint8_t option, void* context);

extern const lv_obj_class_t dialog_class;
extern const lv_obj_class_t dialog_text_class;
extern const lv_obj_class_t dialog_text_sub_class;
extern const lv_obj_class_t dialog_option_class;
extern const lv_obj_class_t dialog_cursor_class;

Dialog* dialog_alloc(Widget* parent);
void dialog_free(Dialog* dialog);
Widget* dialog_get_base(Dialog* dialog);

// The main text (copied; null is fatal) and the second text (null hides it).
void dialog_set_text(Dialog* dialog, const char* text, const char* sub_text);
// The texts of options 0 and 1 (copied; null is fatal).
void dialog_set_options(Dialog* dialog, const char* first, const char* second);
// The callback may be null (the options then do nothing).
void dialog_set_callback(Dialog* dialog, DialogCallback callback, void* context);
// An image source for the icon; null hides it.
void dialog_set_icon(Dialog* dialog, const void* source);
// Focuses option 0 or 1 (anything else is fatal).
void dialog_set_focused_option(Dialog* dialog, uint8_t option);
uint8_t dialog_get_focused_option(Dialog* dialog);

#ifdef __cplusplus
}
#endif
