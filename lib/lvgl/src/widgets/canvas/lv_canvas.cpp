/*
 * Lets callers read, write and draw on a pixel buffer that an image widget displays. Either buffer
 * setter stores the buffer in draw_buf and hands the same one to lv_image_set_src, so pixel
 * changes need only an invalidation to show up. Single pixels are located by pixel(); larger
 * drawing goes through a layer, opened by lv_canvas_init_layer and closed by
 * lv_canvas_finish_layer. The pixel memory is never freed here.
 */
#include "lv_canvas.h"

#include "../../stdlib/lv_mem.h"

#define MY_CLASS (&lv_canvas_class)

namespace {

lv_canvas_t* C(lv_obj_t* obj) {
    return (lv_canvas_t*)obj;
}

// The palette, 4 bytes an entry, lies before the pixels. In RGB888 with a stride of 300, pixel
// (10, 2) is at 2 * 300 + 10 * 24 / 8 = 630. Below 8 bits per pixel the result is the byte holding
// the pixel. Callers check the bounds first.
uint8_t* pixel(lv_draw_buf_t* b, int32_t x, int32_t y) {
    uint32_t palette = LV_COLOR_INDEXED_PALETTE_SIZE(b->header.cf) * 4;
    uint32_t bpp = lv_color_format_get_bpp((lv_color_format_t)b->header.cf);
    return b->data + palette + (uint32_t)y * b->header.stride + (uint32_t)x * bpp / 8;
}

} // namespace

extern "C" {

const lv_obj_class_t lv_canvas_class = {
    &lv_image_class,     nullptr, nullptr, nullptr, nullptr, "lv_canvas", 0, 0, 0, 0,
    sizeof(lv_canvas_t), 0,
};

lv_obj_t* lv_canvas_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(MY_CLASS, parent);
    if (obj != nullptr) {
        lv_obj_class_init_obj(obj);
    }
    return obj;
}

void lv_canvas_set_buffer(lv_obj_t* obj, void* buf, int32_t w, int32_t h, lv_color_format_t cf) {
    lv_canvas_t* c = C(obj);
    uint32_t stride = lv_draw_buf_width_to_stride((uint32_t)w, cf);
    uint32_t size = stride * (uint32_t)h + LV_COLOR_INDEXED_PALETTE_SIZE(cf) * 4;
    lv_draw_buf_init(&c->static_buf, (uint32_t)w, (uint32_t)h, cf, stride, buf, size);
    // static_buf lives inside the widget, so this pointer lasts as long as the canvas.
    c->draw_buf = &c->static_buf;
    lv_image_set_src(obj, nullptr);
    lv_image_set_src(obj, (const lv_image_dsc_t*)c->draw_buf);
}

void lv_canvas_set_draw_buf(lv_obj_t* obj, lv_draw_buf_t* draw_buf) {
    lv_canvas_t* c = C(obj);
    // Kept by pointer; draw_buf and its pixels must stay valid while the canvas uses them.
    c->draw_buf = draw_buf;
    lv_image_set_src(obj, nullptr);
    lv_image_set_src(obj, (const lv_image_dsc_t*)draw_buf);
}

void lv_canvas_set_px(lv_obj_t* obj, int32_t x, int32_t y, lv_color_t color, lv_opa_t opa) {
    lv_draw_buf_t* b = C(obj)->draw_buf;
    if (b == nullptr || x < 0 || y < 0 || x >= (int32_t)b->header.w || y >= (int32_t)b->header.h) {
        return;
    }
    uint8_t* p = pixel(b, x, y);
    // Overwrites without blending. Colour bytes run blue, green, red; RGB888 and L8 drop opa, A8
    // keeps nothing else, and formats not listed leave the buffer unchanged.
    switch (b->header.cf) {
    case LV_COLOR_FORMAT_ARGB8888:
    case LV_COLOR_FORMAT_XRGB8888:
        p[0] = color.blue;
        p[1] = color.green;
        p[2] = color.red;
        p[3] = opa;
        break;
    case LV_COLOR_FORMAT_RGB888:
        p[0] = color.blue;
        p[1] = color.green;
        p[2] = color.red;
        break;
    case LV_COLOR_FORMAT_L8:
        p[0] = lv_color_luminance(color);
        break;
    case LV_COLOR_FORMAT_A8:
        p[0] = opa;
        break;
    default:
        break;
    }
    lv_obj_invalidate(obj);
}

void lv_canvas_set_palette(lv_obj_t* obj, uint8_t index, lv_color32_t color) {
    lv_draw_buf_t* b = C(obj)->draw_buf;
    if (b != nullptr) {
        lv_draw_buf_set_palette(b, index, color);
        lv_obj_invalidate(obj);
    }
}

lv_draw_buf_t* lv_canvas_get_draw_buf(lv_obj_t* obj) {
    return C(obj)->draw_buf;
}

lv_color32_t lv_canvas_get_px(lv_obj_t* obj, int32_t x, int32_t y) {
    // Also the answer for a missing buffer, a point outside it or an unlisted format, so callers
    // cannot tell those from a transparent black pixel.
    lv_color32_t c = {0, 0, 0, 0};
    lv_draw_buf_t* b = C(obj)->draw_buf;
    if (b == nullptr || x < 0 || y < 0 || x >= (int32_t)b->header.w || y >= (int32_t)b->header.h) {
        return c;
    }
    uint8_t* p = pixel(b, x, y);
    switch (b->header.cf) {
    case LV_COLOR_FORMAT_ARGB8888:
    case LV_COLOR_FORMAT_XRGB8888:
        c = {p[0], p[1], p[2], p[3]};
        break;
    case LV_COLOR_FORMAT_RGB888:
        c = {p[0], p[1], p[2], 0xFF};
        break;
    case LV_COLOR_FORMAT_L8:
        c = {p[0], p[0], p[0], 0xFF};
        break;
    case LV_COLOR_FORMAT_A8:
        c = {0, 0, 0, p[0]};
        break;
    default:
        break;
    }
    return c;
}

const void* lv_canvas_get_buf(lv_obj_t* obj) {
    lv_draw_buf_t* b = C(obj)->draw_buf;
    return b != nullptr ? b->data : nullptr;
}

void lv_canvas_fill_bg(lv_obj_t* obj, lv_color_t color, lv_opa_t opa) {
    lv_draw_buf_t* b = C(obj)->draw_buf;
    if (b == nullptr) {
        return;
    }
    for (int32_t y = 0; y < (int32_t)b->header.h; y++) {
        for (int32_t x = 0; x < (int32_t)b->header.w; x++) {
            lv_canvas_set_px(obj, x, y, color, opa);
        }
    }
}

void lv_canvas_init_layer(lv_obj_t* obj, lv_layer_t* layer) {
    lv_draw_buf_t* b = C(obj)->draw_buf;
    lv_layer_init(layer);
    if (b == nullptr) {
        return;
    }
    layer->draw_buf = b;
    // Area ends are inclusive: a 320 by 240 buffer spans (0, 0) to (319, 239).
    lv_area_set(&layer->buf_area, 0, 0, (int32_t)b->header.w - 1, (int32_t)b->header.h - 1);
    layer->color_format = (lv_color_format_t)b->header.cf;
    layer->_clip_area = layer->buf_area;
    layer->phy_clip_area = layer->buf_area;
}

void lv_canvas_finish_layer(lv_obj_t* obj, lv_layer_t* layer) {
    if (layer->draw_buf == nullptr) {
        return;
    }
    // Marks the queue as complete before dispatching; the wait comes before the invalidation so
    // that the redraw shows finished pixels.
    layer->all_tasks_added = true;
    lv_draw_dispatch();
    lv_draw_wait_for_finish(layer);
    lv_obj_invalidate(obj);
}

} // extern "C"
