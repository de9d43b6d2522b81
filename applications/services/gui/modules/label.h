// A text label: a widget holding a library label that shows the widget's own copy of the text,
// in a font from the font registry.
#pragma once

#include "widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Label Label;

extern const lv_obj_class_t label_class;

Label* label_alloc(Widget* parent);
Widget* label_get_base(Label* label);
// The library label inside the widget.
lv_obj_t* label_get_lv_label(Label* label);

// Copies `text`; the caller's buffer is not kept.
void label_set_text(Label* label, const char* text);
void label_set_text_fmt(Label* label, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Text colour from r, g, b and text opacity from a.
void label_set_text_color(Label* label, Color color);
// A font file through the font registry; a font that cannot be loaded gives the default font.
void label_set_font(Label* label, const char* font_path);

#ifdef __cplusplus
}
#endif
