/*
 * Lays out the children of a flex container in one or more rows or columns. Control enters at
 * flex_update, which resolves the styles into a FlexInfo, gathers the eligible children into an
 * array in flow order, cuts that array into tracks and places one track after another. A Track
 * stores only an index range and sums, so the array must stay unchanged until the last track is
 * placed. Within a track, growing items are resized first, because positions are computed from the
 * sizes the objects hold at that moment.
 */
#include "lv_flex.h"

#include "../../core/lv_obj.h"
#include "../../core/lv_obj_private.h"

namespace {

// The main axis runs along the row or column, the cross axis across it. Both gaps are already
// resolved to these axes.
struct FlexInfo {
    bool row;
    bool wrap;
    bool rev;
    lv_flex_align_t main_place;
    lv_flex_align_t cross_place;
    lv_flex_align_t track_place;
    int32_t item_gap;
    int32_t track_gap;
};

// main_fixed + grow_min is the length build_tracks compares with the container when wrapping.
// grow_min stays separate because layout_track shares everything beyond main_fixed among the
// growing items.
struct Track {
    uint32_t first; // index into the item list
    uint32_t count;
    int32_t main_fixed; // fixed sizes + margins + gaps
    int32_t grow_min;
    uint32_t grow_sum;
    int32_t cross;
    bool has_grow;
};

bool is_item(lv_obj_t* c) {
    return !lv_obj_has_flag_any(c, LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_HIDDEN |
                                       LV_OBJ_FLAG_FLOATING);
}

// The flow is a bit set with row as the zero case: LV_FLEX_FLOW_COLUMN_WRAP is 1 | 4 = 5, giving
// row false, wrap true, rev false.
FlexInfo read_info(lv_obj_t* cont) {
    FlexInfo f;
    lv_flex_flow_t flow = lv_obj_get_style_flex_flow(cont, LV_PART_MAIN);
    f.row = (flow & LV_FLEX_COLUMN) == 0;
    f.wrap = (flow & LV_FLEX_WRAP) != 0;
    f.rev = (flow & LV_FLEX_REVERSE) != 0;
    f.main_place = lv_obj_get_style_flex_main_place(cont, LV_PART_MAIN);
    f.cross_place = lv_obj_get_style_flex_cross_place(cont, LV_PART_MAIN);
    f.track_place = lv_obj_get_style_flex_track_place(cont, LV_PART_MAIN);
    int32_t pc = lv_obj_get_style_pad_column(cont, LV_PART_MAIN);
    int32_t pr = lv_obj_get_style_pad_row(cont, LV_PART_MAIN);
    // Items of a row sit side by side, so column padding separates them and row padding separates
    // the tracks; a column swaps the two.
    f.item_gap = f.row ? pc : pr;
    f.track_gap = f.row ? pr : pc;
    return f;
}

int32_t main_size(lv_obj_t* c, bool row) {
    return row ? lv_obj_get_width(c) : lv_obj_get_height(c);
}

int32_t cross_size(lv_obj_t* c, bool row) {
    return row ? lv_obj_get_height(c) : lv_obj_get_width(c);
}

int32_t main_margins(lv_obj_t* c, bool row) {
    return row ? lv_obj_get_style_margin_left(c, 0) + lv_obj_get_style_margin_right(c, 0)
               : lv_obj_get_style_margin_top(c, 0) + lv_obj_get_style_margin_bottom(c, 0);
}

int32_t main_margin_start(lv_obj_t* c, bool row) {
    return row ? lv_obj_get_style_margin_left(c, 0) : lv_obj_get_style_margin_top(c, 0);
}

int32_t cross_margin_start(lv_obj_t* c, bool row) {
    return row ? lv_obj_get_style_margin_top(c, 0) : lv_obj_get_style_margin_left(c, 0);
}

int32_t cross_margin_end(lv_obj_t* c, bool row) {
    return row ? lv_obj_get_style_margin_bottom(c, 0) : lv_obj_get_style_margin_right(c, 0);
}

// A percentage refers to ref, the container's content size on the main axis: 50% of 200 gives 100.
int32_t min_main(lv_obj_t* c, bool row, int32_t ref) {
    int32_t v = row ? lv_obj_get_style_min_width(c, 0) : lv_obj_get_style_min_height(c, 0);
    return LV_COORD_IS_PCT(v) ? LV_COORD_GET_PCT(v) * ref / 100 : v;
}

int32_t max_main(lv_obj_t* c, bool row, int32_t ref) {
    int32_t v = row ? lv_obj_get_style_max_width(c, 0) : lv_obj_get_style_max_height(c, 0);
    return LV_COORD_IS_PCT(v) ? LV_COORD_GET_PCT(v) * ref / 100 : v;
}

// The items in flow order.
uint32_t collect(lv_obj_t* cont, bool rev, lv_obj_t** out, uint32_t cap) {
    uint32_t n = lv_obj_get_child_count(cont);
    uint32_t k = 0;
    for (uint32_t i = 0; i < n && k < cap; i++) {
        // Negative indices count from the last child, so reverse order maps i = 0 to -1 and i = 1
        // to -2.
        lv_obj_t* c = lv_obj_get_child(cont, rev ? -(int32_t)i - 1 : (int32_t)i);
        if (is_item(c)) {
            out[k++] = c;
        }
    }
    return k;
}

// Splits items into tracks; returns the track count.
uint32_t build_tracks(lv_obj_t** items, uint32_t n, const FlexInfo& f, int32_t max_main_size,
                      bool can_wrap, Track* tracks, uint32_t cap) {
    uint32_t t = 0;
    uint32_t i = 0;
    // Both breaks below require a non-empty track, so each pass takes at least one item and the
    // loop ends even if an item is longer than the container.
    while (i < n && t < cap) {
        Track tr = {};
        tr.first = i;
        while (i < n) {
            lv_obj_t* c = items[i];
            uint8_t grow = lv_obj_get_style_flex_grow(c, 0);
            int32_t add;
            if (grow > 0) {
                // The present size may stem from an earlier layout pass, so only the minimum
                // counts for wrapping.
                add = min_main(c, f.row, max_main_size);
            } else {
                add = main_size(c, f.row) + main_margins(c, f.row);
            }
            int32_t gap = tr.count > 0 ? f.item_gap : 0;
            if (tr.count > 0) {
                // A forced break applies even when the flow does not wrap.
                if (lv_obj_has_flag(c, LV_OBJ_FLAG_FLEX_IN_NEW_TRACK)) {
                    break;
                }
                // With 100 px, a gap of 10 and items of 40, two fit (40 + 10 + 40 = 90) and the
                // third would need 140, so it opens a new track. An exact fit stays.
                if (can_wrap && tr.main_fixed + tr.grow_min + gap + add > max_main_size) {
                    break;
                }
            }
            if (grow > 0) {
                tr.grow_min += add;
                tr.grow_sum += grow;
                tr.has_grow = true;
                // The gap is fixed length even before a growing item, so it is not shared out as
                // free space later.
                tr.main_fixed += gap;
            } else {
                tr.main_fixed += gap + add;
            }
            int32_t cs =
                cross_size(c, f.row) + cross_margin_start(c, f.row) + cross_margin_end(c, f.row);
            tr.cross = LV_MAX(tr.cross, cs);
            tr.count++;
            i++;
        }
        tracks[t++] = tr;
    }
    return t;
}

// Turns leftover space into an offset before the first element and an addition to the normal gap.
// For 60 px and n = 3: between gives 0 and 30, around 10 and 20, evenly 15 and 15. Negative space
// makes end and centre start before the container's edge.
void place_values(lv_flex_align_t place, int32_t free_space, uint32_t n, int32_t* start,
                  int32_t* gap) {
    *start = 0;
    *gap = 0;
    // One element gets the same start from all three placements; for n = 0 this avoids the
    // division by zero under SPACE_AROUND.
    if (n <= 1 && (place == LV_FLEX_ALIGN_SPACE_AROUND || place == LV_FLEX_ALIGN_SPACE_EVENLY)) {
        place = LV_FLEX_ALIGN_CENTER;
    }
    switch (place) {
    case LV_FLEX_ALIGN_END:
        *start = free_space;
        break;
    case LV_FLEX_ALIGN_CENTER:
        *start = free_space / 2;
        break;
    case LV_FLEX_ALIGN_SPACE_BETWEEN:
        *gap = n > 1 ? free_space / (int32_t)(n - 1) : 0;
        break;
    case LV_FLEX_ALIGN_SPACE_AROUND:
        *gap = free_space / (int32_t)n;
        *start = *gap / 2;
        break;
    case LV_FLEX_ALIGN_SPACE_EVENLY:
        *gap = free_space / (int32_t)(n + 1);
        *start = *gap;
        break;
    default:
        break;
    }
}

void set_item_main_size(lv_obj_t* c, bool row, int32_t size) {
    lv_area_t old = c->coords;
    // The flags are set before the early return, so an unchanged size is also marked as
    // layout-driven. flex_update reads them when the item is itself a flex container.
    if (row) {
        c->w_layout = 1;
        c->h_layout = 0;
        if (lv_obj_get_width(c) == size) {
            return;
        }
        // Invalidated before and after the change, so that both the old and the new area are
        // redrawn.
        lv_obj_invalidate(c);
        c->coords.x2 = c->coords.x1 + size - 1;
    } else {
        c->h_layout = 1;
        c->w_layout = 0;
        if (lv_obj_get_height(c) == size) {
            return;
        }
        lv_obj_invalidate(c);
        c->coords.y2 = c->coords.y1 + size - 1;
    }
    lv_obj_send_event(c, LV_EVENT_SIZE_CHANGED, &old);
    lv_obj_send_event(c->parent, LV_EVENT_CHILD_CHANGED, c);
    lv_obj_invalidate(c);
}

void layout_track(lv_obj_t** items, const Track& tr, const FlexInfo& f, int32_t max_main_size,
                  int32_t track_pos, int32_t content_x, int32_t content_y) {
    // Grow sizes.
    if (tr.has_grow) {
        const uint32_t max_items = 64;
        bool fixed[max_items] = {};
        int32_t sizes[max_items] = {};
        // Shares the free space by grow factor and repeats while a min or max limit interferes.
        // With 300 px, three factors of 1 and a maximum of 50 on the last item, pass one gives
        // 100, 100, 50; pass two holds the 50 fixed and gives the others 125 each.
        for (int redo = 0; redo < 8; redo++) {
            int32_t free_space = max_main_size - tr.main_fixed;
            uint32_t grow_sum = 0;
            for (uint32_t k = 0; k < tr.count && k < max_items; k++) {
                lv_obj_t* c = items[tr.first + k];
                uint8_t g = lv_obj_get_style_flex_grow(c, 0);
                if (g == 0) {
                    continue;
                }
                if (fixed[k]) {
                    free_space -= sizes[k];
                } else {
                    grow_sum += g;
                }
            }
            bool clamped = false;
            for (uint32_t k = 0; k < tr.count && k < max_items; k++) {
                lv_obj_t* c = items[tr.first + k];
                uint8_t g = lv_obj_get_style_flex_grow(c, 0);
                if (g == 0 || fixed[k]) {
                    continue;
                }
                int32_t s =
                    grow_sum > 0 ? (int32_t)((free_space * (int32_t)g) / (int32_t)grow_sum) : 0;
                int32_t mn = min_main(c, f.row, max_main_size);
                int32_t mx = max_main(c, f.row, max_main_size);
                // The minimum is applied last, so it wins over a smaller maximum.
                int32_t cl = LV_MAX(mn, LV_MIN(s, mx));
                if (cl != s) {
                    fixed[k] = true;
                    clamped = true;
                }
                sizes[k] = cl;
                // Dividing what remains by the remaining factors passes rounding losses on: 100 px
                // over three equal items gives 33, 33, 34.
                grow_sum -= g;
                free_space -= cl;
            }
            if (!clamped) {
                break;
            }
        }
        for (uint32_t k = 0; k < tr.count && k < max_items; k++) {
            lv_obj_t* c = items[tr.first + k];
            if (lv_obj_get_style_flex_grow(c, 0) > 0) {
                set_item_main_size(c, f.row, sizes[k]);
            }
        }
    }
    int32_t used = 0;
    for (uint32_t k = 0; k < tr.count; k++) {
        lv_obj_t* c = items[tr.first + k];
        used += main_size(c, f.row) + main_margins(c, f.row) + (k > 0 ? f.item_gap : 0);
        // Drops flags left from a time when the item had a grow factor.
        if (lv_obj_get_style_flex_grow(c, 0) == 0) {
            c->w_layout = 0;
            c->h_layout = 0;
        }
    }
    // Growing items use up the track, so main_place then has no free space to distribute.
    int32_t track_main = tr.has_grow ? max_main_size : used;
    int32_t start;
    int32_t extra;
    place_values(f.main_place, max_main_size - track_main, tr.count, &start, &extra);
    int32_t cursor = start;
    for (uint32_t k = 0; k < tr.count; k++) {
        lv_obj_t* c = items[tr.first + k];
        int32_t ms = main_size(c, f.row);
        int32_t cs = cross_size(c, f.row);
        int32_t cms = cross_margin_start(c, f.row);
        int32_t cme = cross_margin_end(c, f.row);
        int32_t cross_pos;
        switch (f.cross_place) {
        case LV_FLEX_ALIGN_END:
            cross_pos = tr.cross - cs - cme;
            break;
        case LV_FLEX_ALIGN_CENTER:
            // The track is rounded up to an even size before halving: cross 31 and item 10 give
            // (32 - 10) / 2 = 11. Unequal margins shift the item by half their difference.
            cross_pos = (((tr.cross + 1) & ~1) - cs) / 2 + (cms - cme) / 2;
            break;
        default:
            cross_pos = cms;
            break;
        }
        int32_t main_pos = cursor + main_margin_start(c, f.row);
        int32_t tx = lv_obj_get_style_translate_x(c, 0);
        int32_t ty = lv_obj_get_style_translate_y(c, 0);
        // Translate percentages refer to the item's own size, not to the container.
        if (LV_COORD_IS_PCT(tx)) {
            tx = LV_COORD_GET_PCT(tx) * lv_obj_get_width(c) / 100;
        }
        if (LV_COORD_IS_PCT(ty)) {
            ty = LV_COORD_GET_PCT(ty) * lv_obj_get_height(c) / 100;
        }
        int32_t x = f.row ? main_pos : track_pos + cross_pos;
        int32_t y = f.row ? track_pos + cross_pos : main_pos;
        x += content_x + tx;
        y += content_y + ty;
        // Coordinates are absolute, so the item's descendants have to move by the same distance.
        int32_t dx = x - c->coords.x1;
        int32_t dy = y - c->coords.y1;
        if (dx != 0 || dy != 0) {
            lv_obj_invalidate(c);
            lv_area_move(&c->coords, dx, dy);
            lv_obj_move_children_by(c, dx, dy, false);
            lv_obj_invalidate(c);
        }
        cursor += ms + main_margins(c, f.row) + f.item_gap + extra;
    }
}

void flex_update(lv_obj_t* cont, void* user_data) {
    (void)user_data;
    FlexInfo f = read_info(cont);
    lv_obj_t* items[128];
    uint32_t n = collect(cont, f.rev, items, 128);
    int32_t max_main_size =
        f.row ? lv_obj_get_content_width(cont) : lv_obj_get_content_height(cont);
    int32_t main_style = f.row ? lv_obj_get_style_width(cont, 0) : lv_obj_get_style_height(cont, 0);
    bool main_layout = f.row ? cont->w_layout : cont->h_layout;
    // A content-sized main axis follows its items and gives no limit to wrap against, unless a
    // parent layout has imposed the size.
    bool can_wrap = f.wrap && (main_style != LV_SIZE_CONTENT || main_layout);
    Track tracks[64];
    uint32_t tn = build_tracks(items, n, f, max_main_size, can_wrap, tracks, 64);

    // Subtracting the scroll offset keeps a scrolled container at its scroll position when it is
    // laid out again.
    int32_t content_x =
        cont->coords.x1 + lv_obj_get_style_space_left(cont, 0) - lv_obj_get_scroll_x(cont);
    int32_t content_y =
        cont->coords.y1 + lv_obj_get_style_space_top(cont, 0) - lv_obj_get_scroll_y(cont);
    int32_t cross_style =
        f.row ? lv_obj_get_style_height(cont, 0) : lv_obj_get_style_width(cont, 0);
    bool cross_layout = f.row ? cont->h_layout : cont->w_layout;
    int32_t total = 0;
    for (uint32_t t = 0; t < tn; t++) {
        total += tracks[t].cross + (t > 0 ? f.track_gap : 0);
    }
    int32_t track_start = 0;
    int32_t track_extra = 0;
    // A content-sized cross axis has no spare space, so the tracks then start at 0 with the plain
    // gap.
    if (cross_style != LV_SIZE_CONTENT || cross_layout) {
        int32_t max_cross =
            f.row ? lv_obj_get_content_height(cont) : lv_obj_get_content_width(cont);
        place_values(f.track_place, max_cross - total, tn, &track_start, &track_extra);
    }
    int32_t pos = track_start;
    for (uint32_t t = 0; t < tn; t++) {
        layout_track(items, tracks[t], f, max_main_size, pos, content_x, content_y);
        pos += tracks[t].cross + f.track_gap + track_extra;
    }
    // Content size depends on where the children ended up, so it is refreshed only after
    // placement.
    if (lv_obj_get_style_width(cont, 0) == LV_SIZE_CONTENT ||
        lv_obj_get_style_height(cont, 0) == LV_SIZE_CONTENT) {
        lv_obj_refr_size(cont);
    }
    lv_obj_send_event(cont, LV_EVENT_LAYOUT_CHANGED, nullptr);
}

} // namespace

extern "C" {

void lv_flex_init(void) {
    lv_layout_register(flex_update, nullptr);
}

void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow) {
    lv_obj_set_style_flex_flow(obj, flow, 0);
    lv_obj_set_style_layout(obj, LV_LAYOUT_FLEX, 0);
}

void lv_obj_set_flex_align(lv_obj_t* obj, lv_flex_align_t main_place, lv_flex_align_t cross_place,
                           lv_flex_align_t track_cross_place) {
    lv_obj_set_style_flex_main_place(obj, main_place, 0);
    lv_obj_set_style_flex_cross_place(obj, cross_place, 0);
    lv_obj_set_style_flex_track_place(obj, track_cross_place, 0);
    lv_obj_set_style_layout(obj, LV_LAYOUT_FLEX, 0);
}

void lv_obj_set_flex_grow(lv_obj_t* obj, uint8_t grow) {
    lv_obj_set_style_flex_grow(obj, grow, 0);
    // The factor is stored on the item but used by the parent's layout, so the parent is the one
    // to mark. An object without a parent has nothing to update.
    if (obj->parent != nullptr) {
        lv_obj_mark_layout_as_dirty(obj->parent);
    }
}

} // extern "C"
