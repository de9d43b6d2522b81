// Included by the C fonts lv_font_conv writes for the peer-font test, in place of lvgl.h.
#pragma once

#include "font/lv_font.h"
#include "font/lv_font_fmt_txt.h"

#ifndef LVGL_VERSION_MAJOR
#define LVGL_VERSION_MAJOR 9
#define LVGL_VERSION_MINOR 3
#define LVGL_VERSION_PATCH 0
#endif
#ifndef LV_VERSION_CHECK
#define LV_VERSION_CHECK(x, y, z)                                                                  \
    (x == LVGL_VERSION_MAJOR &&                                                                    \
     (y < LVGL_VERSION_MINOR || (y == LVGL_VERSION_MINOR && z <= LVGL_VERSION_PATCH)))
#endif
