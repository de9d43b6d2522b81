/*
 * Keeps a time count, or defers to an installed callback, and builds elapsed time and delays on
 * it.
 */
#include "lv_tick.h"

#include <atomic>

namespace {

std::atomic<uint32_t> sys_time;
lv_tick_get_cb_t tick_cb;
lv_delay_cb_t delay_cb;

} // namespace

extern "C" {

void lv_tick_inc(uint32_t tick_period) {
    sys_time += tick_period;
}

uint32_t lv_tick_get(void) {
    if (tick_cb != nullptr) {
        return tick_cb();
    }
    return sys_time.load();
}

uint32_t lv_tick_elaps(uint32_t prev_tick) {
    // Unsigned subtraction survives the wrap: from 0xFFFFFFF0 to 0x10 gives 32.
    return lv_tick_get() - prev_tick;
}

void lv_delay_ms(uint32_t ms) {
    if (delay_cb != nullptr) {
        delay_cb(ms);
        return;
    }
    // Without a delay source, wait on the tick.
    uint32_t start = lv_tick_get();
    // Spins, so the tick must advance from an interrupt, another thread or the callback.
    while (lv_tick_elaps(start) < ms) {
    }
}

void lv_tick_set_cb(lv_tick_get_cb_t cb) {
    tick_cb = cb;
}

void lv_delay_set_cb(lv_delay_cb_t cb) {
    delay_cb = cb;
}

} // extern "C"
