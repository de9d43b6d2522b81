// The library's state, in one record (private to the library).
#ifndef LV_GLOBAL_H
#define LV_GLOBAL_H

#include <stdbool.h>
#include <stdint.h>

#include "../misc/lv_types.h"
#include "../osal/lv_os.h"
#include "../misc/lv_area.h"
#include "../misc/lv_timer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    bool inited;
    lv_mutex_t lock;

    // Timers.
    lv_timer_t* timer_head;
    lv_timer_t* timer_act;
    bool timer_running;
    bool timer_enabled;
    bool timer_deleted;
    bool timer_created;
    uint32_t timer_time_until_next;
    lv_timer_handler_resume_cb_t timer_resume_cb;
    void* timer_resume_data;

    // Animations.
    lv_anim_t* anim_head;
    lv_timer_t* anim_timer;
    bool anim_list_changed;
    bool anim_run_round;

    // Displays.
    lv_display_t* disp_head;
    lv_display_t* disp_default;
    lv_display_t* disp_refresh; // the display being refreshed

    // Objects.
    lv_group_t* group_default;
    lv_group_t* group_head;
    uint32_t event_last_register_id;
    void* event_header; // the innermost event being dispatched (for deletion checks)
    bool style_refresh_enabled;
    bool layout_running;
    lv_obj_t* obj_delete_async_head;
    lv_timer_t* obj_delete_async_timer;
} lv_global_t;

extern lv_global_t lv_global;

// Starts the animation timer (called by lv_init).
void lv_anim_core_init(void);

#ifdef __cplusplus
}
#endif

#endif
