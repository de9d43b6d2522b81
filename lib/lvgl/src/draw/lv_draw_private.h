// Draw tasks as the queue and the software renderer see them.
#ifndef LV_DRAW_PRIVATE_H
#define LV_DRAW_PRIVATE_H

#include "lv_draw.h"
#include "lv_draw_image.h"
#include "lv_draw_label.h"
#include "lv_draw_line.h"
#include "lv_draw_rect.h"

struct _lv_draw_task_t {
    lv_draw_task_t* next;   // in the layer's list
    lv_draw_task_t* q_next; // in the renderer's queue
    lv_draw_task_type_t type;
    lv_area_t area;      // what the task may touch
    lv_area_t clip_area; // the layer's clip area when it was queued
    lv_layer_t* target;
    volatile lv_draw_task_state_t state;
    char* text; // a label's own copy of its text
    union {
        lv_draw_fill_dsc_t fill;
        lv_draw_border_dsc_t border;
        lv_draw_label_dsc_t label;
        lv_draw_letter_dsc_t letter;
        lv_draw_image_dsc_t image;
        lv_draw_line_dsc_t line;
    } dsc;
};

// Queues a task of the given type (descriptor copied in by the caller) on the layer; NULL when
// the area is outside the clip area or memory is out.
lv_draw_task_t* lv_draw_add_task(lv_layer_t* layer, const lv_area_t* coords,
                                 lv_draw_task_type_t type);
// Hands the task to the renderer.
void lv_draw_finalize_task_creation(lv_layer_t* layer, lv_draw_task_t* t);

// The software renderer executing one task.
void lv_draw_sw_execute(lv_draw_task_t* t);
void lv_draw_sw_deinit(void);

#endif
