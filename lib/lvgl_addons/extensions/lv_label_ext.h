// Helpers for library labels: a scrolling speed in pixels a minute and a height limit in lines.
#pragma once

#include <stdint.h>

#include <lvgl.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sets the label's animation duration so that long text scrolls at `px_per_min`, from the
// label's current width and its font; nothing changes when the duration is already right.
// A null label or a speed of 0 is fatal.
void lv_label_ext_set_anim_speed(lv_obj_t* label, uint32_t px_per_min);

// Limits the label's height to `lines` lines of its font and line spacing. A null label or
// 0 lines is fatal.
void lv_label_ext_set_max_lines(lv_obj_t* label, uint32_t lines);

#ifdef __cplusplus
}
#endif
