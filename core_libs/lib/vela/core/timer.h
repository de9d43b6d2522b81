// Software timers; callbacks run in the kernel's timer thread ("TimersSrv").
#pragma once

#include <core/base.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    VelaTimerTypeOnce = 0,
    VelaTimerTypePeriodic = 1,
} VelaTimerType;

typedef void (*VelaTimerCallback)(void* context);

typedef struct VelaTimer VelaTimer;

// Created dormant.
VelaTimer* vela_timer_alloc(VelaTimerCallback callback, VelaTimerType type, void* context);

// (Re)starts the timer from now with a period of `ticks`.
VelaStatus vela_timer_start(VelaTimer* timer, uint32_t ticks);
VelaStatus vela_timer_stop(VelaTimer* timer);

#ifdef __cplusplus
}
#endif
