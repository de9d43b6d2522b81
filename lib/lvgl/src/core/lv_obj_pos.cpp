// Positions: setters, the layout pass, alignment, coordinates, invalidation.
#include "lv_obj.h"

#include "../display/lv_display.h"
#include "../stdlib/lv_mem.h"
#include "lv_global.h"
#include "lv_obj_private.h"

namespace {

// Grown by one entry per registration, with id - 1 as the index. Growing may move the array, so a
// pointer from lv_layout_get must not be kept across a registration.
lv_layout_dsc_t* layouts;
uint32_t layout_cnt;

// Turns a percentage into pixels and passes plain values through: 30% of 55 gives 16, as the
// division drops the fraction. The product is 64-bit so that large references don't overflow.
int32_t resolve_pct(int32_t v, int32_t ref) {
    return LV_COORD_IS_PCT(v) ? (int32_t)((int64_t)LV_COORD_GET_PCT(v) * ref / 100) : v;
}

bool is_content(int32_t v) {
    return v == LV_SIZE_CONTENT;
}

// Children go first because a content-sized parent is measured from them. Only objects with
// layout_inv set are recomputed, but the whole tree is walked to find them.
void layout_core(lv_obj_t* obj) {
    uint32_t n = lv_obj_get_child_count(obj);
    for (uint32_t i = 0; i < n; i++) {
        layout_core(lv_obj_get_child(obj, (int32_t)i));
    }
    if (obj->layout_inv) {
        // Cleared before the work, so that a change made during it can mark the object again for
        // the next pass.
        obj->layout_inv = 0;
        // Size comes before position, since alignment uses the object's own width and height.
        lv_obj_refr_size(obj);
        lv_obj_refr_pos(obj);
        if (lv_obj_get_child_count(obj) > 0) {
            uint32_t id = lv_obj_get_style_layout(obj, LV_PART_MAIN);
            lv_layout_dsc_t* l = lv_layout_get(id);
            if (l != nullptr && l->cb != nullptr) {
                l->cb(obj, l->user_data);
            }
        }
    }
    // Done after the layout callback, when the children have their new places and the scroll
    // limits can be measured.
    if (obj->readjust_scroll_after_layout) {
        obj->readjust_scroll_after_layout = 0;
        lv_obj_readjust_scroll(obj, LV_ANIM_OFF);
    }
}

} // namespace

extern "C" {

// Ids follow the order of registration, so flex has to be registered first and grid second to
// match LV_LAYOUT_FLEX and LV_LAYOUT_GRID.
uint32_t lv_layout_register(lv_layout_update_cb_t cb, void* user_data) {
    lv_layout_dsc_t* grown =
        (lv_layout_dsc_t*)lv_realloc(layouts, sizeof(lv_layout_dsc_t) * (layout_cnt + 1));
    // The old array and its ids stay valid on failure; 0 tells the caller that nothing was
    // registered.
    if (grown == nullptr) {
        return 0;
    }
    layouts = grown;
    layouts[layout_cnt].cb = cb;
    layouts[layout_cnt].user_data = user_data;
    layout_cnt++;
    return layout_cnt; // ids start at 1 (0 = none)
}

lv_layout_dsc_t* lv_layout_get(uint32_t id) {
    if (id == 0 || id > layout_cnt) {
        return nullptr;
    }
    return &layouts[id - 1];
}

// Resetting both values lets a later registration start again from a null array and id 1.
void lv_layout_deinit_internal(void) {
    lv_free(layouts);
    layouts = nullptr;
    layout_cnt = 0;
}

void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y) {
    lv_obj_set_x(obj, x);
    lv_obj_set_y(obj, y);
}

// Compares with the local style value, not the current coordinate, and skips the style write when
// it is already equal. An absent property is written even for 0, because another style could
// supply a different value.
void lv_obj_set_x(lv_obj_t* obj, int32_t x) {
    lv_style_value_t v;
    if (lv_obj_get_local_style_prop(obj, LV_STYLE_X, &v, 0) == LV_STYLE_RES_NOT_FOUND ||
        v.num != x) {
        lv_obj_set_style_x(obj, x, 0);
    }
}

void lv_obj_set_y(lv_obj_t* obj, int32_t y) {
    lv_style_value_t v;
    if (lv_obj_get_local_style_prop(obj, LV_STYLE_Y, &v, 0) == LV_STYLE_RES_NOT_FOUND ||
        v.num != y) {
        lv_obj_set_style_y(obj, y, 0);
    }
}

void lv_obj_set_layout(lv_obj_t* obj, uint32_t layout) {
    lv_obj_set_style_layout(obj, (uint16_t)layout, 0);
    lv_obj_mark_layout_as_dirty(obj);
}

// True means the parent's layout callback places the object, and lv_obj_refr_pos then leaves it
// alone. Hidden, ignored and floating objects are excluded from that.
bool lv_obj_is_layout_positioned(const lv_obj_t* obj) {
    if (lv_obj_has_flag_any(obj, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT |
                                     LV_OBJ_FLAG_FLOATING)) {
        return false;
    }
    lv_obj_t* parent = obj->parent;
    return parent != nullptr && lv_obj_get_style_layout(parent, LV_PART_MAIN) != LV_LAYOUT_NONE;
}

// Both marks are needed: the screen's flag makes lv_obj_layout_screen run a pass, and the object's
// flag makes layout_core recompute it there.
void lv_obj_mark_layout_as_dirty(lv_obj_t* obj) {
    obj->layout_inv = 1;
    lv_obj_t* scr = lv_obj_get_screen(obj);
    scr->scr_layout_inv = 1;
    lv_display_t* disp = lv_obj_get_display(scr);
    if (disp != nullptr) {
        lv_display_refr_request_internal(disp);
    }
}

void lv_obj_update_layout(const lv_obj_t* obj) {
    // A layout callback or event handler may call back into this during a pass. It then returns at
    // once, and coordinates read afterwards may not be final.
    if (lv_global.layout_running) {
        return;
    }
    lv_global.layout_running = true;
    lv_obj_t* scr = lv_obj_get_screen(obj);
    lv_obj_layout_screen(scr);
    lv_global.layout_running = false;
}

void lv_obj_layout_screen(lv_obj_t* scr) {
    // Sizes and positions settle within a few passes; the cap only guards against cycles.
    for (int pass = 0; scr->scr_layout_inv && pass < 64; pass++) {
        // Cleared before the pass, so anything marked dirty during it triggers another one.
        scr->scr_layout_inv = 0;
        layout_core(scr);
    }
}

void lv_obj_set_align(lv_obj_t* obj, lv_align_t align) {
    lv_obj_set_style_align(obj, align, 0);
}

// Alignment and offsets are stored as styles, so lv_obj_refr_pos applies them again whenever the
// parent or object changes size and is laid out.
void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs) {
    lv_obj_set_style_align(obj, align, 0);
    lv_obj_set_pos(obj, x_ofs, y_ofs);
}

void lv_obj_align_to(lv_obj_t* obj, const lv_obj_t* base, lv_align_t align, int32_t x_ofs,
                     int32_t y_ofs) {
    // The sizes and coordinates read below have to be current.
    lv_obj_update_layout(obj);
    if (base == nullptr) {
        base = obj->parent;
    }
    if (base == nullptr) {
        return;
    }
    int32_t bw = lv_obj_get_width(base);
    int32_t bh = lv_obj_get_height(base);
    int32_t w = lv_obj_get_width(obj);
    int32_t h = lv_obj_get_height(obj);
    // Inside aligns place the object in the base's content area, outside ones around its border.
    lv_area_t frame;
    // Relies on the enum listing the inside alignments before LV_ALIGN_OUT_TOP_LEFT.
    if (align < LV_ALIGN_OUT_TOP_LEFT) {
        int32_t bl = lv_obj_get_style_space_left(base, LV_PART_MAIN);
        int32_t bt = lv_obj_get_style_space_top(base, LV_PART_MAIN);
        // Areas include their last pixel, hence the -1: a left space of 10 and a content width of
        // 100 span 10 to 109.
        lv_area_set(&frame, bl, bt, bl + lv_obj_get_content_width(base) - 1,
                    bt + lv_obj_get_content_height(base) - 1);
    } else {
        lv_area_set(&frame, 0, 0, bw - 1, bh - 1);
    }
    lv_area_t placed;
    lv_area_set(&placed, 0, 0, w - 1, h - 1);
    lv_area_align(&frame, &placed, align, 0, 0);
    int32_t x = placed.x1;
    int32_t y = placed.y1;
    // Percentage offsets refer to the base's full size, also for alignments inside its content
    // area.
    x += resolve_pct(x_ofs, bw);
    y += resolve_pct(y_ofs, bh);
    lv_obj_t* parent = obj->parent;
    if (parent != nullptr) {
        // Converts from base-relative to the parent's content coordinates, the reverse of what
        // lv_obj_move_to adds for a scrolling child. With the base at 120, the parent at 100, a
        // left space of 10 and no scroll, x grows by 10.
        x += base->coords.x1 - parent->coords.x1 + lv_obj_get_scroll_x(parent) -
             lv_obj_get_style_space_left(parent, LV_PART_MAIN);
        y += base->coords.y1 - parent->coords.y1 + lv_obj_get_scroll_y(parent) -
             lv_obj_get_style_space_top(parent, LV_PART_MAIN);
    }
    // The computed place is stored as plain top-left offsets, so the object doesn't follow the
    // base if that moves later.
    lv_obj_set_style_align(obj, LV_ALIGN_TOP_LEFT, 0);
    lv_obj_set_pos(obj, x, y);
}

void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords) {
    *coords = obj->coords;
}

// Position within the parent's content, with the scroll taken back out unless the object floats.
// It includes alignment and translation, unlike lv_obj_get_x_aligned; without a parent it is the
// absolute coordinate.
int32_t lv_obj_get_x(const lv_obj_t* obj) {
    lv_obj_t* parent = obj->parent;
    if (parent == nullptr) {
        return obj->coords.x1;
    }
    int32_t rel = obj->coords.x1 - parent->coords.x1;
    if (!lv_obj_has_flag(obj, LV_OBJ_FLAG_FLOATING)) {
        rel += lv_obj_get_scroll_x(parent);
    }
    return rel - lv_obj_get_style_space_left(parent, LV_PART_MAIN);
}

// One past the last pixel: x 10 and width 20 give 30, while the object ends at 29.
int32_t lv_obj_get_x2(const lv_obj_t* obj) {
    return lv_obj_get_x(obj) + lv_obj_get_width(obj);
}

int32_t lv_obj_get_y(const lv_obj_t* obj) {
    lv_obj_t* parent = obj->parent;
    if (parent == nullptr) {
        return obj->coords.y1;
    }
    int32_t rel = obj->coords.y1 - parent->coords.y1;
    if (!lv_obj_has_flag(obj, LV_OBJ_FLAG_FLOATING)) {
        rel += lv_obj_get_scroll_y(parent);
    }
    return rel - lv_obj_get_style_space_top(parent, LV_PART_MAIN);
}

int32_t lv_obj_get_y2(const lv_obj_t* obj) {
    return lv_obj_get_y(obj) + lv_obj_get_height(obj);
}

// The raw style value, which may be an encoded percentage rather than pixels.
int32_t lv_obj_get_x_aligned(const lv_obj_t* obj) {
    return lv_obj_get_style_x(obj, LV_PART_MAIN);
}

int32_t lv_obj_get_y_aligned(const lv_obj_t* obj) {
    return lv_obj_get_style_y(obj, LV_PART_MAIN);
}

void lv_obj_refr_pos(lv_obj_t* obj) {
    if (lv_obj_is_layout_positioned(obj)) {
        return;
    }
    lv_obj_t* parent = obj->parent;
    if (parent == nullptr) {
        return;
    }
    int32_t x = lv_obj_get_style_x(obj, LV_PART_MAIN);
    int32_t y = lv_obj_get_style_y(obj, LV_PART_MAIN);
    int32_t pw = lv_obj_get_content_width(parent);
    int32_t ph = lv_obj_get_content_height(parent);
    if (LV_COORD_IS_PCT(x)) {
        // A content-sized parent gets its width from its children, so a percentage of it would be
        // circular and counts as 0.
        x = is_content(lv_obj_get_style_width(parent, LV_PART_MAIN)) ? 0 : resolve_pct(x, pw);
    }
    if (LV_COORD_IS_PCT(y)) {
        y = is_content(lv_obj_get_style_height(parent, LV_PART_MAIN)) ? 0 : resolve_pct(y, ph);
    }
    int32_t w = lv_obj_get_width(obj);
    int32_t h = lv_obj_get_height(obj);
    // Translation percentages refer to the object's own size, not the parent's.
    x += resolve_pct(lv_obj_get_style_translate_x(obj, LV_PART_MAIN), w);
    y += resolve_pct(lv_obj_get_style_translate_y(obj, LV_PART_MAIN), h);
    switch (lv_obj_get_style_align(obj, LV_PART_MAIN)) {
    case LV_ALIGN_TOP_MID:
        // Each half is rounded down separately: a parent width of 100 and an object width of 31
        // give 50 - 15 = 35.
        x += pw / 2 - w / 2;
        break;
    case LV_ALIGN_TOP_RIGHT:
        x += pw - w;
        break;
    case LV_ALIGN_LEFT_MID:
        y += ph / 2 - h / 2;
        break;
    case LV_ALIGN_BOTTOM_LEFT:
        y += ph - h;
        break;
    case LV_ALIGN_BOTTOM_MID:
        x += pw / 2 - w / 2;
        y += ph - h;
        break;
    case LV_ALIGN_BOTTOM_RIGHT:
        x += pw - w;
        y += ph - h;
        break;
    case LV_ALIGN_RIGHT_MID:
        x += pw - w;
        y += ph / 2 - h / 2;
        break;
    case LV_ALIGN_CENTER:
        x += pw / 2 - w / 2;
        y += ph / 2 - h / 2;
        break;
    default:
        break;
    }
    lv_obj_move_to(obj, x, y);
}

// Takes x and y relative to the parent's content and converts them to absolute coordinates.
// Floating objects ignore the parent's scroll offset.
void lv_obj_move_to(lv_obj_t* obj, int32_t x, int32_t y) {
    lv_obj_t* parent = obj->parent;
    if (parent != nullptr) {
        x += parent->coords.x1 + lv_obj_get_style_space_left(parent, LV_PART_MAIN);
        y += parent->coords.y1 + lv_obj_get_style_space_top(parent, LV_PART_MAIN);
        if (!lv_obj_has_flag(obj, LV_OBJ_FLAG_FLOATING)) {
            x -= lv_obj_get_scroll_x(parent);
            y -= lv_obj_get_scroll_y(parent);
        }
    }
    int32_t dx = x - obj->coords.x1;
    int32_t dy = y - obj->coords.y1;
    // An unchanged position causes neither a redraw nor an event to the parent.
    if (dx == 0 && dy == 0) {
        return;
    }
    // Invalidated before and after the move, because both the area left behind and the newly
    // covered one need redrawing.
    lv_obj_invalidate(obj);
    lv_area_move(&obj->coords, dx, dy);
    lv_obj_move_children_by(obj, dx, dy, false);
    if (parent != nullptr) {
        lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, obj);
    }
    lv_obj_invalidate(obj);
}

// Shifts coordinates only; redrawing and events are up to the caller. ignore_floating applies to
// direct children alone: below a child that moves, floating descendants have to move along with
// it.
void lv_obj_move_children_by(lv_obj_t* obj, int32_t x_diff, int32_t y_diff, bool ignore_floating) {
    uint32_t n = lv_obj_get_child_count(obj);
    for (uint32_t i = 0; i < n; i++) {
        lv_obj_t* c = lv_obj_get_child(obj, (int32_t)i);
        if (ignore_floating && lv_obj_has_flag(c, LV_OBJ_FLAG_FLOATING)) {
            continue;
        }
        lv_area_move(&c->coords, x_diff, y_diff);
        lv_obj_move_children_by(c, x_diff, y_diff, false);
    }
}

void lv_obj_invalidate_area(const lv_obj_t* obj, const lv_area_t* area) {
    lv_display_t* disp = lv_obj_get_display(obj);
    if (disp == nullptr) {
        return;
    }
    // Works on a copy because the visibility check clips the area in place.
    lv_area_t a = *area;
    if (!lv_obj_area_is_visible(obj, &a)) {
        return;
    }
    lv_inv_area(disp, &a);
}

void lv_obj_invalidate(const lv_obj_t* obj) {
    lv_area_t a = obj->coords;
    int32_t ext = lv_obj_get_ext_draw_size(obj);
    lv_area_increase(&a, ext, ext);
    lv_obj_invalidate_area(obj, &a);
}

// The area is clipped to the screen and to clipping ancestors but not to obj's own coordinates, so
// parts such as an outline outside them survive. It may already be altered when the result is
// false.
bool lv_obj_area_is_visible(const lv_obj_t* obj, lv_area_t* area) {
    lv_obj_t* scr = lv_obj_get_screen(obj);
    lv_display_t* disp = lv_obj_get_display(scr);
    if (disp == nullptr || !lv_display_screen_is_shown_internal(disp, scr)) {
        return false;
    }
    if (!lv_area_intersect(area, area, &scr->coords)) {
        return false;
    }
    for (const lv_obj_t* o = obj; o != nullptr; o = o->parent) {
        if (lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN)) {
            return false;
        }
    }
    // Clip to every ancestor that clips its children.
    for (const lv_obj_t* p = obj->parent; p != nullptr; p = p->parent) {
        // An ancestor with visible overflow is skipped, but those above it still clip.
        if (lv_obj_has_flag(p, LV_OBJ_FLAG_OVERFLOW_VISIBLE)) {
            continue;
        }
        if (!lv_area_intersect(area, area, &p->coords)) {
            return false;
        }
    }
    return true;
}

// Tests the bare coordinates, so an object of which only the extra draw area shows counts as not
// visible.
bool lv_obj_is_visible(const lv_obj_t* obj) {
    lv_area_t a = obj->coords;
    return lv_obj_area_is_visible(obj, &a);
}

void lv_obj_set_ext_click_area(lv_obj_t* obj, int32_t size) {
    lv_obj_allocate_spec_attr(obj);
    obj->spec_attr->ext_click_pad = size;
}

void lv_obj_get_click_area(const lv_obj_t* obj, lv_area_t* area) {
    *area = obj->coords;
    if (obj->spec_attr != nullptr) {
        lv_area_increase(area, obj->spec_attr->ext_click_pad, obj->spec_attr->ext_click_pad);
    }
}

bool lv_obj_hit_test(lv_obj_t* obj, const lv_point_t* point) {
    lv_area_t a;
    lv_obj_get_click_area(obj, &a);
    // Radius 0 makes this a plain rectangle test, so rounded corners count as hit.
    return lv_area_is_point_on(&a, point, 0);
}

} // extern "C"
