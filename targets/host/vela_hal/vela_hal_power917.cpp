#include <vela_hal_power917.h>

#include <core/kernel.h>
#include <vela_hal_gpio.h>
#include <vela_hal_resources.h>

#define POWER917_RESET_PULSE_MS 20U
#define POWER917_BOOT_HOLD_MS 150U

// The output latch is set before the mode, so neither line glitches low on the way out of
// high impedance.
static void power917_drive_high(const GpioPin* pin) {
    vela_hal_gpio_write(pin, true);
    vela_hal_gpio_init_simple(pin, GpioModeOutputPushPull);
}

void vela_hal_power_reset_917(bool to_dfu) {
    power917_drive_high(&gpio_917_swo);
    power917_drive_high(&gpio_917_rst);
    if (to_dfu) {
        vela_hal_gpio_write(&gpio_917_swo, false);
    }
    vela_hal_gpio_write(&gpio_917_rst, false);
    vela_delay_ms(POWER917_RESET_PULSE_MS);
    vela_hal_gpio_write(&gpio_917_rst, true);
    if (to_dfu) {
        vela_delay_ms(POWER917_BOOT_HOLD_MS);
    }
    vela_hal_gpio_init_simple(&gpio_917_rst, GpioModeAnalog);
    vela_hal_gpio_init_simple(&gpio_917_swo, GpioModeAnalog);
}
