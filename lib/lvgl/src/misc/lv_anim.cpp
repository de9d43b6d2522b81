/*
 * Runs animations from one linked list in lv_global, driven by a single timer. A caller fills in a
 * template, and lv_anim_start appends a heap copy and resumes the timer. Each pass of
 * anim_timer_cb adds the elapsed time, asks the path callback for a value, hands it to the exec
 * callbacks and lets completed repeat, reverse or free the animation. Callbacks may start or
 * delete animations while the list is being walked; anim_list_changed and the run_round bit keep
 * that walk valid.
 */
#include "lv_anim.h"

#include "../core/lv_global.h"
#include "../stdlib/lv_mem.h"
#include "../tick/lv_tick.h"
#include "lv_conf.h"
#include "lv_timer.h"

namespace {

// Bit 31 marks a duration that is really a speed packed by lv_anim_speed_clamped; values without
// it are milliseconds and pass through.
uint32_t resolve_speed(uint32_t duration, int32_t start, int32_t end) {
    if ((duration & 0x80000000U) == 0) {
        return duration;
    }
    return lv_anim_speed_to_time(duration, start, end);
}

void unlink_and_free(lv_anim_t* a) {
    lv_global_t& g = lv_global;
    lv_anim_t** link = &g.anim_head;
    while (*link != nullptr && *link != a) {
        link = &(*link)->next_;
    }
    if (*link != nullptr) {
        *link = a->next_;
    }
    // Tells anim_timer_cb that its saved pointers may be stale. Set before deleted_cb runs, when
    // the animation is off the list but its memory is still valid.
    g.anim_list_changed = true;
    if (a->deleted_cb != nullptr) {
        a->deleted_cb(a);
    }
    lv_free(a);
    // Checked after the callback, which may have started a new animation that still needs the
    // timer.
    if (g.anim_head == nullptr && g.anim_timer != nullptr) {
        lv_timer_pause(g.anim_timer);
    }
}

// current_value is stored first, so the callbacks already see the new value in the animation.
void apply_value(lv_anim_t* a, int32_t v) {
    a->current_value = v;
    if (a->exec_cb != nullptr) {
        a->exec_cb(a->var, v);
    }
    if (a->custom_exec_cb != nullptr) {
        a->custom_exec_cb(a, v);
    }
}

// One animation has reached its end (act_time >= duration): repeat, reverse or finish.
void completed(lv_anim_t* a) {
    // With a reverse leg, one cycle is forward plus back, so repeat_cnt drops only after the way
    // back. A count of 2 plays forward, back, forward, back.
    bool cycle_done = a->reverse_duration == 0 || a->reverse_play_in_progress;
    if (cycle_done && a->repeat_cnt > 0 && a->repeat_cnt != LV_ANIM_REPEAT_INFINITE) {
        a->repeat_cnt--;
    }
    if (a->repeat_cnt == 0 && cycle_done) {
        lv_global.anim_list_changed = true;
        // Unlink first so the callback may start a new animation on the same variable.
        lv_anim_t** link = &lv_global.anim_head;
        while (*link != nullptr && *link != a) {
            link = &(*link)->next_;
        }
        if (*link != nullptr) {
            *link = a->next_;
        }
        if (a->completed_cb != nullptr) {
            a->completed_cb(a);
        }
        if (a->deleted_cb != nullptr) {
            a->deleted_cb(a);
        }
        // Both callbacks still get a valid pointer; it dies here, so they must not keep it.
        lv_free(a);
        return;
    }
    // Time past the end is carried into the next leg so that repeats do not drift: a duration of
    // 500 reached at 510 continues at 10, less the delay. A negative result makes the next leg
    // wait.
    int32_t overshoot = a->act_time - a->duration;
    a->act_time = overshoot;
    if (a->reverse_duration != 0) {
        a->act_time -= (int32_t)(a->reverse_play_in_progress ? a->repeat_delay : a->reverse_delay);
        // Start and end values and the two durations are swapped, so the path callbacks need not
        // know the direction. The next reversal swaps them back.
        a->reverse_play_in_progress = !a->reverse_play_in_progress;
        int32_t tmp = a->start_value;
        a->start_value = a->end_value;
        a->end_value = tmp;
        uint32_t d = (uint32_t)a->duration;
        a->duration = (int32_t)a->reverse_duration;
        a->reverse_duration = d;
    } else {
        a->act_time -= (int32_t)a->repeat_delay;
    }
}

void anim_timer_cb(lv_timer_t* t) {
    (void)t;
    lv_global_t& g = lv_global;
    // Flipping the bit makes all animations from earlier passes count as not yet handled. Those
    // started during this pass take the new bit in lv_anim_start and so wait for the next one.
    g.anim_run_round = !g.anim_run_round;
    uint32_t now = lv_tick_get();
    lv_anim_t* a = g.anim_head;
    while (a != nullptr) {
        lv_anim_t* next = a->next_;
        if (a->run_round == g.anim_run_round) {
            a = next;
            continue;
        }
        a->run_round = g.anim_run_round;
        // Reset for each animation, so that it reports only changes made by this one's callbacks.
        g.anim_list_changed = false;
        // Unsigned subtraction gives the right span even when the tick counter wraps.
        uint32_t elaps = now - a->last_timer_run;
        // Also updated while paused, so paused time is not added in one jump on resuming.
        a->last_timer_run = now;
        if (!a->is_paused) {
            a->act_time += (int32_t)elaps;
            if (a->act_time >= 0) {
                if (!a->start_cb_called) {
                    // Marked before the callbacks, so they run once and not again on each repeat.
                    a->start_cb_called = 1;
                    if (a->get_value_cb != nullptr) {
                        // Moves the whole range to begin at the current value and keeps its
                        // length: 0 to 100 with a current value of 30 becomes 30 to 130.
                        int32_t shift = a->get_value_cb(a) - a->start_value;
                        a->start_value += shift;
                        a->end_value += shift;
                    }
                    if (a->start_cb != nullptr) {
                        a->start_cb(a);
                    }
                }
                // Once the list has changed, a may already be freed, so it is not touched again in
                // this pass. If it still exists, it goes on in the next pass.
                if (!g.anim_list_changed) {
                    int32_t v = a->path_cb != nullptr ? a->path_cb(a) : a->end_value;
                    // An unchanged value is not written again, which spares needless redraws.
                    if (v != a->current_value) {
                        apply_value(a, v);
                    }
                }
                if (!g.anim_list_changed && a->act_time >= a->duration) {
                    completed(a);
                }
            }
        }
        // Something was created or deleted: walk again from the head (done ones are marked).
        a = g.anim_list_changed ? g.anim_head : next;
    }
}

} // namespace

extern "C" {

// The timer stays paused until lv_anim_start finds something to run.
void lv_anim_core_init(void) {
    lv_global.anim_head = nullptr;
    lv_global.anim_timer = lv_timer_create(anim_timer_cb, LV_DEF_REFR_PERIOD, nullptr);
    lv_timer_pause(lv_global.anim_timer);
}

// Must come before the setters because it wipes the whole struct. The defaults are one linear run
// from 0 to 100 in 500 ms, applied at once.
void lv_anim_init(lv_anim_t* a) {
    lv_memzero(a, sizeof(*a));
    a->duration = 500;
    a->start_value = 0;
    a->end_value = 100;
    a->repeat_cnt = 1;
    a->path_cb = lv_anim_path_linear;
    a->early_apply = 1;
}

void lv_anim_set_var(lv_anim_t* a, void* var) {
    a->var = var;
}

void lv_anim_set_exec_cb(lv_anim_t* a, lv_anim_exec_xcb_t exec_cb) {
    a->exec_cb = exec_cb;
}

void lv_anim_set_custom_exec_cb(lv_anim_t* a, lv_anim_custom_exec_cb_t exec_cb) {
    a->custom_exec_cb = exec_cb;
}

// Takes milliseconds or a packed speed from lv_anim_speed; lv_anim_start turns the latter into a
// time.
void lv_anim_set_duration(lv_anim_t* a, uint32_t duration) {
    a->duration = (int32_t)duration;
}

void lv_anim_set_time(lv_anim_t* a, uint32_t duration) {
    lv_anim_set_duration(a, duration);
}

void lv_anim_set_delay(lv_anim_t* a, uint32_t delay) {
    a->act_time = -(int32_t)delay;
}

void lv_anim_set_values(lv_anim_t* a, int32_t start, int32_t end) {
    a->start_value = start;
    a->current_value = INT32_MIN;
    a->end_value = end;
}

void lv_anim_set_path_cb(lv_anim_t* a, lv_anim_path_cb_t path_cb) {
    a->path_cb = path_cb;
}

void lv_anim_set_start_cb(lv_anim_t* a, lv_anim_start_cb_t start_cb) {
    a->start_cb = start_cb;
}

void lv_anim_set_get_value_cb(lv_anim_t* a, lv_anim_get_value_cb_t get_value_cb) {
    a->get_value_cb = get_value_cb;
}

void lv_anim_set_completed_cb(lv_anim_t* a, lv_anim_completed_cb_t completed_cb) {
    a->completed_cb = completed_cb;
}

void lv_anim_set_deleted_cb(lv_anim_t* a, lv_anim_deleted_cb_t deleted_cb) {
    a->deleted_cb = deleted_cb;
}

void lv_anim_set_reverse_duration(lv_anim_t* a, uint32_t duration) {
    a->reverse_duration = duration;
}

void lv_anim_set_reverse_time(lv_anim_t* a, uint32_t duration) {
    a->reverse_duration = duration;
}

void lv_anim_set_reverse_delay(lv_anim_t* a, uint32_t delay) {
    a->reverse_delay = delay;
}

void lv_anim_set_repeat_count(lv_anim_t* a, uint32_t cnt) {
    a->repeat_cnt = cnt;
}

void lv_anim_set_repeat_delay(lv_anim_t* a, uint32_t delay) {
    a->repeat_delay = delay;
}

void lv_anim_set_early_apply(lv_anim_t* a, bool en) {
    a->early_apply = en ? 1 : 0;
}

void lv_anim_set_user_data(lv_anim_t* a, void* user_data) {
    a->user_data = user_data;
}

// Coordinates use the same scale as LV_BEZIER_VAL_MAX and take effect only with
// lv_anim_path_custom_bezier3.
void lv_anim_set_bezier3_param(lv_anim_t* a, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    a->parameter.bezier3.x1 = x1;
    a->parameter.bezier3.y1 = y1;
    a->parameter.bezier3.x2 = x2;
    a->parameter.bezier3.y2 = y2;
}

// Returns null when memory runs out. The returned copy belongs to the list and is freed on
// completion or deletion, so the pointer must not be used after that.
lv_anim_t* lv_anim_start(const lv_anim_t* a) {
    lv_global_t& g = lv_global;
    // With early_apply, running animations with the same var and exec_cb are removed first;
    // otherwise two of them would write to the same target in turn.
    if (a->early_apply && (a->exec_cb != nullptr || a->custom_exec_cb != nullptr)) {
        if (a->exec_cb != nullptr) {
            lv_anim_delete(a->var, a->exec_cb);
        } else {
            lv_anim_custom_delete(nullptr, a->custom_exec_cb);
        }
    }
    lv_anim_t* n = (lv_anim_t*)lv_malloc(sizeof(lv_anim_t));
    if (n == nullptr) {
        return nullptr;
    }
    *n = *a;
    n->next_ = nullptr;
    // The speed is resolved here because the distance is known only once both values are set.
    n->duration = (int32_t)resolve_speed((uint32_t)n->duration, n->start_value, n->end_value);
    if (n->reverse_duration & 0x80000000U) {
        n->reverse_duration = resolve_speed(n->reverse_duration, n->start_value, n->end_value);
    }
    n->last_timer_run = lv_tick_get();
    // Taking the current round hides the new animation from a pass that is already under way.
    n->run_round = g.anim_run_round;
    n->start_cb_called = 0;
    n->reverse_play_in_progress = 0;
    // No value has been applied yet; this marker makes the first one differ and so be written.
    n->current_value = INT32_MIN;
    // Appended, so animations run in the order they were started.
    lv_anim_t** link = &g.anim_head;
    while (*link != nullptr) {
        link = &(*link)->next_;
    }
    *link = n;
    g.anim_list_changed = true;
    if (g.anim_timer != nullptr) {
        lv_timer_resume(g.anim_timer);
    }
    // Shows the first value immediately, even if a delay still has to pass. Without it the target
    // keeps its old look until the delay ends.
    if (n->early_apply) {
        int32_t v = n->path_cb != nullptr ? n->path_cb(n) : n->end_value;
        apply_value(n, v);
    }
    return n;
}

// During the delay this is the time still left, as anim_timer_cb counts act_time up towards zero.
uint32_t lv_anim_get_delay(const lv_anim_t* a) {
    return (uint32_t)(-a->act_time);
}

// The starting delay is not included. With 500 forward, 100 reverse delay, 300 back, two repeats
// and 50 between them: 2 * 900 + 50 = 1850. Durations must be in milliseconds, so a packed speed
// has to be resolved first.
uint32_t lv_anim_get_playtime(const lv_anim_t* a) {
    if (a->repeat_cnt == LV_ANIM_REPEAT_INFINITE) {
        return LV_ANIM_PLAYTIME_INFINITE;
    }
    uint32_t one = (uint32_t)a->duration + a->reverse_delay + a->reverse_duration;
    return one * a->repeat_cnt + a->repeat_delay * (a->repeat_cnt > 0 ? a->repeat_cnt - 1 : 0);
}

uint32_t lv_anim_get_time(const lv_anim_t* a) {
    return (uint32_t)a->duration;
}

uint32_t lv_anim_get_repeat_count(const lv_anim_t* a) {
    return a->repeat_cnt;
}

void* lv_anim_get_user_data(const lv_anim_t* a) {
    return a->user_data;
}

// The walk begins again at the head after each deletion, so a matching animation started by a
// deleted_cb is deleted too.
bool lv_anim_delete(void* var, lv_anim_exec_xcb_t exec_cb) {
    bool deleted = false;
    lv_anim_t* a = lv_global.anim_head;
    while (a != nullptr) {
        lv_anim_t* next = a->next_;
        if ((var == nullptr || a->var == var) && (exec_cb == nullptr || a->exec_cb == exec_cb)) {
            unlink_and_free(a);
            deleted = true;
            next = lv_global.anim_head; // a deleted_cb may have changed the list
        }
        a = next;
    }
    return deleted;
}

void lv_anim_delete_all(void) {
    while (lv_global.anim_head != nullptr) {
        unlink_and_free(lv_global.anim_head);
    }
}

// Finds the match that was started first. Unlike in lv_anim_delete, a null var matches only
// animations whose var is null.
lv_anim_t* lv_anim_get(void* var, lv_anim_exec_xcb_t exec_cb) {
    for (lv_anim_t* a = lv_global.anim_head; a != nullptr; a = a->next_) {
        if (a->var == var && (exec_cb == nullptr || a->exec_cb == exec_cb)) {
            return a;
        }
    }
    return nullptr;
}

lv_timer_t* lv_anim_get_timer(void) {
    return lv_global.anim_timer;
}

// Only the var of a is compared, not the pointer, so a may be a template.
bool lv_anim_custom_delete(lv_anim_t* a, lv_anim_custom_exec_cb_t exec_cb) {
    bool deleted = false;
    lv_anim_t* i = lv_global.anim_head;
    while (i != nullptr) {
        lv_anim_t* next = i->next_;
        if ((a == nullptr || i->var == a->var) &&
            (exec_cb == nullptr || i->custom_exec_cb == exec_cb)) {
            unlink_and_free(i);
            deleted = true;
            next = lv_global.anim_head;
        }
        i = next;
    }
    return deleted;
}

lv_anim_t* lv_anim_custom_get(lv_anim_t* a, lv_anim_custom_exec_cb_t exec_cb) {
    for (lv_anim_t* i = lv_global.anim_head; i != nullptr; i = i->next_) {
        if ((a == nullptr || i->var == a->var) &&
            (exec_cb == nullptr || i->custom_exec_cb == exec_cb)) {
            return i;
        }
    }
    return nullptr;
}

// Counts the whole list, including animations that are paused or still in their delay.
uint16_t lv_anim_count_running(void) {
    uint16_t n = 0;
    for (lv_anim_t* a = lv_global.anim_head; a != nullptr; a = a->next_) {
        n++;
    }
    return n;
}

uint32_t lv_anim_speed(uint32_t speed) {
    return lv_anim_speed_clamped(speed, 0, 10000);
}

// Packs three ten-bit fields in units of ten below the marker bit: speed in bits 0 to 9, minimum
// in 10 to 19, maximum in 20 to 29. Hence the cap of 10230, and a loss of anything finer than ten.
uint32_t lv_anim_speed_clamped(uint32_t speed, uint32_t min_time, uint32_t max_time) {
    if (speed > 10230) {
        speed = 10230;
    }
    if (min_time > 10230) {
        min_time = 10230;
    }
    if (max_time > 10230) {
        max_time = 10230;
    }
    return 0x80000000U | ((max_time / 10) << 20) | ((min_time / 10) << 10) | (speed / 10);
}

uint32_t lv_anim_speed_to_time(uint32_t speed, int32_t start, int32_t end) {
    if ((speed & 0x80000000U) == 0) {
        // A plain speed in px/s.
        uint32_t d = (uint32_t)LV_ABS(end - start);
        return speed == 0 ? 0 : d * 1000 / speed;
    }
    uint32_t s = speed & 0x3FF;
    uint32_t min_time = ((speed >> 10) & 0x3FF) * 10;
    uint32_t max_time = ((speed >> 20) & 0x3FF) * 10;
    uint32_t d = (uint32_t)LV_ABS(end - start);
    // s is in tens per second, so the factor is 100 rather than 1000: a distance of 100 at speed
    // 200 gives 100 * 100 / 20 = 500 ms. A speed below 10 packs to 0 and takes the maximum time.
    uint32_t t = s == 0 ? max_time : d * 100 / s;
    if (t < min_time) {
        t = min_time;
    }
    // Applied last, so the maximum wins if the limits cross.
    if (t > max_time) {
        t = max_time;
    }
    return t;
}

// Runs a pass without waiting for the timer; the callback ignores its argument, so null is fine.
void lv_anim_refr_now(void) {
    anim_timer_cb(nullptr);
}

// Progress is scaled to 0..1024 and then applied to the range: 125 of 500 ms is 256, which on 0 to
// 200 gives 50. The 64-bit product keeps wide ranges from overflowing.
int32_t lv_anim_path_linear(const lv_anim_t* a) {
    int32_t step = lv_map(a->act_time, 0, a->duration, 0, LV_ANIM_RESOLUTION);
    int32_t v = (int32_t)(((int64_t)step * (a->end_value - a->start_value)) >> LV_ANIM_RES_SHIFT);
    return v + a->start_value;
}

// Time is the x of the curve and progress its y; only the two inner control points vary between
// the easing functions.
static int32_t bezier_path(const lv_anim_t* a, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    int32_t t = lv_map(a->act_time, 0, a->duration, 0, LV_BEZIER_VAL_MAX);
    int32_t step = lv_cubic_bezier(t, x1, y1, x2, y2);
    int32_t v = (int32_t)(((int64_t)step * (a->end_value - a->start_value)) >> 10);
    return v + a->start_value;
}

int32_t lv_anim_path_ease_in(const lv_anim_t* a) {
    return bezier_path(a, LV_BEZIER_VAL_FLOAT(0.42), 0, LV_BEZIER_VAL_MAX, LV_BEZIER_VAL_MAX);
}

int32_t lv_anim_path_ease_out(const lv_anim_t* a) {
    return bezier_path(a, 0, 0, LV_BEZIER_VAL_FLOAT(0.58), LV_BEZIER_VAL_MAX);
}

int32_t lv_anim_path_ease_in_out(const lv_anim_t* a) {
    return bezier_path(a, LV_BEZIER_VAL_FLOAT(0.42), 0, LV_BEZIER_VAL_FLOAT(0.58),
                       LV_BEZIER_VAL_MAX);
}

int32_t lv_anim_path_overshoot(const lv_anim_t* a) {
    int32_t t = lv_map(a->act_time, 0, a->duration, 0, LV_ANIM_RESOLUTION);
    // The control point above 1024 pulls the curve beyond the end value before it settles there.
    int32_t step = lv_bezier3(t, 0, 1000, 1300, 1024);
    int32_t v = (int32_t)(((int64_t)step * (a->end_value - a->start_value)) >> 10);
    return v + a->start_value;
}

int32_t lv_anim_path_bounce(const lv_anim_t* a) {
    // Falls in, then three shrinking bounces.
    int32_t t = lv_map(a->act_time, 0, a->duration, 0, LV_ANIM_RESOLUTION);
    int32_t diff = a->end_value - a->start_value;
    int32_t step;
    // The fall takes about 40 percent of the time and each bounce about 20; for 1000 ms the limits
    // lie near 398, 600 and 800. Each phase rescales its own time to 0..1024.
    if (t < 408) {
        step = (t * 1024) / 408;
        step = lv_bezier3(step, 0, 0, 512, 1024) * 1024 / 1024;
    } else if (t < 614) {
        step = ((t - 408) * 1024) / 206;
        // Subtracting from 1024 moves back from the end value. Control points halve from bounce to
        // bounce while the shift grows, so each one is smaller.
        step = 1024 - (lv_bezier3(step, 0, 600, 600, 0) >> 3);
    } else if (t < 819) {
        step = ((t - 614) * 1024) / 205;
        step = 1024 - (lv_bezier3(step, 0, 300, 300, 0) >> 4);
    } else {
        step = ((t - 819) * 1024) / 205;
        step = 1024 - (lv_bezier3(step, 0, 150, 150, 0) >> 5);
    }
    return a->start_value + (int32_t)(((int64_t)step * diff) >> 10);
}

// Holds the start value for the whole duration, then jumps to the end.
int32_t lv_anim_path_step(const lv_anim_t* a) {
    return a->act_time >= a->duration ? a->end_value : a->start_value;
}

int32_t lv_anim_path_custom_bezier3(const lv_anim_t* a) {
    const lv_anim_bezier3_para_t* p = &a->parameter.bezier3;
    return bezier_path(a, p->x1, p->y1, p->x2, p->y2);
}

} // extern "C"
