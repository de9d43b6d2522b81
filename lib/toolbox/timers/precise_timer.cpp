/*
 * Turns a microsecond timeout into a start count and a length in CPU cycles, then busy-waits by
 * comparing the elapsed cycles with that length.
 */
#include <toolbox/timers/precise_timer.h>

#include <core/check.h>
#include <vela_hal_cortex.h>

void precise_timer_create(PreciseTimer* timer, uint32_t timeout_us) {
    vela_check(timer);
    const uint32_t cycles_per_us = vela_hal_cpu_get_cycles_per_us();
    vela_check(timeout_us < 0xFFFFFFFFU / cycles_per_us);
    timer->start = vela_hal_cortex_get_cycle_count();
    timer->duration = timeout_us * cycles_per_us;
}

bool precise_timer_is_expired(PreciseTimer timer) {
    // Unsigned subtraction survives a wrap: a start of 0xFFFFFF00 and a count of 0x100 give 0x200
    // elapsed cycles.
    return (uint32_t)(vela_hal_cortex_get_cycle_count() - timer.start) >= timer.duration;
}

bool precise_timer_wait_for(PreciseTimer timer, TimerConditionCallback condition, void* context) {
    vela_check(condition);
    while (true) {
        const bool held = condition(context);
        // Sampled after the condition, so time spent inside the callback counts against the
        // timeout.
        const bool expired = precise_timer_is_expired(timer);
        if (held && !expired) {
            return true;
        }
        if (expired) {
            return false;
        }
    }
}
