// Internal helpers shared by the object modules.
#ifndef LV_OBJ_PRIVATE_H
#define LV_OBJ_PRIVATE_H

#include "lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

// Layout pass over one screen (children before parents), repeated until clean.
void lv_obj_layout_screen(lv_obj_t* scr);
// Content size of the children (lv_obj_get_self/content helpers for the size refresh).
int32_t lv_obj_calc_content_width(lv_obj_t* obj);
int32_t lv_obj_calc_content_height(lv_obj_t* obj);
// Applies the display's theme (every style removed first).
void lv_theme_apply_internal(lv_obj_t* obj);
// Registered layouts (id 1 = flex).
lv_layout_dsc_t* lv_layout_get(uint32_t id);
void lv_obj_style_create_transition_placeholder(void);
void lv_obj_style_remove_all_internal(lv_obj_t* obj);
void lv_obj_scroll_stop_anims(lv_obj_t* obj);
void lv_obj_draw_scrollbars(lv_obj_t* obj, lv_layer_t* layer);
void lv_display_refr_timer_cb_internal(lv_timer_t* t);
void lv_group_obj_deleted(lv_obj_t* obj);

#ifdef __cplusplus
}
#endif

#endif
