// Processor core: exception context, interrupt masking and the cycle counter.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Cycle-counter ticks per microsecond (160 MHz core clock).
#define VELA_HAL_CORTEX_CYCLES_PER_US 160U

// The running exception number (IPSR); 0 in thread mode.
uint32_t vela_hal_cortex_get_exception_number(void);

// True in an interrupt or exception handler.
bool vela_hal_cortex_is_isr(void);

// True when PRIMASK masks interrupts.
bool vela_hal_cortex_is_irq_masked(void);

void vela_hal_cortex_disable_irq(void);
void vela_hal_cortex_enable_irq(void);

// The free-running 32-bit cycle counter; every read is a poll that lets time pass.
uint32_t vela_hal_cortex_get_cycle_count(void);

#ifdef __cplusplus
}
#endif
