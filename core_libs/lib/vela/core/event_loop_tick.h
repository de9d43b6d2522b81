// The optional periodic tick of an event loop: runs only in iterations where no timer fired,
// and catches up one period per iteration when the loop fell behind.
#pragma once

#include <core/event_loop.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*VelaEventLoopTickCallback)(void* context);

// Owner only. A callback needs an interval of at least 1 tick; a null callback turns the tick
// off. The first period starts now.
void vela_event_loop_tick_set(VelaEventLoop* loop, uint32_t interval,
                              VelaEventLoopTickCallback callback, void* context);

#ifdef __cplusplus
}
#endif
