// Style property identifiers and the typed setters of style records (generated from one table).
#ifndef LV_STYLE_GEN_H
#define LV_STYLE_GEN_H

#ifdef __cplusplus
extern "C" {
#endif

// Ids are written out one by one and have gaps, so they form a sparse set and not an array index
// without holes. They have to fit lv_style_prop_t, which is 8 bits, and stay distinct, because the
// id is the only thing that tells entries of a style apart. The case labels in
// lv_style_prop_builtin_flags and lv_style_prop_get_default use these names, so a new property
// with flags or a non-zero default needs entries there too.
enum {
    // Zero is kept free of real properties, so a zeroed id field does not pass for one. The
    // lookups treat it like any unlisted id: no flags and a zero default.
    LV_STYLE_PROP_INV = 0,
    LV_STYLE_WIDTH = 1,
    LV_STYLE_HEIGHT = 2,
    LV_STYLE_LENGTH = 3,
    // Numbering jumps from 3 to 8 here; the ids between belong to no built-in property.
    LV_STYLE_MIN_WIDTH = 8,
    LV_STYLE_MAX_WIDTH = 9,
    LV_STYLE_MIN_HEIGHT = 10,
    LV_STYLE_MAX_HEIGHT = 11,
    LV_STYLE_TRANSLATE_X = 12,
    LV_STYLE_TRANSLATE_Y = 13,
    LV_STYLE_X = 16,
    LV_STYLE_Y = 17,
    LV_STYLE_ALIGN = 18,
    // The side paddings are 24 to 27, but the gaps follow at 29 and 30, so a loop over 24 to 30
    // would also hit 28, which is no property.
    LV_STYLE_PAD_TOP = 24,
    LV_STYLE_PAD_BOTTOM = 25,
    LV_STYLE_PAD_LEFT = 26,
    LV_STYLE_PAD_RIGHT = 27,
    LV_STYLE_PAD_ROW = 29,
    LV_STYLE_PAD_COLUMN = 30,
    LV_STYLE_MARGIN_TOP = 32,
    LV_STYLE_MARGIN_BOTTOM = 33,
    LV_STYLE_MARGIN_LEFT = 34,
    LV_STYLE_MARGIN_RIGHT = 35,
    // Gradient ids run from 40 to 46 and the background image ids from 48 to 52, with 47 left out.
    LV_STYLE_BG_GRAD = 40,
    LV_STYLE_BG_GRAD_DIR = 41,
    LV_STYLE_BG_MAIN_OPA = 42,
    LV_STYLE_BG_GRAD_OPA = 43,
    LV_STYLE_BG_GRAD_COLOR = 44,
    LV_STYLE_BG_MAIN_STOP = 45,
    LV_STYLE_BG_GRAD_STOP = 46,
    LV_STYLE_BG_IMAGE_SRC = 48,
    LV_STYLE_BG_IMAGE_OPA = 49,
    LV_STYLE_BG_IMAGE_RECOLOR_OPA = 50,
    LV_STYLE_BG_IMAGE_TILED = 51,
    LV_STYLE_BG_IMAGE_RECOLOR = 52,
    LV_STYLE_BORDER_WIDTH = 56,
    LV_STYLE_BORDER_COLOR = 57,
    LV_STYLE_BORDER_OPA = 58,
    LV_STYLE_BORDER_SIDE = 59,
    LV_STYLE_BORDER_POST = 60,
    LV_STYLE_OUTLINE_WIDTH = 64,
    LV_STYLE_OUTLINE_COLOR = 65,
    LV_STYLE_OUTLINE_OPA = 66,
    LV_STYLE_OUTLINE_PAD = 67,
    LV_STYLE_SHADOW_WIDTH = 68,
    LV_STYLE_SHADOW_OFFSET_X = 69,
    LV_STYLE_SHADOW_OFFSET_Y = 70,
    LV_STYLE_SHADOW_SPREAD = 71,
    // Background opacity and colour sit between shadow properties, far from the other background
    // ids at 40 to 52. A range test on ids therefore cannot select a group of properties by name;
    // compare single ids instead.
    LV_STYLE_BG_OPA = 72,
    LV_STYLE_BG_COLOR = 73,
    LV_STYLE_SHADOW_COLOR = 74,
    LV_STYLE_SHADOW_OPA = 75,
    // From here image, line, arc and text ids are interleaved, so neighbours are unrelated: 77 is
    // a font pointer, 78 an opacity and 79 a width, each in a different role or union member.
    LV_STYLE_TEXT_FONT = 77,
    LV_STYLE_IMAGE_RECOLOR_OPA = 78,
    LV_STYLE_LINE_WIDTH = 79,
    LV_STYLE_IMAGE_OPA = 80,
    LV_STYLE_LINE_DASH_WIDTH = 81,
    LV_STYLE_LINE_DASH_GAP = 82,
    LV_STYLE_LINE_ROUNDED = 83,
    LV_STYLE_TEXT_OPA = 84,
    LV_STYLE_ARC_WIDTH = 85,
    LV_STYLE_ARC_ROUNDED = 86,
    LV_STYLE_ARC_OPA = 87,
    LV_STYLE_LINE_OPA = 88,
    LV_STYLE_IMAGE_RECOLOR = 89,
    LV_STYLE_LINE_COLOR = 90,
    LV_STYLE_ARC_COLOR = 91,
    LV_STYLE_TEXT_COLOR = 92,
    LV_STYLE_ARC_IMAGE_SRC = 93,
    // Text properties continue here after a jump from 93, and again at 101 after another one.
    LV_STYLE_TEXT_DECOR = 96,
    LV_STYLE_TEXT_ALIGN = 101,
    LV_STYLE_TEXT_LETTER_SPACE = 102,
    LV_STYLE_TEXT_LINE_SPACE = 103,
    LV_STYLE_BASE_DIR = 104,
    LV_STYLE_CLIP_CORNER = 105,
    LV_STYLE_OPA = 112,
    LV_STYLE_OPA_LAYERED = 113,
    LV_STYLE_ANIM = 116,
    LV_STYLE_ANIM_DURATION = 117,
    LV_STYLE_RADIUS = 120,
    LV_STYLE_BITMAP_MASK_SRC = 121,
    LV_STYLE_BLEND_MODE = 122,
    // Transform ids are not one block either: 124 to 130, then 133 and 134 for skew, with the
    // layout id 132 in between.
    LV_STYLE_TRANSFORM_WIDTH = 124,
    LV_STYLE_TRANSFORM_HEIGHT = 125,
    LV_STYLE_TRANSFORM_SCALE_X = 126,
    LV_STYLE_TRANSFORM_SCALE_Y = 127,
    LV_STYLE_TRANSFORM_ROTATION = 128,
    LV_STYLE_TRANSFORM_PIVOT_X = 129,
    LV_STYLE_TRANSFORM_PIVOT_Y = 130,
    LV_STYLE_LAYOUT = 132,
    LV_STYLE_TRANSFORM_SKEW_X = 133,
    LV_STYLE_TRANSFORM_SKEW_Y = 134,
    LV_STYLE_FLEX_FLOW = 160,
    LV_STYLE_FLEX_MAIN_PLACE = 161,
    LV_STYLE_FLEX_CROSS_PLACE = 162,
    LV_STYLE_FLEX_TRACK_PLACE = 163,
    LV_STYLE_FLEX_GROW = 164,
    // One above LV_STYLE_FLEX_GROW (164) and not a property itself. A built-in property added at
    // 165 or higher would need this marker moved up; the ids 166 to 254 lie between it and
    // LV_STYLE_PROP_ANY.
    LV_STYLE_LAST_BUILT_IN_PROP = 165,
    // The largest number lv_style_prop_t can hold, so no property may take it as its id.
    LV_STYLE_PROP_ANY = 0xFF,
};

// The declarations use lv_style_t and the value types without including anything here, so this
// header relies on lv_style.h, which includes it at its very end, after those types are defined.
// Include lv_style.h and not this file alone.
void lv_style_set_width(lv_style_t* style, int32_t value);
void lv_style_set_height(lv_style_t* style, int32_t value);
void lv_style_set_length(lv_style_t* style, int32_t value);
void lv_style_set_min_width(lv_style_t* style, int32_t value);
// Leaving the maximum unset is how to get no limit, since its default is LV_COORD_MAX.
void lv_style_set_max_width(lv_style_t* style, int32_t value);
void lv_style_set_min_height(lv_style_t* style, int32_t value);
void lv_style_set_max_height(lv_style_t* style, int32_t value);
void lv_style_set_translate_x(lv_style_t* style, int32_t value);
void lv_style_set_translate_y(lv_style_t* style, int32_t value);
// Flagged as a layout update, so position counts as a layout change just like size.
void lv_style_set_x(lv_style_t* style, int32_t value);
void lv_style_set_y(lv_style_t* style, int32_t value);
void lv_style_set_align(lv_style_t* style, lv_align_t value);
void lv_style_set_pad_top(lv_style_t* style, int32_t value);
void lv_style_set_pad_bottom(lv_style_t* style, int32_t value);
void lv_style_set_pad_left(lv_style_t* style, int32_t value);
void lv_style_set_pad_right(lv_style_t* style, int32_t value);
void lv_style_set_pad_row(lv_style_t* style, int32_t value);
void lv_style_set_pad_column(lv_style_t* style, int32_t value);
void lv_style_set_margin_top(lv_style_t* style, int32_t value);
void lv_style_set_margin_bottom(lv_style_t* style, int32_t value);
void lv_style_set_margin_left(lv_style_t* style, int32_t value);
void lv_style_set_margin_right(lv_style_t* style, int32_t value);
// Pass a descriptor that outlives the style's use of it, such as a static one, because the style
// is given its address.
void lv_style_set_bg_grad(lv_style_t* style, const lv_grad_dsc_t* value);
void lv_style_set_bg_grad_dir(lv_style_t* style, lv_grad_dir_t value);
void lv_style_set_bg_main_opa(lv_style_t* style, lv_opa_t value);
void lv_style_set_bg_grad_opa(lv_style_t* style, lv_opa_t value);
void lv_style_set_bg_grad_color(lv_style_t* style, lv_color_t value);
void lv_style_set_bg_main_stop(lv_style_t* style, int32_t value);
void lv_style_set_bg_grad_stop(lv_style_t* style, int32_t value);
// The pointer is const and untyped, so any object address compiles; the type of the source is not
// checked.
void lv_style_set_bg_image_src(lv_style_t* style, const void* value);
void lv_style_set_bg_image_opa(lv_style_t* style, lv_opa_t value);
void lv_style_set_bg_image_recolor_opa(lv_style_t* style, lv_opa_t value);
void lv_style_set_bg_image_tiled(lv_style_t* style, bool value);
void lv_style_set_bg_image_recolor(lv_style_t* style, lv_color_t value);
void lv_style_set_border_width(lv_style_t* style, int32_t value);
void lv_style_set_border_color(lv_style_t* style, lv_color_t value);
void lv_style_set_border_opa(lv_style_t* style, lv_opa_t value);
// Replaces the default of 0x0F as a whole; sides not included in the new value are dropped.
void lv_style_set_border_side(lv_style_t* style, lv_border_side_t value);
void lv_style_set_border_post(lv_style_t* style, bool value);
void lv_style_set_outline_width(lv_style_t* style, int32_t value);
void lv_style_set_outline_color(lv_style_t* style, lv_color_t value);
void lv_style_set_outline_opa(lv_style_t* style, lv_opa_t value);
void lv_style_set_outline_pad(lv_style_t* style, int32_t value);
void lv_style_set_shadow_width(lv_style_t* style, int32_t value);
void lv_style_set_shadow_offset_x(lv_style_t* style, int32_t value);
void lv_style_set_shadow_offset_y(lv_style_t* style, int32_t value);
void lv_style_set_shadow_spread(lv_style_t* style, int32_t value);
void lv_style_set_bg_opa(lv_style_t* style, lv_opa_t value);
// Has no effect on its own where the background opacity is still at its default of 0.
void lv_style_set_bg_color(lv_style_t* style, lv_color_t value);
void lv_style_set_shadow_color(lv_style_t* style, lv_color_t value);
void lv_style_set_shadow_opa(lv_style_t* style, lv_opa_t value);
// Changing the font is flagged both as a layout update and as inheritable, since text size depends
// on it.
void lv_style_set_text_font(lv_style_t* style, const lv_font_t* value);
void lv_style_set_image_recolor_opa(lv_style_t* style, lv_opa_t value);
void lv_style_set_line_width(lv_style_t* style, int32_t value);
void lv_style_set_image_opa(lv_style_t* style, lv_opa_t value);
void lv_style_set_line_dash_width(lv_style_t* style, int32_t value);
void lv_style_set_line_dash_gap(lv_style_t* style, int32_t value);
void lv_style_set_line_rounded(lv_style_t* style, bool value);
void lv_style_set_text_opa(lv_style_t* style, lv_opa_t value);
void lv_style_set_arc_width(lv_style_t* style, int32_t value);
void lv_style_set_arc_rounded(lv_style_t* style, bool value);
void lv_style_set_arc_opa(lv_style_t* style, lv_opa_t value);
void lv_style_set_line_opa(lv_style_t* style, lv_opa_t value);
void lv_style_set_image_recolor(lv_style_t* style, lv_color_t value);
void lv_style_set_line_color(lv_style_t* style, lv_color_t value);
void lv_style_set_arc_color(lv_style_t* style, lv_color_t value);
// Inheritable but without a layout flag: a new colour does not change the size of text.
void lv_style_set_text_color(lv_style_t* style, lv_color_t value);
void lv_style_set_arc_image_src(lv_style_t* style, const void* value);
void lv_style_set_text_decor(lv_style_t* style, lv_text_decor_t value);
void lv_style_set_text_align(lv_style_t* style, lv_text_align_t value);
void lv_style_set_text_letter_space(lv_style_t* style, int32_t value);
void lv_style_set_text_line_space(lv_style_t* style, int32_t value);
void lv_style_set_base_dir(lv_style_t* style, lv_base_dir_t value);
void lv_style_set_clip_corner(lv_style_t* style, bool value);
void lv_style_set_opa(lv_style_t* style, lv_opa_t value);
void lv_style_set_opa_layered(lv_style_t* style, lv_opa_t value);
void lv_style_set_anim(lv_style_t* style, const lv_anim_t* value);
// The only setter here with a uint32_t parameter; keep durations within the positive int32_t range
// so that num reads back as the same number.
void lv_style_set_anim_duration(lv_style_t* style, uint32_t value);
void lv_style_set_radius(lv_style_t* style, int32_t value);
void lv_style_set_bitmap_mask_src(lv_style_t* style, const lv_image_dsc_t* value);
void lv_style_set_blend_mode(lv_style_t* style, lv_blend_mode_t value);
void lv_style_set_transform_width(lv_style_t* style, int32_t value);
void lv_style_set_transform_height(lv_style_t* style, int32_t value);
// Use 256, also named LV_SCALE_NONE, for the natural size; for both axes at once there is the
// shorthand lv_style_set_transform_scale.
void lv_style_set_transform_scale_x(lv_style_t* style, int32_t value);
void lv_style_set_transform_scale_y(lv_style_t* style, int32_t value);
void lv_style_set_transform_rotation(lv_style_t* style, int32_t value);
void lv_style_set_transform_pivot_x(lv_style_t* style, int32_t value);
void lv_style_set_transform_pivot_y(lv_style_t* style, int32_t value);
void lv_style_set_layout(lv_style_t* style, uint16_t value);
void lv_style_set_transform_skew_x(lv_style_t* style, int32_t value);
void lv_style_set_transform_skew_y(lv_style_t* style, int32_t value);
// The flex setters only store their own values; which layout is used is a separate property, set
// with lv_style_set_layout.
void lv_style_set_flex_flow(lv_style_t* style, lv_flex_flow_t value);
void lv_style_set_flex_main_place(lv_style_t* style, lv_flex_align_t value);
void lv_style_set_flex_cross_place(lv_style_t* style, lv_flex_align_t value);
void lv_style_set_flex_track_place(lv_style_t* style, lv_flex_align_t value);
// Limited to 0 to 255 by its type, with 0 as the value of a style that does not set it.
void lv_style_set_flex_grow(lv_style_t* style, uint8_t value);

#ifdef __cplusplus
}
#endif

#endif
