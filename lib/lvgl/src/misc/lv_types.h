// Common types and forward declarations of the library's records.
#ifndef LV_TYPES_H
#define LV_TYPES_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_RESULT_INVALID = 0, // the object was deleted or the call failed
    LV_RESULT_OK,
} lv_result_t;

typedef uintptr_t lv_uintptr_t;
typedef intptr_t lv_intptr_t;
typedef float lv_value_precise_t;

#define LV_UNUSED(x) ((void)(x))
// This macro and the three below evaluate arguments more than once, so these must have no side
// effects.
#define LV_ABS(x) ((x) > 0 ? (x) : (-(x)))
#define LV_MIN(a, b) ((a) < (b) ? (a) : (b))
#define LV_MAX(a, b) ((a) > (b) ? (a) : (b))
// LV_CLAMP(0, 300, 255) gives 255. The upper limit is applied first, then the lower one, which
// wins if the two cross.
#define LV_CLAMP(min, val, max) (LV_MAX(min, (LV_MIN(val, max))))
// Divides by 255 with a multiplication and a shift by 23: 510 * 32897 = 16777470, which shifts
// down to 2. Exact for x up to 65535; far larger values overflow 32 bits.
#define LV_UDIV255(x) (((x)*0x8081U) >> 0x17)

typedef uint16_t lv_state_t;    // LV_STATE_* bits
typedef uint32_t lv_part_t;     // LV_PART_* values
typedef uint32_t lv_obj_flag_t; // LV_OBJ_FLAG_* bits

// Only the names are declared, so headers can pass pointers to these records without including
// their definitions.
typedef struct _lv_obj_t lv_obj_t;
typedef struct _lv_obj_class_t lv_obj_class_t;
typedef struct _lv_display_t lv_display_t;
typedef struct _lv_event_t lv_event_t;
typedef struct _lv_event_dsc_t lv_event_dsc_t;
typedef struct _lv_group_t lv_group_t;
typedef struct _lv_theme_t lv_theme_t;
typedef struct _lv_timer_t lv_timer_t;
typedef struct _lv_anim_t lv_anim_t;
typedef struct _lv_font_t lv_font_t;
typedef struct _lv_layer_t lv_layer_t;
typedef struct _lv_draw_buf_t lv_draw_buf_t;
typedef struct _lv_draw_task_t lv_draw_task_t;
typedef struct _lv_draw_unit_t lv_draw_unit_t;
typedef struct _lv_image_decoder_t lv_image_decoder_t;
typedef struct _lv_image_decoder_dsc_t lv_image_decoder_dsc_t;
typedef struct _lv_fs_drv_t lv_fs_drv_t;
typedef struct _lv_indev_t lv_indev_t;

#ifdef __cplusplus
}
#endif

#endif
