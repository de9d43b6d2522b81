// Typed local-style setters and getters of objects (generated from one table).
#ifndef LV_OBJ_STYLE_GEN_H
#define LV_OBJ_STYLE_GEN_H

#ifdef __cplusplus
extern "C" {
#endif

// Gives typed access to the style properties of an object, one property per function. The inline
// getters take an object and a part, look the property up through lv_obj_get_style_prop, and
// unpack the returned lv_style_value_t by reading the member that fits the property: num, ptr or
// color. The setters declared after them take the same value type as the matching getter returns,
// plus a selector that says which part and state the value applies to. Nothing is cached here, so
// a getter called again repeats the lookup. The header includes nothing itself, so the LVGL
// object, style, font, image and animation types must be declared before it.
static inline int32_t lv_obj_get_style_width(const lv_obj_t* obj, lv_part_t part) {
    // The lookup takes no state argument: it resolves the property for the state the object is in
    // at that moment. A width set only for the pressed state is therefore not returned while the
    // object is released.
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_WIDTH);
    // The result is the raw style number, not a measured size. A percentage or LV_SIZE_CONTENT is
    // held as a specially encoded int32_t, so test for those before doing pixel arithmetic; the
    // laid-out width comes from lv_obj_get_width.
    return (int32_t)v.num;
}
// Like the width, this can hold an encoded percentage or LV_SIZE_CONTENT. Comparing it directly
// with a pixel height gives a meaningless answer in those cases.
static inline int32_t lv_obj_get_style_height(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_HEIGHT);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_length(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_LENGTH);
    return (int32_t)v.num;
}
// The minimum and maximum are separate properties, and reading one applies no clamp. The width
// getter can thus return 50 while this one returns 80; the limits come into play when the layout
// code computes the real size.
static inline int32_t lv_obj_get_style_min_width(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_MIN_WIDTH);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_max_width(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_MAX_WIDTH);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_min_height(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_MIN_HEIGHT);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_max_height(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_MAX_HEIGHT);
    return (int32_t)v.num;
}
// The translation is applied on top of the position that alignment or a layout has produced, so it
// moves an object without changing its x and y style. A percentage here refers to the object's own
// size.
static inline int32_t lv_obj_get_style_translate_x(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_TRANSLATE_X);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_translate_y(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_TRANSLATE_Y);
    return (int32_t)v.num;
}
// This is an offset from the point chosen by the align property, not an absolute screen
// coordinate. With a right-hand alignment, for example, -10 places the object 10 pixels in from
// that edge.
static inline int32_t lv_obj_get_style_x(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_X);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_y(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_Y);
    return (int32_t)v.num;
}
static inline lv_align_t lv_obj_get_style_align(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_ALIGN);
    // Enum properties travel in the num member. The explicit cast is needed because the header
    // also compiles as C++, where an integer does not convert to an enum by itself.
    return (lv_align_t)v.num;
}
// The four side paddings are independent properties, so the room left for content has to be worked
// out from both sides. An object 100 wide with left padding 10 and right padding 15 leaves 75,
// before any border is taken off.
static inline int32_t lv_obj_get_style_pad_top(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_PAD_TOP);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_pad_bottom(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_PAD_BOTTOM);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_pad_left(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_PAD_LEFT);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_pad_right(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_PAD_RIGHT);
    return (int32_t)v.num;
}
// Unlike the side paddings, the row and column values are gaps between children and are used by
// layouts. They have no effect on children that are placed by hand.
static inline int32_t lv_obj_get_style_pad_row(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_PAD_ROW);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_pad_column(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_PAD_COLUMN);
    return (int32_t)v.num;
}
// Margins are space kept outside the object and are honoured by the parent's layout. They do not
// reduce the object's own content area as padding does.
static inline int32_t lv_obj_get_style_margin_top(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_MARGIN_TOP);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_margin_bottom(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_MARGIN_BOTTOM);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_margin_left(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_MARGIN_LEFT);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_margin_right(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_MARGIN_RIGHT);
    return (int32_t)v.num;
}
static inline const lv_grad_dsc_t* lv_obj_get_style_bg_grad(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BG_GRAD);
    // Only a pointer fits in the style value, so the caller gets the descriptor that was
    // registered, not a copy. It is returned as const because several objects may share it, and it
    // can be null when no gradient descriptor is set.
    return (const lv_grad_dsc_t*)v.ptr;
}
// The direction, the two stops, the two colours and the two opacities describe a simple two-colour
// gradient property by property. They are the alternative to a full descriptor from
// lv_obj_get_style_bg_grad, which takes precedence when it is set and has a direction.
static inline lv_grad_dir_t lv_obj_get_style_bg_grad_dir(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BG_GRAD_DIR);
    return (lv_grad_dir_t)v.num;
}
static inline lv_opa_t lv_obj_get_style_bg_main_opa(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BG_MAIN_OPA);
    // lv_opa_t is an 8-bit type running from 0, transparent, to 255, fully covering. The cast
    // keeps just the low 8 bits, so a num of 300 would come back as 44 rather than being limited
    // to 255.
    return (lv_opa_t)v.num;
}
static inline lv_opa_t lv_obj_get_style_bg_grad_opa(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BG_GRAD_OPA);
    return (lv_opa_t)v.num;
}
static inline lv_color_t lv_obj_get_style_bg_grad_color(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BG_GRAD_COLOR);
    // Colours have their own member in the value union. Reading num here would reinterpret the
    // colour's bytes as an integer, so a new colour property must follow this form and not the
    // numeric one.
    return v.color;
}
// Stops are positions along the gradient on a 0 to 255 scale, not pixels or percent. A main stop
// of 128 keeps the first colour solid for about half the length before blending starts.
static inline int32_t lv_obj_get_style_bg_main_stop(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BG_MAIN_STOP);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_bg_grad_stop(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BG_GRAD_STOP);
    return (int32_t)v.num;
}
static inline const void* lv_obj_get_style_bg_image_src(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BG_IMAGE_SRC);
    // The source stays an untyped pointer because LVGL accepts different kinds: an image
    // descriptor, a file path string or a symbol string. Determine the kind, for example with
    // lv_image_src_get_type, before casting it to anything.
    return (const void*)v.ptr;
}
static inline lv_opa_t lv_obj_get_style_bg_image_opa(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BG_IMAGE_OPA);
    return (lv_opa_t)v.num;
}
// The recolour opacity sets how strongly the recolour is mixed into the image, while the image
// opacity sets how visible the image is. At 0 the recolour value has no visible effect, whatever
// colour it holds.
static inline lv_opa_t lv_obj_get_style_bg_image_recolor_opa(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BG_IMAGE_RECOLOR_OPA);
    return (lv_opa_t)v.num;
}
static inline bool lv_obj_get_style_bg_image_tiled(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BG_IMAGE_TILED);
    // Converting to bool turns a num of 0 into false and a nonzero num into true, so a stored 2
    // also reads as true.
    return (bool)v.num;
}
static inline lv_color_t lv_obj_get_style_bg_image_recolor(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BG_IMAGE_RECOLOR);
    return v.color;
}
static inline int32_t lv_obj_get_style_border_width(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BORDER_WIDTH);
    return (int32_t)v.num;
}
static inline lv_color_t lv_obj_get_style_border_color(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BORDER_COLOR);
    return v.color;
}
static inline lv_opa_t lv_obj_get_style_border_opa(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BORDER_OPA);
    return (lv_opa_t)v.num;
}
// The sides are bit flags that can be combined, so test a single side with a bitwise AND.
// Comparing for equality with the top flag would miss a border that has both top and bottom.
static inline lv_border_side_t lv_obj_get_style_border_side(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BORDER_SIDE);
    return (lv_border_side_t)v.num;
}
// True asks for the border to be drawn after the children, so that it lies over them. False draws
// it together with the background, beneath the children.
static inline bool lv_obj_get_style_border_post(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BORDER_POST);
    return (bool)v.num;
}
static inline int32_t lv_obj_get_style_outline_width(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_OUTLINE_WIDTH);
    return (int32_t)v.num;
}
static inline lv_color_t lv_obj_get_style_outline_color(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_OUTLINE_COLOR);
    return v.color;
}
static inline lv_opa_t lv_obj_get_style_outline_opa(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_OUTLINE_OPA);
    return (lv_opa_t)v.num;
}
// This is the gap between the object's edge and its outline. Both lie outside the object's box, so
// an outline 2 wide with a pad of 3 reaches 5 pixels beyond each edge.
static inline int32_t lv_obj_get_style_outline_pad(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_OUTLINE_PAD);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_shadow_width(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_SHADOW_WIDTH);
    return (int32_t)v.num;
}
// Offsets are signed, and a negative one moves the shadow left. That is why the signed num is
// passed through unchanged instead of going into an unsigned type.
static inline int32_t lv_obj_get_style_shadow_offset_x(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_SHADOW_OFFSET_X);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_shadow_offset_y(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_SHADOW_OFFSET_Y);
    return (int32_t)v.num;
}
// Spread enlarges the rectangle the shadow is made from, whereas the shadow width controls the
// blur around it. The two add to how far drawing extends past the object, together with the
// offsets.
static inline int32_t lv_obj_get_style_shadow_spread(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_SHADOW_SPREAD);
    return (int32_t)v.num;
}
static inline lv_opa_t lv_obj_get_style_bg_opa(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BG_OPA);
    return (lv_opa_t)v.num;
}
static inline lv_color_t lv_obj_get_style_bg_color(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BG_COLOR);
    return v.color;
}
static inline lv_color_t lv_obj_get_style_shadow_color(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_SHADOW_COLOR);
    return v.color;
}
static inline lv_opa_t lv_obj_get_style_shadow_opa(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_SHADOW_OPA);
    return (lv_opa_t)v.num;
}
// Text properties are inherited in LVGL: when the object has no value of its own, the lookup goes
// on to its parents. The font returned may thus belong to an ancestor's style, and changing it
// there affects this object too.
static inline const lv_font_t* lv_obj_get_style_text_font(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_TEXT_FONT);
    return (const lv_font_t*)v.ptr;
}
static inline lv_opa_t lv_obj_get_style_image_recolor_opa(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_IMAGE_RECOLOR_OPA);
    return (lv_opa_t)v.num;
}
static inline int32_t lv_obj_get_style_line_width(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_LINE_WIDTH);
    return (int32_t)v.num;
}
static inline lv_opa_t lv_obj_get_style_image_opa(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_IMAGE_OPA);
    return (lv_opa_t)v.num;
}
// Dashing needs both this value and the gap to be nonzero. A dash width of 10 with a gap of 0
// gives a solid line.
static inline int32_t lv_obj_get_style_line_dash_width(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_LINE_DASH_WIDTH);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_line_dash_gap(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_LINE_DASH_GAP);
    return (int32_t)v.num;
}
static inline bool lv_obj_get_style_line_rounded(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_LINE_ROUNDED);
    return (bool)v.num;
}
static inline lv_opa_t lv_obj_get_style_text_opa(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_TEXT_OPA);
    return (lv_opa_t)v.num;
}
static inline int32_t lv_obj_get_style_arc_width(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_ARC_WIDTH);
    return (int32_t)v.num;
}
static inline bool lv_obj_get_style_arc_rounded(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_ARC_ROUNDED);
    return (bool)v.num;
}
static inline lv_opa_t lv_obj_get_style_arc_opa(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_ARC_OPA);
    return (lv_opa_t)v.num;
}
static inline lv_opa_t lv_obj_get_style_line_opa(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_LINE_OPA);
    return (lv_opa_t)v.num;
}
static inline lv_color_t lv_obj_get_style_image_recolor(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_IMAGE_RECOLOR);
    return v.color;
}
static inline lv_color_t lv_obj_get_style_line_color(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_LINE_COLOR);
    return v.color;
}
static inline lv_color_t lv_obj_get_style_arc_color(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_ARC_COLOR);
    return v.color;
}
static inline lv_color_t lv_obj_get_style_text_color(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_TEXT_COLOR);
    return v.color;
}
// As with the background image, the kind of source is not encoded in the return type. The pointer
// still refers to the caller's image data and must not be freed by whoever reads the style.
static inline const void* lv_obj_get_style_arc_image_src(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_ARC_IMAGE_SRC);
    return (const void*)v.ptr;
}
// Decorations are flags, so underline and strikethrough can both be present in one value. Check
// them bit by bit.
static inline lv_text_decor_t lv_obj_get_style_text_decor(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_TEXT_DECOR);
    return (lv_text_decor_t)v.num;
}
static inline lv_text_align_t lv_obj_get_style_text_align(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_TEXT_ALIGN);
    return (lv_text_align_t)v.num;
}
static inline int32_t lv_obj_get_style_text_letter_space(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_TEXT_LETTER_SPACE);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_text_line_space(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_TEXT_LINE_SPACE);
    return (int32_t)v.num;
}
// Base direction is inherited like the text properties, so setting it on a screen reaches the
// children that do not set their own. The result may be the automatic setting rather than a
// definite left-to-right or right-to-left.
static inline lv_base_dir_t lv_obj_get_style_base_dir(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BASE_DIR);
    return (lv_base_dir_t)v.num;
}
static inline bool lv_obj_get_style_clip_corner(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_CLIP_CORNER);
    return (bool)v.num;
}
// This is the object's own opacity property alone; opacities of its parents are not multiplied in.
// A value of 255 here does not prove that the object is drawn fully opaque.
static inline lv_opa_t lv_obj_get_style_opa(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_OPA);
    return (lv_opa_t)v.num;
}
// The layered opacity is applied to the object and its children as one finished picture, whereas
// the plain one fades the drawn pieces separately. Overlapping children therefore do not show
// through each other, at the cost of an intermediate layer.
static inline lv_opa_t lv_obj_get_style_opa_layered(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_OPA_LAYERED);
    return (lv_opa_t)v.num;
}
// The animation is a template that widgets read settings from, not a handle to something running.
// The pointer can be null when no template is set, so check it before use.
static inline const lv_anim_t* lv_obj_get_style_anim(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_ANIM);
    return (const lv_anim_t*)v.ptr;
}
static inline uint32_t lv_obj_get_style_anim_duration(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_ANIM_DURATION);
    // The cast reads the signed num as unsigned, which lets durations above 2147483647 ms survive
    // the trip through the union. It also means that a num of -1 comes back as 4294967295, not as
    // a negative time.
    return (uint32_t)v.num;
}
// The radius is the requested one and is not limited to the object's size. LV_RADIUS_CIRCLE is
// simply a very large number, which drawing code cuts down to half of the shorter side.
static inline int32_t lv_obj_get_style_radius(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_RADIUS);
    return (int32_t)v.num;
}
// In contrast to the image source getters, this property takes just an image descriptor, which is
// why the pointer has a concrete type. A null result means no mask is applied.
static inline const lv_image_dsc_t* lv_obj_get_style_bitmap_mask_src(const lv_obj_t* obj,
                                                                     lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BITMAP_MASK_SRC);
    return (const lv_image_dsc_t*)v.ptr;
}
static inline lv_blend_mode_t lv_obj_get_style_blend_mode(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_BLEND_MODE);
    return (lv_blend_mode_t)v.num;
}
// This widens the drawn object on both sides, so a value of 5 makes it 10 pixels wider on screen.
// The size used by the layout stays as it was.
static inline int32_t lv_obj_get_style_transform_width(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_TRANSFORM_WIDTH);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_transform_height(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_TRANSFORM_HEIGHT);
    return (int32_t)v.num;
}
// Scale is fixed point with 256 as the natural size: 128 halves the object and 512 doubles it.
// Zero is not the neutral value. The x and y factors are separate properties, so uniform scaling
// needs both to agree.
static inline int32_t lv_obj_get_style_transform_scale_x(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_TRANSFORM_SCALE_X);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_transform_scale_y(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_TRANSFORM_SCALE_Y);
    return (int32_t)v.num;
}
// Angles are in tenths of a degree, so 450 means 45 degrees. The skew getters use the same unit.
static inline int32_t lv_obj_get_style_transform_rotation(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_TRANSFORM_ROTATION);
    return (int32_t)v.num;
}
// The pivot is the fixed point for rotation and scaling, measured from the object's top left
// corner. It may be an encoded percentage, so 50 percent in both directions has to be resolved
// against the size to give the centre.
static inline int32_t lv_obj_get_style_transform_pivot_x(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_TRANSFORM_PIVOT_X);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_transform_pivot_y(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_TRANSFORM_PIVOT_Y);
    return (int32_t)v.num;
}
static inline uint16_t lv_obj_get_style_layout(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_LAYOUT);
    // Layout identifiers are 16 bits wide, so the cast drops higher bits: 65537 would become 1.
    // Zero stands for no layout, which leaves the children where their own coordinates put them.
    return (uint16_t)v.num;
}
static inline int32_t lv_obj_get_style_transform_skew_x(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_TRANSFORM_SKEW_X);
    return (int32_t)v.num;
}
static inline int32_t lv_obj_get_style_transform_skew_y(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_TRANSFORM_SKEW_Y);
    return (int32_t)v.num;
}
// The flex properties can be read whatever the layout is, but they matter only while the layout
// property selects flex. A flow value alone does not show that the children are arranged by it.
static inline lv_flex_flow_t lv_obj_get_style_flex_flow(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_FLEX_FLOW);
    return (lv_flex_flow_t)v.num;
}
// The three placements act at different levels: this one along the flow, the cross one within a
// track, and the track one on the tracks as a group. All share one enum, so the compiler cannot
// catch a mix-up between them.
static inline lv_flex_align_t lv_obj_get_style_flex_main_place(const lv_obj_t* obj,
                                                               lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_FLEX_MAIN_PLACE);
    return (lv_flex_align_t)v.num;
}
static inline lv_flex_align_t lv_obj_get_style_flex_cross_place(const lv_obj_t* obj,
                                                                lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_FLEX_CROSS_PLACE);
    return (lv_flex_align_t)v.num;
}
static inline lv_flex_align_t lv_obj_get_style_flex_track_place(const lv_obj_t* obj,
                                                                lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_FLEX_TRACK_PLACE);
    return (lv_flex_align_t)v.num;
}
static inline uint8_t lv_obj_get_style_flex_grow(const lv_obj_t* obj, lv_part_t part) {
    lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_FLEX_GROW);
    // The share is held in 8 bits, so 256 would wrap to 0, and 0 means the child does not grow.
    // With 300 free pixels, children with shares 1 and 2 receive 100 and 200.
    return (uint8_t)v.num;
}

// The setters write to the object's local style, which takes precedence over shared styles added
// with lv_obj_add_style for the same selector. The selector is a part ORed with a state; 0 means
// the main part in the default state. They return nothing, so a caller gets no failure report.
void lv_obj_set_style_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_height(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_length(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_min_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_max_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_min_height(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_max_height(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_translate_x(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_translate_y(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_x(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_y(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_align(lv_obj_t* obj, lv_align_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_top(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_bottom(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_left(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_right(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_row(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_column(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_margin_top(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_margin_bottom(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_margin_left(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_margin_right(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
// The descriptor is stored by address, so it must stay valid for as long as the style refers to
// it. A local variable of a function that returns would leave the object pointing at dead stack
// memory; use static or heap storage.
void lv_obj_set_style_bg_grad(lv_obj_t* obj, const lv_grad_dsc_t* value,
                              lv_style_selector_t selector);
void lv_obj_set_style_bg_grad_dir(lv_obj_t* obj, lv_grad_dir_t value, lv_style_selector_t selector);
// Narrowing happens at the call, before the function sees the value: passing 256 arrives as 0 and
// makes the background start transparent. Limit computed opacities to 255 first.
void lv_obj_set_style_bg_main_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector);
void lv_obj_set_style_bg_grad_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector);
void lv_obj_set_style_bg_grad_color(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector);
void lv_obj_set_style_bg_main_stop(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_bg_grad_stop(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
// The lifetime rule for pointers covers path strings too. A path built in a temporary buffer must
// not be reused or freed while this property is in force.
void lv_obj_set_style_bg_image_src(lv_obj_t* obj, const void* value, lv_style_selector_t selector);
void lv_obj_set_style_bg_image_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector);
void lv_obj_set_style_bg_image_recolor_opa(lv_obj_t* obj, lv_opa_t value,
                                           lv_style_selector_t selector);
void lv_obj_set_style_bg_image_tiled(lv_obj_t* obj, bool value, lv_style_selector_t selector);
void lv_obj_set_style_bg_image_recolor(lv_obj_t* obj, lv_color_t value,
                                       lv_style_selector_t selector);
void lv_obj_set_style_border_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_border_color(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector);
void lv_obj_set_style_border_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector);
void lv_obj_set_style_border_side(lv_obj_t* obj, lv_border_side_t value,
                                  lv_style_selector_t selector);
void lv_obj_set_style_border_post(lv_obj_t* obj, bool value, lv_style_selector_t selector);
void lv_obj_set_style_outline_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_outline_color(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector);
void lv_obj_set_style_outline_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector);
void lv_obj_set_style_outline_pad(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_shadow_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_shadow_offset_x(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_shadow_offset_y(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_shadow_spread(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_bg_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector);
void lv_obj_set_style_bg_color(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector);
void lv_obj_set_style_shadow_color(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector);
void lv_obj_set_style_shadow_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector);
// The font must outlive its use by this object and also by children that inherit it. Before
// unloading a font created at run time, replace or remove the property wherever it was set.
void lv_obj_set_style_text_font(lv_obj_t* obj, const lv_font_t* value,
                                lv_style_selector_t selector);
void lv_obj_set_style_image_recolor_opa(lv_obj_t* obj, lv_opa_t value,
                                        lv_style_selector_t selector);
void lv_obj_set_style_line_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_image_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector);
void lv_obj_set_style_line_dash_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_line_dash_gap(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_line_rounded(lv_obj_t* obj, bool value, lv_style_selector_t selector);
void lv_obj_set_style_text_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector);
void lv_obj_set_style_arc_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_arc_rounded(lv_obj_t* obj, bool value, lv_style_selector_t selector);
void lv_obj_set_style_arc_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector);
void lv_obj_set_style_line_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector);
void lv_obj_set_style_image_recolor(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector);
void lv_obj_set_style_line_color(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector);
void lv_obj_set_style_arc_color(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector);
void lv_obj_set_style_text_color(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector);
void lv_obj_set_style_arc_image_src(lv_obj_t* obj, const void* value, lv_style_selector_t selector);
void lv_obj_set_style_text_decor(lv_obj_t* obj, lv_text_decor_t value,
                                 lv_style_selector_t selector);
void lv_obj_set_style_text_align(lv_obj_t* obj, lv_text_align_t value,
                                 lv_style_selector_t selector);
void lv_obj_set_style_text_letter_space(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_text_line_space(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_base_dir(lv_obj_t* obj, lv_base_dir_t value, lv_style_selector_t selector);
void lv_obj_set_style_clip_corner(lv_obj_t* obj, bool value, lv_style_selector_t selector);
void lv_obj_set_style_opa(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector);
void lv_obj_set_style_opa_layered(lv_obj_t* obj, lv_opa_t value, lv_style_selector_t selector);
// The template is likewise kept by address. Its contents are read when a widget starts an
// animation, so later edits to it can influence animations started afterwards.
void lv_obj_set_style_anim(lv_obj_t* obj, const lv_anim_t* value, lv_style_selector_t selector);
// The parameter is unsigned and in milliseconds, so a negative result from a subtraction turns
// into a huge duration instead of being rejected.
void lv_obj_set_style_anim_duration(lv_obj_t* obj, uint32_t value, lv_style_selector_t selector);
void lv_obj_set_style_radius(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_bitmap_mask_src(lv_obj_t* obj, const lv_image_dsc_t* value,
                                      lv_style_selector_t selector);
void lv_obj_set_style_blend_mode(lv_obj_t* obj, lv_blend_mode_t value,
                                 lv_style_selector_t selector);
void lv_obj_set_style_transform_width(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_transform_height(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
// To scale evenly, call this and the y setter with the same value and the same selector. If the
// selectors differ, the object is stretched in the states where just one of them applies.
void lv_obj_set_style_transform_scale_x(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_transform_scale_y(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_transform_rotation(lv_obj_t* obj, int32_t value,
                                         lv_style_selector_t selector);
void lv_obj_set_style_transform_pivot_x(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_transform_pivot_y(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
// This chooses the layout engine for the children of the object, so it belongs on the container
// and not on the items. Flex must be selected here for the flex setters below to take effect.
void lv_obj_set_style_layout(lv_obj_t* obj, uint16_t value, lv_style_selector_t selector);
void lv_obj_set_style_transform_skew_x(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_transform_skew_y(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
// Sets the flow property and nothing else. The helper lv_obj_set_flex_flow also selects the flex
// layout, so replacing it by this setter needs a separate call to lv_obj_set_style_layout.
void lv_obj_set_style_flex_flow(lv_obj_t* obj, lv_flex_flow_t value, lv_style_selector_t selector);
void lv_obj_set_style_flex_main_place(lv_obj_t* obj, lv_flex_align_t value,
                                      lv_style_selector_t selector);
void lv_obj_set_style_flex_cross_place(lv_obj_t* obj, lv_flex_align_t value,
                                       lv_style_selector_t selector);
void lv_obj_set_style_flex_track_place(lv_obj_t* obj, lv_flex_align_t value,
                                       lv_style_selector_t selector);
// Set on the child, unlike the flow and placement properties, which belong to the container. While
// it is nonzero, the child's size along the flow comes from the free space, so its own width or
// height in that direction is not used.
void lv_obj_set_style_flex_grow(lv_obj_t* obj, uint8_t value, lv_style_selector_t selector);

#ifdef __cplusplus
}
#endif

#endif
