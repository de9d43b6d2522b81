// Image and layer descriptors to tasks; kinds of image sources.
#include "lv_draw_image.h"

#include <string.h>

#include "../stdlib/lv_mem.h"
#include "lv_draw_private.h"

// Turns image and layer draw calls into queued tasks that hold their own copy of the descriptor.
// File paths and symbol strings are copied too, but an image variable is only referenced and must
// stay alive until its task has run.
void lv_draw_image_dsc_init(lv_draw_image_dsc_t* dsc) {
    memset(dsc, 0, sizeof(*dsc));
    dsc->recolor = lv_color_black();
    dsc->opa = LV_OPA_COVER;
    dsc->scale_x = LV_SCALE_NONE;
    dsc->scale_y = LV_SCALE_NONE;
    dsc->antialias = 1;
    dsc->base.dsc_size = sizeof(*dsc);
}

lv_image_src_t lv_image_src_get_type(const void* src) {
    if (src == NULL) {
        return LV_IMAGE_SRC_UNKNOWN;
    }
    const uint8_t* u8 = (const uint8_t*)src;
    // The first byte decides: the S of a path like S:/a.bin is 0x53 and means a file, while a byte
    // from 0x80 up, as in multi-byte UTF-8, means a symbol.
    if (u8[0] >= 0x20 && u8[0] <= 0x7F) {
        return LV_IMAGE_SRC_FILE;
    }
    if (u8[0] >= 0x80) {
        return LV_IMAGE_SRC_SYMBOL;
    }
    return LV_IMAGE_SRC_VARIABLE;
}

void lv_draw_image(lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const lv_area_t* coords) {
    if (dsc->src == NULL || dsc->opa <= LV_OPA_MIN) {
        return;
    }
    lv_draw_task_t* t = lv_draw_add_task(layer, coords, LV_DRAW_TASK_TYPE_IMAGE);
    if (t == NULL) {
        return;
    }
    t->dsc.image = *dsc;
    // An inverted or all-zero area, as lv_draw_image_dsc_init leaves it, stands for the whole of
    // coords.
    if (dsc->image_area.x2 < dsc->image_area.x1 ||
        (dsc->image_area.x1 == 0 && dsc->image_area.x2 == 0 && dsc->image_area.y1 == 0 &&
         dsc->image_area.y2 == 0)) {
        t->dsc.image.image_area = *coords;
    }
    // A path may be a temporary string.
    if (lv_image_src_get_type(dsc->src) != LV_IMAGE_SRC_VARIABLE) {
        size_t len = strlen((const char*)dsc->src);
        t->text = (char*)lv_malloc(len + 1);
        if (t->text == NULL) {
            // Freed directly, since the task is not queued yet.
            lv_free(t);
            return;
        }
        memcpy(t->text, dsc->src, len + 1);
        t->dsc.image.src = t->text;
    }
    lv_draw_finalize_task_creation(layer, t);
}

void lv_draw_layer(lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const lv_area_t* coords) {
    // The caller gives the child away and must not use it afterwards, as it may already be freed.
    lv_layer_t* child = (lv_layer_t*)dsc->src;
    if (child == NULL) {
        return;
    }
    lv_draw_task_t* t = lv_draw_add_task(layer, coords, LV_DRAW_TASK_TYPE_LAYER);
    if (t == NULL) {
        // Nothing of it is visible: free it now.
        lv_draw_wait_for_finish(child);
        lv_draw_buf_destroy(child->draw_buf);
        lv_free(child);
        return;
    }
    t->dsc.image = *dsc;
    lv_draw_finalize_task_creation(layer, t);
}
