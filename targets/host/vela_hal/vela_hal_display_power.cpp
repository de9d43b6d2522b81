/*
 * Drives the front display's power enable line and watches the same line for edges. Init sets it
 * up as an open-drain output with a pull-up, after which enable and disable write its level. A
 * callback is attached separately from the interrupt enable, so edges can be switched on and off
 * without attaching it again.
 */
#include <vela_hal_display_power.h>

#include <vela_hal_resources.h>

void vela_hal_display_power_pin_init(void) {
    const GpioPin* pin = &gpio_front_display_power_en;
    // Written before the pin becomes an output, so the line isn't pulled low at the switch.
    vela_hal_gpio_write(pin, true);
    // Routes the line and arms both edges; switching to the output afterwards keeps them, as the
    // line's interrupt is not unmasked yet.
    vela_hal_gpio_init(pin, GpioModeInterruptRiseFall, GpioPullUp, GpioSpeedLow);
    vela_hal_gpio_init(pin, GpioModeOutputOpenDrain, GpioPullUp, GpioSpeedLow);
}

bool vela_hal_display_power_pin_read(void) {
    return vela_hal_gpio_read(&gpio_front_display_power_en);
}

void vela_hal_display_power_pin_attach_callback(GpioExtiCallback callback, void* context) {
    vela_hal_gpio_add_int_callback(&gpio_front_display_power_en, callback, context);
}

void vela_hal_display_power_pin_interrupt_enable(void) {
    vela_hal_gpio_enable_int_callback(&gpio_front_display_power_en);
}

void vela_hal_display_power_pin_interrupt_disable(void) {
    vela_hal_gpio_disable_int_callback(&gpio_front_display_power_en);
}

void vela_hal_display_power_enable(void) {
    vela_hal_gpio_write(&gpio_front_display_power_en, true);
}

void vela_hal_display_power_disable(void) {
    vela_hal_gpio_write(&gpio_front_display_power_en, false);
}
