// Bar: a background (MAIN) with an indicator filled up to the value (INDICATOR).
#ifndef LV_BAR_H
#define LV_BAR_H

#include "../../core/lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_BAR_MODE_NORMAL,
    LV_BAR_MODE_SYMMETRICAL,
    LV_BAR_MODE_RANGE,
} lv_bar_mode_t;

typedef struct {
    lv_obj_t obj;
    int32_t cur_value;
    int32_t min_value;
    int32_t max_value;
    int32_t start_value;
    int32_t shown_value; // what the indicator shows (differs while animating)
    lv_bar_mode_t mode : 2;
} lv_bar_t;

extern const lv_obj_class_t lv_bar_class;

lv_obj_t* lv_bar_create(lv_obj_t* parent);
// Animated (LV_ANIM_ON) over the MAIN part's anim_duration style; without one it jumps.
void lv_bar_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t anim);
void lv_bar_set_start_value(lv_obj_t* obj, int32_t start_value, lv_anim_enable_t anim);
void lv_bar_set_range(lv_obj_t* obj, int32_t min, int32_t max);
void lv_bar_set_mode(lv_obj_t* obj, lv_bar_mode_t mode);
int32_t lv_bar_get_value(const lv_obj_t* obj);
int32_t lv_bar_get_start_value(const lv_obj_t* obj);
int32_t lv_bar_get_min_value(const lv_obj_t* obj);
int32_t lv_bar_get_max_value(const lv_obj_t* obj);
lv_bar_mode_t lv_bar_get_mode(lv_obj_t* obj);

#ifdef __cplusplus
}
#endif

#endif
