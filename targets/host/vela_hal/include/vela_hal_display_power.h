// The front display's power line (gpio_front_display_power_en): an open-drain output with a
// pull-up whose level changes, whoever makes them, raise an interrupt on both edges.
#pragma once

#include <stdbool.h>

#include <vela_hal_gpio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Released (high through the pull-up), both edges armed, the interrupt still masked.
void vela_hal_display_power_pin_init(void);
// True when the line is high.
bool vela_hal_display_power_pin_read(void);
// The callback runs in interrupt context on every edge; this also unmasks the interrupt.
void vela_hal_display_power_pin_attach_callback(GpioExtiCallback callback, void* context);
void vela_hal_display_power_pin_interrupt_enable(void);
// Masks the interrupt and drops pending edges.
void vela_hal_display_power_pin_interrupt_disable(void);
// Releases the line (the pull-up raises it unless something outside holds it low).
void vela_hal_display_power_enable(void);
// Pulls the line low.
void vela_hal_display_power_disable(void);

#ifdef __cplusplus
}
#endif
