// Sizes: the size refresh of the layout pass, content sizes, min/max clamping.
#include "lv_obj.h"

#include "lv_obj_private.h"

namespace {

// Plain pixel values pass through unchanged. The product is formed in 64 bits so a large reference
// cannot overflow, and the division drops the fraction: 33% of 50 gives 16.
int32_t resolve_pct(int32_t v, int32_t ref) {
    return LV_COORD_IS_PCT(v) ? (int32_t)((int64_t)LV_COORD_GET_PCT(v) * ref / 100) : v;
}

bool is_content(int32_t v) {
    return v == LV_SIZE_CONTENT;
}

// One axis of the size refresh; returns the new size.
int32_t calc_axis(lv_obj_t* obj, bool hor, bool* ignore) {
    // Dereferenced without a check, so obj must have a parent; lv_obj_refr_size returns early for
    // objects that have none.
    lv_obj_t* parent = obj->parent;
    int32_t style = hor ? lv_obj_get_style_width(obj, LV_PART_MAIN)
                        : lv_obj_get_style_height(obj, LV_PART_MAIN);
    // Percentages refer to the parent's current content size, so the parent has to be sized before
    // its children for the result to be up to date.
    int32_t pref = hor ? lv_obj_get_content_width(parent) : lv_obj_get_content_height(parent);
    int32_t pstyle = hor ? lv_obj_get_style_width(parent, LV_PART_MAIN)
                         : lv_obj_get_style_height(parent, LV_PART_MAIN);
    // A content-sized parent whose axis is set by a layout already has a size that does not come
    // from its children, so percentages of it can be resolved normally.
    bool parent_content = is_content(pstyle) && !(hor ? parent->w_layout : parent->h_layout);
    int32_t space = hor ? lv_obj_get_style_space_left(obj, LV_PART_MAIN) +
                              lv_obj_get_style_space_right(obj, LV_PART_MAIN)
                        : lv_obj_get_style_space_top(obj, LV_PART_MAIN) +
                              lv_obj_get_style_space_bottom(obj, LV_PART_MAIN);
    int32_t margins = hor ? lv_obj_get_style_margin_left(obj, LV_PART_MAIN) +
                                lv_obj_get_style_margin_right(obj, LV_PART_MAIN)
                          : lv_obj_get_style_margin_top(obj, LV_PART_MAIN) +
                                lv_obj_get_style_margin_bottom(obj, LV_PART_MAIN);
    *ignore = false;
    int32_t v;
    if (is_content(style)) {
        v = hor ? lv_obj_calc_content_width(obj) : lv_obj_calc_content_height(obj);
    } else if (LV_COORD_IS_PCT(style)) {
        if (parent_content) {
            // A percentage of a content-sized parent would depend on itself: it collapses to the
            // object's own padding and border (and still counts for the parent's size).
            v = space;
        } else {
            // Margins come out of the percentage, so object and margins together fill the share:
            // 50% of 200 with margins of 5 and 5 gives 90.
            v = resolve_pct(style, pref) - margins;
        }
    } else {
        v = style;
    }
    int32_t minv = hor ? lv_obj_get_style_min_width(obj, LV_PART_MAIN)
                       : lv_obj_get_style_min_height(obj, LV_PART_MAIN);
    int32_t maxv = hor ? lv_obj_get_style_max_width(obj, LV_PART_MAIN)
                       : lv_obj_get_style_max_height(obj, LV_PART_MAIN);
    // Limits given as percentages use the same parent content size as the size itself.
    return hor ? lv_clamp_width(v, minv, maxv, pref) : lv_clamp_height(v, minv, maxv, pref);
}

// Picks the alignments whose x position does not depend on the parent's width. Only those
// coordinates can be used while that width is still being worked out; LV_ALIGN_DEFAULT counts as
// top left.
bool is_left_aligned(lv_align_t a) {
    return a == LV_ALIGN_DEFAULT || a == LV_ALIGN_TOP_LEFT || a == LV_ALIGN_BOTTOM_LEFT ||
           a == LV_ALIGN_LEFT_MID;
}

bool is_top_aligned(lv_align_t a) {
    return a == LV_ALIGN_DEFAULT || a == LV_ALIGN_TOP_LEFT || a == LV_ALIGN_TOP_MID ||
           a == LV_ALIGN_TOP_RIGHT;
}

} // namespace

extern "C" {

void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h) {
    lv_obj_set_width(obj, w);
    lv_obj_set_height(obj, h);
}

// Applies the styled size to the coordinates and returns true only if it changed. The top-left
// corner stays put; just x2 and y2 move. An object without a parent is left alone, as there is
// nothing to measure it against.
bool lv_obj_refr_size(lv_obj_t* obj) {
    if (obj->parent == nullptr) {
        return false;
    }
    int32_t w = lv_obj_get_width(obj);
    int32_t h = lv_obj_get_height(obj);
    // An axis set by a layout keeps its current size; recalculating it from the style would undo
    // the layout's work.
    if (!obj->w_layout) {
        bool ign = false;
        w = calc_axis(obj, true, &ign);
        obj->w_ignore_size = ign ? 1 : 0;
    }
    if (!obj->h_layout) {
        bool ign = false;
        h = calc_axis(obj, false, &ign);
        obj->h_ignore_size = ign ? 1 : 0;
    }
    if (w == lv_obj_get_width(obj) && h == lv_obj_get_height(obj)) {
        return false;
    }
    // Invalidated before and after the change, so that both the old area and the new one are
    // redrawn.
    lv_obj_invalidate(obj);
    lv_area_t ori = obj->coords;
    // Coordinates are inclusive, hence the -1: x1 = 10 and w = 50 give x2 = 59.
    obj->coords.x2 = obj->coords.x1 + w - 1;
    obj->coords.y2 = obj->coords.y1 + h - 1;
    // Handlers get the old coordinates through a pointer to a local variable, which is valid only
    // while the event is being sent.
    lv_obj_send_event(obj, LV_EVENT_SIZE_CHANGED, &ori);
    lv_obj_send_event(obj->parent, LV_EVENT_CHILD_CHANGED, obj);
    lv_obj_invalidate(obj);
    return true;
}

// Writes only the local style; the coordinates follow when lv_obj_refr_size runs, so
// lv_obj_get_width can still return the old width right after this call. Setting the same value
// again is skipped, and v is read only when the lookup found something.
void lv_obj_set_width(lv_obj_t* obj, int32_t w) {
    lv_style_value_t v;
    if (lv_obj_get_local_style_prop(obj, LV_STYLE_WIDTH, &v, 0) == LV_STYLE_RES_NOT_FOUND ||
        v.num != w) {
        lv_obj_set_style_width(obj, w, 0);
    }
}

void lv_obj_set_height(lv_obj_t* obj, int32_t h) {
    lv_style_value_t v;
    if (lv_obj_get_local_style_prop(obj, LV_STYLE_HEIGHT, &v, 0) == LV_STYLE_RES_NOT_FOUND ||
        v.num != h) {
        lv_obj_set_style_height(obj, h, 0);
    }
}

// Expects plain pixels, because the padding and border are added to the number itself: w = 100
// with 12 on each side stores 124.
void lv_obj_set_content_width(lv_obj_t* obj, int32_t w) {
    lv_obj_set_width(obj, w + lv_obj_get_style_space_left(obj, LV_PART_MAIN) +
                              lv_obj_get_style_space_right(obj, LV_PART_MAIN));
}

void lv_obj_set_content_height(lv_obj_t* obj, int32_t h) {
    lv_obj_set_height(obj, h + lv_obj_get_style_space_top(obj, LV_PART_MAIN) +
                               lv_obj_get_style_space_bottom(obj, LV_PART_MAIN));
}

int32_t lv_obj_get_width(const lv_obj_t* obj) {
    return lv_area_get_width(&obj->coords);
}

int32_t lv_obj_get_height(const lv_obj_t* obj) {
    return lv_area_get_height(&obj->coords);
}

// Nothing clamps the result, so it goes negative when padding and border exceed the width.
int32_t lv_obj_get_content_width(const lv_obj_t* obj) {
    return lv_obj_get_width(obj) - lv_obj_get_style_space_left(obj, LV_PART_MAIN) -
           lv_obj_get_style_space_right(obj, LV_PART_MAIN);
}

int32_t lv_obj_get_content_height(const lv_obj_t* obj) {
    return lv_obj_get_height(obj) - lv_obj_get_style_space_top(obj, LV_PART_MAIN) -
           lv_obj_get_style_space_bottom(obj, LV_PART_MAIN);
}

// Gives the rectangle inside padding and border, in the same coordinate system as obj->coords.
void lv_obj_get_content_coords(const lv_obj_t* obj, lv_area_t* area) {
    *area = obj->coords;
    area->x1 += lv_obj_get_style_space_left(obj, LV_PART_MAIN);
    area->x2 -= lv_obj_get_style_space_right(obj, LV_PART_MAIN);
    area->y1 += lv_obj_get_style_space_top(obj, LV_PART_MAIN);
    area->y2 -= lv_obj_get_style_space_bottom(obj, LV_PART_MAIN);
}

// Asks the object through an event what its own content, apart from children, needs. The point
// starts at zero, so the answer is 0 if no handler fills it in.
int32_t lv_obj_get_self_width(const lv_obj_t* obj) {
    lv_point_t p = {0, 0};
    lv_obj_send_event((lv_obj_t*)obj, LV_EVENT_GET_SELF_SIZE, &p);
    return p.x;
}

int32_t lv_obj_get_self_height(const lv_obj_t* obj) {
    lv_point_t p = {0, 0};
    lv_obj_send_event((lv_obj_t*)obj, LV_EVENT_GET_SELF_SIZE, &p);
    return p.y;
}

// Returns the larger of the object's own content and its furthest-reaching child, both including
// padding and border. It works from the children's current coordinates, so they must be sized and
// placed first.
int32_t lv_obj_calc_content_width(lv_obj_t* obj) {
    int32_t sl = lv_obj_get_style_space_left(obj, LV_PART_MAIN);
    int32_t sr = lv_obj_get_style_space_right(obj, LV_PART_MAIN);
    int32_t self_w = lv_obj_get_self_width(obj) + sl + sr;
    // Marks that no child has counted yet, which keeps it apart from a real result of zero or
    // less.
    int32_t child_res = INT32_MIN;
    int32_t scroll_x = lv_obj_get_scroll_x(obj);
    uint32_t n = lv_obj_get_child_count(obj);
    for (uint32_t i = 0; i < n; i++) {
        lv_obj_t* c = lv_obj_get_child(obj, (int32_t)i);
        // Hidden and floating children must not stretch the parent.
        if (lv_obj_has_flag_any(c, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING) || c->w_ignore_size) {
            continue;
        }
        lv_align_t a = lv_obj_get_style_align(c, LV_PART_MAIN);
        int32_t mr = lv_obj_get_style_margin_right(c, LV_PART_MAIN);
        int32_t v;
        if (lv_obj_is_layout_positioned(c) || is_left_aligned(a)) {
            // Adding the scroll offset cancels scrolling, so the size does not change as the
            // content moves. With x1 = 10, a child ending at 59 reaches 50; scrolled by 20 it ends
            // at 39, and 39 + 20 - 10 + 1 is still 50.
            v = c->coords.x2 + scroll_x - obj->coords.x1 + 1 + mr;
        } else if (lv_obj_get_style_x(c, LV_PART_MAIN) == 0) {
            v = lv_obj_get_width(c) + sl + 2 * mr;
        } else {
            continue;
        }
        child_res = LV_MAX(child_res, v);
    }
    // The right space is added once, and only if a child counted; the marker value must not take
    // part in arithmetic, where a negative space would overflow it.
    if (child_res != INT32_MIN) {
        child_res += sr;
    }
    return LV_MAX(child_res, self_w);
}

// Vertical twin of lv_obj_calc_content_width: top-aligned and layout-placed children count by
// their bottom edge, others by their height, and only when their y offset is 0.
int32_t lv_obj_calc_content_height(lv_obj_t* obj) {
    int32_t st = lv_obj_get_style_space_top(obj, LV_PART_MAIN);
    int32_t sb = lv_obj_get_style_space_bottom(obj, LV_PART_MAIN);
    int32_t self_h = lv_obj_get_self_height(obj) + st + sb;
    int32_t child_res = INT32_MIN;
    int32_t scroll_y = lv_obj_get_scroll_y(obj);
    uint32_t n = lv_obj_get_child_count(obj);
    for (uint32_t i = 0; i < n; i++) {
        lv_obj_t* c = lv_obj_get_child(obj, (int32_t)i);
        if (lv_obj_has_flag_any(c, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING) || c->h_ignore_size) {
            continue;
        }
        lv_align_t a = lv_obj_get_style_align(c, LV_PART_MAIN);
        int32_t mb = lv_obj_get_style_margin_bottom(c, LV_PART_MAIN);
        int32_t mt = lv_obj_get_style_margin_top(c, LV_PART_MAIN);
        int32_t v;
        if (lv_obj_is_layout_positioned(c) || is_top_aligned(a)) {
            v = c->coords.y2 + scroll_y - obj->coords.y1 + 1 + mb;
        } else if (lv_obj_get_style_y(c, LV_PART_MAIN) == 0) {
            v = lv_obj_get_height(c) + st + mt + mb;
        } else {
            continue;
        }
        child_res = LV_MAX(child_res, v);
    }
    if (child_res != INT32_MIN) {
        child_res += sb;
    }
    return LV_MAX(child_res, self_h);
}

// The object's own content matters to its size only if an axis is LV_SIZE_CONTENT; otherwise
// nothing is done and false is returned. The new size arrives with the next layout pass, not on
// return.
bool lv_obj_refresh_self_size(lv_obj_t* obj) {
    int32_t w = lv_obj_get_style_width(obj, LV_PART_MAIN);
    int32_t h = lv_obj_get_style_height(obj, LV_PART_MAIN);
    if (w != LV_SIZE_CONTENT && h != LV_SIZE_CONTENT) {
        return false;
    }
    lv_obj_mark_layout_as_dirty(obj);
    return true;
}

// The minimum is applied last and so wins over a smaller maximum: width 50 with minimum 80 and
// maximum 60 gives 80.
int32_t lv_clamp_width(int32_t width, int32_t min_width, int32_t max_width, int32_t ref_width) {
    if (LV_COORD_IS_PCT(min_width)) {
        min_width = resolve_pct(min_width, ref_width);
    }
    if (LV_COORD_IS_PCT(max_width)) {
        max_width = resolve_pct(max_width, ref_width);
    }
    return LV_MAX(min_width, LV_MIN(width, max_width));
}

// The arithmetic does not depend on the axis, so the width version serves for both.
int32_t lv_clamp_height(int32_t height, int32_t min_height, int32_t max_height,
                        int32_t ref_height) {
    return lv_clamp_width(height, min_height, max_height, ref_height);
}

} // extern "C"
