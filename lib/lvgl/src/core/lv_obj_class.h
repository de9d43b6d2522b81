// Object classes: creation in two steps, class chains and defaults.
#ifndef LV_OBJ_CLASS_H
#define LV_OBJ_CLASS_H

#include <stdint.h>

#include "../misc/lv_event.h"
#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_OBJ_CLASS_EDITABLE_INHERIT,
    LV_OBJ_CLASS_EDITABLE_TRUE,
    LV_OBJ_CLASS_EDITABLE_FALSE,
} lv_obj_class_editable_t;

typedef enum {
    LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    LV_OBJ_CLASS_GROUP_DEF_TRUE,
    LV_OBJ_CLASS_GROUP_DEF_FALSE,
} lv_obj_class_group_def_t;

typedef enum {
    LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
    LV_OBJ_CLASS_THEME_INHERITABLE_TRUE,
} lv_obj_class_theme_inheritable_t;

struct _lv_obj_class_t {
    const lv_obj_class_t* base_class;
    void (*constructor_cb)(const lv_obj_class_t* class_p, lv_obj_t* obj);
    void (*destructor_cb)(const lv_obj_class_t* class_p, lv_obj_t* obj);
    void (*event_cb)(const lv_obj_class_t* class_p, lv_event_t* e);
    void* user_data;
    const char* name;
    int32_t width_def;
    int32_t height_def;
    uint32_t editable : 2;
    uint32_t group_def : 2;
    uint32_t instance_size : 16;
    uint32_t theme_inheritable : 1;
};

// Allocates the instance and links it under parent; lv_obj_class_init_obj finishes it.
lv_obj_t* lv_obj_class_create_obj(const lv_obj_class_t* class_p, lv_obj_t* parent);
// Theme, constructors, sizes, group, parent notifications; then this library's extension:
// LV_EVENT_CREATE (param = obj) to the object's display.
void lv_obj_class_init_obj(lv_obj_t* obj);
void lv_obj_destruct(lv_obj_t* obj);
bool lv_obj_is_editable(lv_obj_t* obj);
bool lv_obj_is_group_def(lv_obj_t* obj);

#ifdef __cplusplus
}
#endif

#endif
