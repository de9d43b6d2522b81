// Scrolling of an object's content.
#ifndef LV_OBJ_SCROLL_H
#define LV_OBJ_SCROLL_H

#include <stdbool.h>
#include <stdint.h>

#include "../misc/lv_anim.h"
#include "../misc/lv_area.h"
#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Scrollbar mode, scroll direction and snap are settings read back by the matching getters below;
// the functions further down move the content or report its position.
void lv_obj_set_scrollbar_mode(lv_obj_t* obj, lv_scrollbar_mode_t mode);
void lv_obj_set_scroll_dir(lv_obj_t* obj, lv_dir_t dir);
void lv_obj_set_scroll_snap_x(lv_obj_t* obj, lv_scroll_snap_t align);
void lv_obj_set_scroll_snap_y(lv_obj_t* obj, lv_scroll_snap_t align);
lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t* obj);
lv_dir_t lv_obj_get_scroll_dir(const lv_obj_t* obj);
lv_scroll_snap_t lv_obj_get_scroll_snap_x(const lv_obj_t* obj);
lv_scroll_snap_t lv_obj_get_scroll_snap_y(const lv_obj_t* obj);
// Grows as the content moves left: lv_obj_calc_content_width adds it to a child's x2 to get the
// unscrolled position.
int32_t lv_obj_get_scroll_x(const lv_obj_t* obj);
// Grows as the content moves up, the opposite sign to the dy of lv_obj_scroll_by.
int32_t lv_obj_get_scroll_y(const lv_obj_t* obj);
int32_t lv_obj_get_scroll_top(lv_obj_t* obj);
int32_t lv_obj_get_scroll_bottom(lv_obj_t* obj);
int32_t lv_obj_get_scroll_left(lv_obj_t* obj);
int32_t lv_obj_get_scroll_right(lv_obj_t* obj);
void lv_obj_get_scroll_end(lv_obj_t* obj, lv_point_t* end);
// Moves the content by (dx, dy): dy > 0 moves the children down.
void lv_obj_scroll_by(lv_obj_t* obj, int32_t x, int32_t y, lv_anim_enable_t anim_en);
// As lv_obj_scroll_by, limited so the offsets stay inside the content.
void lv_obj_scroll_by_bounded(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en);
// Takes an absolute offset, not a move. Going from y = 0 to y = 30 shifts the children up by 30,
// the same as lv_obj_scroll_by with dy = -30.
void lv_obj_scroll_to(lv_obj_t* obj, int32_t x, int32_t y, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_x(lv_obj_t* obj, int32_t x, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_y(lv_obj_t* obj, int32_t y, lv_anim_enable_t anim_en);
// Scrolls the parent of obj rather than obj itself; the recursive variant carries on through the
// outer ancestors.
void lv_obj_scroll_to_view(lv_obj_t* obj, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_view_recursive(lv_obj_t* obj, lv_anim_enable_t anim_en);
bool lv_obj_is_scrolling(const lv_obj_t* obj);
void lv_obj_stop_scroll_anim(const lv_obj_t* obj);
void lv_obj_update_snap(lv_obj_t* obj, lv_anim_enable_t anim_en);
void lv_obj_get_scrollbar_area(lv_obj_t* obj, lv_area_t* hor, lv_area_t* ver);
void lv_obj_scrollbar_invalidate(lv_obj_t* obj);
void lv_obj_readjust_scroll(lv_obj_t* obj, lv_anim_enable_t anim_en);

#ifdef __cplusplus
}
#endif

#endif
