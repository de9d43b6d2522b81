// Images (descriptors, files through the decoders, child layers) with opacity, recolour and
// blending.
#ifndef LV_DRAW_IMAGE_H
#define LV_DRAW_IMAGE_H

#include "lv_draw.h"
#include "lv_image_decoder.h"
#include "lv_image_dsc.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_SCALE_NONE 256

typedef struct _lv_draw_image_dsc_t lv_draw_image_dsc_t;

struct _lv_draw_image_dsc_t {
    lv_draw_dsc_base_t base;
    const void* src;
    lv_image_header_t header;
    int32_t clip_radius;
    int32_t rotation; // not supported: drawn unrotated
    int32_t scale_x;  // not supported: drawn at 256
    int32_t scale_y;
    int32_t skew_x;
    int32_t skew_y;
    lv_point_t pivot;
    lv_color_t recolor;
    lv_opa_t recolor_opa; // 0: recolor has no effect
    lv_opa_t opa;
    lv_blend_mode_t blend_mode : 4;
    uint16_t antialias : 1;
    uint16_t tile : 1; // repeat the image over coords
    void* sup;
    lv_area_t image_area; // where the whole image lies (defaults to coords)
    const lv_image_dsc_t* bitmap_mask_src;
};

// Zero, opa 255, scale 256, antialias on.
void lv_draw_image_dsc_init(lv_draw_image_dsc_t* dsc);
// Queues the image at coords (its top-left corner; size = the image's own). The source is a
// descriptor, a path or a symbol as the decoders take it.
void lv_draw_image(lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const lv_area_t* coords);
// Blends a child layer (dsc->src = the lv_layer_t *) into `layer` and frees it afterwards.
void lv_draw_layer(lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const lv_area_t* coords);
lv_image_src_t lv_image_src_get_type(const void* src);

#ifdef __cplusplus
}
#endif

#endif
