// Flags and defaults of the built-in style properties (generated from one table).
#include "lv_style.h"

#include "../font/lv_font.h"

extern "C" {

// Depends on the id alone, not on a style, and returns the flags as a bit mask. Ids missing from
// the switch, such as LV_STYLE_BG_COLOR, get no flags, and so does any id above the built-in
// range. To test for one flag, use an AND and not equality, because many entries combine two.
uint8_t lv_style_prop_builtin_flags(lv_style_prop_t prop) {
    switch (prop) {
    case LV_STYLE_WIDTH:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE;
    case LV_STYLE_HEIGHT:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE;
    // Unlike width and height, length is flagged for the extra draw area and not for layout.
    case LV_STYLE_LENGTH:
        return LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    case LV_STYLE_MIN_WIDTH:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE;
    case LV_STYLE_MAX_WIDTH:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE;
    case LV_STYLE_MIN_HEIGHT:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE;
    case LV_STYLE_MAX_HEIGHT:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE;
    case LV_STYLE_TRANSLATE_X:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE;
    case LV_STYLE_TRANSLATE_Y:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE;
    case LV_STYLE_X:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE;
    case LV_STYLE_Y:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE;
    case LV_STYLE_ALIGN:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE;
    // Two flags in one mask, 4 | 2 = 6. The other paddings and the margins return the same pair.
    case LV_STYLE_PAD_TOP:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE | LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    case LV_STYLE_PAD_BOTTOM:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE | LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    case LV_STYLE_PAD_LEFT:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE | LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    case LV_STYLE_PAD_RIGHT:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE | LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    case LV_STYLE_PAD_ROW:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE | LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    case LV_STYLE_PAD_COLUMN:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE | LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    case LV_STYLE_MARGIN_TOP:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE | LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    case LV_STYLE_MARGIN_BOTTOM:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE | LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    case LV_STYLE_MARGIN_LEFT:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE | LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    case LV_STYLE_MARGIN_RIGHT:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE | LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    case LV_STYLE_BG_IMAGE_SRC:
        return LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    // Border width affects layout, while the outline and shadow entries below affect only the
    // extra draw area, because those are drawn outside the object's box.
    case LV_STYLE_BORDER_WIDTH:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE;
    case LV_STYLE_OUTLINE_WIDTH:
        return LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    // Opacity is listed here but outline colour is not, so a change of colour reports no flags.
    case LV_STYLE_OUTLINE_OPA:
        return LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    case LV_STYLE_OUTLINE_PAD:
        return LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    case LV_STYLE_SHADOW_WIDTH:
        return LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    case LV_STYLE_SHADOW_OFFSET_X:
        return LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    case LV_STYLE_SHADOW_OFFSET_Y:
        return LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    case LV_STYLE_SHADOW_SPREAD:
        return LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    case LV_STYLE_SHADOW_OPA:
        return LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    // Gives 4 | 1 = 5: the value can come from a parent, and a change also needs a new layout.
    case LV_STYLE_TEXT_FONT:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE | LV_STYLE_PROP_FLAG_INHERITABLE;
    case LV_STYLE_LINE_WIDTH:
        return LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    // Inheritable only, as for text colour and decoration, since none of these alters the size of
    // text.
    case LV_STYLE_TEXT_OPA:
        return LV_STYLE_PROP_FLAG_INHERITABLE;
    case LV_STYLE_ARC_WIDTH:
        return LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    case LV_STYLE_TEXT_COLOR:
        return LV_STYLE_PROP_FLAG_INHERITABLE;
    case LV_STYLE_TEXT_DECOR:
        return LV_STYLE_PROP_FLAG_INHERITABLE;
    case LV_STYLE_TEXT_ALIGN:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE | LV_STYLE_PROP_FLAG_INHERITABLE;
    case LV_STYLE_TEXT_LETTER_SPACE:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE | LV_STYLE_PROP_FLAG_INHERITABLE;
    case LV_STYLE_TEXT_LINE_SPACE:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE | LV_STYLE_PROP_FLAG_INHERITABLE;
    case LV_STYLE_BASE_DIR:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE | LV_STYLE_PROP_FLAG_INHERITABLE;
    // Returns the layer flag alone (16), as do layered opacity, bitmap mask and blend mode.
    case LV_STYLE_CLIP_CORNER:
        return LV_STYLE_PROP_FLAG_LAYER_UPDATE;
    case LV_STYLE_OPA_LAYERED:
        return LV_STYLE_PROP_FLAG_LAYER_UPDATE;
    case LV_STYLE_BITMAP_MASK_SRC:
        return LV_STYLE_PROP_FLAG_LAYER_UPDATE;
    case LV_STYLE_BLEND_MODE:
        return LV_STYLE_PROP_FLAG_LAYER_UPDATE;
    case LV_STYLE_TRANSFORM_WIDTH:
        return LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    case LV_STYLE_TRANSFORM_HEIGHT:
        return LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE;
    // Gives 2 | 16 = 18. Scale, rotation and skew need both a larger draw area and a layer,
    // whereas transform width and height above need only the draw area.
    case LV_STYLE_TRANSFORM_SCALE_X:
        return LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE | LV_STYLE_PROP_FLAG_LAYER_UPDATE;
    case LV_STYLE_TRANSFORM_SCALE_Y:
        return LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE | LV_STYLE_PROP_FLAG_LAYER_UPDATE;
    case LV_STYLE_TRANSFORM_ROTATION:
        return LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE | LV_STYLE_PROP_FLAG_LAYER_UPDATE;
    case LV_STYLE_LAYOUT:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE;
    case LV_STYLE_TRANSFORM_SKEW_X:
        return LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE | LV_STYLE_PROP_FLAG_LAYER_UPDATE;
    case LV_STYLE_TRANSFORM_SKEW_Y:
        return LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE | LV_STYLE_PROP_FLAG_LAYER_UPDATE;
    case LV_STYLE_FLEX_FLOW:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE;
    case LV_STYLE_FLEX_MAIN_PLACE:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE;
    case LV_STYLE_FLEX_CROSS_PLACE:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE;
    case LV_STYLE_FLEX_TRACK_PLACE:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE;
    case LV_STYLE_FLEX_GROW:
        return LV_STYLE_PROP_FLAG_LAYOUT_UPDATE;
    // Also the path for built-in properties that need nothing beyond a redraw, so reaching it does
    // not mean that the id is invalid.
    default:
        return LV_STYLE_PROP_FLAG_NONE;
    }
}

// Supplies the value to use for a property that has none set. Start from a zero value and override
// it just for the ids whose neutral value is not zero, filling the same union member as the
// property's setter.
lv_style_value_t lv_style_prop_get_default(lv_style_prop_t prop) {
    // Pointer defaults are NULL in all their bytes.
    lv_style_value_t v;
    // Runs before the switch, so ids that fall through to the default branch return this value:
    // read as a number it is 0, and read as a pointer it is NULL.
    v.ptr = NULL;
    switch (prop) {
    // Zero would be a limit of no width at all, so an unset maximum has to be the largest
    // coordinate. The minimum needs no case, as 0 already means no restriction.
    case LV_STYLE_MAX_WIDTH:
        v.num = LV_COORD_MAX;
        break;
    case LV_STYLE_MAX_HEIGHT:
        v.num = LV_COORD_MAX;
        break;
    // Fully opaque, so both ends of a gradient show at full strength unless a style lowers them.
    case LV_STYLE_BG_MAIN_OPA:
        v.num = 255;
        break;
    case LV_STYLE_BG_GRAD_OPA:
        v.num = 255;
        break;
    case LV_STYLE_BG_GRAD_COLOR:
        v.color = lv_color_black();
        break;
    // The main stop has no case and stays 0, so by default the gradient runs over the whole range
    // from 0 to 255.
    case LV_STYLE_BG_GRAD_STOP:
        v.num = 255;
        break;
    case LV_STYLE_BG_IMAGE_OPA:
        v.num = 255;
        break;
    // The matching recolor opacity is not listed and stays 0, so this black does not tint images
    // by default.
    case LV_STYLE_BG_IMAGE_RECOLOR:
        v.color = lv_color_black();
        break;
    case LV_STYLE_BORDER_COLOR:
        v.color = lv_color_black();
        break;
    case LV_STYLE_BORDER_OPA:
        v.num = 255;
        break;
    // The four low bits, 1 + 2 + 4 + 8 = 15, select all four sides, so giving a border a width is
    // enough to draw it all round.
    case LV_STYLE_BORDER_SIDE:
        v.num = 0x0F;
        break;
    case LV_STYLE_OUTLINE_COLOR:
        v.color = lv_color_black();
        break;
    case LV_STYLE_OUTLINE_OPA:
        v.num = 255;
        break;
    // The one colour here that defaults to white. Background opacity has no case and is 0, so the
    // white is not painted until a style raises the opacity.
    case LV_STYLE_BG_COLOR:
        v.color = lv_color_white();
        break;
    case LV_STYLE_SHADOW_COLOR:
        v.color = lv_color_black();
        break;
    // Opaque, yet no shadow appears by default because the shadow width stays 0.
    case LV_STYLE_SHADOW_OPA:
        v.num = 255;
        break;
    // Asked for at each lookup and not cached here, so the result follows whatever
    // lv_font_get_default returns at that moment.
    case LV_STYLE_TEXT_FONT:
        v.ptr = lv_font_get_default();
        break;
    case LV_STYLE_IMAGE_OPA:
        v.num = 255;
        break;
    case LV_STYLE_TEXT_OPA:
        v.num = 255;
        break;
    case LV_STYLE_ARC_OPA:
        v.num = 255;
        break;
    case LV_STYLE_LINE_OPA:
        v.num = 255;
        break;
    case LV_STYLE_IMAGE_RECOLOR:
        v.color = lv_color_black();
        break;
    case LV_STYLE_LINE_COLOR:
        v.color = lv_color_black();
        break;
    case LV_STYLE_ARC_COLOR:
        v.color = lv_color_black();
        break;
    case LV_STYLE_TEXT_COLOR:
        v.color = lv_color_black();
        break;
    // Both opacity properties start at 255; a zero default would make objects without a style
    // invisible.
    case LV_STYLE_OPA:
        v.num = 255;
        break;
    case LV_STYLE_OPA_LAYERED:
        v.num = 255;
        break;
    // The factor one in 1/256 steps, the same as LV_SCALE_NONE. Leaving it at 0 would scale
    // untouched objects down to nothing.
    case LV_STYLE_TRANSFORM_SCALE_X:
        v.num = 256;
        break;
    case LV_STYLE_TRANSFORM_SCALE_Y:
        v.num = 256;
        break;
    default:
        break;
    }
    // The result does not tell whether the id was known: an unlisted id and a property whose
    // default really is 0 look the same.
    return v;
}

} // extern "C"
