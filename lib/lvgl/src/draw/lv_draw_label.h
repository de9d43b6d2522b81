// Text and single letters.
#ifndef LV_DRAW_LABEL_H
#define LV_DRAW_LABEL_H

#include "../font/lv_font.h"
#include "../misc/lv_bidi.h"
#include "../misc/lv_text.h"
#include "lv_draw.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_DRAW_LABEL_NO_TXT_SEL (0xFFFF)

typedef enum {
    LV_TEXT_DECOR_NONE = 0x00,
    LV_TEXT_DECOR_UNDERLINE = 0x01,
    LV_TEXT_DECOR_STRIKETHROUGH = 0x02,
} lv_text_decor_t;

typedef struct {
    lv_draw_dsc_base_t base;
    const char* text;
    const lv_font_t* font;
    uint32_t sel_start;
    uint32_t sel_end;
    lv_color_t color;
    lv_color_t sel_color;
    lv_color_t sel_bg_color;
    int32_t line_space;
    int32_t letter_space;
    int32_t ofs_x; // text moved by this inside the area (scrolling labels)
    int32_t ofs_y;
    int32_t rotation;
    lv_opa_t opa;
    lv_base_dir_t bidi_dir;
    lv_text_align_t align;
    lv_text_flag_t flag;
    lv_text_decor_t decor : 3;
    lv_blend_mode_t blend_mode : 3;
    uint8_t text_local : 1;  // copy the text into the task (for temporary strings)
    uint8_t text_static : 1; // the text stays valid until drawn
    uint8_t has_bided : 1;
    void* hint;
    uint32_t text_length; // 0: up to the terminator
} lv_draw_label_dsc_t;

typedef struct {
    lv_draw_dsc_base_t base;
    uint32_t unicode;
    const lv_font_t* font;
    lv_color_t color;
    int32_t rotation;
    int32_t scale_x;
    int32_t scale_y;
    int32_t skew_x;
    int32_t skew_y;
    lv_point_t pivot;
    lv_opa_t opa;
    lv_text_decor_t decor : 3;
    lv_blend_mode_t blend_mode : 3;
} lv_draw_letter_dsc_t;

// Zero, black text, opa 255, default font, no selection.
void lv_draw_label_dsc_init(lv_draw_label_dsc_t* dsc);
void lv_draw_letter_dsc_init(lv_draw_letter_dsc_t* dsc);
// Queues the text laid out in coords (wrapped at its width unless EXPAND), clipped to the
// layer's current clip area. The text is copied when text_local is set, else it must stay valid
// until the layer is finished.
void lv_draw_label(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const lv_area_t* coords);
void lv_draw_character(lv_layer_t* layer, lv_draw_label_dsc_t* dsc, const lv_point_t* point,
                       uint32_t unicode_letter);
// Letter with its pen position at `point` (top of the line box).
void lv_draw_letter(lv_layer_t* layer, lv_draw_letter_dsc_t* dsc, const lv_point_t* point);

#ifdef __cplusplus
}
#endif

#endif
