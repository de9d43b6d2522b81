// Bringing up the hardware layer: early (from main, before the scheduler) and late (first thing
// in the "Init" thread).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void vela_hal_init_early(void);
// Undoes the early start-up of the clocks, buses, DMA, pins, I2C and real-time clock.
void vela_hal_deinit_early(void);
void vela_hal_init(void);

#ifdef __cplusplus
}
#endif
