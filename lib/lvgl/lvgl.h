// The graphics library: this project's implementation of the LVGL 9 interface (see README.md).
#ifndef LVGL_H
#define LVGL_H

// The interface version that LV_VERSION_CHECK compares against.
#define LVGL_VERSION_MAJOR 9
#define LVGL_VERSION_MINOR 3
#define LVGL_VERSION_PATCH 0
#define LVGL_VERSION_INFO ""
// True when the major number is the same and the library is at minor y, patch z or later. The
// patch counts only when the minors are equal. With 9.3.0, (9, 2, 5) holds because 2 is below 3,
// (9, 3, 0) holds on an equal patch, (9, 3, 1) fails because 1 is above 0, and (8, 3, 0) fails on
// the major number alone. It uses only integer constants and operators, so it also works in #if.
#define LV_VERSION_CHECK(x, y, z)                                                                  \
    (x == LVGL_VERSION_MAJOR &&                                                                    \
     (y < LVGL_VERSION_MINOR || (y == LVGL_VERSION_MINOR && z <= LVGL_VERSION_PATCH)))

#include "lv_conf.h"

#include "src/lv_init.h"
#include "src/misc/lv_types.h"
#include "src/stdlib/lv_mem.h"
#include "src/osal/lv_os.h"
#include "src/tick/lv_tick.h"
#include "src/misc/lv_log.h"
#include "src/misc/lv_math.h"
#include "src/misc/lv_area.h"
#include "src/misc/lv_color.h"
#include "src/misc/lv_text.h"
#include "src/misc/lv_fs.h"
#include "src/misc/lv_timer.h"
#include "src/misc/lv_anim.h"
#include "src/misc/lv_event.h"
#include "src/misc/lv_style.h"

#include "src/font/lv_font.h"
#include "src/font/lv_font_fmt_txt.h"
#include "src/font/lv_binfont_loader.h"

#include "src/draw/lv_draw.h"
#include "src/draw/lv_draw_buf.h"
#include "src/draw/lv_draw_rect.h"
#include "src/draw/lv_draw_label.h"
#include "src/draw/lv_draw_image.h"
#include "src/draw/lv_draw_line.h"
#include "src/draw/lv_grad.h"
#include "src/draw/lv_image_decoder.h"
#include "src/draw/lv_image_dsc.h"
#include "src/libs/bin_decoder/lv_bin_decoder.h"

#include "src/core/lv_obj.h"
#include "src/core/lv_group.h"
#include "src/display/lv_display.h"
#include "src/themes/lv_theme.h"
#include "src/layouts/flex/lv_flex.h"

#include "src/widgets/label/lv_label.h"
#include "src/widgets/image/lv_image.h"
#include "src/widgets/canvas/lv_canvas.h"
#include "src/widgets/bar/lv_bar.h"
#include "src/libs/qrcode/lv_qrcode.h"

#endif
