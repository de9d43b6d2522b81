// Line descriptors to tasks.
#include "lv_draw_line.h"

#include <string.h>

#include "lv_draw_private.h"

// Queues a line as a draw task, using a bounding box around both end points and a copy of the
// descriptor.
void lv_draw_line_dsc_init(lv_draw_line_dsc_t* dsc) {
    memset(dsc, 0, sizeof(*dsc));
    dsc->width = 1;
    dsc->opa = LV_OPA_COVER;
    dsc->color = lv_color_black();
    dsc->base.dsc_size = sizeof(*dsc);
}

void lv_draw_line(lv_layer_t* layer, const lv_draw_line_dsc_t* dsc) {
    if (dsc->width <= 0 || dsc->opa <= LV_OPA_MIN) {
        return;
    }
    lv_area_t a;
    // The end points may come in either order. Growing by the full width leaves room for the pen:
    // x from 10 to 50 at width 4 gives 6..54.
    a.x1 = LV_MIN(dsc->p1.x, dsc->p2.x) - dsc->width;
    a.x2 = LV_MAX(dsc->p1.x, dsc->p2.x) + dsc->width;
    a.y1 = LV_MIN(dsc->p1.y, dsc->p2.y) - dsc->width;
    a.y2 = LV_MAX(dsc->p1.y, dsc->p2.y) + dsc->width;
    lv_draw_task_t* t = lv_draw_add_task(layer, &a, LV_DRAW_TASK_TYPE_LINE);
    if (t == NULL) {
        return;
    }
    t->dsc.line = *dsc;
    lv_draw_finalize_task_creation(layer, t);
}
