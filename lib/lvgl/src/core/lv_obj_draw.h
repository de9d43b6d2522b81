// Drawing objects: descriptors filled from styles and the extra draw area.
#ifndef LV_OBJ_DRAW_H
#define LV_OBJ_DRAW_H

#include "../draw/lv_draw_image.h"
#include "../draw/lv_draw_label.h"
#include "../draw/lv_draw_rect.h"
#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

void lv_obj_init_draw_rect_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_rect_dsc_t* draw_dsc);
void lv_obj_init_draw_label_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_label_dsc_t* draw_dsc);
void lv_obj_init_draw_image_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_image_dsc_t* draw_dsc);
// How far the object draws outside its coordinates (outline, shadow, ...).
int32_t lv_obj_calculate_ext_draw_size(lv_obj_t* obj, lv_part_t part);
void lv_obj_refresh_ext_draw_size(lv_obj_t* obj);
int32_t lv_obj_get_ext_draw_size(const lv_obj_t* obj);
lv_layer_type_t lv_obj_get_layer_type(const lv_obj_t* obj);
// Draws the object and its children into the layer (clipped to its clip area).
void lv_obj_redraw(lv_layer_t* layer, lv_obj_t* obj);

#ifdef __cplusplus
}
#endif

#endif
