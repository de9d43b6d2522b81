// Pixel blending of the software renderer into RGB888, XRGB8888, ARGB8888 and L8 buffers.
#ifndef LV_DRAW_SW_BLEND_H
#define LV_DRAW_SW_BLEND_H

#include "../lv_draw_private.h"

// Where a task draws: the layer's buffer and the pixels the task may touch.
typedef struct {
    uint8_t* buf;
    uint32_t stride;
    lv_color_format_t cf;
    uint32_t px_size;
    int32_t ox; // screen position of the buffer's first pixel
    int32_t oy;
    lv_area_t clip; // absolute; inside the buffer
} lv_draw_sw_target_t;

// False when nothing of the task can be drawn (no buffer, unsupported format, clipped away).
bool lv_draw_sw_target_init(lv_draw_sw_target_t* t, lv_draw_task_t* task);

// Blends colour c with opacity opa into pixel (x, y) (absolute, inside t->clip). Normal blending
// is dst = (src * opa + dst * (255 - opa)) >> 8 per channel (opa >= 253 copies, opa <= 2 keeps
// dst); additive first replaces src by min(dst + src, 255) per channel. L8 takes the
// luminance (77 R + 151 G + 28 B) >> 8 of the colour.
void lv_draw_sw_blend_px(const lv_draw_sw_target_t* t, int32_t x, int32_t y, lv_color_t c,
                         lv_opa_t opa, lv_blend_mode_t mode);

#endif
