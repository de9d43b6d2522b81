// Layers and deferred drawing: draw calls queue tasks on a layer; the software renderer executes
// them on its draw thread ("swdraw") while the refreshing thread waits, or at once when no draw
// thread runs.
#ifndef LV_DRAW_H
#define LV_DRAW_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "../misc/lv_area.h"
#include "../misc/lv_color.h"
#include "../misc/lv_types.h"
#include "lv_draw_buf.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_BLEND_MODE_NORMAL,
    LV_BLEND_MODE_ADDITIVE,
    LV_BLEND_MODE_SUBTRACTIVE,
    LV_BLEND_MODE_MULTIPLY,
    LV_BLEND_MODE_DIFFERENCE,
} lv_blend_mode_t;

typedef enum {
    LV_DRAW_TASK_TYPE_NONE = 0,
    LV_DRAW_TASK_TYPE_FILL,
    LV_DRAW_TASK_TYPE_BORDER,
    LV_DRAW_TASK_TYPE_BOX_SHADOW,
    LV_DRAW_TASK_TYPE_LETTER,
    LV_DRAW_TASK_TYPE_LABEL,
    LV_DRAW_TASK_TYPE_IMAGE,
    LV_DRAW_TASK_TYPE_LAYER,
    LV_DRAW_TASK_TYPE_LINE,
    LV_DRAW_TASK_TYPE_ARC,
    LV_DRAW_TASK_TYPE_TRIANGLE,
    LV_DRAW_TASK_TYPE_MASK_RECTANGLE,
    LV_DRAW_TASK_TYPE_MASK_BITMAP,
} lv_draw_task_type_t;

typedef enum {
    LV_DRAW_TASK_STATE_WAITING,
    LV_DRAW_TASK_STATE_QUEUED,
    LV_DRAW_TASK_STATE_IN_PROGRESS,
    LV_DRAW_TASK_STATE_READY,
} lv_draw_task_state_t;

// Where drawing goes. The refresh sets draw_buf, buf_area (the buffer's place on the screen),
// color_format and _clip_area (absolute coordinates) before drawing into it.
struct _lv_layer_t {
    lv_draw_buf_t* draw_buf;
    lv_area_t buf_area;
    lv_color_format_t color_format;
    lv_area_t _clip_area;
    lv_area_t phy_clip_area;
    lv_opa_t opa;
    lv_draw_task_t* draw_task_head; // tasks queued on this layer and not finished yet
    lv_layer_t* parent;
    lv_layer_t* next;
    bool all_tasks_added;
    void* user_data;
};

// First member of every draw descriptor.
typedef struct {
    lv_obj_t* obj;
    uint32_t part;
    uint32_t id1;
    uint32_t id2;
    lv_layer_t* layer;
    size_t dsc_size;
    void* user_data;
} lv_draw_dsc_base_t;

// Starts the software renderer and its draw thread(s); called by lv_init.
void lv_draw_init(void);
// Stops using the draw thread (it stays parked) and drops queued work; called by lv_deinit.
void lv_draw_deinit(void);
// Hands queued tasks to the draw unit (executes them at once when no draw thread runs).
void lv_draw_dispatch(void);
bool lv_draw_dispatch_layer(lv_display_t* disp, lv_layer_t* layer);
// Blocks until a draw unit finished a task (returns at once when nothing is pending).
void lv_draw_dispatch_wait_for_request(void);
// Wakes a waiter of lv_draw_dispatch_wait_for_request.
void lv_draw_dispatch_request(void);
// Waits until every task queued on the layer is done.
void lv_draw_wait_for_finish(lv_layer_t* layer);
uint32_t lv_draw_get_unit_count(void);

void lv_layer_init(lv_layer_t* layer);
void lv_layer_reset(lv_layer_t* layer);
// A child layer of the given size (for blending a whole object); draw it into its parent with
// lv_draw_layer once its content is drawn. NULL without memory.
lv_layer_t* lv_draw_layer_create(lv_layer_t* parent_layer, lv_color_format_t color_format,
                                 const lv_area_t* area);
void* lv_draw_layer_alloc_buf(lv_layer_t* layer);
void* lv_draw_layer_go_to_xy(lv_layer_t* layer, int32_t x, int32_t y);

lv_draw_task_type_t lv_draw_task_get_type(const lv_draw_task_t* t);
void* lv_draw_task_get_draw_dsc(const lv_draw_task_t* t);
void lv_draw_task_get_area(const lv_draw_task_t* t, lv_area_t* area);

#ifdef __cplusplus
}
#endif

#endif
