/*
 * Turns typed C calls into the uniform (property, value) form in which a style stores its entries.
 * Each setter fills one member of lv_style_value_t and hands it by value, with the matching
 * property id, to lv_style_set_prop, which alone deals with the style's storage. Numbers, enums,
 * booleans and opacities travel in num, addresses in ptr and colours in color. The setters keep no
 * state of their own and do no range checks, so the parameter type is what guards the caller. Id
 * and union member must match what readers of the property expect, because the stored value does
 * not say which member was filled.
 */
#include "lv_style.h"

extern "C" {

// The model for the numeric setters: the value is wrapped unchanged, so width 120 ends up as the
// pair (1, num 120). C linkage rules out overloads, which is why each property needs a function
// name of its own.
void lv_style_set_width(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_WIDTH, v);
}

void lv_style_set_height(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_HEIGHT, v);
}

void lv_style_set_length(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_LENGTH, v);
}

void lv_style_set_min_width(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_MIN_WIDTH, v);
}

// A style without this property reads as LV_COORD_MAX, so the limit only matters once it is set
// here. A value of 0 is stored as a real limit and does not mean unlimited.
void lv_style_set_max_width(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_MAX_WIDTH, v);
}

void lv_style_set_min_height(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_MIN_HEIGHT, v);
}

void lv_style_set_max_height(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_MAX_HEIGHT, v);
}

// The signed value is kept as it is, so a negative shift such as -10 reaches the style as -10.
void lv_style_set_translate_x(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_TRANSLATE_X, v);
}

void lv_style_set_translate_y(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_TRANSLATE_Y, v);
}

void lv_style_set_x(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_X, v);
}

void lv_style_set_y(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_Y, v);
}

// The enum is widened to int32_t because the union has no enum member; code that reads the
// property has to take num and cast it back to lv_align_t.
void lv_style_set_align(lv_style_t* style, lv_align_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_ALIGN, v);
}

// Writes the top side only and leaves entries for the other sides alone. Setting all four takes
// four properties, for which the lv_style_set_pad_all shorthand is declared.
void lv_style_set_pad_top(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_PAD_TOP, v);
}

void lv_style_set_pad_bottom(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_PAD_BOTTOM, v);
}

void lv_style_set_pad_left(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_PAD_LEFT, v);
}

void lv_style_set_pad_right(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_PAD_RIGHT, v);
}

// The gap properties have ids of their own, separate from the four side paddings, so changing a
// side does not change the gap.
void lv_style_set_pad_row(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_PAD_ROW, v);
}

void lv_style_set_pad_column(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_PAD_COLUMN, v);
}

// Margins are stored apart from the paddings, one property per side, and default to 0 when the
// style has none.
void lv_style_set_margin_top(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_MARGIN_TOP, v);
}

void lv_style_set_margin_bottom(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_MARGIN_BOTTOM, v);
}

void lv_style_set_margin_left(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_MARGIN_LEFT, v);
}

void lv_style_set_margin_right(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_MARGIN_RIGHT, v);
}

// Only the address goes into the union, and this setter copies nothing from the descriptor. The
// caller should keep the descriptor alive for as long as a style can hand out that address. The
// ptr designator is needed too: without it the braces would initialise num, the first member, and
// a pointer does not convert to it.
void lv_style_set_bg_grad(lv_style_t* style, const lv_grad_dsc_t* value) {
    lv_style_value_t v = {.ptr = value};
    lv_style_set_prop(style, LV_STYLE_BG_GRAD, v);
}

void lv_style_set_bg_grad_dir(lv_style_t* style, lv_grad_dir_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_BG_GRAD_DIR, v);
}

// Opacity is widened to 32 bits, so 255 is stored as num 255. That is also the default, so the
// call matters only for lower values or to override another style.
void lv_style_set_bg_main_opa(lv_style_t* style, lv_opa_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_BG_MAIN_OPA, v);
}

void lv_style_set_bg_grad_opa(lv_style_t* style, lv_opa_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_BG_GRAD_OPA, v);
}

// A colour goes through the color member, not num, so its layout stays that of lv_color_t. A
// reader that took num instead would see the raw bytes of the struct.
void lv_style_set_bg_grad_color(lv_style_t* style, lv_color_t value) {
    lv_style_value_t v = {.color = value};
    lv_style_set_prop(style, LV_STYLE_BG_GRAD_COLOR, v);
}

// The two stops are independent entries and nothing here checks their order. Their defaults are 0
// for the main colour and 255 for the gradient colour.
void lv_style_set_bg_main_stop(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_BG_MAIN_STOP, v);
}

void lv_style_set_bg_grad_stop(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_BG_GRAD_STOP, v);
}

// The parameter is an untyped pointer and the kind of source is not stored beside it, so whoever
// reads the property has to work that out from the data it points to.
void lv_style_set_bg_image_src(lv_style_t* style, const void* value) {
    lv_style_value_t v = {.ptr = value};
    lv_style_set_prop(style, LV_STYLE_BG_IMAGE_SRC, v);
}

void lv_style_set_bg_image_opa(lv_style_t* style, lv_opa_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_BG_IMAGE_OPA, v);
}

// The default is 0, so a style that sets only the recolor colour still reads a recolor strength of
// 0; both properties are needed for a visible tint.
void lv_style_set_bg_image_recolor_opa(lv_style_t* style, lv_opa_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_BG_IMAGE_RECOLOR_OPA, v);
}

// Converting bool to int32_t gives exactly 0 or 1, so a reader may test num for non-zero.
void lv_style_set_bg_image_tiled(lv_style_t* style, bool value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_BG_IMAGE_TILED, v);
}

void lv_style_set_bg_image_recolor(lv_style_t* style, lv_color_t value) {
    lv_style_value_t v = {.color = value};
    lv_style_set_prop(style, LV_STYLE_BG_IMAGE_RECOLOR, v);
}

void lv_style_set_border_width(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_BORDER_WIDTH, v);
}

void lv_style_set_border_color(lv_style_t* style, lv_color_t value) {
    lv_style_value_t v = {.color = value};
    lv_style_set_prop(style, LV_STYLE_BORDER_COLOR, v);
}

void lv_style_set_border_opa(lv_style_t* style, lv_opa_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_BORDER_OPA, v);
}

// Several sides fit in one number as bits, and a new call replaces the whole set. To add a side,
// pass the old sides and the new one combined.
void lv_style_set_border_side(lv_style_t* style, lv_border_side_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_BORDER_SIDE, v);
}

// Stored as 0 or 1. An unset property reads as 0, which is the same as passing false.
void lv_style_set_border_post(lv_style_t* style, bool value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_BORDER_POST, v);
}

// The outline has a default width of 0 and a default opacity of 255, so setting the width is
// enough to make it count.
void lv_style_set_outline_width(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_OUTLINE_WIDTH, v);
}

void lv_style_set_outline_color(lv_style_t* style, lv_color_t value) {
    lv_style_value_t v = {.color = value};
    lv_style_set_prop(style, LV_STYLE_OUTLINE_COLOR, v);
}

void lv_style_set_outline_opa(lv_style_t* style, lv_opa_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_OUTLINE_OPA, v);
}

void lv_style_set_outline_pad(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_OUTLINE_PAD, v);
}

// Width is the entry that switches the shadow from its default of 0; colour and opacity already
// default to black and 255.
void lv_style_set_shadow_width(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_SHADOW_WIDTH, v);
}

// Negative offsets are valid input, since the parameter and num are both signed 32-bit: -4 is
// stored as -4.
void lv_style_set_shadow_offset_x(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_SHADOW_OFFSET_X, v);
}

void lv_style_set_shadow_offset_y(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_SHADOW_OFFSET_Y, v);
}

void lv_style_set_shadow_spread(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_SHADOW_SPREAD, v);
}

// Unset, this reads as 0 while the background colour reads as white, so a style that sets only a
// colour keeps a transparent background. Pair the two calls.
void lv_style_set_bg_opa(lv_style_t* style, lv_opa_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_BG_OPA, v);
}

void lv_style_set_bg_color(lv_style_t* style, lv_color_t value) {
    lv_style_value_t v = {.color = value};
    lv_style_set_prop(style, LV_STYLE_BG_COLOR, v);
}

void lv_style_set_shadow_color(lv_style_t* style, lv_color_t value) {
    lv_style_value_t v = {.color = value};
    lv_style_set_prop(style, LV_STYLE_SHADOW_COLOR, v);
}

void lv_style_set_shadow_opa(lv_style_t* style, lv_opa_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_SHADOW_OPA, v);
}

// Stores the address of the font, not the font, so the font object must outlive its use by the
// style. A style without this entry falls back to lv_font_get_default through the default lookup.
void lv_style_set_text_font(lv_style_t* style, const lv_font_t* value) {
    lv_style_value_t v = {.ptr = value};
    lv_style_set_prop(style, LV_STYLE_TEXT_FONT, v);
}

// Zero by default, like its background image counterpart, and stored under a different id, so
// setting one does not tint the other.
void lv_style_set_image_recolor_opa(lv_style_t* style, lv_opa_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_IMAGE_RECOLOR_OPA, v);
}

void lv_style_set_line_width(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_LINE_WIDTH, v);
}

void lv_style_set_image_opa(lv_style_t* style, lv_opa_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_IMAGE_OPA, v);
}

// Dash and gap are separate entries, both 0 by default, so a dashed line needs this call as well
// as lv_style_set_line_dash_gap.
void lv_style_set_line_dash_width(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_LINE_DASH_WIDTH, v);
}

void lv_style_set_line_dash_gap(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_LINE_DASH_GAP, v);
}

void lv_style_set_line_rounded(lv_style_t* style, bool value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_LINE_ROUNDED, v);
}

// Text opacity is kept apart from the general opacity property, and its built-in flag marks it as
// inheritable.
void lv_style_set_text_opa(lv_style_t* style, lv_opa_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_TEXT_OPA, v);
}

void lv_style_set_arc_width(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_ARC_WIDTH, v);
}

void lv_style_set_arc_rounded(lv_style_t* style, bool value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_ARC_ROUNDED, v);
}

void lv_style_set_arc_opa(lv_style_t* style, lv_opa_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_ARC_OPA, v);
}

void lv_style_set_line_opa(lv_style_t* style, lv_opa_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_LINE_OPA, v);
}

void lv_style_set_image_recolor(lv_style_t* style, lv_color_t value) {
    lv_style_value_t v = {.color = value};
    lv_style_set_prop(style, LV_STYLE_IMAGE_RECOLOR, v);
}

void lv_style_set_line_color(lv_style_t* style, lv_color_t value) {
    lv_style_value_t v = {.color = value};
    lv_style_set_prop(style, LV_STYLE_LINE_COLOR, v);
}

void lv_style_set_arc_color(lv_style_t* style, lv_color_t value) {
    lv_style_value_t v = {.color = value};
    lv_style_set_prop(style, LV_STYLE_ARC_COLOR, v);
}

void lv_style_set_text_color(lv_style_t* style, lv_color_t value) {
    lv_style_value_t v = {.color = value};
    lv_style_set_prop(style, LV_STYLE_TEXT_COLOR, v);
}

// Takes an untyped address like the background image source; NULL is what an unset property reads
// as.
void lv_style_set_arc_image_src(lv_style_t* style, const void* value) {
    lv_style_value_t v = {.ptr = value};
    lv_style_set_prop(style, LV_STYLE_ARC_IMAGE_SRC, v);
}

// The enum value is stored as one number, so a later call replaces the earlier decoration and does
// not add to it.
void lv_style_set_text_decor(lv_style_t* style, lv_text_decor_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_TEXT_DECOR, v);
}

void lv_style_set_text_align(lv_style_t* style, lv_text_align_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_TEXT_ALIGN, v);
}

// Letter and line spacing are signed, so a negative value that draws glyphs closer is stored
// without change.
void lv_style_set_text_letter_space(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_TEXT_LETTER_SPACE, v);
}

void lv_style_set_text_line_space(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_TEXT_LINE_SPACE, v);
}

void lv_style_set_base_dir(lv_style_t* style, lv_base_dir_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_BASE_DIR, v);
}

void lv_style_set_clip_corner(lv_style_t* style, bool value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_CLIP_CORNER, v);
}

// Not interchangeable with lv_style_set_opa_layered: that property carries the layer update flag
// and this one carries none.
void lv_style_set_opa(lv_style_t* style, lv_opa_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_OPA, v);
}

void lv_style_set_opa_layered(lv_style_t* style, lv_opa_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_OPA_LAYERED, v);
}

// The animation descriptor is passed on by address, so it must stay valid while the style refers
// to it; a local variable in a setup function would be gone too early.
void lv_style_set_anim(lv_style_t* style, const lv_anim_t* value) {
    lv_style_value_t v = {.ptr = value};
    lv_style_set_prop(style, LV_STYLE_ANIM, v);
}

// The unsigned duration goes through a signed field. Values up to 2147483647 keep their number, so
// 500 is stored as 500; a reader gets larger ones back only by casting num to uint32_t.
void lv_style_set_anim_duration(lv_style_t* style, uint32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_ANIM_DURATION, v);
}

void lv_style_set_radius(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_RADIUS, v);
}

// Typed as an image descriptor, unlike the image source setters that take const void*, so the
// compiler rejects other kinds of source.
void lv_style_set_bitmap_mask_src(lv_style_t* style, const lv_image_dsc_t* value) {
    lv_style_value_t v = {.ptr = value};
    lv_style_set_prop(style, LV_STYLE_BITMAP_MASK_SRC, v);
}

// The enum is held in num, and the property is flagged as a layer update, not as a layout change.
void lv_style_set_blend_mode(lv_style_t* style, lv_blend_mode_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_BLEND_MODE, v);
}

void lv_style_set_transform_width(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_TRANSFORM_WIDTH, v);
}

void lv_style_set_transform_height(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_TRANSFORM_HEIGHT, v);
}

// The scale is a fixed-point factor with 256 as one: 128 halves and 512 doubles. Passing 1 would
// therefore shrink to 1/256 and not keep the size.
void lv_style_set_transform_scale_x(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_TRANSFORM_SCALE_X, v);
}

void lv_style_set_transform_scale_y(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_TRANSFORM_SCALE_Y, v);
}

void lv_style_set_transform_rotation(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_TRANSFORM_ROTATION, v);
}

// The pivot is two entries, one per axis, each 0 when unset, so setting only one leaves the other
// axis at its default.
void lv_style_set_transform_pivot_x(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_TRANSFORM_PIVOT_X, v);
}

void lv_style_set_transform_pivot_y(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_TRANSFORM_PIVOT_Y, v);
}

// The layout id comes in as uint16_t, so num always lies between 0 and 65535 and is never
// negative.
void lv_style_set_layout(lv_style_t* style, uint16_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_LAYOUT, v);
}

void lv_style_set_transform_skew_x(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_TRANSFORM_SKEW_X, v);
}

void lv_style_set_transform_skew_y(lv_style_t* style, int32_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_TRANSFORM_SKEW_Y, v);
}

void lv_style_set_flex_flow(lv_style_t* style, lv_flex_flow_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_FLEX_FLOW, v);
}

// The main, cross and track setters share one parameter type, so the compiler does not notice when
// they are mixed up; only the property id tells them apart.
void lv_style_set_flex_main_place(lv_style_t* style, lv_flex_align_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_FLEX_MAIN_PLACE, v);
}

void lv_style_set_flex_cross_place(lv_style_t* style, lv_flex_align_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_FLEX_CROSS_PLACE, v);
}

void lv_style_set_flex_track_place(lv_style_t* style, lv_flex_align_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_FLEX_TRACK_PLACE, v);
}

// The parameter is uint8_t, so an int argument is reduced to 8 bits before it gets here: 256 would
// arrive as 0.
void lv_style_set_flex_grow(lv_style_t* style, uint8_t value) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_style_set_prop(style, LV_STYLE_FLEX_GROW, v);
}

} // extern "C"
