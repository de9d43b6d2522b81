// Timers of an event loop: their callbacks run in the loop's owner thread. Every change is a
// request that the loop applies at its next wake.
#pragma once

#include <core/event_loop.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    VelaEventLoopTimerTypeOnce = 0,
    VelaEventLoopTimerTypePeriodic = 1,
} VelaEventLoopTimerType;

typedef enum : uint8_t {
    VelaEventLoopTimerRequestNone = 0,
    VelaEventLoopTimerRequestStart = 1,
    VelaEventLoopTimerRequestStop = 2,
    VelaEventLoopTimerRequestFree = 3,
} VelaEventLoopTimerRequest;

typedef struct VelaEventLoopTimer VelaEventLoopTimer;

typedef void (*VelaEventLoopTimerCallback)(void* context);

// All but the getters are owner-thread only.
VelaEventLoopTimer* vela_event_loop_timer_alloc(VelaEventLoop* loop,
                                                VelaEventLoopTimerCallback callback,
                                                VelaEventLoopTimerType type, void* context);
// Interval in ticks; a periodic timer needs an interval of at least 1.
void vela_event_loop_timer_start(VelaEventLoopTimer* timer, uint32_t interval);
// Starts again with the interval of the current or last run.
void vela_event_loop_timer_restart(VelaEventLoopTimer* timer);
void vela_event_loop_timer_stop(VelaEventLoopTimer* timer);
// The memory goes when the loop applies the request; the timer must not be used after this.
void vela_event_loop_timer_free(VelaEventLoopTimer* timer);

// Meaningful only while running.
uint32_t vela_event_loop_timer_get_remaining_time(VelaEventLoopTimer* timer);
// The interval of the current or last run, not a queued one.
uint32_t vela_event_loop_timer_get_interval(VelaEventLoopTimer* timer);
bool vela_event_loop_timer_is_running(VelaEventLoopTimer* timer);

#ifdef __cplusplus
}
#endif
