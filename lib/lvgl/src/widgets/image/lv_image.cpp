/*
 * Shows a picture or a symbol string, with offset, rotation, scale, tiling and blending.
 * lv_image_set_src classifies the source, reads a picture's size through the decoder and stores
 * both; the size then answers LV_EVENT_GET_SELF_SIZE, and LV_EVENT_DRAW_MAIN reaches draw_main,
 * which builds a draw descriptor from the stored fields. The other setters just store a value and
 * invalidate, so their effect appears at the next redraw. File paths and symbols are held as
 * private copies, other sources by the caller's pointer.
 */
#include "lv_image.h"

#include "../../draw/lv_draw_image.h"
#include "../../misc/lv_log.h"
#include "../../stdlib/lv_mem.h"

#define MY_CLASS (&lv_image_class)

namespace {

lv_image_t* I(lv_obj_t* obj) {
    return (lv_image_t*)obj;
}

void free_src(lv_image_t* img) {
    // Only paths and symbols were duplicated by lv_image_set_src; a variable source belongs to the
    // caller and must not be freed.
    if (img->src != nullptr &&
        (img->src_type == LV_IMAGE_SRC_FILE || img->src_type == LV_IMAGE_SRC_SYMBOL)) {
        lv_free((void*)img->src);
    }
    img->src = nullptr;
    img->src_type = LV_IMAGE_SRC_UNKNOWN;
    img->w = 0;
    img->h = 0;
}

void image_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    lv_image_t* img = I(obj);
    img->src_type = LV_IMAGE_SRC_UNKNOWN;
    img->cf = LV_COLOR_FORMAT_UNKNOWN;
    img->align = LV_IMAGE_ALIGN_CENTER;
    img->scale_x = LV_SCALE_NONE;
    img->scale_y = LV_SCALE_NONE;
    img->antialias = 1;
    // Stored as percentages and resolved at draw time, so the default pivot stays in the middle
    // whatever size the source has.
    img->pivot.x = LV_PCT(50);
    img->pivot.y = LV_PCT(50);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_flag(obj, LV_OBJ_FLAG_ADV_HITTEST);
}

void image_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    free_src(I(obj));
}

void draw_main(lv_obj_t* obj, lv_event_t* e) {
    lv_image_t* img = I(obj);
    if (img->src == nullptr) {
        return;
    }
    lv_layer_t* layer = lv_event_get_layer(e);
    lv_area_t content;
    lv_obj_get_content_coords(obj, &content);
    // The layer is shared with whatever draws next, so its clip is narrowed to the content area
    // for this call and put back at the end.
    lv_area_t clip_ori = layer->_clip_area;
    lv_area_t clip;
    if (!lv_area_intersect(&clip, &clip_ori, &content)) {
        return;
    }
    layer->_clip_area = clip;
    if (img->src_type == LV_IMAGE_SRC_SYMBOL) {
        lv_draw_label_dsc_t d;
        lv_draw_label_dsc_init(&d);
        lv_obj_init_draw_label_dsc(obj, LV_PART_MAIN, &d);
        d.text = (const char*)img->src;
        d.text_static = 1;
        // image_event measures the symbol with the same flag, so the measured and drawn text break
        // lines alike.
        d.flag = LV_TEXT_FLAG_EXPAND;
        if (d.font != nullptr) {
            lv_draw_label(layer, &d, &content);
        }
    } else {
        lv_draw_image_dsc_t d;
        lv_draw_image_dsc_init(&d);
        lv_obj_init_draw_image_dsc(obj, LV_PART_MAIN, &d);
        // A blend mode set on the widget wins; LV_BLEND_MODE_NORMAL leaves the one from the style
        // in place.
        if (img->blend_mode != LV_BLEND_MODE_NORMAL) {
            d.blend_mode = (lv_blend_mode_t)img->blend_mode;
        }
        d.src = img->src;
        d.rotation = img->rotation;
        d.scale_x = (int32_t)img->scale_x;
        d.scale_y = (int32_t)img->scale_y;
        // Percentage pivots refer to the source size: 50 % of a width of 64 is 32.
        d.pivot.x = lv_pct_to_px(img->pivot.x, img->w);
        d.pivot.y = lv_pct_to_px(img->pivot.y, img->h);
        d.antialias = img->antialias;
        lv_area_t a;
        // The area starts at the origin with inclusive ends and is then placed in the content: a
        // 64-wide image centred in 100 pixels starting at 0 covers 18 to 81.
        a.x1 = 0;
        a.y1 = 0;
        a.x2 = img->w - 1;
        a.y2 = img->h - 1;
        lv_image_align_t al = (lv_image_align_t)img->align;
        if (al == LV_IMAGE_ALIGN_TILE) {
            d.tile = 1;
            a = content;
        } else {
            // LV_IMAGE_ALIGN_DEFAULT and values past the centre one fall back to centring; tiling
            // has already branched off.
            if (al == LV_IMAGE_ALIGN_DEFAULT || al > LV_IMAGE_ALIGN_CENTER) {
                al = LV_IMAGE_ALIGN_CENTER;
            }
            lv_area_align(&content, &a, (lv_align_t)al, 0, 0);
        }
        lv_area_move(&a, img->offset.x, img->offset.y);
        d.image_area = a;
        // When tiling, the drawn area has the content's size while image_area marks a single tile:
        // with no offset, content from 0 to 99 and a 32-wide source, it runs from 0 to 31.
        if (d.tile) {
            d.image_area.x2 = d.image_area.x1 + img->w - 1;
            d.image_area.y2 = d.image_area.y1 + img->h - 1;
        }
        if (d.opa > LV_OPA_MIN) {
            lv_draw_image(layer, &d, &a);
        }
    }
    layer->_clip_area = clip_ori;
}

void image_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    (void)class_p;
    if (lv_obj_event_base(MY_CLASS, e) != LV_RESULT_OK) {
        return;
    }
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    lv_image_t* img = I(obj);
    switch (lv_event_get_code(e)) {
    case LV_EVENT_GET_SELF_SIZE: {
        lv_point_t* p = (lv_point_t*)lv_event_get_param(e);
        if (img->src_type == LV_IMAGE_SRC_SYMBOL) {
            const lv_font_t* font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
            if (font != nullptr) {
                lv_point_t sz;
                lv_text_get_size(&sz, (const char*)img->src, font, 0, 0, LV_COORD_MAX,
                                 LV_TEXT_FLAG_EXPAND);
                // Taking the maximum keeps a larger size already put in the event by the base
                // class.
                p->x = LV_MAX(p->x, sz.x);
                p->y = LV_MAX(p->y, sz.y);
            }
        } else {
            // This is the source size before scaling and rotation; without a source it is 0 by 0.
            p->x = LV_MAX(p->x, img->w);
            p->y = LV_MAX(p->y, img->h);
        }
        break;
    }
    case LV_EVENT_DRAW_MAIN:
        draw_main(obj, e);
        break;
    default:
        break;
    }
}

} // namespace

extern "C" {

const lv_obj_class_t lv_image_class = {
    &lv_obj_class,
    image_constructor,
    image_destructor,
    image_event,
    nullptr,
    "lv_image",
    LV_SIZE_CONTENT,
    LV_SIZE_CONTENT,
    0,
    0,
    sizeof(lv_image_t),
    0,
};

lv_obj_t* lv_image_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(MY_CLASS, parent);
    if (obj != nullptr) {
        lv_obj_class_init_obj(obj);
    }
    return obj;
}

void lv_image_set_src(lv_obj_t* obj, const void* src) {
    lv_image_t* img = I(obj);
    // Invalidate while the old size still applies, so that the old picture's area is repainted
    // too.
    lv_obj_invalidate(obj);
    lv_image_src_t type = lv_image_src_get_type(src);
    if (src == nullptr || type == LV_IMAGE_SRC_UNKNOWN) {
        free_src(img);
        lv_obj_refresh_self_size(obj);
        return;
    }
    lv_image_header_t header;
    lv_memzero(&header, sizeof(header));
    if (type == LV_IMAGE_SRC_SYMBOL) {
        // A placeholder size; the real extent of a symbol depends on the font and is measured in
        // LV_EVENT_GET_SELF_SIZE.
        header.w = 1;
        header.h = 1;
        header.cf = LV_COLOR_FORMAT_A8;
    } else if (lv_image_decoder_get_info(src, &header) != LV_RESULT_OK) {
        LV_LOG_WARN("failed to get image info: %s",
                    type == LV_IMAGE_SRC_FILE ? (const char*)src : "variable");
        free_src(img);
        lv_obj_refresh_self_size(obj);
        return;
    }
    // A variable source is kept as the caller's pointer, so its data must stay valid until it is
    // replaced or the widget is gone.
    const void* stored = src;
    if (type == LV_IMAGE_SRC_FILE || type == LV_IMAGE_SRC_SYMBOL) {
        stored = lv_strdup((const char*)src);
        // When memory runs out the previous source stays in place.
        if (stored == nullptr) {
            return;
        }
    }
    // Free only after copying: src may be our own string.
    free_src(img);
    img->src = stored;
    img->src_type = type;
    img->w = (int32_t)header.w;
    img->h = (int32_t)header.h;
    img->cf = header.cf;
    lv_obj_refresh_self_size(obj);
    lv_obj_invalidate(obj);
}

// For paths and symbols this is the widget's own copy, which a later lv_image_set_src frees.
const void* lv_image_get_src(lv_obj_t* obj) {
    return I(obj)->src;
}

void lv_image_set_offset_x(lv_obj_t* obj, int32_t x) {
    I(obj)->offset.x = x;
    lv_obj_invalidate(obj);
}

void lv_image_set_offset_y(lv_obj_t* obj, int32_t y) {
    I(obj)->offset.y = y;
    lv_obj_invalidate(obj);
}

void lv_image_set_rotation(lv_obj_t* obj, int32_t angle) {
    I(obj)->rotation = angle;
    lv_obj_invalidate(obj);
}

void lv_image_set_pivot(lv_obj_t* obj, int32_t x, int32_t y) {
    I(obj)->pivot.x = x;
    I(obj)->pivot.y = y;
    lv_obj_invalidate(obj);
}

void lv_image_set_scale(lv_obj_t* obj, uint32_t zoom) {
    I(obj)->scale_x = zoom;
    I(obj)->scale_y = zoom;
    lv_obj_invalidate(obj);
}

void lv_image_set_scale_x(lv_obj_t* obj, uint32_t zoom) {
    I(obj)->scale_x = zoom;
    lv_obj_invalidate(obj);
}

void lv_image_set_scale_y(lv_obj_t* obj, uint32_t zoom) {
    I(obj)->scale_y = zoom;
    lv_obj_invalidate(obj);
}

void lv_image_set_antialias(lv_obj_t* obj, bool antialias) {
    I(obj)->antialias = antialias ? 1 : 0;
    lv_obj_invalidate(obj);
}

int32_t lv_image_get_offset_x(lv_obj_t* obj) {
    return I(obj)->offset.x;
}

int32_t lv_image_get_offset_y(lv_obj_t* obj) {
    return I(obj)->offset.y;
}

int32_t lv_image_get_rotation(lv_obj_t* obj) {
    return I(obj)->rotation;
}

// Hands back the stored pair, so percentages come out unresolved; the default is LV_PCT(50) twice,
// not pixels.
void lv_image_get_pivot(lv_obj_t* obj, lv_point_t* pivot) {
    *pivot = I(obj)->pivot;
}

// Reports the horizontal scale, which speaks for both axes only when they were set alike.
int32_t lv_image_get_scale(lv_obj_t* obj) {
    return (int32_t)I(obj)->scale_x;
}

int32_t lv_image_get_scale_x(lv_obj_t* obj) {
    return (int32_t)I(obj)->scale_x;
}

int32_t lv_image_get_scale_y(lv_obj_t* obj) {
    return (int32_t)I(obj)->scale_y;
}

bool lv_image_get_antialias(lv_obj_t* obj) {
    return I(obj)->antialias != 0;
}

void lv_image_set_inner_align(lv_obj_t* obj, lv_image_align_t align) {
    I(obj)->align = align;
    lv_obj_invalidate(obj);
}

lv_image_align_t lv_image_get_inner_align(lv_obj_t* obj) {
    return (lv_image_align_t)I(obj)->align;
}

void lv_image_set_blend_mode(lv_obj_t* obj, lv_blend_mode_t blend_mode) {
    I(obj)->blend_mode = blend_mode;
    lv_obj_invalidate(obj);
}

lv_blend_mode_t lv_image_get_blend_mode(lv_obj_t* obj) {
    return (lv_blend_mode_t)I(obj)->blend_mode;
}

// Gives 0 without a source and the placeholder 1 for a symbol.
int32_t lv_image_get_src_width(lv_obj_t* obj) {
    return I(obj)->w;
}

int32_t lv_image_get_src_height(lv_obj_t* obj) {
    return I(obj)->h;
}

} // extern "C"
