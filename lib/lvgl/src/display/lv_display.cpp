/*
 * Creates and deletes displays and holds their settings, buffers, screens and events. Displays
 * form a linked list from lv_global.disp_head, and one of them is the default that many getters
 * fall back to when given null. Each display lists its screens, among them three layers, and
 * separately points to the active one; the internal functions at the end keep list and pointers in
 * step as objects come and go. Settings that alter the picture invalidate the whole display, and
 * its refresh timer does the drawing later. Resolution and colour format must be set before the
 * buffers, which are checked against them.
 */
#include "lv_display.h"

#include "../core/lv_global.h"
#include "../core/lv_obj.h"
#include "../misc/lv_log.h"
#include "../stdlib/lv_mem.h"
#include "../themes/lv_theme.h"
#include "lv_conf.h"

namespace {

// Layers lie over or under the screen, so they carry no theme styles or scrollbars. Those made
// non-clickable let presses through to the objects beneath them.
void setup_layer(lv_obj_t* layer, bool clickable) {
    lv_obj_remove_style_all(layer);
    lv_obj_set_scrollbar_mode(layer, LV_SCROLLBAR_MODE_OFF);
    if (!clickable) {
        lv_obj_remove_flag(layer, LV_OBJ_FLAG_CLICKABLE);
    }
}

} // namespace

extern "C" {

lv_display_t* lv_display_create(int32_t hor_res, int32_t ver_res) {
    // Zeroed memory matters: the screen list, event list, buffers, theme and callbacks all start
    // as null or 0.
    lv_display_t* disp = (lv_display_t*)lv_malloc_zeroed(sizeof(lv_display_t));
    if (disp == nullptr) {
        return nullptr;
    }
    disp->hor_res = hor_res;
    disp->ver_res = ver_res;
    disp->dpi = LV_DPI_DEF;
    disp->color_format = LV_COLOR_FORMAT_NATIVE;
    // Invalidation counts as enabled above 0, so it starts enabled and one disable call turns it
    // off.
    disp->inv_en_cnt = 1;
    disp->refr_timer = lv_timer_create(lv_display_refr_timer, LV_DEF_REFR_PERIOD, disp);
    // Appended, so displays are refreshed in the order they were made.
    lv_display_t** link = &lv_global.disp_head;
    // Walks the links rather than the nodes, so an empty list and a tail are handled by the same
    // assignment.
    while (*link != nullptr) {
        link = &(*link)->next_;
    }
    *link = disp;
    if (lv_global.disp_default == nullptr) {
        lv_global.disp_default = disp;
    }
    // The screens are made on this display whichever one is the default.
    lv_display_t* def = lv_global.disp_default;
    // lv_obj_create() with no parent picks the default display, so the default is switched for
    // these four calls and put back afterwards. Their order fixes the first four places in the
    // screen list.
    lv_global.disp_default = disp;
    disp->bottom_layer = lv_obj_create(nullptr);
    disp->act_scr = lv_obj_create(nullptr);
    disp->top_layer = lv_obj_create(nullptr);
    disp->sys_layer = lv_obj_create(nullptr);
    lv_global.disp_default = def;
    setup_layer(disp->bottom_layer, true);
    setup_layer(disp->top_layer, false);
    setup_layer(disp->sys_layer, false);
    // A format without alpha has no transparent pixels, so the lowest layer is made opaque to give
    // every frame a background.
    if (!lv_color_format_has_alpha(disp->color_format)) {
        lv_obj_set_style_bg_opa(disp->bottom_layer, LV_OPA_COVER, 0);
    }
    lv_obj_invalidate(disp->act_scr);
    // Makes the timer due at once, so the first frame need not wait a full period.
    lv_timer_ready(disp->refr_timer);
    return disp;
}

// Frees the display with its screens, timer and event descriptors. The pixel buffers belong to the
// caller and are not freed.
void lv_display_delete(lv_display_t* disp) {
    // Sent while the display is still whole, so handlers can use its screens and settings.
    lv_display_send_event(disp, LV_EVENT_DELETE, nullptr);
    // Far enough below zero that enable calls from handlers will not turn invalidation back on
    // while the screens go.
    disp->inv_en_cnt = -1000;
    // Each deletion shortens the list through lv_display_remove_screen_internal(). That function
    // finds the display by way of disp_head, so the display must stay linked until this loop is
    // done.
    while (disp->screen_cnt > 0) {
        lv_obj_delete(disp->screens[disp->screen_cnt - 1]);
    }
    lv_display_t** link = &lv_global.disp_head;
    while (*link != nullptr && *link != disp) {
        link = &(*link)->next_;
    }
    if (*link != nullptr) {
        *link = disp->next_;
    }
    // The first remaining display takes over, or null if there is none.
    if (lv_global.disp_default == disp) {
        lv_global.disp_default = lv_global.disp_head;
    }
    lv_timer_delete(disp->refr_timer);
    for (uint32_t i = 0; i < disp->event_list.cnt; i++) {
        lv_free(disp->event_list.dsc[i]);
    }
    lv_free(disp->event_list.dsc);
    lv_free(disp->screens);
    lv_free(disp);
}

void lv_display_set_default(lv_display_t* disp) {
    lv_global.disp_default = disp;
}

lv_display_t* lv_display_get_default(void) {
    return lv_global.disp_default;
}

lv_display_t* lv_display_get_next(lv_display_t* disp) {
    return disp == nullptr ? lv_global.disp_head : disp->next_;
}

// Screens always cover the whole display, so each is resized and its layout redone.
void lv_display_set_resolution(lv_display_t* disp, int32_t hor_res, int32_t ver_res) {
    disp->hor_res = hor_res;
    disp->ver_res = ver_res;
    for (uint32_t i = 0; i < disp->screen_cnt; i++) {
        lv_obj_t* s = disp->screens[i];
        // Area ends are inclusive: a width of 320 covers x from 0 to 319.
        lv_area_set(&s->coords, 0, 0, hor_res - 1, ver_res - 1);
        lv_obj_mark_layout_as_dirty(s);
    }
    lv_display_send_event(disp, LV_EVENT_RESOLUTION_CHANGED, nullptr);
    lv_inv_area(disp, nullptr);
}

void lv_display_set_dpi(lv_display_t* disp, int32_t dpi) {
    disp->dpi = dpi;
}

int32_t lv_display_get_horizontal_resolution(const lv_display_t* disp) {
    if (disp == nullptr) {
        disp = lv_global.disp_default;
    }
    return disp == nullptr ? 0 : disp->hor_res;
}

int32_t lv_display_get_vertical_resolution(const lv_display_t* disp) {
    if (disp == nullptr) {
        disp = lv_global.disp_default;
    }
    return disp == nullptr ? 0 : disp->ver_res;
}

int32_t lv_display_get_dpi(const lv_display_t* disp) {
    if (disp == nullptr) {
        disp = lv_global.disp_default;
    }
    return disp == nullptr ? LV_DPI_DEF : disp->dpi;
}

// Takes the caller's memory without copying it, so it must stay valid while the display uses it.
// On a failed check the earlier buffers remain in use. A frame needs stride times height: with 640
// bytes a row and 240 rows, buf_size must be at least 153600.
void lv_display_set_buffers(lv_display_t* disp, void* buf1, void* buf2, uint32_t buf_size,
                            lv_display_render_mode_t render_mode) {
    uint32_t stride = lv_draw_buf_width_to_stride((uint32_t)disp->hor_res, disp->color_format);
    // Every mode renders into one whole frame here (partial rendering is not supported).
    if (buf1 == nullptr || stride * (uint32_t)disp->ver_res > buf_size) {
        LV_LOG_ERROR("The buffer is smaller than a frame: %u < %u", (unsigned)buf_size,
                     (unsigned)(stride * (uint32_t)disp->ver_res));
        return;
    }
    if (((uintptr_t)buf1 % LV_DRAW_BUF_ALIGN) != 0) {
        LV_LOG_ERROR("The buffer is not aligned to %d bytes", LV_DRAW_BUF_ALIGN);
        return;
    }
    disp->buf_1 = (uint8_t*)buf1;
    disp->buf_2 = (uint8_t*)buf2;
    disp->buf_size = buf_size;
    disp->render_mode = render_mode;
    // The draw buffer is only a header over buf1 with the present size, format and stride.
    lv_draw_buf_init(&disp->draw_buf, (uint32_t)disp->hor_res, (uint32_t)disp->ver_res,
                     disp->color_format, stride, buf1, buf_size);
    // A new buffer holds nothing of the picture yet, so everything is redrawn.
    lv_inv_area(disp, nullptr);
}

void lv_display_set_render_mode(lv_display_t* disp, lv_display_render_mode_t render_mode) {
    disp->render_mode = render_mode;
}

void lv_display_set_flush_cb(lv_display_t* disp, lv_display_flush_cb_t flush_cb) {
    disp->flush_cb = flush_cb;
}

void lv_display_set_flush_wait_cb(lv_display_t* disp, lv_display_flush_wait_cb_t wait_cb) {
    disp->flush_wait_cb = wait_cb;
}

// Keeps the buffers if a frame in the new format still fits. Going from 640 to 1280 bytes a row at
// 240 rows needs 307200 bytes, so a buffer of 153600 is dropped.
void lv_display_set_color_format(lv_display_t* disp, lv_color_format_t color_format) {
    disp->color_format = color_format;
    if (disp->buf_1 != nullptr) {
        uint32_t stride = lv_draw_buf_width_to_stride((uint32_t)disp->hor_res, color_format);
        if (stride * (uint32_t)disp->ver_res > disp->buf_size) {
            // The frame no longer fits: nothing is drawn until new buffers are given.
            LV_LOG_ERROR("The buffer is smaller than a frame in the new colour format");
            disp->buf_1 = nullptr;
            disp->buf_2 = nullptr;
        }
    }
    // Checked again because the block above may have dropped the buffers. The stride depends on
    // the format, so the header over buf_1 is rebuilt.
    if (disp->buf_1 != nullptr) {
        uint32_t stride = lv_draw_buf_width_to_stride((uint32_t)disp->hor_res, color_format);
        lv_draw_buf_init(&disp->draw_buf, (uint32_t)disp->hor_res, (uint32_t)disp->ver_res,
                         color_format, stride, disp->buf_1, disp->buf_size);
    }
    lv_display_send_event(disp, LV_EVENT_COLOR_FORMAT_CHANGED, nullptr);
    lv_inv_area(disp, nullptr);
}

lv_color_format_t lv_display_get_color_format(lv_display_t* disp) {
    if (disp == nullptr) {
        disp = lv_global.disp_default;
    }
    return disp == nullptr ? LV_COLOR_FORMAT_UNKNOWN : disp->color_format;
}

void lv_display_flush_ready(lv_display_t* disp) {
    disp->flushing = 0;
    disp->flushing_last = 0;
}

bool lv_display_flush_is_last(lv_display_t* disp) {
    return disp->flushing_last != 0;
}

bool lv_display_is_double_buffered(lv_display_t* disp) {
    return disp->buf_2 != nullptr;
}

lv_obj_t* lv_display_get_screen_active(lv_display_t* disp) {
    if (disp == nullptr) {
        disp = lv_global.disp_default;
    }
    return disp == nullptr ? nullptr : disp->act_scr;
}

lv_obj_t* lv_display_get_screen_prev(lv_display_t* disp) {
    (void)disp;
    // lv_screen_load() switches in one step, so there is no time at which an outgoing screen is
    // still on show.
    return nullptr;
}

lv_obj_t* lv_display_get_layer_top(lv_display_t* disp) {
    if (disp == nullptr) {
        disp = lv_global.disp_default;
    }
    return disp == nullptr ? nullptr : disp->top_layer;
}

lv_obj_t* lv_display_get_layer_sys(lv_display_t* disp) {
    if (disp == nullptr) {
        disp = lv_global.disp_default;
    }
    return disp == nullptr ? nullptr : disp->sys_layer;
}

lv_obj_t* lv_display_get_layer_bottom(lv_display_t* disp) {
    if (disp == nullptr) {
        disp = lv_global.disp_default;
    }
    return disp == nullptr ? nullptr : disp->bottom_layer;
}

// Makes scr the active screen of the display that lists it, which need not be the default. scr
// must be a screen without a parent: the display lookup climbs to the root, but act_scr takes scr
// itself.
void lv_screen_load(lv_obj_t* scr) {
    lv_display_t* disp = lv_obj_get_display(scr);
    if (disp == nullptr || disp->act_scr == scr) {
        return;
    }
    lv_obj_t* old = disp->act_scr;
    // Null after the active screen was deleted without another being loaded.
    if (old != nullptr) {
        lv_obj_send_event(old, LV_EVENT_SCREEN_UNLOAD_START, nullptr);
    }
    // The START events go out while act_scr is still the old screen; LOADED and UNLOADED follow
    // once it is the new one.
    lv_obj_send_event(scr, LV_EVENT_SCREEN_LOAD_START, nullptr);
    disp->act_scr = scr;
    lv_obj_send_event(scr, LV_EVENT_SCREEN_LOADED, nullptr);
    if (old != nullptr) {
        lv_obj_send_event(old, LV_EVENT_SCREEN_UNLOADED, nullptr);
    }
    // Comes after the switch, when scr counts as shown.
    lv_obj_invalidate(scr);
}

// Switches at once, whatever the animation, time and delay.
void lv_screen_load_anim(lv_obj_t* scr, lv_screen_load_anim_t anim_type, uint32_t time,
                         uint32_t delay, bool auto_del) {
    (void)anim_type;
    (void)time;
    (void)delay;
    lv_display_t* disp = lv_obj_get_display(scr);
    // Read before the load, which overwrites act_scr.
    lv_obj_t* old = disp != nullptr ? disp->act_scr : nullptr;
    lv_screen_load(scr);
    // Loading the screen that is already active must not delete it. The old one is deleted after
    // the switch, so act_scr already points elsewhere and is not cleared.
    if (auto_del && old != nullptr && old != scr) {
        lv_obj_delete(old);
    }
}

lv_obj_t* lv_screen_active(void) {
    return lv_display_get_screen_active(nullptr);
}

lv_obj_t* lv_layer_top(void) {
    return lv_display_get_layer_top(nullptr);
}

lv_obj_t* lv_layer_sys(void) {
    return lv_display_get_layer_sys(nullptr);
}

lv_obj_t* lv_layer_bottom(void) {
    return lv_display_get_layer_bottom(nullptr);
}

void lv_display_add_event_cb(lv_display_t* disp, lv_event_cb_t event_cb, lv_event_code_t filter,
                             void* user_data) {
    lv_event_add(&disp->event_list, event_cb, filter, user_data);
}

uint32_t lv_display_get_event_count(lv_display_t* disp) {
    return lv_event_get_count(&disp->event_list);
}

lv_event_dsc_t* lv_display_get_event_dsc(lv_display_t* disp, uint32_t index) {
    return lv_event_get_dsc(&disp->event_list, index);
}

bool lv_display_delete_event(lv_display_t* disp, uint32_t index) {
    return lv_event_remove(&disp->event_list, index);
}

uint32_t lv_display_remove_event_cb_with_user_data(lv_display_t* disp, lv_event_cb_t event_cb,
                                                   void* user_data) {
    uint32_t removed = 0;
    // Runs from the back so that removing an entry does not move those still to be checked.
    for (int32_t i = (int32_t)disp->event_list.cnt - 1; i >= 0; i--) {
        lv_event_dsc_t* d = disp->event_list.dsc[i];
        // Entries already marked for deletion can linger in the list; skipping them keeps them out
        // of the count.
        if ((d->filter & LV_EVENT_MARKED_DELETING) == 0 && d->cb == event_cb &&
            d->user_data == user_data) {
            lv_event_remove(&disp->event_list, (uint32_t)i);
            removed++;
        }
    }
    return removed;
}

// Runs the list twice: first the callbacks registered for preprocessing, then the rest. The second
// pass is skipped if the first did not return LV_RESULT_OK or the event was marked deleted. A null
// display counts as success.
lv_result_t lv_display_send_event(lv_display_t* disp, lv_event_code_t code, void* param) {
    if (disp == nullptr) {
        return LV_RESULT_OK;
    }
    lv_event_t e = {};
    e.code = code;
    e.current_target = disp;
    e.original_target = disp;
    e.param = param;
    // The event lives on this stack frame, so each push needs its pop before the return.
    lv_event_push(&e);
    lv_result_t res = lv_event_send(&disp->event_list, &e, true);
    if (res == LV_RESULT_OK && !e.deleted) {
        res = lv_event_send(&disp->event_list, &e, false);
    }
    lv_event_pop(&e);
    return res;
}

void lv_display_set_theme(lv_display_t* disp, lv_theme_t* th) {
    if (disp == nullptr) {
        disp = lv_global.disp_default;
    }
    disp->theme = th;
    // Re-theme the bottom layer only while the display is still as created.
    if (disp->screen_cnt == 4 && lv_obj_get_child_count(disp->screens[0]) == 0 &&
        lv_obj_get_child_count(disp->screens[1]) == 0 &&
        lv_obj_get_child_count(disp->screens[2]) == 0) {
        // setup_layer() stripped this layer's styles at creation; applying the theme gives it a
        // themed background.
        lv_theme_apply(disp->screens[0]);
    }
}

lv_theme_t* lv_display_get_theme(lv_display_t* disp) {
    if (disp == nullptr) {
        disp = lv_global.disp_default;
    }
    return disp == nullptr ? nullptr : disp->theme;
}

uint32_t lv_display_get_inactive_time(const lv_display_t* disp) {
    (void)disp;
    return 0;
}

void lv_display_trigger_activity(lv_display_t* disp) {
    (void)disp;
}

void lv_display_enable_invalidation(lv_display_t* disp, bool en) {
    // Disable calls nest: from 1, two of them lead to -1, and it takes two enable calls to get
    // back to 1.
    disp->inv_en_cnt += en ? 1 : -1;
}

bool lv_display_is_invalidation_enabled(lv_display_t* disp) {
    return disp->inv_en_cnt > 0;
}

lv_timer_t* lv_display_get_refr_timer(lv_display_t* disp) {
    return disp->refr_timer;
}

void lv_display_delete_refr_timer(lv_display_t* disp) {
    lv_timer_delete(disp->refr_timer);
    // The null tells lv_display_refr_request_internal() that there is no timer to wake; drawing is
    // then up to the program.
    disp->refr_timer = nullptr;
}

void lv_display_set_user_data(lv_display_t* disp, void* user_data) {
    disp->user_data = user_data;
}

void lv_display_set_driver_data(lv_display_t* disp, void* driver_data) {
    disp->driver_data = driver_data;
}

void* lv_display_get_user_data(lv_display_t* disp) {
    return disp->user_data;
}

void* lv_display_get_driver_data(lv_display_t* disp) {
    return disp->driver_data;
}

// The header covers buf_1 even when a second buffer is set. Null means there is no buffer to draw
// into.
lv_draw_buf_t* lv_display_get_buf_active(lv_display_t* disp) {
    return disp->buf_1 != nullptr ? &disp->draw_buf : nullptr;
}

lv_display_t* lv_event_get_display(lv_event_t* e) {
    // Holds only for events sent by lv_display_send_event(); for an object's event the target is
    // an object.
    return (lv_display_t*)e->current_target;
}

// Appends, so places already taken do not change. If memory runs out the list stays as it was and
// the screen is not listed.
void lv_display_add_screen_internal(lv_display_t* disp, lv_obj_t* scr) {
    lv_obj_t** grown =
        (lv_obj_t**)lv_realloc(disp->screens, sizeof(lv_obj_t*) * (disp->screen_cnt + 1));
    if (grown == nullptr) {
        return;
    }
    disp->screens = grown;
    disp->screens[disp->screen_cnt++] = scr;
}

// Called while a screen is being deleted. The array keeps its size and only the count falls.
void lv_display_remove_screen_internal(lv_obj_t* scr) {
    lv_display_t* disp = lv_display_of_screen_internal(scr);
    if (disp == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < disp->screen_cnt; i++) {
        if (disp->screens[i] == scr) {
            for (uint32_t j = i + 1; j < disp->screen_cnt; j++) {
                disp->screens[j - 1] = disp->screens[j];
            }
            disp->screen_cnt--;
            break;
        }
    }
    // Clears the pointers that would otherwise dangle, so the getters return null. No other screen
    // is made active in its place.
    if (disp->act_scr == scr) {
        disp->act_scr = nullptr;
    }
    if (disp->bottom_layer == scr) {
        disp->bottom_layer = nullptr;
    }
    if (disp->top_layer == scr) {
        disp->top_layer = nullptr;
    }
    if (disp->sys_layer == scr) {
        disp->sys_layer = nullptr;
    }
}

// Searches the lists of all displays by comparing pointers, so scr is never dereferenced. Null for
// an object that is not a listed screen.
lv_display_t* lv_display_of_screen_internal(const lv_obj_t* scr) {
    for (lv_display_t* d = lv_global.disp_head; d != nullptr; d = d->next_) {
        for (uint32_t i = 0; i < d->screen_cnt; i++) {
            if (d->screens[i] == scr) {
                return d;
            }
        }
    }
    return nullptr;
}

bool lv_display_screen_is_shown_internal(lv_display_t* disp, const lv_obj_t* scr) {
    return scr == disp->act_scr || scr == disp->top_layer || scr == disp->sys_layer ||
           scr == disp->bottom_layer;
}

uint32_t lv_display_get_screen_count_internal(lv_display_t* disp) {
    return disp->screen_cnt;
}

lv_obj_t* lv_display_get_screen_internal(lv_display_t* disp, uint32_t i) {
    return i < disp->screen_cnt ? disp->screens[i] : nullptr;
}

void lv_display_refr_request_internal(lv_display_t* disp) {
    // The timer is gone after lv_display_delete_refr_timer().
    if (disp->refr_timer != nullptr) {
        lv_timer_resume(disp->refr_timer);
    }
}

} // extern "C"
