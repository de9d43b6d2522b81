// Task executors of the software renderer.
#ifndef LV_DRAW_SW_PRIVATE_H
#define LV_DRAW_SW_PRIVATE_H

#include "../lv_draw_private.h"

// Declares the functions that draw a task into its target layer, the layer one also freeing the
// child layer.
void lv_draw_sw_label(lv_draw_task_t* t);
void lv_draw_sw_letter(lv_draw_task_t* t);
void lv_draw_sw_image(lv_draw_task_t* t);
void lv_draw_sw_layer(lv_draw_task_t* t);
uint8_t lv_draw_sw_rounded_coverage(const lv_area_t* a, int32_t r, int32_t px, int32_t py);

#endif
