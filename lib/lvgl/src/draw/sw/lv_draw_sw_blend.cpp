// Pixel blending of the software renderer.
#include "lv_draw_sw_blend.h"

namespace {

// Writes single pixels of a drawing task into the target layer's buffer, in the layer's own colour
// format. A task first has lv_draw_sw_target_init fill the target with buffer, stride, origin and
// clip area; lv_draw_sw_blend_px then uses that record for each pixel. The pixel function does no
// bounds check, so callers must stay inside the clip. Near-full opacity is copied and not mixed,
// because the shift by 8 would turn 255 into 254.
uint8_t mix8(uint8_t src, uint8_t dst, uint32_t mix) {
    return (uint8_t)((src * mix + dst * (255 - mix)) >> 8);
}

uint8_t add8(uint8_t a, uint8_t b) {
    uint32_t s = (uint32_t)a + b;
    return (uint8_t)(s > 255 ? 255 : s);
}

} // namespace

bool lv_draw_sw_target_init(lv_draw_sw_target_t* t, lv_draw_task_t* task) {
    lv_layer_t* layer = task->target;
    if (layer == NULL || layer->draw_buf == NULL || layer->draw_buf->data == NULL) {
        return false;
    }
    const lv_draw_buf_t* db = layer->draw_buf;
    t->cf = (lv_color_format_t)db->header.cf;
    switch (t->cf) {
    case LV_COLOR_FORMAT_RGB888:
        t->px_size = 3;
        break;
    case LV_COLOR_FORMAT_ARGB8888:
    case LV_COLOR_FORMAT_XRGB8888:
        t->px_size = 4;
        break;
    case LV_COLOR_FORMAT_L8:
        t->px_size = 1;
        break;
    default:
        return false;
    }
    t->buf = db->data;
    // A stride of 0 stands for rows packed without padding.
    t->stride = db->header.stride ? db->header.stride : db->header.w * t->px_size;
    t->ox = layer->buf_area.x1;
    t->oy = layer->buf_area.y1;
    lv_area_t buf_area = {t->ox, t->oy, t->ox + (int32_t)db->header.w - 1,
                          t->oy + (int32_t)db->header.h - 1};
    lv_area_t c;
    if (!lv_area_intersect(&c, &task->clip_area, &buf_area)) {
        return false;
    }
    if (!lv_area_intersect(&c, &c, &layer->buf_area)) {
        return false;
    }
    t->clip = c;
    return true;
}

void lv_draw_sw_blend_px(const lv_draw_sw_target_t* t, int32_t x, int32_t y, lv_color_t c,
                         lv_opa_t opa, lv_blend_mode_t mode) {
    if (opa <= LV_OPA_MIN) {
        return;
    }
    // Coordinates are absolute, so the origin comes off first; a pixel left of or above it would
    // wrap to a huge offset.
    uint8_t* p = t->buf + (size_t)(y - t->oy) * t->stride + (size_t)(x - t->ox) * t->px_size;
    if (t->cf == LV_COLOR_FORMAT_L8) {
        uint8_t l = lv_color_luminance(c);
        if (mode == LV_BLEND_MODE_ADDITIVE) {
            l = add8(l, p[0]);
        }
        p[0] = opa >= LV_OPA_MAX ? l : mix8(l, p[0], opa);
        return;
    }
    uint8_t b = c.blue;
    uint8_t g = c.green;
    uint8_t r = c.red;
    if (mode == LV_BLEND_MODE_ADDITIVE) {
        b = add8(b, p[0]);
        g = add8(g, p[1]);
        r = add8(r, p[2]);
    }
    if (t->cf == LV_COLOR_FORMAT_ARGB8888) {
        uint8_t da = p[3];
        // An invisible pixel gives no background to mix with, so the opacity goes into its alpha
        // instead of dimming the colour.
        if (da == 0) {
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = opa;
            return;
        }
        if (opa >= LV_OPA_MAX || da == 255) {
            uint32_t m = opa;
            if (opa >= LV_OPA_MAX) {
                p[0] = b;
                p[1] = g;
                p[2] = r;
                p[3] = 255;
                return;
            }
            p[0] = mix8(b, p[0], m);
            p[1] = mix8(g, p[1], m);
            p[2] = mix8(r, p[2], m);
            return;
        }
        // Both partly transparent: the result is as opaque as both together.
        uint32_t res_a = 255 - (((255u - opa) * (255u - da)) >> 8);
        // The source's share of the joint alpha. With opa and da both 128, res_a is 255 - 63 = 192
        // and the ratio 128 * 255 / 192 = 170. Since res_a is never below opa, the ratio stays
        // within 255.
        uint32_t ratio = (uint32_t)opa * 255 / res_a;
        p[0] = mix8(b, p[0], ratio);
        p[1] = mix8(g, p[1], ratio);
        p[2] = mix8(r, p[2], ratio);
        p[3] = (uint8_t)res_a;
        return;
    }
    if (opa >= LV_OPA_MAX) {
        p[0] = b;
        p[1] = g;
        p[2] = r;
    } else {
        p[0] = mix8(b, p[0], opa);
        p[1] = mix8(g, p[1], opa);
        p[2] = mix8(r, p[2], opa);
    }
    // RGB888 must not get here: its p[3] is the next pixel's blue.
    if (t->cf == LV_COLOR_FORMAT_XRGB8888) {
        p[3] = 0xFF;
    }
}
