// The themes that give every object its look on the front LED matrix and the back OLED.
#pragma once

#include <lvgl.h>

#ifdef __cplusplus
extern "C" {
#endif

// Both load their fonts through the "font_registry" record; the result is never freed.
lv_theme_t* lv_theme_front_alloc(lv_display_t* display);
lv_theme_t* lv_theme_back_alloc(lv_display_t* display);

#ifdef __cplusplus
}
#endif
