// Rectangles: background (colour or gradient, rounded corners), border and outline.
#ifndef LV_DRAW_RECT_H
#define LV_DRAW_RECT_H

#include "lv_draw.h"
#include "lv_grad.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_RADIUS_CIRCLE 0x7FFF

typedef enum {
    LV_BORDER_SIDE_NONE = 0x00,
    LV_BORDER_SIDE_BOTTOM = 0x01,
    LV_BORDER_SIDE_TOP = 0x02,
    LV_BORDER_SIDE_LEFT = 0x04,
    LV_BORDER_SIDE_RIGHT = 0x08,
    LV_BORDER_SIDE_FULL = 0x0F,
    LV_BORDER_SIDE_INTERNAL = 0x10,
} lv_border_side_t;

typedef struct {
    lv_draw_dsc_base_t base;
    int32_t radius;

    lv_opa_t bg_opa;
    lv_color_t bg_color;
    lv_grad_dsc_t bg_grad; // used when its dir is HOR or VER

    const void* bg_image_src;
    const void* bg_image_symbol_font;
    lv_color_t bg_image_recolor;
    lv_opa_t bg_image_opa;
    lv_opa_t bg_image_recolor_opa;
    uint8_t bg_image_tiled;

    lv_color_t border_color;
    int32_t border_width;
    lv_opa_t border_opa;
    lv_border_side_t border_side : 5;
    uint8_t border_post : 1;

    lv_color_t outline_color;
    int32_t outline_width;
    int32_t outline_pad;
    lv_opa_t outline_opa;

    lv_color_t shadow_color;
    int32_t shadow_width;
    int32_t shadow_offset_x;
    int32_t shadow_offset_y;
    int32_t shadow_spread;
    lv_opa_t shadow_opa;
} lv_draw_rect_dsc_t;

typedef struct {
    lv_draw_dsc_base_t base;
    int32_t radius;
    lv_opa_t opa;
    lv_color_t color;
    lv_grad_dsc_t grad;
} lv_draw_fill_dsc_t;

typedef struct {
    lv_draw_dsc_base_t base;
    int32_t radius;
    lv_color_t color;
    int32_t width;
    lv_opa_t opa;
    lv_border_side_t side : 5;
} lv_draw_border_dsc_t;

// Zero, white background, every opacity 255, gradient white to black (dir NONE), full border
// side: only the background draws.
void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t* dsc);
void lv_draw_fill_dsc_init(lv_draw_fill_dsc_t* dsc);
void lv_draw_border_dsc_init(lv_draw_border_dsc_t* dsc);
// Queues a copy of the descriptor for the area (clipped to the layer's current clip area).
void lv_draw_rect(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords);
void lv_draw_fill(lv_layer_t* layer, const lv_draw_fill_dsc_t* dsc, const lv_area_t* coords);
void lv_draw_border(lv_layer_t* layer, const lv_draw_border_dsc_t* dsc, const lv_area_t* coords);

#ifdef __cplusplus
}
#endif

#endif
