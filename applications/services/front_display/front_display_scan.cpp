// The row scan: the line timer (TIM5) paces everything; each update moves one code of the scan
// table by DMA into the scan shift register on SPI2 and restarts the greyscale clock (TIM8); the
// latch pulse on channel 2 shows the code. The DMA's block-complete interrupt and the line
// timer's compare interrupt start frames at a fixed point of the scan cycle.
#include "front_display_driver.h"

#include <string.h>

#include <core/check.h>
#include <vela_hal_interrupt.h>
#include <vela_hal_resources.h>
#include <vela_hal_spi.h>
#include <vela_hal_tim.h>

// Bit 5 is clear in all 24 codes of the scan table, so this value cannot be mistaken for a line.
#define SCAN_CODE_OFF 0x20U

#define LINE_TIMER_PRESCALER 16U
#define LINE_TIMER_PERIOD 180U
#define LINE_TIMER_LATCH_COMPARE 176U
// Six counts before the latch edge and ten before the update that moves the next code.
#define LINE_TIMER_FRAME_COMPARE 170U
#define GCLK_PRESCALER 10U
#define GCLK_PERIOD 2U
#define GCLK_COMPARE 1U
// The counter repeats RCR + 1 times, so a burst is 138 periods of 2 x 10 = 20 timer clocks, 2760
// in all. A line is 16 x 180 = 2880 clocks; if both timers share a clock, the burst ends 120
// clocks before the next trigger. Keep that margin when changing any of these values.
#define GCLK_REPETITION 137U

const uint8_t front_display_scan_codes[FRONT_DISPLAY_SCAN_LINES] = {
    0x11, 0x09, 0x19, 0x05, 0x15, 0x0D, 0x1D, 0x02, 0x12, 0x0A, 0x1A, 0x06,
    0x16, 0x0E, 0x1E, 0x40, 0x50, 0x48, 0x58, 0x44, 0x54, 0x4C, 0x5C, 0x01,
};

static FrontDisplayScan led_scan;

static const VelaHalSpiBusCfg scan_spi_cfg = {
    VelaHalSpiModeMaster,
    VelaHalSpiTransferDirTxOnly,
    8,
    VelaHalSpiClockPolarityLow,
    VelaHalSpiClockPhase1Edge,
    VelaHalSpiNssSoft,
    8,
    VelaHalSpiBitOrderMsbFirst,
    VelaHalSpiCrcDisabled,
    0,
};

static void pin_alt(const GpioPin* pin, GpioAltFn alt_fn) {
    vela_hal_gpio_init_ex(pin, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedVeryHigh, alt_fn);
}

static void pin_off(const GpioPin* pin) {
    vela_hal_gpio_init(pin, GpioModeInput, GpioPullDown, GpioSpeedLow);
}

// Line timer interrupt: the frame starts at compare 1 of the first line of a block.
static void line_timer_isr(void* context) {
    (void)context;
    if (!(vela_hal_tim_read(TIM5, TIM_SR) & TIM_SR_CC1IF)) {
        return;
    }
    // Status flags are cleared by writing 0 and ignore a 1, so this plain write clears CC1 alone.
    // A read-modify-write could lose a flag raised in between.
    vela_hal_tim_write(TIM5, TIM_SR, ~TIM_SR_CC1IF);
    front_display_driver_frame_start();
    // One shot: the compare matches on every line, so leaving the interrupt on would start another
    // frame 18 us later.
    vela_hal_tim_write(TIM5, TIM_DIER, vela_hal_tim_read(TIM5, TIM_DIER) & ~TIM_DIER_CC1IE);
}

// Scan DMA block complete, enabled only for frame synchronisation.
static void scan_dma_isr(void* context) {
    FrontDisplayScan* scan = (FrontDisplayScan*)context;
    vela_hal_dma_gpdma_clear_complete(scan->dma_channel);
    vela_hal_dma_gpdma_set_complete_interrupt(scan->dma_channel, false);
    // The compare flag is set on each line even while its interrupt is off. Without this clear,
    // the old flag would fire at once instead of at count 170 of the coming line.
    vela_hal_tim_write(TIM5, TIM_SR, ~TIM_SR_CC1IF);
    // Read-modify-write, because the same register holds UDE, the request that feeds the scan DMA.
    vela_hal_tim_write(TIM5, TIM_DIER, vela_hal_tim_read(TIM5, TIM_DIER) | TIM_DIER_CC1IE);
}

static void line_timer_init(void) {
    vela_hal_tim_clock(TIM5, true);
    pin_alt(&gpio_front_display_scan_latch, GpioAltFn2TIM5);
    vela_hal_tim_write(TIM5, TIM_CR1, 0);
    vela_hal_tim_write(TIM5, TIM_PSC, LINE_TIMER_PRESCALER - 1U);
    vela_hal_tim_write(TIM5, TIM_ARR, LINE_TIMER_PERIOD - 1U);
    vela_hal_tim_write(TIM5, TIM_CCMR1, TIM_CCMR1_OC1M_TOGGLE | TIM_CCMR1_OC2M_PWM1);
    vela_hal_tim_write(TIM5, TIM_CCR1, LINE_TIMER_FRAME_COMPARE);
    vela_hal_tim_write(TIM5, TIM_CCR2, LINE_TIMER_LATCH_COMPARE);
    vela_hal_tim_write(TIM5, TIM_CCER,
                       TIM_CCER_CC1E | TIM_CCER_CC1P | TIM_CCER_CC2E | TIM_CCER_CC2P);
    // The update event leaves as the trigger output, which TIM8 takes on ITR3 to start its clock
    // burst, so lines and bursts stay in step.
    vela_hal_tim_write(TIM5, TIM_CR2, TIM_CR2_MMS_UPDATE);
    vela_hal_tim_write(TIM5, TIM_DIER, TIM_DIER_UDE);
    vela_hal_tim5_set_isr(VelaHalInterruptPriorityKamiSama, line_timer_isr, &led_scan);
}

static void greyscale_clock_init(void) {
    vela_hal_tim_clock(TIM8, true);
    pin_alt(&gpio_front_display_gclk, GpioAltFn3TIM8);
    // One-pulse mode stops the counter after the repeated periods; the slave trigger set below
    // starts it again for the next line.
    vela_hal_tim_write(TIM8, TIM_CR1, TIM_CR1_OPM);
    vela_hal_tim_write(TIM8, TIM_PSC, GCLK_PRESCALER - 1U);
    vela_hal_tim_write(TIM8, TIM_ARR, GCLK_PERIOD - 1U);
    vela_hal_tim_write(TIM8, TIM_CCR1, GCLK_COMPARE);
    vela_hal_tim_write(TIM8, TIM_RCR, GCLK_REPETITION);
    vela_hal_tim_write(TIM8, TIM_CCMR1, TIM_CCMR1_OC1M_PWM1);
    vela_hal_tim_write(TIM8, TIM_CCER, TIM_CCER_CC1NE);
    // TIM8 is an advanced timer: its outputs stay off until the main output enable is set.
    vela_hal_tim_write(TIM8, TIM_BDTR, TIM_BDTR_MOE);
    vela_hal_tim_write(TIM8, TIM_SMCR, TIM_SMCR_SMS_TRIGGER | TIM_SMCR_TS_ITR3);
}

static void scan_spi_init(void) {
    pin_alt(&gpio_front_display_scan_clk, GpioAltFn5SPI2);
    pin_alt(&gpio_front_display_scan_sdi, GpioAltFn3SPI2);
    vela_hal_spi_controller_start(SPI2, &scan_spi_cfg);
}

static void scan_dma_init(void) {
    vela_check(vela_hal_dma_allocate_gpdma_channel(&led_scan.dma_channel));
    VelaHalGpdmaTransfer transfer = {
        VelaHalGpdmaRequestTim5Update, VelaHalGpdmaDirectionMemoryToPeripheral,
        VelaHalGpdmaWidthByte,         vela_hal_spi_txdr(SPI2),
        led_scan.scan_order_table,     FRONT_DISPLAY_SCAN_LINES};
    // The node links to itself, so the table is sent round and round without software. Changes to
    // scan_order_table therefore reach the panel without restarting the channel.
    vela_hal_dma_gpdma_node_init(&led_scan.dma_link_node, &transfer, &led_scan.dma_link_node);
    vela_hal_interrupt_set_isr_ex(vela_hal_dma_get_gpdma_interrupt_id(led_scan.dma_channel),
                                  VelaHalInterruptPriorityKamiSama, scan_dma_isr, &led_scan);
    vela_hal_dma_gpdma_start_list(led_scan.dma_channel, &led_scan.dma_link_node);
}

void front_display_scan_init(void) {
    // The table must be dark before the DMA starts reading it; lines light up after
    // front_display_scan_output_enable(true). The timer itself waits for front_display_scan_start,
    // by which time the DMA is ready for the first update.
    memset(led_scan.scan_order_table, SCAN_CODE_OFF, sizeof(led_scan.scan_order_table));
    line_timer_init();
    greyscale_clock_init();
    scan_spi_init();
    scan_dma_init();
}

void front_display_scan_deinit(void) {
    // The DMA stops before SPI2, its destination, goes away; TIM5 may still be requesting
    // transfers at this point.
    vela_hal_dma_gpdma_stop(led_scan.dma_channel);
    vela_hal_dma_free_gpdma_channel(led_scan.dma_channel);
    vela_hal_spi_controller_stop(SPI2);
    pin_off(&gpio_front_display_scan_clk);
    pin_off(&gpio_front_display_scan_sdi);
    vela_hal_tim_write(TIM8, TIM_CR1, 0);
    vela_hal_tim_write(TIM8, TIM_SMCR, 0);
    vela_hal_tim_clock(TIM8, false);
    pin_off(&gpio_front_display_gclk);
    // Interrupt and DMA requests go off before the handler is removed, and the registers are
    // written before the clock is cut, as an unclocked timer ignores writes.
    vela_hal_tim_write(TIM5, TIM_DIER, 0);
    vela_hal_tim5_set_isr(VelaHalInterruptPriorityKamiSama, NULL, NULL);
    vela_hal_tim_write(TIM5, TIM_CR1, 0);
    vela_hal_tim_clock(TIM5, false);
    pin_off(&gpio_front_display_scan_latch);
}

void front_display_scan_start(void) {
    vela_hal_tim_write(TIM5, TIM_CR1, TIM_CR1_CEN);
}

void front_display_scan_output_enable(bool enable) {
    if (enable) {
        // The DMA may be anywhere in the table, so a change takes up to one scan cycle to reach
        // every line.
        memcpy(led_scan.scan_order_table, front_display_scan_codes, FRONT_DISPLAY_SCAN_LINES);
    } else {
        memset(led_scan.scan_order_table, SCAN_CODE_OFF, FRONT_DISPLAY_SCAN_LINES);
    }
}

void front_display_scan_data_sync_enable(void) {
    // Each finished block sets this flag, synchronising or not. Clearing it first makes the
    // interrupt wait for the next block end; that handler then arms the line timer's compare,
    // which starts one frame.
    vela_hal_dma_gpdma_clear_complete(led_scan.dma_channel);
    vela_hal_dma_gpdma_set_complete_interrupt(led_scan.dma_channel, true);
}
