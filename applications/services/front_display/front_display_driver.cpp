// The LED drivers on OCTOSPI1: set-up, the chips' configuration, frame transfers and the
// transfer-complete interrupt.
#include "front_display_driver.h"

#include <string.h>

#include <core/check.h>
#include <core/kernel.h>
#include <vela_hal_interrupt.h>
#include <vela_hal_octospi.h>
#include <vela_hal_resources.h>

#define OCTOSPI_PRESCALER 8U
// Four bytes are one DMA word, matching the word width set in octospi_prepare.
#define OCTOSPI_FIFO_THRESHOLD 4U
#define OCTOSPI_DEVSIZE 31U
#define START_WAIT_MS 5U

// The single driver instance, shared with interrupts: refresh_count advances in the DMA interrupt
// and vsync_count in the line timer's.
static FrontDisplayDriver led_driver;

FrontDisplayDriver* front_display_driver_get(void) {
    return &led_driver;
}

// Also used on shutdown, where the pins become inputs with pull-downs so that the lines rest low.
static void octospi_pins(GpioMode mode, GpioPull pull) {
    const GpioPin* pins[] = {&gpio_front_display_dclk_ospi_clk, &gpio_front_display_sdi_ospi_d0,
                             &gpio_front_display_le_ospi_d1};
    for (const GpioPin* pin : pins) {
        if (mode == GpioModeAltFunctionPushPull) {
            vela_hal_gpio_init_ex(pin, mode, pull, GpioSpeedVeryHigh, GpioAltFn10OCTOSPI1);
        } else {
            vela_hal_gpio_init(pin, mode, pull, GpioSpeedLow);
        }
    }
}

// Indirect write, data phase only on two lines, unlimited length, fed by DMA.
static void octospi_init(void) {
    vela_hal_octospi_clock(true);
    // The peripheral is disabled while it is configured and enabled by the last write. The clock
    // has to be on before any register access.
    vela_hal_octospi_write(OCTOSPI_CR, 0);
    vela_hal_octospi_write(OCTOSPI_DCR1, OCTOSPI_DEVSIZE << OCTOSPI_DCR1_DEVSIZE_SHIFT);
    // The field holds the divider minus one, so 8 is written as 7; the FIFO threshold below is
    // stored the same way.
    vela_hal_octospi_write(OCTOSPI_DCR2, (OCTOSPI_PRESCALER - 1U) << OCTOSPI_DCR2_PRESCALER_SHIFT);
    vela_hal_octospi_write(OCTOSPI_CCR, OCTOSPI_CCR_DMODE_2_LINES);
    vela_hal_octospi_write(OCTOSPI_TCR, 0);
    // With no fixed length here, the DMA block size decides, so one set-up serves the 40-byte
    // register writes, the 13824-byte frames and the single Vsync byte.
    vela_hal_octospi_write(OCTOSPI_DLR, OCTOSPI_DLR_UNLIMITED);
    vela_hal_octospi_write(
        OCTOSPI_CR, OCTOSPI_CR_FMODE_INDIRECT_WRITE | OCTOSPI_CR_DMAEN |
                        (OCTOSPI_FIFO_THRESHOLD - 1U) << OCTOSPI_CR_FTHRES_SHIFT | OCTOSPI_CR_EN);
}

// Programs the channel without starting it; the caller or front_display_driver_frame_start enables
// it. The data must stay unchanged until the transfer completes, and the size must be a multiple
// of 4 because words are moved.
static void octospi_prepare(const uint8_t* data, uint32_t size) {
    VelaHalGpdmaTransfer transfer = {VelaHalGpdmaRequestOctospi1,
                                     VelaHalGpdmaDirectionMemoryToPeripheral,
                                     VelaHalGpdmaWidthWord,
                                     vela_hal_octospi_data_register(),
                                     (void*)data,
                                     size};
    vela_hal_dma_gpdma_prepare(led_driver.dma_channel, &transfer);
}

static void octospi_wait_end(void) {
    while (!vela_hal_dma_gpdma_poll_complete(led_driver.dma_channel)) {
    }
    // Cleared so that the next poll does not take this transfer's flag for its own.
    vela_hal_dma_gpdma_clear_complete(led_driver.dma_channel);
}

// A transfer of `size` bytes, waited for by polling (no interrupt).
static void octospi_send_polling(const uint8_t* data, uint32_t size) {
    octospi_prepare(data, size);
    vela_hal_dma_gpdma_enable(led_driver.dma_channel);
    octospi_wait_end();
}

static void octospi_dma_isr(void* context) {
    FrontDisplayDriver* driver = (FrontDisplayDriver*)context;
    uint32_t channel = driver->dma_channel;
    // Polled transfers raise the complete flag too, but with the interrupt disabled, so both are
    // tested.
    if (!vela_hal_dma_gpdma_complete_interrupt_enabled(channel) ||
        !vela_hal_dma_gpdma_is_complete(channel)) {
        return;
    }
    // Armed for one transfer only; front_display_driver_send_buffer arms it again.
    vela_hal_dma_gpdma_set_complete_interrupt(channel, false);
    // Completions 1 to 10 are only counted, the eleventh lights the panel and moves the count to
    // 11, and from the twelfth on the callback reports each frame. The blank start frames
    // therefore cause no DrawEnd.
    if (driver->refresh_count < FRONT_DISPLAY_START_TRANSFERS) {
        driver->refresh_count = driver->refresh_count + 1U;
    } else if (driver->refresh_count == FRONT_DISPLAY_START_TRANSFERS) {
        front_display_scan_output_enable(true);
        driver->refresh_count = driver->refresh_count + 1U;
    } else if (driver->load_done_callback) {
        driver->load_done_callback(driver->callback_context);
    }
}

// The frame buffer doubles as scratch space, so this must not run while a frame is being sent.
void led_driver_write_reg(FrontDisplayDriver* driver, LedDriverCommand cmd,
                          const uint16_t values[3]) {
    led_driver_encode_reg(driver->spi_buf, cmd, values);
    octospi_send_polling(driver->spi_buf, FRONT_DISPLAY_REG_WRITE_BYTES);
}

static void front_display_driver_send_init(void) {
    // By the LedDriverCfg1 layout, bits 8 to 12 of 0x1730 give scan_line = 23, one less than the
    // 24 scan lines.
    static const uint16_t cfg1[3] = {0x1730, 0x1730, 0x1730};
    // All three values have igain 255 and differ in the blanking field: 31, 28 and 23, the first
    // for the red chips.
    static const uint16_t cfg2[3] = {0x7FFF, 0x73FF, 0x5FFF};
    static const uint16_t cfg3[3] = {0x41F7, 0x41F7, 0x41F7};
    static const uint16_t cfg4[3] = {0x4001, 0x4001, 0x4001};
    static const uint16_t none[3] = {0, 0, 0};
    led_driver_write_reg(&led_driver, LedDriverCmdWriteCfg1, cfg1);
    led_driver_write_reg(&led_driver, LedDriverCmdWriteCfg2, cfg2);
    led_driver_write_reg(&led_driver, LedDriverCmdWriteCfg3, cfg3);
    led_driver_write_reg(&led_driver, LedDriverCmdWriteCfg4, cfg4);
    led_driver_write_reg(&led_driver, LedDriverCmdEnOp, none);
}

void front_display_driver_init(uint8_t initial_brightness) {
    // Zeroing the counters makes the start sequence run again after each power-on. It also removes
    // the update callback, which must be set anew.
    memset(&led_driver, 0, sizeof(led_driver));
    front_display_index_lut_generate(led_driver.index_lut);
    front_display_gamma_lut_generate(led_driver.gamma_lut, initial_brightness, FRONT_DISPLAY_GAMMA);
    octospi_pins(GpioModeAltFunctionPushPull, GpioPullNo);
    octospi_init();
    vela_check(vela_hal_dma_allocate_gpdma_channel(&led_driver.dma_channel));
    vela_hal_interrupt_set_isr_ex(vela_hal_dma_get_gpdma_interrupt_id(led_driver.dma_channel),
                                  VelaHalInterruptPriorityHighest, octospi_dma_isr, &led_driver);
    front_display_driver_send_init();
    // The null frame fills the chips with an empty picture. It is sent by polling, so it does not
    // count towards the start transfers.
    front_display_encode_frame(&led_driver, NULL, led_driver.spi_buf);
    octospi_send_polling(led_driver.spi_buf, FRONT_DISPLAY_SPI_BUF_BYTES);
}

// The DMA is stopped before its channel is freed, and the clock goes off only after the last
// register write.
void front_display_driver_deinit(void) {
    vela_hal_dma_gpdma_stop(led_driver.dma_channel);
    vela_hal_dma_free_gpdma_channel(led_driver.dma_channel);
    vela_hal_octospi_write(OCTOSPI_CR, OCTOSPI_CR_ABORT);
    vela_hal_octospi_write(OCTOSPI_CR, 0);
    vela_hal_octospi_clock(false);
    octospi_pins(GpioModeInput, GpioPullDown);
}

void front_display_driver_set_update_callback(FrontDisplayDriverCallback callback, void* context) {
    led_driver.load_done_callback = callback;
    led_driver.callback_context = context;
}

void front_display_driver_send_buffer(void) {
    uint32_t channel = led_driver.dma_channel;
    // The interrupt handler leaves the complete flag set; arming the interrupt over the old flag
    // would report this frame as finished before it started.
    vela_hal_dma_gpdma_clear_complete(channel);
    octospi_prepare(led_driver.spi_buf, FRONT_DISPLAY_SPI_BUF_BYTES);
    vela_hal_dma_gpdma_set_complete_interrupt(channel, true);
    // The transfer is only prepared so far. The scan's compare interrupt calls
    // front_display_driver_frame_start, which lets it run in step with the scan.
    front_display_scan_data_sync_enable();
}

void front_display_driver_frame_start(void) {
    if (led_driver.vsync_count < FRONT_DISPLAY_START_TRANSFERS) {
        // Two lines carry two bits per clock, so 0xA8 is 10 10 10 00: LE, on D1, is high for three
        // clocks, the value of LedDriverCmdVsync. It has to enter the FIFO ahead of the frame
        // data.
        vela_hal_octospi_write_byte(FRONT_DISPLAY_VSYNC_BYTE);
        led_driver.vsync_count = led_driver.vsync_count + 1U;
    }
    vela_hal_dma_gpdma_enable(led_driver.dma_channel);
}

// The blank frame is encoded once and sent repeatedly. The wait comes before each send so that the
// previous transfer can finish. The loop ends only through the DMA interrupt's count, so the scan
// must already be running.
void front_display_driver_start(void) {
    front_display_encode_frame(&led_driver, NULL, led_driver.spi_buf);
    while (led_driver.refresh_count < FRONT_DISPLAY_START_TRANSFERS) {
        vela_delay_ms(START_WAIT_MS);
        front_display_driver_send_buffer();
    }
}

void front_display_driver_send_frame(const uint8_t* frame) {
    vela_check(frame);
    // Encoding overwrites the buffer the DMA reads from, which is why the previous frame must have
    // ended. The caller's frame is not needed after this line.
    front_display_encode_frame(&led_driver, frame, led_driver.spi_buf);
    front_display_driver_send_buffer();
}

void front_display_driver_set_brightness(uint8_t brightness) {
    // Only the table changes; a frame already encoded keeps its old brightness.
    front_display_gamma_lut_generate(led_driver.gamma_lut, brightness, FRONT_DISPLAY_GAMMA);
}
