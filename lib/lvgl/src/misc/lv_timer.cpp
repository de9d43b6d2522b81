/*
 * Keeps timers in a linked list in the shared lv_global and calls those whose period has passed.
 * lv_timer_handler walks the list from its head and hands each timer to exec_timer, which checks
 * whether it is due, runs it and ends it when its runs are used up. A callback may create or
 * delete timers, so both operations set a flag in lv_global, and the walk starts over when one is
 * set. The handler has to be called repeatedly; its result tells how long until the next timer is
 * due.
 */
#include "lv_timer.h"

#include "../core/lv_global.h"
#include "../osal/lv_os.h"
#include "../stdlib/lv_mem.h"
#include "../tick/lv_tick.h"

namespace {

// Remaining time until the timer is due (0: due now).
uint32_t time_remaining(const lv_timer_t* t) {
    // With period 500, 120 ms elapsed leave 380; at 700 ms the subtraction would wrap below zero,
    // hence the test.
    uint32_t elp = lv_tick_elaps(t->last_run);
    return elp >= t->period ? 0 : t->period - elp;
}

// Runs one timer if due; true when the list changed under us (restart the walk).
bool exec_timer(lv_timer_t* t) {
    if (t->paused) {
        return false;
    }
    if (time_remaining(t) != 0) {
        return false;
    }
    lv_global_t& g = lv_global;
    // Noted before the count drops, so the last run (1 to 0) still calls the callback, while a
    // count already at 0 does not. A count of -1 is left as it is.
    bool had_runs = t->repeat_count != 0;
    if (t->repeat_count > 0) {
        t->repeat_count--;
    }
    // Stamped before the callback, so the callback's own time counts toward the next period and a
    // restarted walk sees this timer as freshly run.
    t->last_run = lv_tick_get();
    g.timer_deleted = false;
    g.timer_created = false;
    if (t->timer_cb != nullptr && had_runs) {
        t->timer_cb(t);
    }
    bool alive = !g.timer_deleted;
    if (!alive) {
        // The flag says only that some timer went. t is looked up by address and not read, since
        // the callback may have freed it.
        for (lv_timer_t* i = g.timer_head; i != nullptr; i = i->next_) {
            alive = alive || i == t;
        }
    }
    if (alive && t->repeat_count == 0) {
        if (t->auto_delete) {
            lv_timer_delete(t);
        } else {
            t->paused = 1;
        }
    }
    return g.timer_deleted || g.timer_created;
}

} // namespace

extern "C" {

uint32_t lv_timer_handler(void) {
    lv_global_t& g = lv_global;
    // A callback that calls the handler again ends here, so walks do not nest.
    if (!g.timer_enabled || g.timer_running) {
        return 1;
    }
    lv_lock();
    g.timer_running = true;
    for (;;) {
        bool restart = false;
        lv_timer_t* t = g.timer_head;
        while (t != nullptr) {
            lv_timer_t* next = t->next_;
            g.timer_act = t;
            if (exec_timer(t)) {
                restart = true;
                break;
            }
            t = next;
        }
        if (!restart) {
            break;
        }
    }
    g.timer_act = nullptr;
    uint32_t next = LV_NO_TIMER_READY;
    for (lv_timer_t* t = g.timer_head; t != nullptr; t = t->next_) {
        if (!t->paused) {
            uint32_t r = time_remaining(t);
            if (r < next) {
                next = r;
            }
        }
    }
    g.timer_time_until_next = next;
    g.timer_running = false;
    lv_unlock();
    return next;
}

uint32_t lv_timer_handler_run_in_period(uint32_t period) {
    static uint32_t last;
    if (lv_tick_elaps(last) >= period) {
        last = lv_tick_get();
        return lv_timer_handler();
    }
    return 1;
}

void lv_timer_periodic_handler(void) {
    lv_timer_handler();
}

void lv_timer_handler_set_resume_cb(lv_timer_handler_resume_cb_t cb, void* data) {
    lv_global.timer_resume_cb = cb;
    lv_global.timer_resume_data = data;
}

lv_timer_t* lv_timer_create_basic(void) {
    return lv_timer_create(nullptr, 500, nullptr);
}

lv_timer_t* lv_timer_create(lv_timer_cb_t timer_xcb, uint32_t period, void* user_data) {
    lv_timer_t* t = (lv_timer_t*)lv_malloc_zeroed(sizeof(lv_timer_t));
    if (t == nullptr) {
        return nullptr;
    }
    t->period = period;
    t->timer_cb = timer_xcb;
    t->repeat_count = -1;
    t->auto_delete = 1;
    t->last_run = lv_tick_get();
    t->user_data = user_data;
    t->next_ = lv_global.timer_head;
    lv_global.timer_head = t;
    lv_global.timer_created = true;
    if (lv_global.timer_resume_cb != nullptr) {
        lv_global.timer_resume_cb(lv_global.timer_resume_data);
    }
    return t;
}

void lv_timer_delete(lv_timer_t* timer) {
    if (timer == nullptr) {
        return;
    }
    // link points at the pointer to change, so the head needs no special case. A timer that is not
    // in the list is neither unlinked nor freed.
    lv_timer_t** link = &lv_global.timer_head;
    while (*link != nullptr && *link != timer) {
        link = &(*link)->next_;
    }
    if (*link == nullptr) {
        return;
    }
    *link = timer->next_;
    lv_free(timer);
    lv_global.timer_deleted = true;
}

void lv_timer_pause(lv_timer_t* timer) {
    timer->paused = 1;
}

// last_run is kept, so a timer paused for longer than its period is due at once.
void lv_timer_resume(lv_timer_t* timer) {
    timer->paused = 0;
    if (lv_global.timer_resume_cb != nullptr) {
        lv_global.timer_resume_cb(lv_global.timer_resume_data);
    }
}

void lv_timer_set_cb(lv_timer_t* timer, lv_timer_cb_t timer_cb) {
    timer->timer_cb = timer_cb;
}

void lv_timer_set_period(lv_timer_t* timer, uint32_t period) {
    timer->period = period;
}

void lv_timer_ready(lv_timer_t* timer) {
    // Makes the elapsed time period + 1: at tick 1000 with period 500, last_run becomes 499.
    timer->last_run = lv_tick_get() - timer->period - 1;
}

void lv_timer_set_repeat_count(lv_timer_t* timer, int32_t repeat_count) {
    timer->repeat_count = repeat_count;
}

void lv_timer_set_auto_delete(lv_timer_t* timer, bool auto_delete) {
    timer->auto_delete = auto_delete ? 1 : 0;
}

void lv_timer_set_user_data(lv_timer_t* timer, void* user_data) {
    timer->user_data = user_data;
}

void lv_timer_reset(lv_timer_t* timer) {
    timer->last_run = lv_tick_get();
}

void lv_timer_enable(bool en) {
    lv_global.timer_enabled = en;
}

uint32_t lv_timer_get_idle(void) {
    return 0;
}

uint32_t lv_timer_get_time_until_next(void) {
    return lv_global.timer_time_until_next;
}

// Walks the list: null gives the first timer, and the last timer gives null.
lv_timer_t* lv_timer_get_next(lv_timer_t* timer) {
    return timer == nullptr ? lv_global.timer_head : timer->next_;
}

void* lv_timer_get_user_data(lv_timer_t* timer) {
    return timer->user_data;
}

bool lv_timer_get_paused(lv_timer_t* timer) {
    return timer->paused != 0;
}

} // extern "C"
