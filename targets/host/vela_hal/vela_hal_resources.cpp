/*
 * Gives the board's signals their port and pin, as constants that drivers such as the 917 reset
 * code pass by address to the pin layer. Early start-up calls the init function here, which turns
 * on the external-interrupt lines before the kernel layer is initialised.
 */
#include <vela_hal_resources.h>

#include "vela_hal_gpio_i.h"

// Turns a pin number into its one-bit mask: PIN(3) is 0x0008. Only 0 to 15 fit; the cast would cut
// PIN(16) to 0.
#define PIN(n) ((uint16_t)(1U << (n)))

const GpioPin gpio_audio_en = {GPIOH, PIN(3)};
const GpioPin gpio_i2s_sd = {GPIOA, PIN(10)};
const GpioPin gpio_i2s_sck = {GPIOA, PIN(8)};
const GpioPin gpio_i2s_fs = {GPIOA, PIN(9)};
const GpioPin gpio_front_display_dclk_ospi_clk = {GPIOB, PIN(10)};
const GpioPin gpio_front_display_le_ospi_d1 = {GPIOB, PIN(0)};
const GpioPin gpio_front_display_sdi_ospi_d0 = {GPIOB, PIN(1)};
const GpioPin gpio_front_display_gclk = {GPIOB, PIN(2)};
const GpioPin gpio_front_display_scan_latch = {GPIOA, PIN(1)};
const GpioPin gpio_front_display_scan_clk = {GPIOB, PIN(13)};
const GpioPin gpio_front_display_scan_sdi = {GPIOC, PIN(1)};
const GpioPin gpio_front_display_power_en = {GPIOB, PIN(12)};
const GpioPin gpio_i2c_sda = {GPIOB, PIN(9)};
const GpioPin gpio_i2c_scl = {GPIOB, PIN(8)};
const GpioPin gpio_back_display_vcc_en = {GPIOC, PIN(0)};
const GpioPin gpio_back_display_fr = {GPIOC, PIN(5)};
const GpioPin gpio_back_display_dc = {GPIOC, PIN(4)};
const GpioPin gpio_back_display_cs = {GPIOA, PIN(6)};
const GpioPin gpio_back_display_spi_sclk = {GPIOA, PIN(5)};
const GpioPin gpio_back_display_spi_sdin = {GPIOA, PIN(7)};
const GpioPin gpio_ucpd_cc2 = {GPIOB, PIN(15)};
const GpioPin gpio_ucpd_cc1 = {GPIOA, PIN(15)};
const GpioPin gpio_usb_dp = {GPIOA, PIN(12)};
const GpioPin gpio_usb_dm = {GPIOA, PIN(11)};
const GpioPin gpio_sd_card_cmd = {GPIOD, PIN(2)};
const GpioPin gpio_sd_card_ck = {GPIOC, PIN(12)};
const GpioPin gpio_sd_card_d3 = {GPIOC, PIN(11)};
const GpioPin gpio_sd_card_d2 = {GPIOC, PIN(10)};
const GpioPin gpio_sd_card_d1 = {GPIOC, PIN(9)};
const GpioPin gpio_sd_card_d0 = {GPIOC, PIN(8)};
const GpioPin gpio_bq25798_irq = {GPIOC, PIN(6)};
// Held low through the reset pulse and 150 ms beyond it when vela_hal_power_reset_917 is asked for
// DFU.
const GpioPin gpio_917_swo = {GPIOC, PIN(7)};
const GpioPin gpio_917_rst = {GPIOA, PIN(4)};
const GpioPin gpio_usart2_rx = {GPIOA, PIN(3)};
const GpioPin gpio_usart2_tx = {GPIOA, PIN(2)};
const GpioPin gpio_usart1_cts = {GPIOB, PIN(4)};
const GpioPin gpio_usart1_rts = {GPIOB, PIN(3)};
const GpioPin gpio_usart1_rx = {GPIOB, PIN(7)};
const GpioPin gpio_usart1_tx = {GPIOB, PIN(6)};
const GpioPin gpio_log_usart_rx = {GPIOC, PIN(2)};
const GpioPin gpio_log_usart_tx = {GPIOC, PIN(3)};

// Equals the base in vela_hal_interrupt.cpp from which a handler's priority is subtracted, so pin
// interrupts rank with handlers of priority 0 there; lower numbers are more urgent.
#define EXTI_CONTROLLER_PRIORITY 10U

void vela_hal_resources_init_early(void) {
    // Port clocks need no enabling on the host board.
    vela_hal_gpio_exti_enable_lines(EXTI_CONTROLLER_PRIORITY);
}

// Nothing is undone: the interrupt lines stay as init left them.
void vela_hal_resources_deinit_early(void) {}
