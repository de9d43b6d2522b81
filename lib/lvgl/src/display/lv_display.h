// Displays: resolution, colour format, the full-frame buffer, flushing, layers and events.
#ifndef LV_DISPLAY_H
#define LV_DISPLAY_H

#include <stdbool.h>
#include <stdint.h>

#include "../draw/lv_draw.h"
#include "../draw/lv_draw_buf.h"
#include "../misc/lv_area.h"
#include "../misc/lv_color.h"
#include "../misc/lv_event.h"
#include "../misc/lv_timer.h"
#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Length of both inv_areas and inv_area_joined, which are indexed alike.
#define LV_INV_BUF_SIZE 32

// The mode is stored, but lv_display_set_buffers() asks for a whole frame in each of them, PARTIAL
// included.
typedef enum {
    LV_DISPLAY_RENDER_MODE_PARTIAL,
    LV_DISPLAY_RENDER_MODE_DIRECT,
    LV_DISPLAY_RENDER_MODE_FULL,
} lv_display_render_mode_t;

// Quarter turns: the value times 90 is the angle, so LV_DISPLAY_ROTATION_270 is 3.
typedef enum {
    LV_DISPLAY_ROTATION_0 = 0,
    LV_DISPLAY_ROTATION_90,
    LV_DISPLAY_ROTATION_180,
    LV_DISPLAY_ROTATION_270,
} lv_display_rotation_t;

// Accepted by lv_screen_load_anim(), which switches at once for each of these values.
typedef enum {
    LV_SCR_LOAD_ANIM_NONE,
    LV_SCR_LOAD_ANIM_OVER_LEFT,
    LV_SCR_LOAD_ANIM_OVER_RIGHT,
    LV_SCR_LOAD_ANIM_OVER_TOP,
    LV_SCR_LOAD_ANIM_OVER_BOTTOM,
    LV_SCR_LOAD_ANIM_MOVE_LEFT,
    LV_SCR_LOAD_ANIM_MOVE_RIGHT,
    LV_SCR_LOAD_ANIM_MOVE_TOP,
    LV_SCR_LOAD_ANIM_MOVE_BOTTOM,
    LV_SCR_LOAD_ANIM_FADE_IN,
    // A second name for the same value, 9; LV_SCR_LOAD_ANIM_FADE_OUT goes on with 10.
    LV_SCR_LOAD_ANIM_FADE_ON = LV_SCR_LOAD_ANIM_FADE_IN,
    LV_SCR_LOAD_ANIM_FADE_OUT,
    LV_SCR_LOAD_ANIM_OUT_LEFT,
    LV_SCR_LOAD_ANIM_OUT_RIGHT,
    LV_SCR_LOAD_ANIM_OUT_TOP,
    LV_SCR_LOAD_ANIM_OUT_BOTTOM,
} lv_screen_load_anim_t;

// Whoever sends the pixels out has to end with lv_display_flush_ready(), which clears the flushing
// flags.
typedef void (*lv_display_flush_cb_t)(lv_display_t* disp, const lv_area_t* area, uint8_t* px_map);
typedef void (*lv_display_flush_wait_cb_t)(lv_display_t* disp);

// The state of one display, allocated zeroed by lv_display_create(). It owns its refresh timer,
// the screens and their array, and the event descriptors. The pixel buffers, theme, user data and
// driver data are borrowed, and lv_display_delete() leaves them alone.
struct _lv_display_t {
    int32_t hor_res;
    int32_t ver_res;
    int32_t dpi;
    lv_color_format_t color_format;
    lv_display_render_mode_t render_mode;
    lv_draw_buf_t draw_buf; // wraps buf_1
    // Null until lv_display_set_buffers() succeeds, and again if a new colour format makes the
    // frame too big.
    uint8_t* buf_1;
    // Optional; it is null with a single buffer.
    uint8_t* buf_2;
    // In bytes, as given by the caller. A change of colour format is checked against it.
    uint32_t buf_size;
    lv_display_flush_cb_t flush_cb;
    lv_display_flush_wait_cb_t flush_wait_cb;
    // Volatile because the flush may finish outside the drawing code, for example in an interrupt,
    // and a waiting loop must read the flag anew.
    volatile int flushing;
    volatile int flushing_last;
    lv_area_t inv_areas[LV_INV_BUF_SIZE];
    uint8_t inv_area_joined[LV_INV_BUF_SIZE];
    uint32_t inv_p;
    // A nesting count, not a flag: invalidation is enabled only above 0.
    int32_t inv_en_cnt;
    bool rendering_in_progress;
    // Null once lv_display_delete_refr_timer() has been called.
    lv_timer_t* refr_timer;
    lv_theme_t* theme;
    lv_obj_t** screens; // [0] bottom, [1] first active screen, [2] top, [3] system, then more
    uint32_t screen_cnt;
    // Also listed in screens. Null after the active screen is deleted, until another is loaded;
    // the layer pointers are cleared likewise.
    lv_obj_t* act_scr;
    lv_obj_t* bottom_layer;
    lv_obj_t* top_layer;
    lv_obj_t* sys_layer;
    lv_event_list_t event_list;
    lv_layer_t* layer_head;
    void* user_data;
    void* driver_data;
    uint32_t last_render_time;
    // Next display in order of creation, starting from lv_global.disp_head.
    lv_display_t* next_;
};

lv_display_t* lv_display_create(int32_t hor_res, int32_t ver_res);
void lv_display_delete(lv_display_t* disp);
void lv_display_set_default(lv_display_t* disp);
lv_display_t* lv_display_get_default(void);
// Null gives the first display and the last one gives null, so a loop can start and end with null.
lv_display_t* lv_display_get_next(lv_display_t* disp);
void lv_display_set_resolution(lv_display_t* disp, int32_t hor_res, int32_t ver_res);
void lv_display_set_dpi(lv_display_t* disp, int32_t dpi);
// Null stands for the default display here and in the getters for vertical resolution, DPI, colour
// format, theme, active screen and layers. Without any default the resolution is 0.
int32_t lv_display_get_horizontal_resolution(const lv_display_t* disp);
int32_t lv_display_get_vertical_resolution(const lv_display_t* disp);
int32_t lv_display_get_dpi(const lv_display_t* disp);
// One or two buffers of `buf_size` bytes; DIRECT and FULL need a whole frame.
void lv_display_set_buffers(lv_display_t* disp, void* buf1, void* buf2, uint32_t buf_size,
                            lv_display_render_mode_t render_mode);
void lv_display_set_render_mode(lv_display_t* disp, lv_display_render_mode_t render_mode);
void lv_display_set_flush_cb(lv_display_t* disp, lv_display_flush_cb_t flush_cb);
void lv_display_set_flush_wait_cb(lv_display_t* disp, lv_display_flush_wait_cb_t wait_cb);
void lv_display_set_color_format(lv_display_t* disp, lv_color_format_t color_format);
lv_color_format_t lv_display_get_color_format(lv_display_t* disp);
// Called by the flush callback (or later) when the buffer may be drawn into again.
void lv_display_flush_ready(lv_display_t* disp);
bool lv_display_flush_is_last(lv_display_t* disp);
// Depends only on whether a second buffer was given, not on the render mode.
bool lv_display_is_double_buffered(lv_display_t* disp);
lv_obj_t* lv_display_get_screen_active(lv_display_t* disp);
lv_obj_t* lv_display_get_screen_prev(lv_display_t* disp);
lv_obj_t* lv_display_get_layer_top(lv_display_t* disp);
lv_obj_t* lv_display_get_layer_sys(lv_display_t* disp);
lv_obj_t* lv_display_get_layer_bottom(lv_display_t* disp);
void lv_screen_load(lv_obj_t* scr);
// With auto_del the screen that was active before is deleted, unless it is scr itself.
void lv_screen_load_anim(lv_obj_t* scr, lv_screen_load_anim_t anim_type, uint32_t time,
                         uint32_t delay, bool auto_del);
lv_obj_t* lv_screen_active(void);
lv_obj_t* lv_layer_top(void);
lv_obj_t* lv_layer_sys(void);
lv_obj_t* lv_layer_bottom(void);
void lv_display_add_event_cb(lv_display_t* disp, lv_event_cb_t event_cb, lv_event_code_t filter,
                             void* user_data);
uint32_t lv_display_get_event_count(lv_display_t* disp);
lv_event_dsc_t* lv_display_get_event_dsc(lv_display_t* disp, uint32_t index);
bool lv_display_delete_event(lv_display_t* disp, uint32_t index);
// Both callback and user data must match. Returns how many entries were removed.
uint32_t lv_display_remove_event_cb_with_user_data(lv_display_t* disp, lv_event_cb_t event_cb,
                                                   void* user_data);
lv_result_t lv_display_send_event(lv_display_t* disp, lv_event_code_t code, void* param);
void lv_display_set_theme(lv_display_t* disp, lv_theme_t* th);
lv_theme_t* lv_display_get_theme(lv_display_t* disp);
uint32_t lv_display_get_inactive_time(const lv_display_t* disp);
void lv_display_trigger_activity(lv_display_t* disp);
// Calls must be balanced: each disable needs its own enable.
void lv_display_enable_invalidation(lv_display_t* disp, bool en);
bool lv_display_is_invalidation_enabled(lv_display_t* disp);
lv_timer_t* lv_display_get_refr_timer(lv_display_t* disp);
void lv_display_delete_refr_timer(lv_display_t* disp);
void lv_display_set_user_data(lv_display_t* disp, void* user_data);
// A separate slot from the user data, so a driver and the application can each keep a pointer.
void lv_display_set_driver_data(lv_display_t* disp, void* driver_data);
void* lv_display_get_user_data(lv_display_t* disp);
void* lv_display_get_driver_data(lv_display_t* disp);
lv_draw_buf_t* lv_display_get_buf_active(lv_display_t* disp);
lv_display_t* lv_event_get_display(lv_event_t* e);

// Marks an area (absolute coordinates) of the display for redrawing.
void lv_inv_area(lv_display_t* disp, const lv_area_t* area_p);
// Redraws the invalidated areas of the display (NULL: every display) now.
void lv_refr_now(lv_display_t* disp);
lv_display_t* lv_refr_get_disp_refreshing(void);
// Callback of the timer made in lv_display_create(), with the display as its user data.
void lv_display_refr_timer(lv_timer_t* timer);

// Internal (object modules).
void lv_display_add_screen_internal(lv_display_t* disp, lv_obj_t* scr);
void lv_display_remove_screen_internal(lv_obj_t* scr);
// Expects the screen itself; for any object in the tree use lv_obj_get_display(), which climbs to
// the screen first.
lv_display_t* lv_display_of_screen_internal(const lv_obj_t* scr);
// True for the active screen and the three layers. Other listed screens are loaded into memory but
// not on show.
bool lv_display_screen_is_shown_internal(lv_display_t* disp, const lv_obj_t* scr);
uint32_t lv_display_get_screen_count_internal(lv_display_t* disp);
// Null past the end. Indexes shift down when an earlier screen is deleted, so they should not be
// kept.
lv_obj_t* lv_display_get_screen_internal(lv_display_t* disp, uint32_t i);
void lv_display_refr_request_internal(lv_display_t* disp);

#ifdef __cplusplus
}
#endif

#endif
