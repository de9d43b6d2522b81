// Image: shows an image source (descriptor, file path or symbol text).
#ifndef LV_IMAGE_H
#define LV_IMAGE_H

#include "../../core/lv_obj.h"
#include "../../draw/lv_image_decoder.h"

#ifdef __cplusplus
extern "C" {
#endif

// Where the image sits inside a larger object (the values mirror lv_align_t).
typedef enum {
    LV_IMAGE_ALIGN_DEFAULT = 0,
    LV_IMAGE_ALIGN_TOP_LEFT,
    LV_IMAGE_ALIGN_TOP_MID,
    LV_IMAGE_ALIGN_TOP_RIGHT,
    LV_IMAGE_ALIGN_BOTTOM_LEFT,
    LV_IMAGE_ALIGN_BOTTOM_MID,
    LV_IMAGE_ALIGN_BOTTOM_RIGHT,
    LV_IMAGE_ALIGN_LEFT_MID,
    LV_IMAGE_ALIGN_RIGHT_MID,
    LV_IMAGE_ALIGN_CENTER,
    LV_IMAGE_ALIGN_AUTO_TRANSFORM,
    LV_IMAGE_ALIGN_STRETCH,
    LV_IMAGE_ALIGN_TILE,
} lv_image_align_t;

typedef struct {
    lv_obj_t obj;
    const void* src; // a copied string for paths and symbols, else the descriptor
    int32_t w;
    int32_t h;
    uint32_t cf : 8;
    uint32_t src_type : 2;
    uint32_t blend_mode : 4;
    uint32_t align : 4;
    lv_point_t offset;
    lv_point_t pivot;
    int32_t rotation; // 0.1 degree
    uint32_t scale_x; // 256 = 100 %
    uint32_t scale_y;
    uint32_t antialias : 1;
} lv_image_t;

extern const lv_obj_class_t lv_image_class;

lv_obj_t* lv_image_create(lv_obj_t* parent);
// NULL clears; a source whose header cannot be read is cleared too (with a warning).
void lv_image_set_src(lv_obj_t* obj, const void* src);
const void* lv_image_get_src(lv_obj_t* obj);
void lv_image_set_offset_x(lv_obj_t* obj, int32_t x);
void lv_image_set_offset_y(lv_obj_t* obj, int32_t y);
// Rotation (0.1 degree) and scale (256 = 100 %) are passed to the renderer, which draws images
// unrotated and unscaled.
void lv_image_set_rotation(lv_obj_t* obj, int32_t angle);
void lv_image_set_pivot(lv_obj_t* obj, int32_t x, int32_t y);
void lv_image_set_scale(lv_obj_t* obj, uint32_t zoom);
void lv_image_set_scale_x(lv_obj_t* obj, uint32_t zoom);
void lv_image_set_scale_y(lv_obj_t* obj, uint32_t zoom);
void lv_image_set_antialias(lv_obj_t* obj, bool antialias);
int32_t lv_image_get_offset_x(lv_obj_t* obj);
int32_t lv_image_get_offset_y(lv_obj_t* obj);
int32_t lv_image_get_rotation(lv_obj_t* obj);
void lv_image_get_pivot(lv_obj_t* obj, lv_point_t* pivot);
int32_t lv_image_get_scale(lv_obj_t* obj);
int32_t lv_image_get_scale_x(lv_obj_t* obj);
int32_t lv_image_get_scale_y(lv_obj_t* obj);
bool lv_image_get_antialias(lv_obj_t* obj);
// Default CENTER; STRETCH is drawn centred (no scaling), TILE repeats the image.
void lv_image_set_inner_align(lv_obj_t* obj, lv_image_align_t align);
lv_image_align_t lv_image_get_inner_align(lv_obj_t* obj);
void lv_image_set_blend_mode(lv_obj_t* obj, lv_blend_mode_t blend_mode);
lv_blend_mode_t lv_image_get_blend_mode(lv_obj_t* obj);
int32_t lv_image_get_src_width(lv_obj_t* obj);
int32_t lv_image_get_src_height(lv_obj_t* obj);

#ifdef __cplusplus
}
#endif

#endif
