// Kernel state, tick count and delays.
#pragma once

#include <core/base.h>

#ifdef __cplusplus
extern "C" {
#endif

// True in an interrupt handler, or with interrupts masked once the scheduler has started.
bool vela_kernel_is_irq_or_masked(void);

// True while the scheduler runs (not before it starts, not while it is suspended).
bool vela_kernel_is_running(void);

// Kernel tick count; wraps at 32 bits. Usable from interrupts.
uint32_t vela_get_tick(void);

// One tick is one millisecond.
uint32_t vela_ms_to_ticks(uint32_t milliseconds);

// Blocks the calling thread for `ticks` ticks; 0 yields. Threads only, never the idle task.
void vela_delay_tick(uint32_t ticks);

// Sleeps at least `milliseconds` in a thread; spins on the cycle counter in interrupts, with
// interrupts masked or before the scheduler runs.
void vela_delay_ms(uint32_t milliseconds);

// Spins on the processor's cycle counter.
void vela_delay_us(uint32_t microseconds);

#ifdef __cplusplus
}
#endif
