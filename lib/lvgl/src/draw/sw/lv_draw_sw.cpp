// The software renderer: fills (rounded, gradients), borders and lines; labels and images are in
// their own files.
#include "../../misc/lv_types.h"
#include "lv_draw_sw_blend.h"
#include "lv_draw_sw_private.h"

namespace {

// Coverage 0..255 of pixel (px, py) by the rounded rectangle a with corner radius r: pixels in a
// corner square are sampled 4 x 4 against the corner's circle.
uint8_t rounded_coverage(const lv_area_t* a, int32_t r, int32_t px, int32_t py) {
    // The area's bounds are inclusive, so x2 and y2 still belong to the shape.
    if (px < a->x1 || px > a->x2 || py < a->y1 || py > a->y2) {
        return 0;
    }
    if (r <= 0) {
        return 255;
    }
    // Circle centres in 1/8 px; the area spans [x1, x2 + 1) x [y1, y2 + 1).
    int64_t cx;
    int64_t cy;
    // Picks the left or right corner column. With x1 = 10, x2 = 29 and r = 4, pixels 10..13 use a
    // centre at 14 (cx 112) and pixels 26..29 one at 26 (cx 208).
    if (px < a->x1 + r) {
        cx = (int64_t)(a->x1 + r) * 8;
    } else if (px > a->x2 - r) {
        cx = (int64_t)(a->x2 + 1 - r) * 8;
    } else {
        // Between the corner columns the shape is full height, so py need not be looked at.
        return 255;
    }
    if (py < a->y1 + r) {
        cy = (int64_t)(a->y1 + r) * 8;
    } else if (py > a->y2 - r) {
        cy = (int64_t)(a->y2 + 1 - r) * 8;
    } else {
        return 255;
    }
    // 64-bit, because a radius of 0x7FFF gives about 6.9e10 here, beyond 32 bits.
    int64_t rr = (int64_t)r * 8 * r * 8;
    uint32_t inside = 0;
    for (int i = 0; i < 4; i++) {
        // Samples sit at 1, 3, 5 and 7 eighths of the pixel, the centres of a 4 x 4 grid, which is
        // why eighths keep the sums in integers.
        int64_t sy = (int64_t)py * 8 + 2 * i + 1 - cy;
        for (int j = 0; j < 4; j++) {
            int64_t sx = (int64_t)px * 8 + 2 * j + 1 - cx;
            if (sx * sx + sy * sy <= rr) {
                inside++;
            }
        }
    }
    // Eight samples inside give 128. All sixteen would give 256, which does not fit in a byte, so
    // that case becomes 255.
    return inside >= 16 ? 255 : (uint8_t)(inside * 16);
}

// Multiplies two opacities: 128 and 128 give 64. Near-opaque input returns the other value
// unchanged, since the shift by 8 would otherwise darken it, with 255 and 128 giving 127.
lv_opa_t scale_opa(lv_opa_t a, lv_opa_t b) {
    if (a >= LV_OPA_MAX) {
        return b;
    }
    if (b >= LV_OPA_MAX) {
        return a;
    }
    return (lv_opa_t)((a * b) >> 8);
}

// Colour and opacity of a two-stop gradient at offset p of a range of `range` pixels.
void grad_at(const lv_grad_dsc_t* g, int32_t p, int32_t range, lv_color_t* c, lv_opa_t* o) {
    if (g->stops_count < 2) {
        *c = g->stops[0].color;
        *o = g->stops[0].opa;
        return;
    }
    const lv_grad_stop_t* s0 = &g->stops[0];
    const lv_grad_stop_t* s1 = &g->stops[g->stops_count - 1];
    // Turns stop positions into pixel offsets. For a range of 200, frac 255 gives 199, the last
    // pixel.
    int32_t pos0 = (int32_t)((int64_t)s0->frac * range >> 8);
    int32_t pos1 = (int32_t)((int64_t)s1->frac * range >> 8);
    if (p <= pos0) {
        *c = s0->color;
        *o = s0->opa;
        return;
    }
    // Past this test p lies strictly between pos0 and pos1, so the division below cannot be by
    // zero.
    if (p >= pos1) {
        *c = s1->color;
        *o = s1->opa;
        return;
    }
    // Weight of the second stop: p = 50 between offsets 0 and 199 gives 64, leaving 191 for the
    // first stop.
    uint32_t mix = (uint32_t)((int64_t)(p - pos0) * 255 / (pos1 - pos0));
    *c = lv_color_mix(s1->color, s0->color, (uint8_t)mix);
    *o = (lv_opa_t)LV_UDIV255((uint32_t)s1->opa * mix + (uint32_t)s0->opa * (255 - mix));
}

void draw_fill(lv_draw_task_t* task) {
    lv_draw_sw_target_t t;
    if (!lv_draw_sw_target_init(&t, task)) {
        return;
    }
    const lv_draw_fill_dsc_t* d = &task->dsc.fill;
    const lv_area_t* a = &task->area;
    lv_area_t c;
    // The loops visit just the visible part, but corners and gradient are measured from the full
    // area, so a partly clipped redraw matches a full one.
    if (!lv_area_intersect(&c, a, &t.clip)) {
        return;
    }
    int32_t w = lv_area_get_width(a);
    int32_t h = lv_area_get_height(a);
    for (int32_t y = c.y1; y <= c.y2; y++) {
        for (int32_t x = c.x1; x <= c.x2; x++) {
            uint8_t cov = rounded_coverage(a, d->radius, x, y);
            if (cov == 0) {
                continue;
            }
            lv_color_t col = d->color;
            lv_opa_t opa = d->opa;
            if (d->grad.dir == LV_GRAD_DIR_HOR || d->grad.dir == LV_GRAD_DIR_VER) {
                lv_opa_t go;
                if (d->grad.dir == LV_GRAD_DIR_HOR) {
                    grad_at(&d->grad, x - a->x1, w, &col, &go);
                } else {
                    grad_at(&d->grad, y - a->y1, h, &col, &go);
                }
                // Stop opacity and descriptor opacity are combined here, and the corner coverage
                // is multiplied in when blending.
                opa = scale_opa(go, d->opa);
            }
            lv_draw_sw_blend_px(&t, x, y, col, scale_opa(opa, cov), LV_BLEND_MODE_NORMAL);
        }
    }
}

void draw_border(lv_draw_task_t* task) {
    lv_draw_sw_target_t t;
    if (!lv_draw_sw_target_init(&t, task)) {
        return;
    }
    const lv_draw_border_dsc_t* d = &task->dsc.border;
    const lv_area_t* a = &task->area;
    lv_area_t c;
    if (!lv_area_intersect(&c, a, &t.clip)) {
        return;
    }
    // The border is what the outer shape covers and the inner one does not.
    lv_area_t in = *a;
    int32_t bw = d->width;
    // A side that is not drawn keeps the outer edge, so nothing is left over there. For x 0..99,
    // width 4 and LEFT alone, the inner shape is 4..99 and columns 0..3 are painted.
    if (d->side & LV_BORDER_SIDE_LEFT) {
        in.x1 += bw;
    }
    if (d->side & LV_BORDER_SIDE_RIGHT) {
        in.x2 -= bw;
    }
    if (d->side & LV_BORDER_SIDE_TOP) {
        in.y1 += bw;
    }
    if (d->side & LV_BORDER_SIDE_BOTTOM) {
        in.y2 -= bw;
    }
    // A border too thick for its area leaves no inner shape: at 6 x 6 with width 3 the inner x
    // runs from 3 to 2, and the whole outer shape is painted.
    bool has_inner = in.x1 <= in.x2 && in.y1 <= in.y2;
    // Shrinking the radius by the width keeps both curves around the same centre: 10 with width 3
    // gives 7.
    int32_t in_r = d->radius - bw;
    if (in_r < 0) {
        in_r = 0;
    }
    for (int32_t y = c.y1; y <= c.y2; y++) {
        for (int32_t x = c.x1; x <= c.x2; x++) {
            // Signed, because the inner shape can cover more than the outer one at a corner next
            // to an undrawn side, where its radius is smaller; such pixels are skipped.
            int32_t cov = rounded_coverage(a, d->radius, x, y);
            if (has_inner) {
                cov -= rounded_coverage(&in, in_r, x, y);
            }
            if (cov <= 0) {
                continue;
            }
            lv_draw_sw_blend_px(&t, x, y, d->color, scale_opa(d->opa, (lv_opa_t)cov),
                                LV_BLEND_MODE_NORMAL);
        }
    }
}

void plot_square(const lv_draw_sw_target_t* t, int32_t cx, int32_t cy, int32_t w, lv_color_t col,
                 lv_opa_t opa, lv_blend_mode_t mode) {
    // An odd width is centred on the point, while an even one reaches one pixel further right and
    // down: width 4 covers cx - 1 to cx + 2.
    int32_t x0 = cx - (w - 1) / 2;
    int32_t y0 = cy - (w - 1) / 2;
    for (int32_t y = y0; y < y0 + w; y++) {
        for (int32_t x = x0; x < x0 + w; x++) {
            // The pen can reach past the clip area even when its centre is inside, so the test is
            // made per pixel.
            if (x >= t->clip.x1 && x <= t->clip.x2 && y >= t->clip.y1 && y <= t->clip.y2) {
                lv_draw_sw_blend_px(t, x, y, col, opa, mode);
            }
        }
    }
}

void draw_line(lv_draw_task_t* task) {
    lv_draw_sw_target_t t;
    if (!lv_draw_sw_target_init(&t, task)) {
        return;
    }
    const lv_draw_line_dsc_t* d = &task->dsc.line;
    int32_t x0 = d->p1.x;
    int32_t y0 = d->p1.y;
    int32_t x1 = d->p2.x;
    int32_t y1 = d->p2.y;
    if (y0 == y1 || x0 == x1) {
        // Axis-aligned: a rectangle `width` thick centred on the line.
        lv_area_t r;
        // Same rounding as plot_square: width 4 at y 20 covers rows 19..22.
        int32_t half = (d->width - 1) / 2;
        if (y0 == y1) {
            r = {LV_MIN(x0, x1), y0 - half, LV_MAX(x0, x1), y0 - half + d->width - 1};
        } else {
            r = {x0 - half, LV_MIN(y0, y1), x0 - half + d->width - 1, LV_MAX(y0, y1)};
        }
        lv_area_t c;
        if (!lv_area_intersect(&c, &r, &t.clip)) {
            return;
        }
        // Dashing needs both a dash and a gap; otherwise 0 selects a solid line.
        int32_t dash = d->dash_width > 0 && d->dash_gap > 0 ? d->dash_width + d->dash_gap : 0;
        for (int32_t y = c.y1; y <= c.y2; y++) {
            for (int32_t x = c.x1; x <= c.x2; x++) {
                if (dash > 0) {
                    // Counted from the unclipped rectangle, so the pattern does not shift with the
                    // clip area. With dash 4 and gap 2, offsets 0..3 are painted and 4 and 5
                    // skipped.
                    int32_t along = y0 == y1 ? x - r.x1 : y - r.y1;
                    if (along % dash >= d->dash_width) {
                        continue;
                    }
                }
                lv_draw_sw_blend_px(&t, x, y, d->color, d->opa, d->blend_mode);
            }
        }
        return;
    }
    // Bresenham with a square pen.
    int32_t dx = LV_ABS(x1 - x0);
    // Kept negative so that a single error term can weigh the x and y steps against each other.
    int32_t dy = -LV_ABS(y1 - y0);
    int32_t sx = x0 < x1 ? 1 : -1;
    int32_t sy = y0 < y1 ? 1 : -1;
    int32_t err = dx + dy;
    for (;;) {
        plot_square(&t, x0, y0, d->width, d->color, d->opa, d->blend_mode);
        // Tested after plotting, so the end point is painted too.
        if (x0 == x1 && y0 == y1) {
            break;
        }
        // Both tests use this value from before either update, so one pass can step in x and y
        // together. From (0,0) to (3,1) the pixels are (0,0), (1,0), (2,1) and (3,1).
        int32_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

} // namespace

// Gives other source files access to the coverage function, which is local to this one.
uint8_t lv_draw_sw_rounded_coverage(const lv_area_t* a, int32_t r, int32_t px, int32_t py) {
    return rounded_coverage(a, r, px, py);
}

// The type decides which member of the task's dsc union is read, so it must match the descriptor
// that was copied in.
void lv_draw_sw_execute(lv_draw_task_t* t) {
    switch (t->type) {
    case LV_DRAW_TASK_TYPE_FILL:
        draw_fill(t);
        break;
    case LV_DRAW_TASK_TYPE_BORDER:
        draw_border(t);
        break;
    case LV_DRAW_TASK_TYPE_LINE:
        draw_line(t);
        break;
    case LV_DRAW_TASK_TYPE_LABEL:
        lv_draw_sw_label(t);
        break;
    case LV_DRAW_TASK_TYPE_LETTER:
        lv_draw_sw_letter(t);
        break;
    case LV_DRAW_TASK_TYPE_IMAGE:
        lv_draw_sw_image(t);
        break;
    case LV_DRAW_TASK_TYPE_LAYER:
        lv_draw_sw_layer(t);
        break;
    // Other task types are passed over without drawing.
    default:
        break;
    }
}
