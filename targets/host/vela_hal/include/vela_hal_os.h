// Glue between the kernel and the processor's tick and sleep.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Logs "Init OK".
void vela_hal_os_init(void);

// The processor tick: passed to the kernel only once the scheduler has started. (The simulated
// processor delivers its tick to the kernel itself; this is the device's entry point.)
void vela_hal_os_tick(void);

#ifdef __cplusplus
}
#endif
