// Refresh: lay out, redraw the invalidated areas into the frame buffer, flush the whole frame.
#include "../core/lv_global.h"
#include "../core/lv_obj.h"
#include "../core/lv_obj_private.h"
#include "../misc/lv_log.h"
#include "../stdlib/lv_mem.h"
#include "../tick/lv_tick.h"
#include "lv_display.h"

namespace {

// Collects invalidated rectangles for a display and repaints them in one pass. lv_inv_area clips
// each rectangle to the screen, stores it in disp->inv_areas and requests a refresh; refresh then
// merges overlapping entries, draws the remaining ones into disp->draw_buf and hands buf_1 to
// flush_cb. Layouts are updated before inv_p is read, so areas invalidated by the layout are drawn
// in the same pass. Invalidations that arrive while rendering are dropped, because the list is
// being walked then.
void full_area(const lv_display_t* disp, lv_area_t* a) {
    lv_area_set(a, 0, 0, disp->hor_res - 1, disp->ver_res - 1);
}

// Merges overlapping areas where the union is smaller than the two apart.
void join_areas(lv_display_t* disp) {
    for (uint32_t in = 0; in < disp->inv_p; in++) {
        if (disp->inv_area_joined[in]) {
            continue;
        }
        // Starts at 0 and not at in + 1, because an area that has grown may now overlap an earlier
        // one that was kept apart.
        for (uint32_t from = 0; from < disp->inv_p; from++) {
            if (from == in || disp->inv_area_joined[from]) {
                continue;
            }
            if (!lv_area_is_on(&disp->inv_areas[in], &disp->inv_areas[from])) {
                continue;
            }
            lv_area_t joined;
            lv_area_join(&joined, &disp->inv_areas[in], &disp->inv_areas[from]);
            // Areas have inclusive ends. Two 10x10 areas at x 0..9 and 5..14 in the same rows join
            // to 15x10 = 150 pixels, less than 200, so they merge. If they touch only at a corner,
            // the union is 19x19 = 361 and they stay separate.
            if (lv_area_get_size(&joined) <
                lv_area_get_size(&disp->inv_areas[in]) + lv_area_get_size(&disp->inv_areas[from])) {
                disp->inv_areas[in] = joined;
                disp->inv_area_joined[from] = 1;
            }
        }
    }
}

// True when some object of the tree fully covers the area.
bool tree_covers(lv_obj_t* obj, const lv_area_t* area) {
    // An object that doesn't contain the whole area ends the search for its children too.
    if (lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN) || !lv_area_is_in(area, &obj->coords, 0)) {
        return false;
    }
    lv_cover_check_info_t info;
    // Preset to COVER, so handlers of the event have to lower the result when the object is not
    // opaque over the area.
    info.res = LV_COVER_RES_COVER;
    info.area = area;
    lv_obj_send_event(obj, LV_EVENT_COVER_CHECK, &info);
    if (info.res == LV_COVER_RES_MASKED) {
        return false;
    }
    if (info.res == LV_COVER_RES_COVER) {
        return true;
    }
    // A single descendant must cover the area alone; two children covering half each do not count.
    uint32_t n = lv_obj_get_child_count(obj);
    for (uint32_t i = 0; i < n; i++) {
        if (tree_covers(lv_obj_get_child(obj, (int32_t)i), area)) {
            return true;
        }
    }
    return false;
}

void render_area(lv_display_t* disp, const lv_area_t* area) {
    lv_layer_t layer;
    lv_layer_init(&layer);
    layer.draw_buf = &disp->draw_buf;
    // The buffer spans the whole screen, so only the clip areas limit drawing to the invalidated
    // part.
    full_area(disp, &layer.buf_area);
    layer.color_format = disp->color_format;
    layer._clip_area = *area;
    layer.phy_clip_area = *area;
    disp->layer_head = &layer;

    // The bottom layer can be skipped only when the active screen hides it completely; otherwise
    // it must be drawn first.
    if (disp->bottom_layer != nullptr &&
        (disp->act_scr == nullptr || !tree_covers(disp->act_scr, area))) {
        lv_obj_redraw(&layer, disp->bottom_layer);
    }
    lv_obj_t* order[3] = {disp->act_scr, disp->top_layer, disp->sys_layer};
    for (lv_obj_t* scr : order) {
        if (scr != nullptr) {
            // Set again for each screen, so that a clip changed while drawing the previous one
            // does not carry over.
            layer._clip_area = *area;
            lv_obj_redraw(&layer, scr);
        }
    }
    layer.all_tasks_added = true;
    lv_draw_dispatch();
    // The layer is a local variable and queued tasks point to it, so this function must not return
    // before they are done.
    lv_draw_wait_for_finish(&layer);
    disp->layer_head = nullptr;
}

void refresh(lv_display_t* disp) {
    lv_global.disp_refresh = disp;
    lv_display_send_event(disp, LV_EVENT_REFR_START, nullptr);
    lv_obj_t* scrs[4] = {disp->bottom_layer, disp->act_scr, disp->top_layer, disp->sys_layer};
    for (lv_obj_t* s : scrs) {
        if (s != nullptr) {
            lv_obj_update_layout(s);
        }
    }
    // REFR_READY is sent on this path as well, so each REFR_START gets its counterpart. Without
    // buf_1 the stored areas are kept for a later refresh.
    if (disp->inv_p == 0 || disp->buf_1 == nullptr) {
        lv_display_send_event(disp, LV_EVENT_REFR_READY, nullptr);
        lv_global.disp_refresh = nullptr;
        return;
    }
    join_areas(disp);
    // With one buffer, wait until the last frame was taken.
    if (disp->flushing) {
        lv_display_send_event(disp, LV_EVENT_FLUSH_WAIT_START, nullptr);
        // The loop ends only when the flush side clears flushing; drawing earlier would change the
        // buffer while it is still being sent.
        while (disp->flushing) {
            if (disp->flush_wait_cb != nullptr) {
                disp->flush_wait_cb(disp);
            }
        }
        lv_display_send_event(disp, LV_EVENT_FLUSH_WAIT_FINISH, nullptr);
    }
    lv_display_send_event(disp, LV_EVENT_RENDER_START, nullptr);
    disp->rendering_in_progress = true;
    for (uint32_t i = 0; i < disp->inv_p; i++) {
        if (!disp->inv_area_joined[i]) {
            render_area(disp, &disp->inv_areas[i]);
        }
    }
    disp->rendering_in_progress = false;
    // Emptied before RENDER_READY is sent, so areas invalidated by its handlers are kept for the
    // next refresh.
    disp->inv_p = 0;
    lv_memzero(disp->inv_area_joined, sizeof(disp->inv_area_joined));
    lv_display_send_event(disp, LV_EVENT_RENDER_READY, nullptr);

    // One flush per refresh, always the whole frame.
    lv_area_t full;
    full_area(disp, &full);
    if (disp->flush_cb != nullptr) {
        // Set before flush_cb, because the callback may finish at once and clear flushing. Setting
        // it afterwards would leave the next refresh waiting for a flush that is already over.
        disp->flushing = 1;
        disp->flushing_last = 1;
        lv_display_send_event(disp, LV_EVENT_FLUSH_START, &full);
        disp->flush_cb(disp, &full, disp->buf_1);
        lv_display_send_event(disp, LV_EVENT_FLUSH_FINISH, &full);
    }
    disp->last_render_time = lv_tick_get();
    lv_display_send_event(disp, LV_EVENT_REFR_READY, nullptr);
    lv_global.disp_refresh = nullptr;
}

} // namespace

extern "C" {

void lv_display_refr_timer(lv_timer_t* timer) {
    lv_display_t* disp = (lv_display_t*)lv_timer_get_user_data(timer);
    // Paused before the refresh, so that a resume during it is not undone.
    lv_timer_pause(timer);
    refresh(disp);
}

void lv_refr_now(lv_display_t* disp) {
    if (disp != nullptr) {
        refresh(disp);
        return;
    }
    for (lv_display_t* d = lv_display_get_next(nullptr); d != nullptr; d = lv_display_get_next(d)) {
        refresh(d);
    }
}

lv_display_t* lv_refr_get_disp_refreshing(void) {
    return lv_global.disp_refresh;
}

void lv_inv_area(lv_display_t* disp, const lv_area_t* area_p) {
    if (disp == nullptr || disp->inv_en_cnt <= 0) {
        return;
    }
    if (disp->rendering_in_progress) {
        LV_LOG_WARN("Invalidating while rendering is ignored");
        return;
    }
    lv_area_t full;
    full_area(disp, &full);
    // NULL means the whole screen, which makes the areas stored so far redundant.
    if (area_p == nullptr) {
        disp->inv_p = 0;
        area_p = &full;
    }
    lv_area_t a;
    if (!lv_area_intersect(&a, area_p, &full)) {
        return;
    }
    // Handlers may widen or move the area (e.g. to the panel's update granularity).
    if (lv_display_send_event(disp, LV_EVENT_INVALIDATE_AREA, &a) != LV_RESULT_OK) {
        return;
    }
    // Clips again after the handlers: on a screen 240 wide, an x2 rounded up to 247 comes back to
    // 239.
    if (!lv_area_intersect(&a, &a, &full)) {
        return;
    }
    if (disp->render_mode == LV_DISPLAY_RENDER_MODE_FULL) {
        a = full;
    }
    // An area inside a stored one needs no new request, since storing that one already made it.
    for (uint32_t i = 0; i < disp->inv_p; i++) {
        if (lv_area_is_in(&a, &disp->inv_areas[i], 0)) {
            return;
        }
    }
    if (disp->inv_p < LV_INV_BUF_SIZE) {
        disp->inv_areas[disp->inv_p++] = a;
    } else {
        // When the list is full it collapses to one full-screen area, so nothing is lost at the
        // price of a larger redraw.
        disp->inv_p = 1;
        disp->inv_areas[0] = full;
    }
    lv_display_send_event(disp, LV_EVENT_REFR_REQUEST, nullptr);
    lv_display_refr_request_internal(disp);
}

} // extern "C"
