// The object tree: deletion, children, screens and displays of objects.
#ifndef LV_OBJ_TREE_H
#define LV_OBJ_TREE_H

#include <stdbool.h>
#include <stdint.h>

#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_OBJ_TREE_WALK_NEXT,
    LV_OBJ_TREE_WALK_SKIP_CHILDREN,
    LV_OBJ_TREE_WALK_END,
} lv_obj_tree_walk_res_t;

typedef lv_obj_tree_walk_res_t (*lv_obj_tree_walk_cb_t)(lv_obj_t*, void*);

// Deletes the object and its children (children first, each getting LV_EVENT_DELETE).
void lv_obj_delete(lv_obj_t* obj);
// Deletes the children only.
void lv_obj_clean(lv_obj_t* obj);
void lv_obj_delete_delayed(lv_obj_t* obj, uint32_t delay_ms);
void lv_obj_delete_anim_completed_cb(lv_anim_t* a);
void lv_obj_delete_async(lv_obj_t* obj);
void lv_obj_set_parent(lv_obj_t* obj, lv_obj_t* parent);
void lv_obj_swap(lv_obj_t* obj1, lv_obj_t* obj2);
void lv_obj_move_to_index(lv_obj_t* obj, int32_t index);
lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj);
lv_display_t* lv_obj_get_display(const lv_obj_t* obj);
lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj);
// Negative indexes count from the end; NULL out of range.
lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx);
lv_obj_t* lv_obj_get_child_by_type(const lv_obj_t* obj, int32_t idx, const lv_obj_class_t* class_p);
lv_obj_t* lv_obj_get_sibling(const lv_obj_t* obj, int32_t idx);
uint32_t lv_obj_get_child_count(const lv_obj_t* obj);
uint32_t lv_obj_get_child_count_by_type(const lv_obj_t* obj, const lv_obj_class_t* class_p);
int32_t lv_obj_get_index(const lv_obj_t* obj);
void lv_obj_tree_walk(lv_obj_t* start_obj, lv_obj_tree_walk_cb_t cb, void* user_data);
static inline void lv_obj_move_foreground(lv_obj_t* obj) {
    lv_obj_move_to_index(obj, -1);
}
static inline void lv_obj_move_background(lv_obj_t* obj) {
    lv_obj_move_to_index(obj, 0);
}

#ifdef __cplusplus
}
#endif

#endif
