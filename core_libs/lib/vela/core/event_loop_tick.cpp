/*
 * Drives one optional periodic callback per loop from loop->tick: the wait-time function says how
 * long the period still lasts, and the process function runs the callback once it has ended.
 */
#include <core/event_loop_i.h>

#include <core/check.h>
#include <core/kernel.h>

void vela_event_loop_tick_set(VelaEventLoop* loop, uint32_t interval,
                              VelaEventLoopTickCallback callback, void* context) {
    vela_event_loop_check_owner(loop);
    vela_check(callback == NULL || interval >= 1U);
    loop->tick.interval = interval;
    loop->tick.callback = callback;
    loop->tick.callback_context = context;
    loop->tick.prev_time = vela_get_tick();
}

void vela_event_loop_tick_begin(VelaEventLoop* loop) {
    if (loop->tick.callback) {
        loop->tick.prev_time = vela_get_tick();
    }
}

uint32_t vela_event_loop_tick_wait_time(VelaEventLoop* loop) {
    if (loop->tick.callback == NULL) {
        return VELA_EVENT_LOOP_WAIT_FOREVER;
    }
    return vela_event_loop_remaining(vela_get_tick(), loop->tick.prev_time, loop->tick.interval);
}

void vela_event_loop_tick_process(VelaEventLoop* loop) {
    if (loop->tick.callback == NULL) {
        return;
    }
    // Unsigned subtraction survives the tick wrap: prev_time 0xFFFFFFF0 and now 0x10 give 32
    // elapsed ticks.
    if (vela_get_tick() - loop->tick.prev_time < loop->tick.interval) {
        return;
    }
    // Advanced by one period, not to now: a loop that fell behind catches up one per iteration.
    loop->tick.prev_time += loop->tick.interval;
    // Called last, so the start time set by a vela_event_loop_tick_set inside the callback is
    // kept.
    loop->tick.callback(loop->tick.callback_context);
}
