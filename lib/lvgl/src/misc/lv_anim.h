// Animations: a value moved from start to end along a path, stepped by one library timer.
#ifndef LV_ANIM_H
#define LV_ANIM_H

#include <stdbool.h>
#include <stdint.h>

#include "lv_math.h"
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// As a count it is never decremented, so only deletion ends the animation.
#define LV_ANIM_REPEAT_INFINITE 0xFFFFFFFF
#define LV_ANIM_PLAYTIME_INFINITE 0xFFFFFFFF
// Full progress in the path functions. It must stay 1 << LV_ANIM_RES_SHIFT, because they divide by
// shifting.
#define LV_ANIM_RESOLUTION 1024
#define LV_ANIM_RES_SHIFT 10

typedef enum {
    LV_ANIM_OFF,
    LV_ANIM_ON,
} lv_anim_enable_t;

// Returns the value to apply, not a progress fraction; it works it out from act_time, duration and
// the two end points.
typedef int32_t (*lv_anim_path_cb_t)(const lv_anim_t*);
// Receives var rather than the animation, so an ordinary setter taking an object and a number
// fits.
typedef void (*lv_anim_exec_xcb_t)(void*, int32_t);
// Receives the animation itself, for code that needs user_data or other fields.
typedef void (*lv_anim_custom_exec_cb_t)(lv_anim_t*, int32_t);
// Called after the last cycle, once the animation is off the list, so starting another on the same
// var is allowed.
typedef void (*lv_anim_completed_cb_t)(lv_anim_t*);
typedef void (*lv_anim_start_cb_t)(lv_anim_t*);
// Asked once, after the delay, for the value the target has at that moment.
typedef int32_t (*lv_anim_get_value_cb_t)(lv_anim_t*);
// Runs on completion as well as on deletion, which makes it the place to release user_data.
typedef void (*lv_anim_deleted_cb_t)(lv_anim_t*);

typedef struct {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
} lv_anim_bezier3_para_t;

typedef union {
    lv_anim_bezier3_para_t bezier3;
} lv_anim_parameter_t;

// Serves both as the caller's template and as the running copy in the list. Setters change only
// the struct they are given, so changing the template after lv_anim_start does not affect the
// running copy.
struct _lv_anim_t {
    void* var;
    lv_anim_exec_xcb_t exec_cb;
    lv_anim_custom_exec_cb_t custom_exec_cb;
    lv_anim_start_cb_t start_cb;
    lv_anim_completed_cb_t completed_cb;
    lv_anim_deleted_cb_t deleted_cb;
    lv_anim_get_value_cb_t get_value_cb;
    void* user_data;
    lv_anim_path_cb_t path_cb;
    int32_t start_value;
    // Last value applied; INT32_MIN stands for none yet.
    int32_t current_value;
    int32_t end_value;
    // Milliseconds while running; in a template it may hold a packed speed, which shows as a
    // negative number.
    int32_t duration;
    int32_t act_time; // negative while the delay runs
    uint32_t reverse_delay;
    // Zero means there is no way back. While reversing it holds the forward duration.
    uint32_t reverse_duration;
    uint32_t repeat_delay;
    // Cycles still to play, counting the current one.
    uint32_t repeat_cnt;
    lv_anim_parameter_t parameter;
    // Internal.
    uint32_t last_timer_run;
    uint32_t pause_time;
    uint32_t pause_duration;
    // While set, act_time stands still but the animation stays in the list.
    uint8_t is_paused : 1;
    uint8_t reverse_play_in_progress : 1;
    // Equals the global round bit once the animation has been handled in the current pass.
    uint8_t run_round : 1;
    uint8_t start_cb_called : 1;
    // Makes lv_anim_start replace matching animations and write the first value at once.
    uint8_t early_apply : 1;
    lv_anim_t* next_; // running list link
};

void lv_anim_init(lv_anim_t* a);
void lv_anim_set_var(lv_anim_t* a, void* var);
void lv_anim_set_exec_cb(lv_anim_t* a, lv_anim_exec_xcb_t exec_cb);
void lv_anim_set_custom_exec_cb(lv_anim_t* a, lv_anim_custom_exec_cb_t exec_cb);
void lv_anim_set_duration(lv_anim_t* a, uint32_t duration);
void lv_anim_set_time(lv_anim_t* a, uint32_t duration);
// Stored as act_time = -delay.
void lv_anim_set_delay(lv_anim_t* a, uint32_t delay);
void lv_anim_set_values(lv_anim_t* a, int32_t start, int32_t end);
void lv_anim_set_path_cb(lv_anim_t* a, lv_anim_path_cb_t path_cb);
void lv_anim_set_start_cb(lv_anim_t* a, lv_anim_start_cb_t start_cb);
void lv_anim_set_get_value_cb(lv_anim_t* a, lv_anim_get_value_cb_t get_value_cb);
void lv_anim_set_completed_cb(lv_anim_t* a, lv_anim_completed_cb_t completed_cb);
void lv_anim_set_deleted_cb(lv_anim_t* a, lv_anim_deleted_cb_t deleted_cb);
void lv_anim_set_reverse_duration(lv_anim_t* a, uint32_t duration);
void lv_anim_set_reverse_time(lv_anim_t* a, uint32_t duration);
void lv_anim_set_reverse_delay(lv_anim_t* a, uint32_t delay);
void lv_anim_set_repeat_count(lv_anim_t* a, uint32_t cnt);
void lv_anim_set_repeat_delay(lv_anim_t* a, uint32_t delay);
void lv_anim_set_early_apply(lv_anim_t* a, bool en);
void lv_anim_set_user_data(lv_anim_t* a, void* user_data);
void lv_anim_set_bezier3_param(lv_anim_t* a, int16_t x1, int16_t y1, int16_t x2, int16_t y2);

// Copies the struct, so the template may live on the stack.
lv_anim_t* lv_anim_start(const lv_anim_t* a);
uint32_t lv_anim_get_delay(const lv_anim_t* a);
uint32_t lv_anim_get_playtime(const lv_anim_t* a);
uint32_t lv_anim_get_time(const lv_anim_t* a);
uint32_t lv_anim_get_repeat_count(const lv_anim_t* a);
void* lv_anim_get_user_data(const lv_anim_t* a);
// Deletes running animations of var (NULL: any) with exec_cb (NULL: any); true if any.
bool lv_anim_delete(void* var, lv_anim_exec_xcb_t exec_cb);
void lv_anim_delete_all(void);
lv_anim_t* lv_anim_get(void* var, lv_anim_exec_xcb_t exec_cb);
lv_timer_t* lv_anim_get_timer(void);
bool lv_anim_custom_delete(lv_anim_t* a, lv_anim_custom_exec_cb_t exec_cb);
lv_anim_t* lv_anim_custom_get(lv_anim_t* a, lv_anim_custom_exec_cb_t exec_cb);
uint16_t lv_anim_count_running(void);
// A duration given as a speed: px_per_sec (tens), clamped to [min_time, max_time] ms.
uint32_t lv_anim_speed(uint32_t speed);
// The result is a packed value meant for a duration setter, not a time in milliseconds.
uint32_t lv_anim_speed_clamped(uint32_t speed, uint32_t min_time, uint32_t max_time);
// Also accepts an unpacked speed in units per second, which is then not clamped; zero gives 0 ms.
uint32_t lv_anim_speed_to_time(uint32_t speed, int32_t start, int32_t end);
void lv_anim_refr_now(void);

int32_t lv_anim_path_linear(const lv_anim_t* a);
int32_t lv_anim_path_ease_in(const lv_anim_t* a);
int32_t lv_anim_path_ease_out(const lv_anim_t* a);
int32_t lv_anim_path_ease_in_out(const lv_anim_t* a);
int32_t lv_anim_path_overshoot(const lv_anim_t* a);
int32_t lv_anim_path_bounce(const lv_anim_t* a);
int32_t lv_anim_path_step(const lv_anim_t* a);
int32_t lv_anim_path_custom_bezier3(const lv_anim_t* a);

#ifdef __cplusplus
}
#endif

#endif
