// Label: a text with long modes (wrap, dots, scroll, circular scroll, clip).
#ifndef LV_LABEL_H
#define LV_LABEL_H

#include <stdarg.h>

#include "../../core/lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_LABEL_WAIT_CHAR_COUNT 3
#define LV_LABEL_DOT_NUM 3
#define LV_LABEL_POS_LAST 0xFFFF
#define LV_LABEL_TEXT_SELECTION_OFF LV_DRAW_LABEL_NO_TXT_SEL
#define LV_LABEL_DEFAULT_TEXT "Text"

typedef enum {
    LV_LABEL_LONG_MODE_WRAP,
    LV_LABEL_LONG_MODE_DOTS,
    LV_LABEL_LONG_MODE_SCROLL,
    LV_LABEL_LONG_MODE_SCROLL_CIRCULAR,
    LV_LABEL_LONG_MODE_CLIP,
} lv_label_long_mode_t;

#define LV_LABEL_LONG_WRAP LV_LABEL_LONG_MODE_WRAP
#define LV_LABEL_LONG_DOT LV_LABEL_LONG_MODE_DOTS
#define LV_LABEL_LONG_SCROLL LV_LABEL_LONG_MODE_SCROLL
#define LV_LABEL_LONG_SCROLL_CIRCULAR LV_LABEL_LONG_MODE_SCROLL_CIRCULAR
#define LV_LABEL_LONG_CLIP LV_LABEL_LONG_MODE_CLIP

typedef struct {
    lv_obj_t obj;
    char* text;
    char* dot_text; // the shortened text shown in DOTS mode, or NULL
    lv_point_t size_cache;
    lv_point_t offset; // scroll offset of the text
    lv_label_long_mode_t long_mode : 3;
    uint8_t static_txt : 1;
    uint8_t expand : 1;
} lv_label_t;

extern const lv_obj_class_t lv_label_class;

lv_obj_t* lv_label_create(lv_obj_t* parent);
// Copies text (NULL: re-process the current text).
void lv_label_set_text(lv_obj_t* obj, const char* text);
void lv_label_set_text_fmt(lv_obj_t* obj, const char* fmt, ...);
void lv_label_set_text_vfmt(lv_obj_t* obj, const char* fmt, va_list args);
// Keeps the pointer: the text must stay valid; call again after changing it.
void lv_label_set_text_static(lv_obj_t* obj, const char* text);
void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t long_mode);
char* lv_label_get_text(const lv_obj_t* obj);
lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj);

#ifdef __cplusplus
}
#endif

#endif
