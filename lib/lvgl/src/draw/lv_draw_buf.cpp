// Pixel buffers with an image header.
#include "lv_draw_buf.h"

#include <string.h>

#include "../stdlib/lv_mem.h"

// Computes the layout of pixel buffers and creates, wraps, addresses and clears them. Indexed
// formats start with a palette of 4 bytes per entry, followed by rows of stride bytes; buf_size,
// lv_draw_buf_goto_xy and lv_draw_buf_set_palette must agree on this. Buffers from
// lv_draw_buf_create own their memory, while lv_draw_buf_init borrows the caller's. A stride is
// the row's bits rounded up to bytes, then to the alignment: 10 pixels of 1 bit give (10 + 7) >> 3
// = 2 bytes.
uint32_t lv_draw_buf_width_to_stride(uint32_t w, lv_color_format_t color_format) {
    uint32_t bpp = lv_color_format_get_bpp(color_format);
    uint32_t stride = (w * bpp + 7) >> 3;
    uint32_t align = LV_DRAW_BUF_STRIDE_ALIGN;
    if (align > 1) {
        stride = (stride + align - 1) / align * align;
    }
    return stride;
}

static uint32_t buf_size(uint32_t h, lv_color_format_t cf, uint32_t stride) {
    uint32_t size = stride * h;
    // The alpha plane has one byte per 16-bit pixel, hence half the stride: stride 20 and h 4 give
    // 80 + 40 = 120 bytes.
    if (cf == LV_COLOR_FORMAT_RGB565A8) {
        size += stride / 2 * h; // alpha plane
    }
    if (LV_COLOR_FORMAT_IS_INDEXED(cf)) {
        size += LV_COLOR_INDEXED_PALETTE_SIZE(cf) * 4;
    }
    return size;
}

lv_draw_buf_t* lv_draw_buf_create(uint32_t w, uint32_t h, lv_color_format_t cf, uint32_t stride) {
    if (stride == 0) {
        stride = lv_draw_buf_width_to_stride(w, cf);
    }
    // Larger values are refused before anything is allocated.
    if (w > 0xFFFF || h > 0xFFFF || stride > 0xFFFF) {
        return NULL;
    }
    lv_draw_buf_t* buf = (lv_draw_buf_t*)lv_zalloc(sizeof(lv_draw_buf_t));
    if (buf == NULL) {
        return NULL;
    }
    uint32_t size = buf_size(h, cf, stride);
    // Asks for at least one byte, so a NULL result means only that memory ran out, even for an
    // empty buffer.
    uint8_t* data = (uint8_t*)lv_zalloc(size > 0 ? size : 1);
    if (data == NULL) {
        lv_free(buf);
        return NULL;
    }
    buf->header.magic = LV_IMAGE_HEADER_MAGIC;
    buf->header.cf = cf;
    buf->header.flags = LV_IMAGE_FLAGS_ALLOCATED | LV_IMAGE_FLAGS_MODIFIABLE;
    buf->header.w = w;
    buf->header.h = h;
    buf->header.stride = stride;
    buf->data = data;
    buf->unaligned_data = data;
    buf->data_size = size;
    return buf;
}

void lv_draw_buf_destroy(lv_draw_buf_t* draw_buf) {
    if (draw_buf == NULL) {
        return;
    }
    // Without the flag, neither the struct nor the pixels are freed, as both belong to the caller.
    // Clearing the flag on a created buffer would therefore leak it.
    if (draw_buf->header.flags & LV_IMAGE_FLAGS_ALLOCATED) {
        lv_free(draw_buf->unaligned_data);
        lv_free(draw_buf);
    }
}

lv_result_t lv_draw_buf_init(lv_draw_buf_t* draw_buf, uint32_t w, uint32_t h, lv_color_format_t cf,
                             uint32_t stride, void* data, uint32_t data_size) {
    if (draw_buf == NULL) {
        return LV_RESULT_INVALID;
    }
    // Done before the checks, so a failed call leaves a zeroed struct and not stale pointers.
    memset(draw_buf, 0, sizeof(*draw_buf));
    if (stride == 0) {
        stride = lv_draw_buf_width_to_stride(w, cf);
    }
    if (data == NULL || buf_size(h, cf, stride) > data_size) {
        return LV_RESULT_INVALID;
    }
    draw_buf->header.magic = LV_IMAGE_HEADER_MAGIC;
    draw_buf->header.cf = cf;
    draw_buf->header.flags = LV_IMAGE_FLAGS_MODIFIABLE;
    draw_buf->header.w = w;
    draw_buf->header.h = h;
    draw_buf->header.stride = stride;
    // Only the pointer is stored, so the caller's memory must outlive the buffer. The missing
    // ALLOCATED flag keeps lv_draw_buf_destroy away from it.
    draw_buf->data = (uint8_t*)data;
    draw_buf->data_size = data_size;
    return LV_RESULT_OK;
}

void* lv_draw_buf_goto_xy(const lv_draw_buf_t* buf, uint32_t x, uint32_t y) {
    if (buf == NULL || buf->data == NULL) {
        return NULL;
    }
    uint8_t* p = buf->data;
    lv_color_format_t cf = (lv_color_format_t)buf->header.cf;
    if (LV_COLOR_FORMAT_IS_INDEXED(cf)) {
        p += LV_COLOR_INDEXED_PALETTE_SIZE(cf) * 4;
    }
    // Coordinates are not checked against the size. Below 8 bits per pixel the result is the byte
    // that holds the pixel: x = 10 at 1 bit gives byte 1 of the row.
    return p + (size_t)buf->header.stride * y + (x * lv_color_format_get_bpp(cf)) / 8;
}

void lv_draw_buf_clear(lv_draw_buf_t* draw_buf, const lv_area_t* a) {
    if (draw_buf == NULL || draw_buf->data == NULL) {
        return;
    }
    // Clearing everything includes the palette of an indexed buffer.
    if (a == NULL) {
        memset(draw_buf->data, 0, draw_buf->data_size);
        return;
    }
    lv_area_t full = {0, 0, (int32_t)draw_buf->header.w - 1, (int32_t)draw_buf->header.h - 1};
    lv_area_t c;
    if (!lv_area_intersect(&c, a, &full)) {
        return;
    }
    uint32_t bpp = lv_color_format_get_bpp((lv_color_format_t)draw_buf->header.cf);
    // Pixels that share a byte can't be cleared by whole bytes without touching their neighbours,
    // so these formats are cleared only with a NULL area.
    if (bpp < 8) {
        return;
    }
    // Goes row by row, as the area may be narrower than the stride.
    for (int32_t y = c.y1; y <= c.y2; y++) {
        memset(lv_draw_buf_goto_xy(draw_buf, (uint32_t)c.x1, (uint32_t)y), 0,
               (size_t)lv_area_get_width(&c) * bpp / 8);
    }
}

void lv_draw_buf_set_palette(lv_draw_buf_t* draw_buf, uint8_t index, lv_color32_t color) {
    if (draw_buf == NULL || !LV_COLOR_FORMAT_IS_INDEXED(draw_buf->header.cf) ||
        index >= LV_COLOR_INDEXED_PALETTE_SIZE(draw_buf->header.cf)) {
        return;
    }
    memcpy(draw_buf->data + index * 4, &color, 4);
}

void lv_draw_buf_set_flag(lv_draw_buf_t* draw_buf, lv_image_flags_t flag) {
    draw_buf->header.flags |= flag;
}

void lv_draw_buf_clear_flag(lv_draw_buf_t* draw_buf, lv_image_flags_t flag) {
    draw_buf->header.flags &= ~flag;
}

bool lv_draw_buf_has_flag(const lv_draw_buf_t* draw_buf, lv_image_flags_t flag) {
    // With several bits in flag, all of them must be set.
    return (draw_buf->header.flags & flag) == flag;
}
