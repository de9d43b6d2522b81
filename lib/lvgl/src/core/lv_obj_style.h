// Styles of objects: adding and removing styles, local values, resolution, refresh.
#ifndef LV_OBJ_STYLE_H
#define LV_OBJ_STYLE_H

#include <stdbool.h>
#include <stdint.h>

#include "../misc/lv_style.h"
#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_STYLE_STATE_CMP_SAME,
    LV_STYLE_STATE_CMP_DIFF_REDRAW,
    LV_STYLE_STATE_CMP_DIFF_DRAW_PAD,
    LV_STYLE_STATE_CMP_DIFF_LAYOUT,
} lv_style_state_cmp_t;

// Adds a style for a selector (part | state); newer styles win. Re-adding moves it to the top.
void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
// Removes matching styles (style NULL: any; LV_PART_ANY / LV_STATE_ANY: any part / state).
void lv_obj_remove_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
// Removes every style, the local ones too.
void lv_obj_remove_style_all(lv_obj_t* obj);
// Refreshes every object using the style (NULL: every object).
void lv_obj_report_style_change(lv_style_t* style);
void lv_obj_refresh_style(lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop);
void lv_obj_enable_style_refresh(bool en);
lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop);
bool lv_obj_has_style_prop(const lv_obj_t* obj, lv_style_selector_t selector, lv_style_prop_t prop);
void lv_obj_set_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value,
                                 lv_style_selector_t selector);
lv_style_res_t lv_obj_get_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop,
                                           lv_style_value_t* value, lv_style_selector_t selector);
bool lv_obj_remove_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop,
                                    lv_style_selector_t selector);
void lv_obj_style_set_disabled(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector,
                               bool dis);
bool lv_obj_style_get_disabled(lv_obj_t* obj, const lv_style_t* style,
                               lv_style_selector_t selector);
// Styles added by the theme (marked as such) only.
void lv_obj_remove_theme(lv_obj_t* obj, lv_style_selector_t selector);
lv_style_state_cmp_t lv_obj_style_state_compare(lv_obj_t* obj, lv_state_t state1,
                                                lv_state_t state2);
void lv_obj_fade_in(lv_obj_t* obj, uint32_t time, uint32_t delay);
void lv_obj_fade_out(lv_obj_t* obj, uint32_t time, uint32_t delay);
// Product of the opa of the object and its ancestors (0 when any is at most LV_OPA_MIN).
lv_opa_t lv_obj_get_style_opa_recursive(const lv_obj_t* obj, lv_part_t part);
lv_text_align_t lv_obj_calculate_style_text_align(const lv_obj_t* obj, lv_part_t part,
                                                  const char* txt);

void lv_obj_set_style_pad_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_margin_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_margin_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_margin_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_gap(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_size(lv_obj_t* obj, int32_t width, int32_t height,
                           lv_style_selector_t selector);
void lv_obj_set_style_transform_scale(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);

// Padding plus border width on a side.
int32_t lv_obj_get_style_space_left(const lv_obj_t* obj, lv_part_t part);
int32_t lv_obj_get_style_space_right(const lv_obj_t* obj, lv_part_t part);
int32_t lv_obj_get_style_space_top(const lv_obj_t* obj, lv_part_t part);
int32_t lv_obj_get_style_space_bottom(const lv_obj_t* obj, lv_part_t part);
lv_text_align_t lv_obj_get_style_text_align_resolved(const lv_obj_t* obj, lv_part_t part);

#ifdef __cplusplus
}
#endif

#include "lv_obj_style_gen.h"

#endif
