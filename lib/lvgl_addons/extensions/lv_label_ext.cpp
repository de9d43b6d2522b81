/*
 * Turns a scrolling speed or a line count into a style value on the label's main part. Both
 * calculations read the font and layout in force at the time of the call, so a later change of
 * font, width or line spacing needs another call.
 */
#include "lv_label_ext.h"

#include <core/check.h>

extern "C" void lv_label_ext_set_anim_speed(lv_obj_t* label, uint32_t px_per_min) {
    vela_check(label);
    vela_check(px_per_min > 0);
    const lv_font_t* font = lv_obj_get_style_text_font(label, LV_PART_MAIN);
    int64_t space = font ? lv_font_get_glyph_width(font, ' ', 0) : 0;
    int64_t distance = (int64_t)lv_obj_get_width(label) + 3 * space;
    // A 100 px label with 4 px spaces covers 112 px; at 960 px a minute that is 112 * 60000 / 960
    // = 7000 ms.
    uint32_t duration = (uint32_t)(distance * 60 * 1000 / (int64_t)px_per_min);
    if (duration == lv_obj_get_style_anim_duration(label, LV_PART_MAIN)) {
        return;
    }
    lv_obj_set_style_anim_duration(label, duration, LV_PART_MAIN);
    lv_obj_send_event(label, LV_EVENT_STYLE_CHANGED, nullptr);
}

extern "C" void lv_label_ext_set_max_lines(lv_obj_t* label, uint32_t lines) {
    vela_check(label);
    vela_check(lines > 0);
    const lv_font_t* font = lv_obj_get_style_text_font(label, LV_PART_MAIN);
    int32_t line_height = font ? lv_font_get_line_height(font) : 0;
    int32_t spacing = lv_obj_get_style_text_line_space(label, LV_PART_MAIN);
    lv_obj_set_style_max_height(
        label, spacing * (int32_t)(lines - 1) + (int32_t)lines * line_height, LV_PART_MAIN);
}
