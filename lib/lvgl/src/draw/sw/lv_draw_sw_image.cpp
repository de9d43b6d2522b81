// Images and child layers: decoded pixels blended with image opacity, recolour and blend mode.
#include <string.h>

#include "../../misc/lv_types.h"
#include "../../stdlib/lv_mem.h"
#include "lv_draw_sw_blend.h"
#include "lv_draw_sw_private.h"

namespace {

// Draws images and finished child layers by turning source pixels of many formats into colour and
// alpha and blending them one by one. lv_draw_sw_image opens the decoder and feeds rows to
// blit_row, from a whole decoded buffer or line by line; lv_draw_sw_layer feeds it the rows of a
// child layer and then frees that layer. blit_row clips, wraps tiles and recolours, read_px
// unpacks the pixel, and the shared blend function writes it. A Blit record carries the clip, the
// image position and the palette between them.
lv_opa_t scale_opa(lv_opa_t a, lv_opa_t b) {
    if (a >= LV_OPA_MAX) {
        return b;
    }
    if (b >= LV_OPA_MAX) {
        return a;
    }
    // The shortcuts above keep full opacity exact: 255 and 200 would come out here as 199. Two
    // halves, 128 and 128, give 64.
    return (lv_opa_t)((a * b) >> 8);
}

// Widens 5 bits to 8 by repeating the top bits below, so that the range ends stay exact: 31
// becomes 248 | 7 = 255, and 16 becomes 132.
uint8_t c5(uint32_t v) {
    return (uint8_t)(v << 3 | v >> 2);
}

// The same for 6 bits: 63 becomes 252 | 3 = 255, and 32 becomes 130.
uint8_t c6(uint32_t v) {
    return (uint8_t)(v << 2 | v >> 4);
}

// Colour and alpha of pixel x of a decoded row. `alpha_row` is the alpha plane row of RGB565A8.
void read_px(const uint8_t* row, const uint8_t* alpha_row, lv_color_format_t cf, uint32_t x,
             const lv_color32_t* palette, lv_color_t recolor, lv_color_t* c, lv_opa_t* a) {
    *a = 255;
    switch (cf) {
    case LV_COLOR_FORMAT_ARGB8888:
        c->blue = row[x * 4];
        c->green = row[x * 4 + 1];
        c->red = row[x * 4 + 2];
        *a = row[x * 4 + 3];
        break;
    case LV_COLOR_FORMAT_XRGB8888:
        c->blue = row[x * 4];
        c->green = row[x * 4 + 1];
        c->red = row[x * 4 + 2];
        break;
    case LV_COLOR_FORMAT_RGB888:
        c->blue = row[x * 3];
        c->green = row[x * 3 + 1];
        c->red = row[x * 3 + 2];
        break;
    case LV_COLOR_FORMAT_RGB565:
    case LV_COLOR_FORMAT_RGB565A8:
    case LV_COLOR_FORMAT_RGB565_SWAPPED:
    case LV_COLOR_FORMAT_ARGB8565: {
        // ARGB8565 puts an alpha byte after each 16-bit colour, hence three bytes per pixel.
        uint32_t step = cf == LV_COLOR_FORMAT_ARGB8565 ? 3 : 2;
        const uint8_t* p = row + x * step;
        uint16_t v = cf == LV_COLOR_FORMAT_RGB565_SWAPPED ? (uint16_t)(p[0] << 8 | p[1])
                                                          : (uint16_t)(p[0] | p[1] << 8);
        c->red = c5(v >> 11);
        c->green = c6((v >> 5) & 0x3F);
        c->blue = c5(v & 0x1F);
        if (cf == LV_COLOR_FORMAT_ARGB8565) {
            *a = p[2];
        } else if (cf == LV_COLOR_FORMAT_RGB565A8 && alpha_row != NULL) {
            *a = alpha_row[x];
        }
        break;
    }
    case LV_COLOR_FORMAT_L8:
        c->red = c->green = c->blue = row[x];
        break;
    case LV_COLOR_FORMAT_A8:
        *c = recolor;
        *a = row[x];
        break;
    case LV_COLOR_FORMAT_I1:
    case LV_COLOR_FORMAT_I2:
    case LV_COLOR_FORMAT_I4:
    case LV_COLOR_FORMAT_I8: {
        uint32_t bpp = lv_color_format_get_bpp(cf);
        uint32_t bit = x * bpp;
        // Pixels fill a byte from its high bits down. For I2 and x = 5, bit is 10, so the index
        // sits in byte 1, shifted down by 8 - 2 - 2 = 4 and masked with 3.
        uint32_t idx = (row[bit >> 3] >> (8 - bpp - (bit & 7))) & ((1u << bpp) - 1);
        // Without a palette the index has no colour; alpha 0 makes blit_row skip the pixel.
        if (palette == NULL) {
            *a = 0;
            break;
        }
        c->blue = palette[idx].blue;
        c->green = palette[idx].green;
        c->red = palette[idx].red;
        *a = palette[idx].alpha;
        break;
    }
    default:
        *a = 0;
        break;
    }
}

// Borrows all its pointers, so it must not outlive the draw call. The clip has to lie inside the
// target's clip, because pixels are blended without another check.
struct Blit {
    const lv_draw_sw_target_t* t;
    const lv_draw_image_dsc_t* d;
    lv_area_t clip; // where pixels may go
    lv_area_t img;  // where the image lies
    const lv_color32_t* palette;
};

// Blends decoded row iy (image coordinates) of an image of width w.
void blit_row(const Blit* b, const uint8_t* row, const uint8_t* alpha_row, lv_color_format_t cf,
              int32_t iy, int32_t w) {
    int32_t y = b->img.y1 + iy;
    if (y < b->clip.y1 || y > b->clip.y2) {
        return;
    }
    const lv_draw_image_dsc_t* d = b->d;
    // A8 pixels already took the recolour as their colour in read_px, so mixing it in again is
    // left out.
    bool recolor = d->recolor_opa > LV_OPA_MIN && cf != LV_COLOR_FORMAT_A8;
    for (int32_t x = b->clip.x1; x <= b->clip.x2; x++) {
        int32_t ix = x - b->img.x1;
        if (d->tile) {
            ix %= w;
            // The remainder keeps the sign of ix: with w = 10, ix = -1 stays -1 and must become
            // column 9.
            if (ix < 0) {
                ix += w;
            }
        }
        if (ix < 0 || ix >= w) {
            continue;
        }
        lv_color_t c;
        lv_opa_t a;
        read_px(row, alpha_row, cf, (uint32_t)ix, b->palette, d->recolor, &c, &a);
        if (a <= LV_OPA_MIN) {
            continue;
        }
        if (recolor) {
            c = lv_color_mix(d->recolor, c, d->recolor_opa);
        }
        lv_draw_sw_blend_px(b->t, x, y, c, scale_opa(a, d->opa), d->blend_mode);
    }
}

} // namespace

// Everything that can end the task early comes before the decoder is opened or is the failed open
// itself; after that, both paths run down to the close at the end.
void lv_draw_sw_image(lv_draw_task_t* task) {
    lv_draw_sw_target_t t;
    if (!lv_draw_sw_target_init(&t, task)) {
        return;
    }
    const lv_draw_image_dsc_t* d = &task->dsc.image;
    Blit b;
    b.t = &t;
    b.d = d;
    if (!lv_area_intersect(&b.clip, &task->area, &t.clip)) {
        return;
    }
    lv_image_decoder_dsc_t dd;
    if (lv_image_decoder_open(&dd, d->src, NULL) != LV_RESULT_OK) {
        return;
    }
    int32_t w = (int32_t)dd.header.w;
    int32_t h = (int32_t)dd.header.h;
    b.img = d->image_area;
    // Only the top left corner of image_area counts. The size comes from the decoded header, so
    // that column and row numbers match the pixel data.
    b.img.x2 = b.img.x1 + w - 1;
    b.img.y2 = b.img.y1 + h - 1;
    b.palette = dd.palette;
    if (dd.decoded != NULL) {
        const lv_draw_buf_t* buf = dd.decoded;
        lv_color_format_t cf = (lv_color_format_t)buf->header.cf;
        uint32_t stride = buf->header.stride;
        const uint8_t* px = buf->data;
        // The alpha plane follows the h colour rows. It has one byte per pixel against two for
        // colour, so its rows are half a stride apart.
        const uint8_t* alpha = cf == LV_COLOR_FORMAT_RGB565A8 ? px + (size_t)stride * h : NULL;
        int32_t y_end = d->tile ? b.clip.y2 : LV_MIN(b.clip.y2, b.img.y2);
        // A tiled image fills the whole clip height; otherwise the rows are limited to those the
        // image covers.
        for (int32_t y = LV_MAX(b.clip.y1, d->tile ? b.clip.y1 : b.img.y1); y <= y_end; y++) {
            int32_t iy = y - b.img.y1;
            int32_t sy = iy;
            if (d->tile) {
                sy %= h;
                if (sy < 0) {
                    sy += h;
                }
            }
            Blit rb = b;
            // For y = 25, an image at 0 and h = 10, sy is 5 and the copy's y1 becomes 20, which
            // blit_row adds up to 25 again.
            rb.img.y1 = y - sy; // so that blit_row maps sy back to y
            blit_row(&rb, px + (size_t)sy * stride,
                     alpha != NULL ? alpha + (size_t)sy * (stride / 2) : NULL, cf, sy, w);
        }
    } else {
        // Line by line: only the rows the clip area needs.
        lv_area_t full = {0, LV_MAX(0, b.clip.y1 - b.img.y1), w - 1,
                          LV_MIN(h - 1, b.clip.y2 - b.img.y1)};
        // The minimum coordinate tells the decoder that no row has been read yet. The same
        // variable goes into each call, so decoding can continue from the last area.
        lv_area_t got = {0, LV_COORD_MIN, 0, LV_COORD_MIN};
        while (full.y1 <= full.y2 && lv_image_decoder_get_area(&dd, &full, &got) == LV_RESULT_OK) {
            // Read afresh after each call, as this pointer was NULL when the loop was chosen and
            // is filled in by the decoder.
            const lv_draw_buf_t* line = dd.decoded;
            if (line == NULL) {
                break;
            }
            blit_row(&b, line->data, NULL, (lv_color_format_t)line->header.cf, got.y1, w);
        }
    }
    lv_image_decoder_close(&dd);
}

// Takes ownership of the child layer in d->src. The task can be drawn only once, since the source
// is gone afterwards.
void lv_draw_sw_layer(lv_draw_task_t* task) {
    lv_draw_image_dsc_t* d = &task->dsc.image;
    lv_layer_t* child = (lv_layer_t*)d->src;
    lv_draw_sw_target_t t;
    if (child != NULL && child->draw_buf != NULL && lv_draw_sw_target_init(&t, task)) {
        Blit b;
        b.t = &t;
        b.d = d;
        b.img = child->buf_area;
        b.palette = NULL;
        // blit_row reads recolour and tiling from the descriptor. A copy with both switched off
        // leaves the layer's pixels as drawn and the task's descriptor unchanged.
        lv_draw_image_dsc_t plain = *d;
        plain.recolor_opa = 0;
        plain.tile = 0;
        b.d = &plain;
        if (lv_area_intersect(&b.clip, &task->area, &t.clip) &&
            lv_area_intersect(&b.clip, &b.clip, &child->buf_area)) {
            const lv_draw_buf_t* buf = child->draw_buf;
            int32_t w = (int32_t)buf->header.w;
            for (int32_t y = b.clip.y1; y <= b.clip.y2; y++) {
                // The clip was cut to the child's area, so this row number cannot be negative.
                int32_t iy = y - b.img.y1;
                blit_row(&b, buf->data + (size_t)iy * buf->header.stride, NULL,
                         (lv_color_format_t)buf->header.cf, iy, w);
            }
        }
    }
    // Stands outside the drawing branch so that a layer that is clipped away or has no buffer is
    // freed as well.
    if (child != NULL) {
        lv_draw_buf_destroy(child->draw_buf);
        lv_free(child);
        d->src = NULL;
    }
}
