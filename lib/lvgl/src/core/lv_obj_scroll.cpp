/*
 * Scrolls an object by shifting the coordinates of its children and remembering the total shift in
 * spec_attr. The stored shift has the opposite sign of the public scroll offset: scrolled down by
 * 30 is a shift of -30. Relative, absolute, bounded and into-view requests end up in
 * lv_obj_scroll_by, which moves at once or starts one animation per axis. The limits are measured
 * from child coordinates, so the layout has to be current before they are used. Snapping,
 * scrollbars and the readjustment after a layout build on the same measurements.
 */
#include "lv_obj.h"

#include "../display/lv_display.h"
#include "lv_global.h"
#include "lv_obj_private.h"

namespace {

void scroll_by_raw(lv_obj_t* obj, int32_t x, int32_t y);

// Animation steps move the content to the value (the content shift) without BEGIN/END.
void scroll_x_anim(void* obj, int32_t v) {
    lv_obj_t* o = (lv_obj_t*)obj;
    // v is the wanted shift and the current one is the negated offset, so their difference is v
    // plus the offset. At offset 30, a v of -50 moves the content by -20.
    scroll_by_raw(o, v + lv_obj_get_scroll_x(o), 0);
}

void scroll_y_anim(void* obj, int32_t v) {
    lv_obj_t* o = (lv_obj_t*)obj;
    scroll_by_raw(o, 0, v + lv_obj_get_scroll_y(o));
}

// Finished or stopped (not while the object itself is being deleted).
void scroll_end_cb(lv_anim_t* a) {
    lv_obj_t* obj = (lv_obj_t*)a->var;
    // Stopping the animations of an object under deletion would otherwise send it an event.
    if (!obj->is_deleting) {
        lv_obj_send_event(obj, LV_EVENT_SCROLL_END, nullptr);
    }
}

// Shifts the content without events.
void scroll_by_raw(lv_obj_t* obj, int32_t x, int32_t y) {
    if (x == 0 && y == 0) {
        return;
    }
    // The shift lives in spec_attr, so an object that hasn't been scrolled doesn't need one.
    lv_obj_allocate_spec_attr(obj);
    obj->spec_attr->scroll.x += x;
    obj->spec_attr->scroll.y += y;
    // Floating direct children stay in place, which is what keeps them fixed while the content
    // scrolls.
    lv_obj_move_children_by(obj, x, y, true);
    // Sent after the children have moved, so handlers read the new offset. LV_EVENT_SCROLL_BEGIN
    // and LV_EVENT_SCROLL_END are left to the callers.
    lv_obj_send_event(obj, LV_EVENT_SCROLL, nullptr);
    lv_obj_invalidate(obj);
}

// Duration in milliseconds, kept between 200 and 400. On a 480 px display, 72 px take 300, while
// 24 px would give 100 and are raised to 200.
uint32_t anim_time(lv_obj_t* obj, int32_t dist, bool hor) {
    lv_display_t* d = lv_obj_get_display(obj);
    int32_t res =
        hor ? lv_display_get_horizontal_resolution(d) : lv_display_get_vertical_resolution(d);
    // Half the resolution per second.
    uint32_t t = res > 0 ? (uint32_t)(LV_ABS(dist) * 2000 / res) : 200;
    return LV_CLAMP(200U, t, 400U);
}

void start_anim(lv_obj_t* obj, int32_t d, bool hor) {
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, obj);
    // The deleted callback runs both when the animation finishes and when it is stopped, so either
    // way LV_EVENT_SCROLL_END follows.
    lv_anim_set_deleted_cb(&a, scroll_end_cb);
    lv_anim_set_duration(&a, anim_time(obj, d, hor));
    lv_anim_set_path_cb(&a, lv_anim_path_ease_out);
    // The animated values are shifts, not offsets, hence the minus.
    int32_t cur = hor ? -lv_obj_get_scroll_x(obj) : -lv_obj_get_scroll_y(obj);
    lv_anim_set_values(&a, cur, cur + d);
    lv_anim_set_exec_cb(&a, hor ? scroll_x_anim : scroll_y_anim);
    // Handlers get the animation before it starts and can still adjust it. If the object was
    // deleted meanwhile, starting it would leave an animation on a dead object.
    lv_result_t res = lv_obj_send_event(obj, LV_EVENT_SCROLL_BEGIN, &a);
    if (res != LV_RESULT_OK) {
        return;
    }
    lv_anim_start(&a);
}

} // namespace

extern "C" {

void lv_obj_set_scrollbar_mode(lv_obj_t* obj, lv_scrollbar_mode_t mode) {
    lv_obj_allocate_spec_attr(obj);
    if (obj->spec_attr->scrollbar_mode != mode) {
        obj->spec_attr->scrollbar_mode = mode;
        lv_obj_invalidate(obj);
    }
}

void lv_obj_set_scroll_dir(lv_obj_t* obj, lv_dir_t dir) {
    lv_obj_allocate_spec_attr(obj);
    obj->spec_attr->scroll_dir = dir;
}

void lv_obj_set_scroll_snap_x(lv_obj_t* obj, lv_scroll_snap_t align) {
    lv_obj_allocate_spec_attr(obj);
    obj->spec_attr->scroll_snap_x = align;
}

void lv_obj_set_scroll_snap_y(lv_obj_t* obj, lv_scroll_snap_t align) {
    lv_obj_allocate_spec_attr(obj);
    obj->spec_attr->scroll_snap_y = align;
}

lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t* obj) {
    return obj->spec_attr ? (lv_scrollbar_mode_t)obj->spec_attr->scrollbar_mode
                          : LV_SCROLLBAR_MODE_AUTO;
}

// Without spec_attr each direction is allowed, and the neighbouring getters report automatic
// scrollbars and no snapping.
lv_dir_t lv_obj_get_scroll_dir(const lv_obj_t* obj) {
    return obj->spec_attr ? (lv_dir_t)obj->spec_attr->scroll_dir : LV_DIR_ALL;
}

lv_scroll_snap_t lv_obj_get_scroll_snap_x(const lv_obj_t* obj) {
    return obj->spec_attr ? (lv_scroll_snap_t)obj->spec_attr->scroll_snap_x : LV_SCROLL_SNAP_NONE;
}

lv_scroll_snap_t lv_obj_get_scroll_snap_y(const lv_obj_t* obj) {
    return obj->spec_attr ? (lv_scroll_snap_t)obj->spec_attr->scroll_snap_y : LV_SCROLL_SNAP_NONE;
}

int32_t lv_obj_get_scroll_x(const lv_obj_t* obj) {
    return obj->spec_attr ? -obj->spec_attr->scroll.x : 0;
}

int32_t lv_obj_get_scroll_y(const lv_obj_t* obj) {
    return obj->spec_attr ? -obj->spec_attr->scroll.y : 0;
}

int32_t lv_obj_get_scroll_top(lv_obj_t* obj) {
    return lv_obj_get_scroll_y(obj);
}

namespace {

// What is left to scroll towards the bottom (vertical) or the right: past the farthest child
// with its margin, or past the object's own content.
int32_t scroll_to_end(lv_obj_t* obj, bool vertical) {
    // Stands for no counted child, so that the object's own content decides alone.
    int32_t child_res = INT32_MIN;
    uint32_t n = lv_obj_get_child_count(obj);
    for (uint32_t i = 0; i < n; i++) {
        lv_obj_t* c = lv_obj_get_child(obj, (int32_t)i);
        // Hidden children take no space and floating ones don't scroll, so neither extends the
        // range.
        if (lv_obj_has_flag_any(c, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) {
            continue;
        }
        int32_t far = vertical ? c->coords.y2 + lv_obj_get_style_margin_bottom(c, 0)
                               : c->coords.x2 + lv_obj_get_style_margin_right(c, 0);
        child_res = LV_MAX(child_res, far);
    }
    int32_t space_start = vertical ? lv_obj_get_style_space_top(obj, LV_PART_MAIN)
                                   : lv_obj_get_style_space_left(obj, LV_PART_MAIN);
    int32_t space_end = vertical ? lv_obj_get_style_space_bottom(obj, LV_PART_MAIN)
                                 : lv_obj_get_style_space_right(obj, LV_PART_MAIN);
    if (child_res != INT32_MIN) {
        // Distance from the inner edge to the farthest child: a child ending at 350 in an object
        // ending at 299 with 10 of space leaves 350 - 289 = 61.
        child_res -= (vertical ? obj->coords.y2 : obj->coords.x2) - space_end;
    }
    int32_t self = vertical ? lv_obj_get_self_height(obj) : lv_obj_get_self_width(obj);
    int32_t size = vertical ? lv_obj_get_height(obj) : lv_obj_get_width(obj);
    self = self - (size - space_start - space_end);
    // Child coordinates already contain the shift, but the object's own size doesn't, so the
    // scrolled part is taken off here. Content of 300 in a room of 200, scrolled by 40, leaves 60.
    self -= vertical ? lv_obj_get_scroll_y(obj) : lv_obj_get_scroll_x(obj);
    // Negative when the content ends before the edge; lv_obj_readjust_scroll depends on that.
    return LV_MAX(child_res, self);
}

} // namespace

int32_t lv_obj_get_scroll_bottom(lv_obj_t* obj) {
    return scroll_to_end(obj, true);
}

int32_t lv_obj_get_scroll_left(lv_obj_t* obj) {
    return lv_obj_get_scroll_x(obj);
}

int32_t lv_obj_get_scroll_right(lv_obj_t* obj) {
    return scroll_to_end(obj, false);
}

// Reports where a running animation will end, turned from a shift into an offset, or the current
// offset on an axis without one.
void lv_obj_get_scroll_end(lv_obj_t* obj, lv_point_t* end) {
    lv_anim_t* a = lv_anim_get(obj, scroll_x_anim);
    end->x = a ? -a->end_value : lv_obj_get_scroll_x(obj);
    a = lv_anim_get(obj, scroll_y_anim);
    end->y = a ? -a->end_value : lv_obj_get_scroll_y(obj);
}

// dx and dy move the content, so a positive dy lowers the vertical offset. No limits are applied.
// An animated diagonal scroll runs as two animations, each with its own begin and end events.
void lv_obj_scroll_by(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en) {
    if (dx == 0 && dy == 0) {
        return;
    }
    if (anim_en == LV_ANIM_ON) {
        if (dx != 0) {
            start_anim(obj, dx, true);
        }
        if (dy != 0) {
            start_anim(obj, dy, false);
        }
        return;
    }
    // A running animation would pull the content back to its own track on the next step. Stopping
    // it can send its LV_EVENT_SCROLL_END before the begin event below.
    lv_obj_stop_scroll_anim(obj);
    lv_result_t res = lv_obj_send_event(obj, LV_EVENT_SCROLL_BEGIN, nullptr);
    if (res != LV_RESULT_OK) {
        return;
    }
    scroll_by_raw(obj, dx, dy);
    lv_obj_send_event(obj, LV_EVENT_SCROLL_END, nullptr);
}

void lv_obj_scroll_by_bounded(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en) {
    if (dx == 0 && dy == 0) {
        return;
    }
    // The limits come from the children's coordinates, which have to be up to date.
    lv_obj_update_layout(obj);
    int32_t x_cur = -lv_obj_get_scroll_x(obj);
    int32_t y_cur = -lv_obj_get_scroll_y(obj);
    int32_t x_bounded = x_cur + dx;
    int32_t y_bounded = y_cur + dy;
    // Scrolled part plus remaining part is the largest offset. At offset 80 with 40 left it is
    // 120, so a dy of -100 is cut to -40.
    int32_t max_y = lv_obj_get_scroll_top(obj) + lv_obj_get_scroll_bottom(obj);
    int32_t max_x = lv_obj_get_scroll_left(obj) + lv_obj_get_scroll_right(obj);
    // Content smaller than the object gives a negative range; 0 keeps the clamp's bounds in order.
    if (max_y < 0) {
        max_y = 0;
    }
    if (max_x < 0) {
        max_x = 0;
    }
    // Offsets (scroll = -content shift) stay in [0, max].
    y_bounded = -LV_CLAMP(0, -y_bounded, max_y);
    x_bounded = -LV_CLAMP(0, -x_bounded, max_x);
    dx = x_bounded - x_cur;
    dy = y_bounded - y_cur;
    if (dx != 0 || dy != 0) {
        lv_obj_scroll_by(obj, dx, dy, anim_en);
    }
}

void lv_obj_scroll_to(lv_obj_t* obj, int32_t x, int32_t y, lv_anim_enable_t anim_en) {
    lv_obj_scroll_to_x(obj, x, anim_en);
    lv_obj_scroll_to_y(obj, y, anim_en);
}

void lv_obj_scroll_to_x(lv_obj_t* obj, int32_t x, lv_anim_enable_t anim_en) {
    // Removed first so that the distance is taken from a position that no longer changes. From
    // offset 100 to 30 the content moves by 70; the target isn't checked against the limits.
    lv_anim_delete(obj, scroll_x_anim);
    lv_obj_scroll_by(obj, lv_obj_get_scroll_x(obj) - x, 0, anim_en);
}

void lv_obj_scroll_to_y(lv_obj_t* obj, int32_t y, lv_anim_enable_t anim_en) {
    lv_anim_delete(obj, scroll_y_anim);
    lv_obj_scroll_by(obj, 0, lv_obj_get_scroll_y(obj) - y, anim_en);
}

// Scrolls the direct parent only, and only if it is scrollable.
void lv_obj_scroll_to_view(lv_obj_t* obj, lv_anim_enable_t anim_en) {
    lv_obj_update_layout(obj);
    lv_obj_t* parent = obj->parent;
    if (parent == nullptr || !lv_obj_has_flag(parent, LV_OBJ_FLAG_SCROLLABLE)) {
        return;
    }
    lv_dir_t dir = lv_obj_get_scroll_dir(parent);
    int32_t dx = 0;
    int32_t dy = 0;
    lv_area_t content;
    lv_obj_get_content_coords(parent, &content);
    int32_t mt = lv_obj_get_style_margin_top(obj, 0);
    int32_t mb = lv_obj_get_style_margin_bottom(obj, 0);
    int32_t top_diff = content.y1 - (obj->coords.y1 - mt);
    // A positive difference means the object, margin included, sticks out on that side. With
    // content from 100 to 299 and an object from 280 to 329 without margin, it is 30, and dy
    // becomes -30.
    int32_t bottom_diff = -(content.y2 - (obj->coords.y2 + mb));
    // A snapping parent lines the object up even if it is already in view. Without snapping it
    // moves just far enough, and the top edge wins if the object sticks out at both ends.
    switch (lv_obj_get_scroll_snap_y(parent)) {
    case LV_SCROLL_SNAP_START:
        dy = top_diff;
        break;
    case LV_SCROLL_SNAP_END:
        dy = -bottom_diff;
        break;
    case LV_SCROLL_SNAP_CENTER:
        dy = (content.y1 + lv_area_get_height(&content) / 2) -
             (obj->coords.y1 + lv_obj_get_height(obj) / 2);
        break;
    default:
        if (top_diff > 0) {
            dy = top_diff;
        } else if (bottom_diff > 0) {
            dy = -bottom_diff;
        }
        break;
    }
    int32_t ml = lv_obj_get_style_margin_left(obj, 0);
    int32_t mr = lv_obj_get_style_margin_right(obj, 0);
    int32_t left_diff = content.x1 - (obj->coords.x1 - ml);
    int32_t right_diff = -(content.x2 - (obj->coords.x2 + mr));
    switch (lv_obj_get_scroll_snap_x(parent)) {
    case LV_SCROLL_SNAP_START:
        dx = left_diff;
        break;
    case LV_SCROLL_SNAP_END:
        dx = -right_diff;
        break;
    case LV_SCROLL_SNAP_CENTER:
        dx = (content.x1 + lv_area_get_width(&content) / 2) -
             (obj->coords.x1 + lv_obj_get_width(obj) / 2);
        break;
    default:
        if (left_diff > 0) {
            dx = left_diff;
        } else if (right_diff > 0) {
            dx = -right_diff;
        }
        break;
    }
    // Movement along an axis the parent doesn't allow is dropped.
    if (!(dir & LV_DIR_VER)) {
        dy = 0;
    }
    if (!(dir & LV_DIR_HOR)) {
        dx = 0;
    }
    if (dx != 0 || dy != 0) {
        lv_obj_scroll_by(parent, dx, dy, anim_en);
    }
}

void lv_obj_scroll_to_view_recursive(lv_obj_t* obj, lv_anim_enable_t anim_en) {
    // Works from the inside out, bringing each ancestor into its own parent's view; the root has
    // no parent to scroll and ends the loop.
    for (lv_obj_t* o = obj; o != nullptr && o->parent != nullptr; o = o->parent) {
        lv_obj_scroll_to_view(o, anim_en);
    }
}

// Only scroll animations count; an immediate scroll is over before its call returns.
bool lv_obj_is_scrolling(const lv_obj_t* obj) {
    return lv_anim_get((void*)obj, scroll_x_anim) != nullptr ||
           lv_anim_get((void*)obj, scroll_y_anim) != nullptr;
}

void lv_obj_stop_scroll_anim(const lv_obj_t* obj) {
    lv_anim_delete((void*)obj, scroll_x_anim);
    lv_anim_delete((void*)obj, scroll_y_anim);
}

// Distance from the snap line to the nearest snappable child on one axis (0: none).
static int32_t snap_distance(lv_obj_t* obj, bool hor) {
    lv_scroll_snap_t snap = hor ? lv_obj_get_scroll_snap_x(obj) : lv_obj_get_scroll_snap_y(obj);
    if (snap == LV_SCROLL_SNAP_NONE) {
        return 0;
    }
    lv_area_t content;
    lv_obj_get_content_coords(obj, &content);
    int32_t lo = hor ? content.x1 : content.y1;
    int32_t hi = hor ? content.x2 : content.y2;
    int32_t best = 0;
    bool found = false;
    uint32_t n = lv_obj_get_child_count(obj);
    for (uint32_t i = 0; i < n; i++) {
        lv_obj_t* c = lv_obj_get_child(obj, (int32_t)i);
        if (lv_obj_has_flag_any(c, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING) ||
            !lv_obj_has_flag(c, LV_OBJ_FLAG_SNAPPABLE)) {
            continue;
        }
        int32_t c1 = hor ? c->coords.x1 : c->coords.y1;
        int32_t c2 = hor ? c->coords.x2 : c->coords.y2;
        int32_t d;
        if (snap == LV_SCROLL_SNAP_START) {
            // Positive when the child lies beyond the snap line: a child at 130 and a line at 100
            // give 30, which the caller undoes by moving the content by -30.
            d = c1 - lo;
        } else if (snap == LV_SCROLL_SNAP_END) {
            d = c2 - hi;
        } else {
            d = (c1 + c2) / 2 - (lo + hi) / 2;
        }
        // found is needed because the initial 0 would beat any real distance. On a tie the earlier
        // child stays.
        if (!found || LV_ABS(d) < LV_ABS(best)) {
            best = d;
            found = true;
        }
    }
    return best;
}

void lv_obj_update_snap(lv_obj_t* obj, lv_anim_enable_t anim_en) {
    lv_obj_update_layout(obj);
    int32_t dx = snap_distance(obj, true);
    int32_t dy = snap_distance(obj, false);
    if (dx != 0 || dy != 0) {
        // The bounded scroll keeps the first and last children from pulling the content past its
        // ends to reach the snap line.
        lv_obj_scroll_by_bounded(obj, -dx, -dy, anim_en);
    }
}

// One bar: along `len_total` px of the object, offset `before`, `total` = before + after.
static void bar_extent(int32_t size, int32_t pad1, int32_t pad2, int32_t before, int32_t after,
                       int32_t min_len, int32_t start, int32_t* a1, int32_t* a2) {
    int32_t track = size - pad1 - pad2;
    int32_t total = before + after;
    // The bar takes the visible share of the track. A size of 200 without padding, with 50 before
    // and 150 after, gives 200 * 200 / 400 = 100; with nothing to scroll it fills the track.
    int32_t len = total > 0 ? size * track / (size + total) : track;
    if (len < min_len) {
        len = min_len;
    }
    int32_t pos = start + pad1;
    if (total > 0) {
        // Spreads the offset over the free part of the track, so the bar reaches both ends exactly
        // even after min_len has lengthened it. In the same example that is 50 * 100 / 200 = 25.
        pos += (int32_t)((int64_t)before * (track - len) / total);
    }
    *a1 = pos;
    *a2 = pos + len - 1;
}

// Automatic mode needs something left to scroll on either side, active mode a running scroll
// animation on either axis.
static bool bar_shown(lv_obj_t* obj, lv_scrollbar_mode_t mode, int32_t before, int32_t after) {
    return mode == LV_SCROLLBAR_MODE_ON ||
           (mode == LV_SCROLLBAR_MODE_AUTO && (before > 0 || after > 0)) ||
           (mode == LV_SCROLLBAR_MODE_ACTIVE && lv_obj_is_scrolling(obj));
}

void lv_obj_get_scrollbar_area(lv_obj_t* obj, lv_area_t* hor, lv_area_t* ver) {
    // Starts as an empty area, since x2 below x1 means width 0. A bar that isn't shown stays that
    // way, and lv_obj_draw_scrollbars skips it.
    lv_area_set(hor, 0, 0, -1, -1);
    lv_area_set(ver, 0, 0, -1, -1);
    lv_scrollbar_mode_t mode = lv_obj_get_scrollbar_mode(obj);
    if (mode == LV_SCROLLBAR_MODE_OFF || !lv_obj_has_flag(obj, LV_OBJ_FLAG_SCROLLABLE)) {
        return;
    }
    lv_dir_t dir = lv_obj_get_scroll_dir(obj);
    int32_t min_len = lv_obj_get_style_length(obj, LV_PART_SCROLLBAR);
    // The scrollbar part's width is the thickness of both bars, also of the horizontal one.
    int32_t thick = lv_obj_get_style_width(obj, LV_PART_SCROLLBAR);
    int32_t st = lv_obj_get_scroll_top(obj);
    int32_t sb = lv_obj_get_scroll_bottom(obj);
    if ((dir & LV_DIR_VER) && bar_shown(obj, mode, st, sb)) {
        ver->x2 = obj->coords.x2 - lv_obj_get_style_pad_right(obj, LV_PART_SCROLLBAR);
        ver->x1 = ver->x2 - thick + 1;
        bar_extent(lv_obj_get_height(obj), lv_obj_get_style_pad_top(obj, LV_PART_SCROLLBAR),
                   lv_obj_get_style_pad_bottom(obj, LV_PART_SCROLLBAR), st, sb, min_len,
                   obj->coords.y1, &ver->y1, &ver->y2);
    }
    int32_t sl = lv_obj_get_scroll_left(obj);
    int32_t sr = lv_obj_get_scroll_right(obj);
    if ((dir & LV_DIR_HOR) && bar_shown(obj, mode, sl, sr)) {
        hor->y2 = obj->coords.y2 - lv_obj_get_style_pad_bottom(obj, LV_PART_SCROLLBAR);
        hor->y1 = hor->y2 - thick + 1;
        bar_extent(lv_obj_get_width(obj), lv_obj_get_style_pad_left(obj, LV_PART_SCROLLBAR),
                   lv_obj_get_style_pad_right(obj, LV_PART_SCROLLBAR), sl, sr, min_len,
                   obj->coords.x1, &hor->x1, &hor->x2);
    }
}

void lv_obj_draw_scrollbars(lv_obj_t* obj, lv_layer_t* layer) {
    lv_area_t hor;
    lv_area_t ver;
    lv_obj_get_scrollbar_area(obj, &hor, &ver);
    bool draw_ver = lv_area_get_width(&ver) > 0 && lv_area_get_height(&ver) > 0;
    bool draw_hor = lv_area_get_width(&hor) > 0 && lv_area_get_height(&hor) > 0;
    if (!draw_ver && !draw_hor) {
        return;
    }
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    lv_obj_init_draw_rect_dsc(obj, LV_PART_SCROLLBAR, &dsc);
    // Background and border alone decide whether anything is drawn, so a scrollbar styled with
    // just a shadow doesn't appear.
    if (dsc.bg_opa <= LV_OPA_MIN && dsc.border_opa <= LV_OPA_MIN) {
        return;
    }
    if (draw_ver) {
        lv_draw_rect(layer, &dsc, &ver);
    }
    if (draw_hor) {
        lv_draw_rect(layer, &dsc, &hor);
    }
}

void lv_obj_scrollbar_invalidate(lv_obj_t* obj) {
    lv_obj_invalidate(obj);
}

void lv_obj_readjust_scroll(lv_obj_t* obj, lv_anim_enable_t anim_en) {
    // Content that shrank below the scrolled position scrolls back into place.
    int32_t sb = lv_obj_get_scroll_bottom(obj);
    int32_t st = lv_obj_get_scroll_top(obj);
    // A negative remainder with a positive offset means empty space below content that could move
    // down. The smaller value is used: offset 50 and remainder -30 move by 30, while offset 20
    // moves by 20 and stops at the top.
    if (sb < 0 && st > 0) {
        int32_t d = LV_MIN(st, -sb);
        lv_obj_scroll_by(obj, 0, d, anim_en);
    }
    int32_t sr = lv_obj_get_scroll_right(obj);
    int32_t sl = lv_obj_get_scroll_left(obj);
    if (sr < 0 && sl > 0) {
        int32_t d = LV_MIN(sl, -sr);
        lv_obj_scroll_by(obj, d, 0, anim_en);
    }
}

void lv_obj_scroll_stop_anims(lv_obj_t* obj) {
    lv_obj_stop_scroll_anim(obj);
}

} // extern "C"
