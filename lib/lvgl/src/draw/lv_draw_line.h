// Straight lines.
#ifndef LV_DRAW_LINE_H
#define LV_DRAW_LINE_H

#include "lv_draw.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    lv_draw_dsc_base_t base;
    lv_point_precise_t p1;
    lv_point_precise_t p2;
    lv_color_t color;
    int32_t width;
    int32_t dash_width;
    int32_t dash_gap;
    lv_opa_t opa;
    lv_blend_mode_t blend_mode : 3;
    uint8_t round_start : 1;
    uint8_t round_end : 1;
    uint8_t raw_end : 1;
} lv_draw_line_dsc_t;

void lv_draw_line_dsc_init(lv_draw_line_dsc_t* dsc);
// Axis-aligned lines of any width; others one pixel wide without anti-aliasing.
void lv_draw_line(lv_layer_t* layer, const lv_draw_line_dsc_t* dsc);

#ifdef __cplusplus
}
#endif

#endif
