// Colour gradients of backgrounds.
#ifndef LV_GRAD_H
#define LV_GRAD_H

#include <stdint.h>

#include "../misc/lv_color.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef LV_GRADIENT_MAX_STOPS
// Describes a gradient as a small array of colour stops with a direction. The limit sizes the
// array inside lv_grad_dsc_t, so a build that overrides it must use the same value everywhere.
#define LV_GRADIENT_MAX_STOPS 2
#endif

typedef enum {
    LV_GRAD_DIR_NONE = 0,
    LV_GRAD_DIR_VER,
    LV_GRAD_DIR_HOR,
    LV_GRAD_DIR_LINEAR,
    LV_GRAD_DIR_RADIAL,
    LV_GRAD_DIR_CONICAL,
} lv_grad_dir_t;

typedef enum {
    LV_GRAD_EXTEND_PAD = 0,
    LV_GRAD_EXTEND_REPEAT,
    LV_GRAD_EXTEND_REFLECT,
} lv_grad_extend_t;

typedef struct {
    lv_color_t color;
    lv_opa_t opa;
    uint8_t frac; // position 0..255 over the gradient's range
} lv_grad_stop_t;

typedef struct {
    lv_grad_stop_t stops[LV_GRADIENT_MAX_STOPS];
    // With fewer than two stops the software renderer paints stops[0] as a flat colour.
    uint8_t stops_count;
    lv_grad_dir_t dir : 4;
    lv_grad_extend_t extend : 3;
    // The three parameter sets share storage, so writing one overwrites the others.
    union {
        struct {
            int32_t start_x, start_y, end_x, end_y;
        } linear;
        struct {
            int32_t focal_x, focal_y, focal_extent, end_x, end_y, end_extent;
        } radial;
        struct {
            int32_t center_x, center_y, start_angle, end_angle;
        } conical;
    } params;
    void* state;
} lv_grad_dsc_t;

// Stops from arrays (opa NULL: all opaque; fracs NULL: evenly spread); at most
// LV_GRADIENT_MAX_STOPS are taken.
void lv_grad_init_stops(lv_grad_dsc_t* grad, const lv_color_t colors[], const lv_opa_t opa[],
                        const uint8_t fracs[], int num_stops);
// Changes dir and nothing else, so it can be called before or after lv_grad_init_stops.
void lv_grad_horizontal_init(lv_grad_dsc_t* dsc);
void lv_grad_vertical_init(lv_grad_dsc_t* dsc);

#ifdef __cplusplus
}
#endif

#endif
