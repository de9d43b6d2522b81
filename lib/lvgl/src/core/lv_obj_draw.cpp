/*
 * Draws an object tree and turns resolved styles into draw descriptors. lv_obj_redraw clips an
 * object to the layer, decides whether it needs an intermediate layer, and hands over to
 * redraw_main, which sends the draw events and calls lv_obj_redraw for each child. The painting
 * itself happens in event handlers, which fill their descriptors with the init functions here. The
 * clip relies on the extra draw size cached by lv_obj_refresh_ext_draw_size; if that is out of
 * date, shadows and outlines are cut off. The layer's clip area is shared state, changed during
 * the walk and restored at the end of each object.
 */
#include "lv_obj.h"

#include "../display/lv_display.h"
#include "lv_obj_private.h"

namespace {

// Scales opacity a by b. A nearly opaque b returns a unchanged and a nearly transparent one
// returns 0, so neither end depends on the rounding of the multiplication.
lv_opa_t mix(lv_opa_t a, lv_opa_t b) {
    if (b >= LV_OPA_MAX) {
        return a;
    }
    if (b <= LV_OPA_MIN) {
        return 0;
    }
    return (lv_opa_t)LV_OPA_MIX2(a, b);
}

void send_draw(lv_obj_t* obj, lv_event_code_t code, lv_layer_t* layer) {
    lv_obj_send_event(obj, code, layer);
}

void redraw_main(lv_layer_t* layer, lv_obj_t* obj, const lv_area_t* clip_obj) {
    // Kept so that the caller's clip can be restored at the end and used as the starting point for
    // the children.
    lv_area_t clip_ori = layer->_clip_area;
    layer->_clip_area = *clip_obj;
    send_draw(obj, LV_EVENT_DRAW_MAIN_BEGIN, layer);
    send_draw(obj, LV_EVENT_DRAW_MAIN, layer);
    send_draw(obj, LV_EVENT_DRAW_MAIN_END, layer);

    lv_area_t clip_children;
    bool any;
    // Children are normally limited to coords, not to the larger area with shadow and outline.
    // With a clip of 0..99 and an object at 20..59 they get 20..59; with OVERFLOW_VISIBLE they get
    // the full 0..99.
    if (lv_obj_has_flag(obj, LV_OBJ_FLAG_OVERFLOW_VISIBLE)) {
        clip_children = clip_ori;
        any = true;
    } else {
        any = lv_area_intersect(&clip_children, &clip_ori, &obj->coords);
    }
    if (any) {
        uint32_t n = lv_obj_get_child_count(obj);
        for (uint32_t i = 0; i < n; i++) {
            lv_obj_t* child = lv_obj_get_child(obj, (int32_t)i);
            // Set again for every child, so each starts from the same clip whatever the previous
            // one did to the layer.
            layer->_clip_area = clip_children;
            lv_obj_redraw(layer, child);
        }
    }
    // The post events run after the children and with the object's own clip, so scrollbars end up
    // on top of the content.
    layer->_clip_area = *clip_obj;
    send_draw(obj, LV_EVENT_DRAW_POST_BEGIN, layer);
    send_draw(obj, LV_EVENT_DRAW_POST, layer);
    send_draw(obj, LV_EVENT_DRAW_POST_END, layer);
    layer->_clip_area = clip_ori;
}

} // namespace

extern "C" {

// Expects an initialized descriptor: colors and details are written only for elements that are
// visible, and the rest keep their previous values.
void lv_obj_init_draw_rect_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_rect_dsc_t* dsc) {
    // Includes the opacity of the ancestors and is multiplied into each element, so a
    // half-transparent parent also fades its children without a separate layer.
    lv_opa_t opa = lv_obj_get_style_opa_recursive(obj, part);
    dsc->base.obj = obj;
    dsc->base.part = part;
    dsc->radius = lv_obj_get_style_radius(obj, part);

    dsc->bg_opa = mix(lv_obj_get_style_bg_opa(obj, part), opa);
    if (dsc->bg_opa > LV_OPA_MIN) {
        dsc->bg_color = lv_obj_get_style_bg_color(obj, part);
        const lv_grad_dsc_t* grad = lv_obj_get_style_bg_grad(obj, part);
        // A complete gradient descriptor takes precedence. Otherwise a two-stop gradient is built
        // from the single style properties, running from the background color to the gradient
        // color.
        if (grad != nullptr && grad->dir != LV_GRAD_DIR_NONE) {
            dsc->bg_grad = *grad;
        } else {
            lv_grad_dir_t dir = lv_obj_get_style_bg_grad_dir(obj, part);
            dsc->bg_grad.dir = dir;
            if (dir != LV_GRAD_DIR_NONE) {
                dsc->bg_grad.stops_count = 2;
                dsc->bg_grad.stops[0].color = dsc->bg_color;
                dsc->bg_grad.stops[0].opa = lv_obj_get_style_bg_main_opa(obj, part);
                dsc->bg_grad.stops[0].frac = (uint8_t)lv_obj_get_style_bg_main_stop(obj, part);
                dsc->bg_grad.stops[1].color = lv_obj_get_style_bg_grad_color(obj, part);
                dsc->bg_grad.stops[1].opa = lv_obj_get_style_bg_grad_opa(obj, part);
                dsc->bg_grad.stops[1].frac = (uint8_t)lv_obj_get_style_bg_grad_stop(obj, part);
            }
        }
    }
    dsc->border_width = lv_obj_get_style_border_width(obj, part);
    // Zero width forces zero opacity, so the remaining border properties are not looked up;
    // outline and shadow follow the same pattern.
    dsc->border_opa = dsc->border_width > 0 ? mix(lv_obj_get_style_border_opa(obj, part), opa) : 0;
    if (dsc->border_opa > LV_OPA_MIN) {
        dsc->border_color = lv_obj_get_style_border_color(obj, part);
        dsc->border_side = lv_obj_get_style_border_side(obj, part);
        dsc->border_post = lv_obj_get_style_border_post(obj, part) ? 1 : 0;
    }
    dsc->outline_width = lv_obj_get_style_outline_width(obj, part);
    dsc->outline_opa =
        dsc->outline_width > 0 ? mix(lv_obj_get_style_outline_opa(obj, part), opa) : 0;
    if (dsc->outline_opa > LV_OPA_MIN) {
        dsc->outline_color = lv_obj_get_style_outline_color(obj, part);
        dsc->outline_pad = lv_obj_get_style_outline_pad(obj, part);
    }
    dsc->shadow_width = lv_obj_get_style_shadow_width(obj, part);
    dsc->shadow_opa = dsc->shadow_width > 0 ? mix(lv_obj_get_style_shadow_opa(obj, part), opa) : 0;
    if (dsc->shadow_opa > LV_OPA_MIN) {
        dsc->shadow_color = lv_obj_get_style_shadow_color(obj, part);
        dsc->shadow_offset_x = lv_obj_get_style_shadow_offset_x(obj, part);
        dsc->shadow_offset_y = lv_obj_get_style_shadow_offset_y(obj, part);
        dsc->shadow_spread = lv_obj_get_style_shadow_spread(obj, part);
    }
    const void* img = lv_obj_get_style_bg_image_src(obj, part);
    dsc->bg_image_src = img;
    if (img != nullptr) {
        dsc->bg_image_opa = mix(lv_obj_get_style_bg_image_opa(obj, part), opa);
        dsc->bg_image_recolor = lv_obj_get_style_bg_image_recolor(obj, part);
        dsc->bg_image_recolor_opa = lv_obj_get_style_bg_image_recolor_opa(obj, part);
        dsc->bg_image_tiled = lv_obj_get_style_bg_image_tiled(obj, part) ? 1 : 0;
        // The background source may be a symbol, which is drawn as text and needs a font.
        dsc->bg_image_symbol_font = lv_obj_get_style_text_font(obj, part);
    }
}

void lv_obj_init_draw_label_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_label_dsc_t* dsc) {
    dsc->base.obj = obj;
    dsc->base.part = part;
    dsc->opa = mix(lv_obj_get_style_text_opa(obj, part), lv_obj_get_style_opa_recursive(obj, part));
    dsc->color = lv_obj_get_style_text_color(obj, part);
    dsc->letter_space = lv_obj_get_style_text_letter_space(obj, part);
    dsc->line_space = lv_obj_get_style_text_line_space(obj, part);
    dsc->decor = lv_obj_get_style_text_decor(obj, part);
    dsc->font = lv_obj_get_style_text_font(obj, part);
    dsc->align = lv_obj_get_style_text_align_resolved(obj, part);
    dsc->bidi_dir = lv_obj_get_style_base_dir(obj, part);
}

// Leaves the image source unset; the caller has to supply it.
void lv_obj_init_draw_image_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_image_dsc_t* dsc) {
    dsc->base.obj = obj;
    dsc->base.part = part;
    dsc->opa =
        mix(lv_obj_get_style_image_opa(obj, part), lv_obj_get_style_opa_recursive(obj, part));
    dsc->recolor_opa = lv_obj_get_style_image_recolor_opa(obj, part);
    dsc->recolor = lv_obj_get_style_image_recolor(obj, part);
    dsc->blend_mode = lv_obj_get_style_blend_mode(obj, part);
}

// Finds the one margin that covers all effects, taking the largest and not the sum. Outline 2 with
// pad 3 needs 5; shadow width 10, spread 2 and offsets 0 and 4 needs 5 + 1 + 2 + 4 = 12, so the
// result is 12.
int32_t lv_obj_calculate_ext_draw_size(lv_obj_t* obj, lv_part_t part) {
    int32_t s = 0;
    int32_t ow = lv_obj_get_style_outline_width(obj, part);
    if (ow > 0 && lv_obj_get_style_outline_opa(obj, part) > LV_OPA_MIN) {
        s = LV_MAX(s, ow + lv_obj_get_style_outline_pad(obj, part));
    }
    int32_t sw = lv_obj_get_style_shadow_width(obj, part);
    if (sw > 0 && lv_obj_get_style_shadow_opa(obj, part) > LV_OPA_MIN) {
        int32_t sh = sw / 2 + 1 + lv_obj_get_style_shadow_spread(obj, part);
        // The margin is the same on all sides, so only the size of the larger offset counts, not
        // its direction.
        sh += LV_MAX(LV_ABS(lv_obj_get_style_shadow_offset_x(obj, part)),
                     LV_ABS(lv_obj_get_style_shadow_offset_y(obj, part)));
        s = LV_MAX(s, sh);
    }
    int32_t tw = lv_obj_get_style_transform_width(obj, part);
    int32_t th = lv_obj_get_style_transform_height(obj, part);
    // Since s starts at 0, a negative transform cannot make the margin negative.
    s = LV_MAX(s, LV_MAX(tw, th));
    return s;
}

void lv_obj_refresh_ext_draw_size(lv_obj_t* obj) {
    int32_t s = 0;
    // Handlers report their need by writing to s through the event parameter; without an answer it
    // stays 0.
    lv_obj_send_event(obj, LV_EVENT_REFR_EXT_DRAW_SIZE, &s);
    int32_t old = obj->spec_attr != nullptr ? obj->spec_attr->ext_draw_size : 0;
    if (s == old) {
        return;
    }
    // An object that draws nothing outside its bounds is spared the allocation. If the allocation
    // fails, the new size is dropped.
    if (s != 0) {
        lv_obj_allocate_spec_attr(obj);
    }
    if (obj->spec_attr != nullptr) {
        // Marked once with the old margin and once with the new: the first clears a shadow that
        // shrank, the second draws one that grew.
        lv_obj_invalidate(obj);
        obj->spec_attr->ext_draw_size = s;
        lv_obj_invalidate(obj);
    }
}

int32_t lv_obj_get_ext_draw_size(const lv_obj_t* obj) {
    return obj->spec_attr != nullptr ? obj->spec_attr->ext_draw_size : 0;
}

lv_layer_type_t lv_obj_get_layer_type(const lv_obj_t* obj) {
    // Only layered opacity or a special blend mode needs a separate layer. Ordinary opacity is
    // already multiplied into the descriptors.
    if (lv_obj_get_style_opa_layered(obj, LV_PART_MAIN) < LV_OPA_MAX ||
        lv_obj_get_style_blend_mode(obj, LV_PART_MAIN) != LV_BLEND_MODE_NORMAL) {
        return LV_LAYER_TYPE_SIMPLE;
    }
    return LV_LAYER_TYPE_NONE;
}

void lv_obj_redraw(lv_layer_t* layer, lv_obj_t* obj) {
    if (lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN)) {
        return;
    }
    lv_area_t ext = obj->coords;
    int32_t es = lv_obj_get_ext_draw_size(obj);
    lv_area_increase(&ext, es, es);
    lv_area_t clip_obj;
    // Nothing of the object falls inside the clip, so its children are skipped as well.
    if (!lv_area_intersect(&clip_obj, &layer->_clip_area, &ext)) {
        return;
    }
    if (lv_obj_get_layer_type(obj) == LV_LAYER_TYPE_NONE) {
        redraw_main(layer, obj, &clip_obj);
        return;
    }
    // Blend the object with its children as one picture.
    lv_layer_t* child = lv_draw_layer_create(layer, LV_COLOR_FORMAT_ARGB8888, &clip_obj);
    // Without memory for the layer the object is drawn directly: it still appears, but without its
    // layered opacity and blend mode.
    if (child == nullptr) {
        redraw_main(layer, obj, &clip_obj);
        return;
    }
    child->_clip_area = clip_obj;
    redraw_main(child, obj, &clip_obj);
    lv_draw_image_dsc_t dsc;
    lv_draw_image_dsc_init(&dsc);
    // The finished layer serves as an image source, so opacity and blending apply once to the
    // whole picture. Overlapping children therefore do not show through one another.
    dsc.src = child;
    dsc.opa = lv_obj_get_style_opa_layered(obj, LV_PART_MAIN);
    dsc.blend_mode = lv_obj_get_style_blend_mode(obj, LV_PART_MAIN);
    dsc.base.obj = obj;
    lv_draw_layer(layer, &dsc, &clip_obj);
}

} // extern "C"
