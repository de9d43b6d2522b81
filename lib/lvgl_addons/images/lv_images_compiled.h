// Images compiled into the firmware: three 1-bit indexed ones for the back display (stride 2)
// and a 4-bit indexed one for the front display (stride 4).
#ifndef LV_IMAGES_COMPILED_H
#define LV_IMAGES_COMPILED_H

#include "draw/lv_image_dsc.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const lv_image_dsc_t I_install_back_12x12;
extern const lv_image_dsc_t I_error_back_11x11;
extern const lv_image_dsc_t I_load_error_9x9;
extern const lv_image_dsc_t I_error_front_8x8;

#ifdef __cplusplus
}
#endif

#endif
