/*
 * Turns typed style values into local style properties of an object. Each setter packs its
 * argument into one lv_style_value_t and hands it, with a fixed property constant and the caller's
 * selector, to lv_obj_set_local_style_prop, which does the storing. The setters keep no state,
 * check no ranges and call nothing else. What differs between them is the property constant and
 * the union member: num for integers, enums and booleans, ptr for addresses, color for colors.
 * Calls to different setters don't depend on each other's order, since each one writes a single
 * property.
 */
#include "lv_obj.h"

extern "C" {

// Percentages and the content-size marker are special int32_t codes, so the value must get through
// unchanged; adding arithmetic or clamping here would break those codes.
void lv_obj_set_style_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    // The cast changes nothing for an int32_t, but the same form serves the enum and unsigned
    // setters below. There it is needed, because brace initialization in C++ rejects a narrowing
    // conversion that isn't written out.
    lv_style_value_t v = {.num = (int32_t)value};
    // The property goes before the value here, while the setters take value and then selector. The
    // compiler can't check that the constant suits the union member filled above, so the two must
    // be changed together.
    lv_obj_set_local_style_prop(obj, LV_STYLE_WIDTH, v, selector);
}

// The selector combines a part and a state, so one object can hold separate heights, for instance
// one for its default state and another while pressed. Setting one leaves the others alone.
void lv_obj_set_style_height(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_HEIGHT, v, selector);
}

// A property of its own: neither LV_STYLE_WIDTH nor LV_STYLE_HEIGHT is written along with it.
void lv_obj_set_style_length(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_LENGTH, v, selector);
}

// Nothing is compared with LV_STYLE_WIDTH or LV_STYLE_MAX_WIDTH here, so the size and its limits
// can be set in any order. A limit doesn't rewrite the width that was requested.
void lv_obj_set_style_min_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_MIN_WIDTH, v, selector);
}

void lv_obj_set_style_max_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_MAX_WIDTH, v, selector);
}

// Kept apart from LV_STYLE_HEIGHT, so removing this limit later with
// lv_obj_remove_local_style_prop brings the requested height back into effect without setting it
// again.
void lv_obj_set_style_min_height(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_MIN_HEIGHT, v, selector);
}

void lv_obj_set_style_max_height(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_MAX_HEIGHT, v, selector);
}

// The shift is signed: -10 arrives as num = -10 and moves the object left. LV_STYLE_X isn't
// touched, so an animation can change the shift and return to 0 without having to remember the
// real position.
void lv_obj_set_style_translate_x(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_TRANSLATE_X, v, selector);
}

void lv_obj_set_style_translate_y(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_TRANSLATE_Y, v, selector);
}

// The coordinate is an offset from the point chosen by LV_STYLE_ALIGN, so the same x gives a
// different place once the alignment changes.
void lv_obj_set_style_x(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_X, v, selector);
}

void lv_obj_set_style_y(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_Y, v, selector);
}

// Only the alignment is written. Offsets set earlier through LV_STYLE_X and LV_STYLE_Y remain and
// apply from the new alignment point, so reset them too if the object should sit exactly there.
void lv_obj_set_style_align(lv_obj_t* obj, lv_align_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_ALIGN, v, selector);
}

// Padding is one of the two terms of the space getters: a top padding of 10 with a border of 2 on
// that side makes lv_obj_get_style_space_top return 12.
void lv_obj_set_style_pad_top(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_PAD_TOP, v, selector);
}

void lv_obj_set_style_pad_bottom(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_PAD_BOTTOM, v, selector);
}

void lv_obj_set_style_pad_left(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_PAD_LEFT, v, selector);
}

void lv_obj_set_style_pad_right(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_PAD_RIGHT, v, selector);
}

// Row and column padding are the gaps that a layout leaves between children, not space at the
// object's edges, so the space getters don't count them.
void lv_obj_set_style_pad_row(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_PAD_ROW, v, selector);
}

void lv_obj_set_style_pad_column(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_PAD_COLUMN, v, selector);
}

// Margins are space outside the object, kept for each side in separate properties. They don't
// enter the padding and border sums of the space getters.
void lv_obj_set_style_margin_top(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_MARGIN_TOP, v, selector);
}

void lv_obj_set_style_margin_bottom(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_MARGIN_BOTTOM, v, selector);
}

void lv_obj_set_style_margin_left(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_MARGIN_LEFT, v, selector);
}

void lv_obj_set_style_margin_right(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_MARGIN_RIGHT, v, selector);
}

void lv_obj_set_style_bg_grad(lv_obj_t* obj, const lv_grad_dsc_t* value,
                              lv_style_selector_t selector) {
    // Only the descriptor's address is put in the value. The descriptor must therefore stay alive
    // and in place as long as the property is set, so a local variable of the calling function
    // won't do.
    lv_style_value_t v = {.ptr = value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BG_GRAD, v, selector);
}

// Independent of the descriptor in LV_STYLE_BG_GRAD: setting the direction doesn't clear or edit
// that descriptor, nor does setting the descriptor change this property.
void lv_obj_set_style_bg_grad_dir(lv_obj_t* obj, lv_grad_dir_t value,
                                  lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BG_GRAD_DIR, v, selector);
}

void lv_obj_set_style_bg_main_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector) {
    // lv_opa_t is an unsigned 8-bit type, so widening keeps the number: full cover, 255, becomes
    // num = 255 and not -1.
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BG_MAIN_OPA, v, selector);
}

void lv_obj_set_style_bg_grad_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BG_GRAD_OPA, v, selector);
}

void lv_obj_set_style_bg_grad_color(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector) {
    // A color is a struct and can't be cast to a number, so it goes in by its own union member.
    // Whoever reads the property must take it from color as well, not from num.
    lv_style_value_t v = {.color = value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BG_GRAD_COLOR, v, selector);
}

// Stops are positions on a scale from 0 to 255, although the parameter is a wide signed type. No
// clamping takes place here, so the caller keeps the main stop and the gradient stop in range and
// in order.
void lv_obj_set_style_bg_main_stop(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BG_MAIN_STOP, v, selector);
}

void lv_obj_set_style_bg_grad_stop(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BG_GRAD_STOP, v, selector);
}

// The source is untyped: it may be an image descriptor or a string such as a file path. In either
// case only the address is kept, so a path built in a temporary buffer would be left dangling.
void lv_obj_set_style_bg_image_src(lv_obj_t* obj, const void* value, lv_style_selector_t selector) {
    lv_style_value_t v = {.ptr = value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BG_IMAGE_SRC, v, selector);
}

void lv_obj_set_style_bg_image_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BG_IMAGE_OPA, v, selector);
}

// Sets how strongly the recolor is mixed into the image. It is 0 by default, so the color from
// lv_obj_set_style_bg_image_recolor shows nothing until this is raised as well.
void lv_obj_set_style_bg_image_recolor_opa(lv_obj_t* obj, lv_opa_t value,
                                           lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BG_IMAGE_RECOLOR_OPA, v, selector);
}

void lv_obj_set_style_bg_image_tiled(lv_obj_t* obj, bool value, lv_style_selector_t selector) {
    // A bool converts to exactly 0 or 1, so readers can test num directly.
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BG_IMAGE_TILED, v, selector);
}

void lv_obj_set_style_bg_image_recolor(lv_obj_t* obj, lv_color_t value,
                                       lv_style_selector_t selector) {
    lv_style_value_t v = {.color = value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BG_IMAGE_RECOLOR, v, selector);
}

// Border width takes room inside the object, since the space getters add it to the padding.
// Changing it can therefore move the content and not just redraw the edge.
void lv_obj_set_style_border_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BORDER_WIDTH, v, selector);
}

void lv_obj_set_style_border_color(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.color = value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BORDER_COLOR, v, selector);
}

void lv_obj_set_style_border_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BORDER_OPA, v, selector);
}

// Sides are bit flags and may be combined: bottom (1) with top (2) gives num = 3. The cast keeps
// the combined bits even though no single enumerator has that value.
void lv_obj_set_style_border_side(lv_obj_t* obj, lv_border_side_t value,
                                  lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BORDER_SIDE, v, selector);
}

// True draws the border after the children, so children that reach the edge don't cover it.
void lv_obj_set_style_border_post(lv_obj_t* obj, bool value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BORDER_POST, v, selector);
}

// The outline is drawn outside the object and, unlike the border, isn't part of the space getters,
// so a wider outline doesn't push the content inward.
void lv_obj_set_style_outline_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_OUTLINE_WIDTH, v, selector);
}

void lv_obj_set_style_outline_color(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.color = value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_OUTLINE_COLOR, v, selector);
}

void lv_obj_set_style_outline_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_OUTLINE_OPA, v, selector);
}

// Gap between the object's edge and its outline; unrelated to the inner padding properties despite
// the similar name.
void lv_obj_set_style_outline_pad(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_OUTLINE_PAD, v, selector);
}

void lv_obj_set_style_shadow_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_SHADOW_WIDTH, v, selector);
}

// Offsets are signed: -4 moves the shadow 4 pixels left, 4 moves it right. The shadow's width and
// spread are separate properties and stay as they were.
void lv_obj_set_style_shadow_offset_x(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_SHADOW_OFFSET_X, v, selector);
}

void lv_obj_set_style_shadow_offset_y(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_SHADOW_OFFSET_Y, v, selector);
}

void lv_obj_set_style_shadow_spread(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_SHADOW_SPREAD, v, selector);
}

// Covers the background alone. To fade text, border and children together with it, use
// LV_STYLE_OPA. The background is transparent by default, so a color set by
// lv_obj_set_style_bg_color needs this property too before it shows.
void lv_obj_set_style_bg_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BG_OPA, v, selector);
}

void lv_obj_set_style_bg_color(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.color = value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BG_COLOR, v, selector);
}

void lv_obj_set_style_shadow_color(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.color = value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_SHADOW_COLOR, v, selector);
}

void lv_obj_set_style_shadow_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_SHADOW_OPA, v, selector);
}

// Text properties are inherited, so descendants that set no font of their own use this one as
// well. The font is held by address: one loaded at run time may be released only after the
// property has been removed or replaced.
void lv_obj_set_style_text_font(lv_obj_t* obj, const lv_font_t* value,
                                lv_style_selector_t selector) {
    lv_style_value_t v = {.ptr = value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_TEXT_FONT, v, selector);
}

void lv_obj_set_style_image_recolor_opa(lv_obj_t* obj, lv_opa_t value,
                                        lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_IMAGE_RECOLOR_OPA, v, selector);
}

void lv_obj_set_style_line_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_LINE_WIDTH, v, selector);
}

void lv_obj_set_style_image_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_IMAGE_OPA, v, selector);
}

// Dashes appear only when both the dash width and the dash gap are above 0; with just one of them
// set, the line stays solid.
void lv_obj_set_style_line_dash_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_LINE_DASH_WIDTH, v, selector);
}

void lv_obj_set_style_line_dash_gap(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_LINE_DASH_GAP, v, selector);
}

void lv_obj_set_style_line_rounded(lv_obj_t* obj, bool value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_LINE_ROUNDED, v, selector);
}

// Fades the text only and is inherited by descendants, unlike LV_STYLE_BG_OPA, which stays with
// the object it is set on.
void lv_obj_set_style_text_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_TEXT_OPA, v, selector);
}

void lv_obj_set_style_arc_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_ARC_WIDTH, v, selector);
}

void lv_obj_set_style_arc_rounded(lv_obj_t* obj, bool value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_ARC_ROUNDED, v, selector);
}

void lv_obj_set_style_arc_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_ARC_OPA, v, selector);
}

void lv_obj_set_style_line_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_LINE_OPA, v, selector);
}

// Needs LV_STYLE_IMAGE_RECOLOR_OPA above 0 to have an effect, and concerns images drawn as
// content; background images have their own recolor pair.
void lv_obj_set_style_image_recolor(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.color = value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_IMAGE_RECOLOR, v, selector);
}

void lv_obj_set_style_line_color(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.color = value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_LINE_COLOR, v, selector);
}

void lv_obj_set_style_arc_color(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.color = value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_ARC_COLOR, v, selector);
}

// Inherited like the font: setting it on a container recolors the labels inside that have no text
// color of their own.
void lv_obj_set_style_text_color(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.color = value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_TEXT_COLOR, v, selector);
}

// As with the background image, the address alone is kept, so the image must outlive the property.
void lv_obj_set_style_arc_image_src(lv_obj_t* obj, const void* value,
                                    lv_style_selector_t selector) {
    lv_style_value_t v = {.ptr = value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_ARC_IMAGE_SRC, v, selector);
}

void lv_obj_set_style_text_decor(lv_obj_t* obj, lv_text_decor_t value,
                                 lv_style_selector_t selector) {
    // Decorations are bit flags too: underline (1) with strikethrough (2) is passed on as 3.
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_TEXT_DECOR, v, selector);
}

// The automatic alignment is passed on as it is, not worked out here. Working it out needs the
// base direction and perhaps the text, which is why lv_obj_calculate_style_text_align takes a
// string.
void lv_obj_set_style_text_align(lv_obj_t* obj, lv_text_align_t value,
                                 lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_TEXT_ALIGN, v, selector);
}

// Extra pixels between letters, added to the font's own spacing; a negative value draws them
// closer together.
void lv_obj_set_style_text_letter_space(lv_obj_t* obj, int32_t value,
                                        lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_TEXT_LETTER_SPACE, v, selector);
}

void lv_obj_set_style_text_line_space(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_TEXT_LINE_SPACE, v, selector);
}

void lv_obj_set_style_base_dir(lv_obj_t* obj, lv_base_dir_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BASE_DIR, v, selector);
}

void lv_obj_set_style_clip_corner(lv_obj_t* obj, bool value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_CLIP_CORNER, v, selector);
}

// Multiplies down the tree, as lv_obj_get_style_opa_recursive shows: 128 on a parent and 128 on
// its child leave the child at about 64 of 255. A nearly transparent ancestor hides everything
// below it, whatever the children set.
void lv_obj_set_style_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_OPA, v, selector);
}

// Separate from LV_STYLE_OPA. Here the object and its children are first drawn to a layer that is
// then blended as a whole, so overlapping children don't show through each other, at the price of
// memory for the layer.
void lv_obj_set_style_opa_layered(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_OPA_LAYERED, v, selector);
}

// Takes the address of an animation descriptor that acts as a template. Setting it starts nothing
// by itself, and the descriptor must remain valid while the property is set.
void lv_obj_set_style_anim(lv_obj_t* obj, const lv_anim_t* value, lv_style_selector_t selector) {
    lv_style_value_t v = {.ptr = value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_ANIM, v, selector);
}

void lv_obj_set_style_anim_duration(lv_obj_t* obj, uint32_t value, lv_style_selector_t selector) {
    // The one 32-bit unsigned argument among these setters. Durations up to 2147483647 keep their
    // number in num; a larger one keeps its bits and gets its value back when cast to uint32_t.
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_ANIM_DURATION, v, selector);
}

// The radius isn't limited to the object's size here, so the large circle constant can be used
// without knowing that size; it is cut down when drawing.
void lv_obj_set_style_radius(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_RADIUS, v, selector);
}

void lv_obj_set_style_bitmap_mask_src(lv_obj_t* obj, const lv_image_dsc_t* value,
                                      lv_style_selector_t selector) {
    lv_style_value_t v = {.ptr = value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BITMAP_MASK_SRC, v, selector);
}

void lv_obj_set_style_blend_mode(lv_obj_t* obj, lv_blend_mode_t value,
                                 lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_BLEND_MODE, v, selector);
}

// Enlarges or shrinks the drawn object without writing LV_STYLE_WIDTH, so the layout and its
// neighbors don't move. This suits short effects such as growing on press.
void lv_obj_set_style_transform_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_TRANSFORM_WIDTH, v, selector);
}

void lv_obj_set_style_transform_height(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_TRANSFORM_HEIGHT, v, selector);
}

// Scale is fixed point with 256 as the natural size: 512 doubles the width and 128 halves it. The
// y axis is separate, so setting only one axis stretches the object.
void lv_obj_set_style_transform_scale_x(lv_obj_t* obj, int32_t value,
                                        lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_TRANSFORM_SCALE_X, v, selector);
}

void lv_obj_set_style_transform_scale_y(lv_obj_t* obj, int32_t value,
                                        lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_TRANSFORM_SCALE_Y, v, selector);
}

// Angles are in tenths of a degree, so 450 means 45 degrees; passing 45 would turn the object by
// only 4.5.
void lv_obj_set_style_transform_rotation(lv_obj_t* obj, int32_t value,
                                         lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_TRANSFORM_ROTATION, v, selector);
}

// The pivot is the fixed point for scaling and rotating. It isn't moved when the size changes,
// unless it is given as a percentage, which also passes through num unchanged.
void lv_obj_set_style_transform_pivot_x(lv_obj_t* obj, int32_t value,
                                        lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_TRANSFORM_PIVOT_X, v, selector);
}

void lv_obj_set_style_transform_pivot_y(lv_obj_t* obj, int32_t value,
                                        lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_TRANSFORM_PIVOT_Y, v, selector);
}

// Selects the layout by its id; any uint16_t fits in num without loss. The flex properties below
// only describe a flex layout and have no effect until this one selects it.
void lv_obj_set_style_layout(lv_obj_t* obj, uint16_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_LAYOUT, v, selector);
}

void lv_obj_set_style_transform_skew_x(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_TRANSFORM_SKEW_X, v, selector);
}

void lv_obj_set_style_transform_skew_y(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_TRANSFORM_SKEW_Y, v, selector);
}

// Writes the flow only and doesn't switch the object to the flex layout; LV_STYLE_LAYOUT has to be
// set as well.
void lv_obj_set_style_flex_flow(lv_obj_t* obj, lv_flex_flow_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_FLEX_FLOW, v, selector);
}

// The main, cross and track places share the type lv_flex_align_t, so the compiler won't notice if
// two of these setters are mixed up. This one places items along the direction of the flow.
void lv_obj_set_style_flex_main_place(lv_obj_t* obj, lv_flex_align_t value,
                                      lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_FLEX_MAIN_PLACE, v, selector);
}

void lv_obj_set_style_flex_cross_place(lv_obj_t* obj, lv_flex_align_t value,
                                       lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_FLEX_CROSS_PLACE, v, selector);
}

// Places whole tracks within the container, while the cross place aligns items inside their own
// track. It matters when there is free space across the flow.
void lv_obj_set_style_flex_track_place(lv_obj_t* obj, lv_flex_align_t value,
                                       lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_FLEX_TRACK_PLACE, v, selector);
}

// Set on the child, unlike the flow and the places, which belong to the container. Free space is
// shared in proportion: children with 1 and 2 get a third and two thirds, and 0 turns growing off.
// The parameter has 8 bits, so shares must stay within 255.
void lv_obj_set_style_flex_grow(lv_obj_t* obj, uint8_t value, lv_style_selector_t selector) {
    lv_style_value_t v = {.num = (int32_t)value};
    lv_obj_set_local_style_prop(obj, LV_STYLE_FLEX_GROW, v, selector);
}

} // extern "C"
