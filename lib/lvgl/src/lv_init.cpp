/*
 * Brings the library up and down around the single lv_global state. lv_init clears that state,
 * then starts the subsystems that store their lists and timers in it. lv_deinit empties those
 * lists and resets the callbacks, after which lv_init can run again; the inited flag makes a
 * repeated call of either one return early.
 */
#include "lv_init.h"

#include "core/lv_global.h"
#include "core/lv_obj.h"
#include "display/lv_display.h"
#include "draw/lv_draw.h"
#include "draw/lv_image_decoder.h"
#include "layouts/flex/lv_flex.h"
#include "libs/bin_decoder/lv_bin_decoder.h"
#include "misc/lv_anim.h"
#include "misc/lv_fs.h"
#include "misc/lv_log.h"
#include "stdlib/lv_mem.h"
#include "tick/lv_tick.h"

extern "C" void lv_layout_deinit_internal(void);

lv_global_t lv_global;

extern "C" {

void lv_init(void) {
    if (lv_global.inited) {
        LV_LOG_WARN("lv_init: already initialized");
        return;
    }
    // Must precede the steps below, since they already write here: lv_anim_core_init, for one,
    // stores its timer.
    lv_memzero(&lv_global, sizeof(lv_global));
    lv_mutex_init(&lv_global.lock);
    lv_global.timer_enabled = true;
    lv_global.style_refresh_enabled = true;
    lv_global.event_last_register_id = LV_EVENT_LAST;
    lv_fs_init();
    lv_flex_init();
    lv_anim_core_init();
    lv_draw_init();
    lv_image_decoder_init(0, 0);
    // Adds itself to the decoder list, so that list has to be set up first.
    lv_bin_decoder_init();
    lv_global.inited = true;
}

void lv_deinit(void) {
    if (!lv_global.inited) {
        return;
    }
    while (lv_global.disp_head != nullptr) {
        lv_display_delete(lv_global.disp_head);
    }
    while (lv_global.group_head != nullptr) {
        lv_group_delete(lv_global.group_head);
    }
    lv_anim_delete_all();
    lv_draw_deinit();
    lv_image_decoder_deinit();
    lv_fs_deinit();
    // Timers outlive the animations because lv_anim_delete_all still pauses the animation timer.
    while (lv_global.timer_head != nullptr) {
        lv_timer_delete(lv_global.timer_head);
    }
    lv_layout_deinit_internal();
    lv_mutex_delete(&lv_global.lock);
    lv_tick_set_cb(nullptr);
    lv_delay_set_cb(nullptr);
    lv_log_register_print_cb(nullptr);
    lv_global.inited = false;
}

bool lv_is_initialized(void) {
    return lv_global.inited;
}

} // extern "C"
