// Area arithmetic, alignment and the percentage encoding.
#include "lv_area.h"

#include "lv_types.h"

int32_t lv_pct(int32_t x) {
    return LV_PCT(x);
}

// Values without the percentage tag, LV_SIZE_CONTENT included, come back unchanged, so callers can
// pass plain pixels and percentages alike.
int32_t lv_pct_to_px(int32_t v, int32_t base) {
    if (LV_COORD_IS_PCT(v)) {
        // The product is formed in 64 bits because percentage times base can pass the 32-bit
        // range. The division truncates towards zero: 33% of 50 is 1650 / 100 = 16, and -33% gives
        // -16.
        return (int32_t)(((int64_t)LV_COORD_GET_PCT(v) * base) / 100);
    }
    return v;
}

void lv_area_set(lv_area_t* area_p, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    area_p->x1 = x1;
    area_p->y1 = y1;
    area_p->x2 = x2;
    area_p->y2 = y2;
}

void lv_area_copy(lv_area_t* dest, const lv_area_t* src) {
    *dest = *src;
}

int32_t lv_area_get_width(const lv_area_t* area_p) {
    return area_p->x2 - area_p->x1 + 1;
}

int32_t lv_area_get_height(const lv_area_t* area_p) {
    return area_p->y2 - area_p->y1 + 1;
}

// Keeps x1 and moves the right edge. With x1 = 10, w = 5 gives x2 = 14, and w = 0 gives x2 = 9, an
// empty area whose width reads back as 0.
void lv_area_set_width(lv_area_t* area_p, int32_t w) {
    area_p->x2 = area_p->x1 + w - 1;
}

void lv_area_set_height(lv_area_t* area_p, int32_t h) {
    area_p->y2 = area_p->y1 + h - 1;
}

// An empty or inverted area counts as 0 pixels. A 65536 x 65536 area holds 2^32 pixels, one more
// than uint32_t can express, so the result saturates at UINT32_MAX instead of wrapping to 0.
uint32_t lv_area_get_size(const lv_area_t* area_p) {
    int64_t w = lv_area_get_width(area_p);
    int64_t h = lv_area_get_height(area_p);
    if (w <= 0 || h <= 0) {
        return 0;
    }
    int64_t s = w * h;
    return s > UINT32_MAX ? UINT32_MAX : (uint32_t)s;
}

void lv_area_set_pos(lv_area_t* area_p, int32_t x, int32_t y) {
    // The size has to be read before x1 and y1 change, because the setters below rebuild x2 and y2
    // from the new origin.
    int32_t w = lv_area_get_width(area_p);
    int32_t h = lv_area_get_height(area_p);
    area_p->x1 = x;
    area_p->y1 = y;
    lv_area_set_width(area_p, w);
    lv_area_set_height(area_p, h);
}

// The extra applies to both sides, so a width of 10 with w_extra = 3 becomes 16. Negative values
// shrink the area and can invert it: 10 with -6 gives -2.
void lv_area_increase(lv_area_t* area, int32_t w_extra, int32_t h_extra) {
    area->x1 -= w_extra;
    area->x2 += w_extra;
    area->y1 -= h_extra;
    area->y2 += h_extra;
}

void lv_area_move(lv_area_t* area, int32_t x_ofs, int32_t y_ofs) {
    area->x1 += x_ofs;
    area->x2 += x_ofs;
    area->y1 += y_ofs;
    area->y2 += y_ofs;
}

bool lv_area_intersect(lv_area_t* res_p, const lv_area_t* a1_p, const lv_area_t* a2_p) {
    // Building the result in a local lets res_p point to one of the inputs. Spans 0..9 and 10..19
    // are disjoint (x1 = 10, x2 = 9), while 0..9 and 9..19 share one column.
    lv_area_t r;
    r.x1 = LV_MAX(a1_p->x1, a2_p->x1);
    r.y1 = LV_MAX(a1_p->y1, a2_p->y1);
    r.x2 = LV_MIN(a1_p->x2, a2_p->x2);
    r.y2 = LV_MIN(a1_p->y2, a2_p->y2);
    *res_p = r;
    return r.x1 <= r.x2 && r.y1 <= r.y2;
}

void lv_area_join(lv_area_t* a_res_p, const lv_area_t* a1_p, const lv_area_t* a2_p) {
    // A local again, so the result may overwrite an input. Empty inputs are not skipped: joining
    // 0..-1 with 10..20 gives 0..20.
    lv_area_t r;
    r.x1 = LV_MIN(a1_p->x1, a2_p->x1);
    r.y1 = LV_MIN(a1_p->y1, a2_p->y1);
    r.x2 = LV_MAX(a1_p->x2, a2_p->x2);
    r.y2 = LV_MAX(a1_p->y2, a2_p->y2);
    *a_res_p = r;
}

// Is p outside the rounded corner of radius r whose circle centre is (cx, cy)?
static bool outside_corner(int32_t px, int32_t py, int32_t cx, int32_t cy, int32_t r) {
    // Squares are taken in 64 bits since 46341 squared already exceeds int32_t. A point exactly on
    // the circle does not count as outside.
    int64_t dx = px - cx;
    int64_t dy = py - cy;
    return dx * dx + dy * dy > (int64_t)r * r;
}

// Limits the radius to half the shorter side so that opposite corner circles cannot overlap: a 100
// x 40 area with radius 50 uses 20. Negative radii become 0.
static int32_t clamp_radius(const lv_area_t* a, int32_t radius) {
    int32_t w = lv_area_get_width(a) / 2;
    int32_t h = lv_area_get_height(a) / 2;
    int32_t max = LV_MIN(w, h);
    return radius > max ? max : (radius < 0 ? 0 : radius);
}

bool lv_area_is_point_on(const lv_area_t* a_p, const lv_point_t* p_p, int32_t radius) {
    if (p_p->x < a_p->x1 || p_p->x > a_p->x2 || p_p->y < a_p->y1 || p_p->y > a_p->y2) {
        return false;
    }
    // The point is within the bounds here, so the area is not empty and the clamped radius cannot
    // be negative.
    int32_t r = clamp_radius(a_p, radius);
    if (r == 0) {
        return true;
    }
    // Clamping the point to the inner rectangle gives the nearest corner centre. For an area 0..99
    // on both axes with r = 10, point (2, 2) gets centre (10, 10) and 64 + 64 = 128 > 100 puts it
    // outside; (3, 3) gives 98 and is inside.
    int32_t cx = p_p->x < a_p->x1 + r ? a_p->x1 + r : (p_p->x > a_p->x2 - r ? a_p->x2 - r : p_p->x);
    int32_t cy = p_p->y < a_p->y1 + r ? a_p->y1 + r : (p_p->y > a_p->y2 - r ? a_p->y2 - r : p_p->y);
    // If either axis was not clamped, the point lies in a straight band between the corners and
    // needs no circle test.
    if (cx == p_p->x || cy == p_p->y) {
        return true;
    }
    return !outside_corner(p_p->x, p_p->y, cx, cy, r);
}

bool lv_area_is_on(const lv_area_t* a1_p, const lv_area_t* a2_p) {
    // The comparisons include equality because edges belong to the area, so sharing a single pixel
    // counts as overlap.
    return a1_p->x1 <= a2_p->x2 && a1_p->x2 >= a2_p->x1 && a1_p->y1 <= a2_p->y2 &&
           a1_p->y2 >= a2_p->y1;
}

bool lv_area_is_in(const lv_area_t* ain_p, const lv_area_t* aholder_p, int32_t radius) {
    if (ain_p->x1 < aholder_p->x1 || ain_p->y1 < aholder_p->y1 || ain_p->x2 > aholder_p->x2 ||
        ain_p->y2 > aholder_p->y2) {
        return false;
    }
    if (radius == 0) {
        return true;
    }
    // A rounded rectangle is convex, so testing the four corners of the inner area is enough to
    // place all of it inside.
    lv_point_t p;
    lv_point_set(&p, ain_p->x1, ain_p->y1);
    if (!lv_area_is_point_on(aholder_p, &p, radius)) {
        return false;
    }
    lv_point_set(&p, ain_p->x2, ain_p->y1);
    if (!lv_area_is_point_on(aholder_p, &p, radius)) {
        return false;
    }
    lv_point_set(&p, ain_p->x1, ain_p->y2);
    if (!lv_area_is_point_on(aholder_p, &p, radius)) {
        return false;
    }
    lv_point_set(&p, ain_p->x2, ain_p->y2);
    return lv_area_is_point_on(aholder_p, &p, radius);
}

bool lv_area_is_out(const lv_area_t* aout_p, const lv_area_t* aholder_p, int32_t radius) {
    // Strict comparisons make direct neighbours count as out: x2 = 9 against a holder starting at
    // x1 = 10 shares no pixel.
    if (aout_p->x2 < aholder_p->x1 || aout_p->y2 < aholder_p->y1 || aout_p->x1 > aholder_p->x2 ||
        aout_p->y1 > aholder_p->y2) {
        return true;
    }
    if (radius == 0) {
        return false;
    }
    // Out only if every corner of aout lies outside the rounded holder.
    lv_point_t p;
    lv_point_set(&p, aout_p->x1, aout_p->y1);
    if (lv_area_is_point_on(aholder_p, &p, radius)) {
        return false;
    }
    lv_point_set(&p, aout_p->x2, aout_p->y1);
    if (lv_area_is_point_on(aholder_p, &p, radius)) {
        return false;
    }
    lv_point_set(&p, aout_p->x1, aout_p->y2);
    if (lv_area_is_point_on(aholder_p, &p, radius)) {
        return false;
    }
    lv_point_set(&p, aout_p->x2, aout_p->y2);
    return !lv_area_is_point_on(aholder_p, &p, radius);
}

bool lv_area_is_equal(const lv_area_t* a, const lv_area_t* b) {
    return a->x1 == b->x1 && a->x2 == b->x2 && a->y1 == b->y1 && a->y2 == b->y2;
}

void lv_area_align(const lv_area_t* base, lv_area_t* to_align, lv_align_t align, int32_t ofs_x,
                   int32_t ofs_y) {
    // Only the size of to_align is used; its old position is overwritten. x and y are first worked
    // out relative to the top left corner of base, and an axis that a case leaves alone stays 0,
    // meaning left or top aligned.
    int32_t bw = lv_area_get_width(base);
    int32_t bh = lv_area_get_height(base);
    int32_t w = lv_area_get_width(to_align);
    int32_t h = lv_area_get_height(to_align);
    int32_t x = 0;
    int32_t y = 0;
    switch (align) {
    case LV_ALIGN_CENTER:
        // Each half is rounded down separately, so widths 100 and 51 give 50 - 25 = 25, where
        // halving the difference would give 24.
        x = bw / 2 - w / 2;
        y = bh / 2 - h / 2;
        break;
    case LV_ALIGN_TOP_MID:
        x = bw / 2 - w / 2;
        break;
    case LV_ALIGN_TOP_RIGHT:
        x = bw - w;
        break;
    case LV_ALIGN_BOTTOM_LEFT:
        y = bh - h;
        break;
    case LV_ALIGN_BOTTOM_MID:
        x = bw / 2 - w / 2;
        y = bh - h;
        break;
    case LV_ALIGN_BOTTOM_RIGHT:
        x = bw - w;
        y = bh - h;
        break;
    case LV_ALIGN_LEFT_MID:
        y = bh / 2 - h / 2;
        break;
    case LV_ALIGN_RIGHT_MID:
        x = bw - w;
        y = bh / 2 - h / 2;
        break;
    case LV_ALIGN_OUT_TOP_LEFT:
        // With y = -h the last row ends at base->y1 - 1, directly above base without overlapping
        // it. The other outer cases use the same idea: -w on the left, bw on the right, bh below.
        y = -h;
        break;
    case LV_ALIGN_OUT_TOP_MID:
        x = bw / 2 - w / 2;
        y = -h;
        break;
    case LV_ALIGN_OUT_TOP_RIGHT:
        x = bw - w;
        y = -h;
        break;
    case LV_ALIGN_OUT_BOTTOM_LEFT:
        y = bh;
        break;
    case LV_ALIGN_OUT_BOTTOM_MID:
        x = bw / 2 - w / 2;
        y = bh;
        break;
    case LV_ALIGN_OUT_BOTTOM_RIGHT:
        x = bw - w;
        y = bh;
        break;
    case LV_ALIGN_OUT_LEFT_TOP:
        x = -w;
        break;
    case LV_ALIGN_OUT_LEFT_MID:
        x = -w;
        y = bh / 2 - h / 2;
        break;
    case LV_ALIGN_OUT_LEFT_BOTTOM:
        x = -w;
        y = bh - h;
        break;
    case LV_ALIGN_OUT_RIGHT_TOP:
        x = bw;
        break;
    case LV_ALIGN_OUT_RIGHT_MID:
        x = bw;
        y = bh / 2 - h / 2;
        break;
    case LV_ALIGN_OUT_RIGHT_BOTTOM:
        x = bw;
        y = bh - h;
        break;
    // LV_ALIGN_DEFAULT and LV_ALIGN_TOP_LEFT arrive here and keep 0, 0.
    default:
        break;
    }
    // Converts to the coordinate space of base. For base x 10..109 and a width of 20,
    // LV_ALIGN_BOTTOM_RIGHT gives x = 80 + 10 = 90 and x2 = 109.
    x += ofs_x + base->x1;
    y += ofs_y + base->y1;
    to_align->x1 = x;
    to_align->y1 = y;
    to_align->x2 = x + w - 1;
    to_align->y2 = y + h - 1;
}

void lv_point_set(lv_point_t* p, int32_t x, int32_t y) {
    p->x = x;
    p->y = y;
}
