/*
 * Drives a 160 x 80 panel with 16 grey levels over SPI, where the D/C pin is low for command bytes
 * and high for pixel data. Start-up runs a byte-coded table, blanks the display memory, then
 * switches on the supply and the panel. Clear and draw share one path: they hold the bus, send the
 * window as commands and stream 6400 bytes of pixels. The other setters are short command
 * transfers that change what the start-up table set.
 */
#include "ssd1320.h"

#include <core/check.h>
#include <core/kernel.h>
#include <vela_hal_resources.h>

#define SSD1320_CLEAR_PIECE 32U

// One entry a line: length, command bytes.
// clang-format off
const uint8_t display_init_table_ssd1320[SSD1320_INIT_TABLE_SIZE] = {
    0,  Cmd1320_DisplayOff,
    1,  Cmd1320_DisplayClockDiv, 0x22,
    1,  Cmd1320_MultiplexRatio, 0x4F,
    1,  Cmd1320_DisplayOffset, 0x78,
    1,  Cmd1320_DisplayStartLine, 0x00,
    0,  Cmd1320_SegmentRemap1,
    0,  Cmd1320_ComOutputScanDirNormal,
    1,  Cmd1320_SegPinsHardwareConfig, 0x32,
    1,  Cmd1320_ContrastControl, 0x27,
    1,  Cmd1320_PrechargeVoltage, 0x0C,
    1,  Cmd1320_PhaseLength, 0x62,
    1,  Cmd1320_VCOMHDeselectLevel, 0x30,
    1,  Cmd1320_IREFSelect, 0x10,
    3,  Cmd1320_DisplayEnhancement, 0xD5, 0xF0, 0x21,
    15, Cmd1320_GrayScaleTable, 0x02, 0x04, 0x07, 0x0A, 0x0E, 0x12, 0x16, 0x1B, 0x1F, 0x24, 0x29,
        0x2F, 0x34, 0x3A, 0x3F,
    1,  Cmd1320_MemoryMode, 0x00,
    0,  Cmd1320_DisplayModeNormal,
    0,  Cmd1320_DisplayModeAllOff,
    SSD1320_INIT_END,
};
// clang-format on

// Columns 0-79 (two pixels each), rows 0-159; a frame fills rows 0-79.
static const uint8_t ssd1320_window[6] = {Cmd1320_ColumnAddress, 0x00, 0x4F,
                                          Cmd1320_PageAddress,   0x00, 0x9F};

static VelaHalSpiBusHandle* ssd1320_handle(void) {
    return &vela_hal_spi_bus_handle_back_display;
}

void ssd1320_send_command(VelaHalSpiBusHandle* handle, const uint8_t* bytes, size_t len) {
    vela_hal_gpio_write(&gpio_back_display_dc, false);
    vela_hal_spi_acquire(handle);
    vela_hal_spi_bus_tx(handle, bytes, len, SSD1320_SPI_TIMEOUT_MS);
    vela_hal_spi_release(handle);
}

// The table is walked by its own length bytes and no size is passed in, so it must end with
// SSD1320_INIT_END. The entry 1, 0xA8, 0x4F sends two bytes and moves i on by 3; the grey-scale
// entry of length 15 sends 16 bytes and moves i on by 17.
void ssd1320_send_init_table(VelaHalSpiBusHandle* handle, const uint8_t* table) {
    vela_check(table);
    size_t i = 0;
    for (;;) {
        uint8_t entry = table[i];
        if (entry == SSD1320_INIT_END) {
            break;
        }
        if (entry == SSD1320_INIT_DELAY) {
            vela_delay_ms(table[i + 1]);
            i += 2;
            continue;
        }
        // The markers 0xFF and 0xFE have to be handled before this check, which would halt on them
        // as lengths.
        vela_check(entry <= 15);
        ssd1320_send_command(handle, &table[i + 1], (size_t)entry + 1U);
        i += (size_t)entry + 2U;
    }
}

void ssd1320_init(void) {
    // Each pin is given its level before it becomes an output, so the supply enable does not start
    // out high.
    vela_hal_gpio_write(&gpio_back_display_vcc_en, false);
    vela_hal_gpio_init_simple(&gpio_back_display_vcc_en, GpioModeOutputPushPull);
    vela_hal_gpio_write(&gpio_back_display_dc, true);
    vela_hal_gpio_init(&gpio_back_display_dc, GpioModeOutputPushPull, GpioPullUp,
                       GpioSpeedVeryHigh);
    vela_delay_ms(1);
    ssd1320_send_init_table(ssd1320_handle(), display_init_table_ssd1320);
    // The display memory is blanked while the supply is still off, so its power-up contents do not
    // show.
    ssd1320_clear();
    vela_hal_gpio_write(&gpio_back_display_vcc_en, true);
    // The table leaves the display off; the supply gets 5 ms before the display-on command
    // follows.
    vela_delay_ms(5);
    ssd1320_sleep_mode(false);
    vela_delay_ms(10);
}

// Acquired bus: the frame window as commands, then D/C high for pixel data.
static void ssd1320_begin_frame(VelaHalSpiBusHandle* handle) {
    vela_hal_gpio_write(&gpio_back_display_dc, false);
    vela_hal_spi_bus_tx(handle, ssd1320_window, sizeof(ssd1320_window), SSD1320_SPI_TIMEOUT_MS);
    vela_hal_gpio_write(&gpio_back_display_dc, true);
}

void ssd1320_clear(void) {
    static const uint8_t zeros[SSD1320_CLEAR_PIECE] = {0};
    VelaHalSpiBusHandle* handle = ssd1320_handle();
    vela_hal_spi_acquire(handle);
    ssd1320_begin_frame(handle);
    // 6400 bytes go out as 200 pieces of 32. The frame size must stay a multiple of the piece,
    // because the last transfer is not shortened.
    for (size_t sent = 0; sent < SSD1320_FRAME_BYTES; sent += SSD1320_CLEAR_PIECE) {
        vela_hal_spi_bus_tx(handle, zeros, SSD1320_CLEAR_PIECE, SSD1320_SPI_TIMEOUT_MS);
    }
    vela_hal_spi_release(handle);
}

void ssd1320_draw(const uint8_t* frame) {
    vela_check(frame);
    VelaHalSpiBusHandle* handle = ssd1320_handle();
    vela_hal_spi_acquire(handle);
    ssd1320_begin_frame(handle);
    // The whole frame is one transfer: 51200 bits within 100 ms need a bus clock above about 512
    // kHz.
    vela_hal_spi_bus_tx(handle, frame, SSD1320_FRAME_BYTES, SSD1320_SPI_TIMEOUT_MS);
    vela_hal_spi_release(handle);
}

// The supply is switched before the command in both directions, so the display-on command is sent
// with the supply enabled.
void ssd1320_sleep_mode(bool sleep) {
    uint8_t cmd;
    if (sleep) {
        vela_hal_gpio_write(&gpio_back_display_vcc_en, false);
        cmd = Cmd1320_DisplayOff;
    } else {
        vela_hal_gpio_write(&gpio_back_display_vcc_en, true);
        cmd = Cmd1320_DisplayOn;
    }
    ssd1320_send_command(ssd1320_handle(), &cmd, 1);
}

void ssd1320_set_contrast(uint8_t contrast) {
    uint8_t cmd[2] = {Cmd1320_ContrastControl, contrast};
    ssd1320_send_command(ssd1320_handle(), cmd, sizeof(cmd));
}

void ssd1320_set_grayscale_table(const SSD1320GrayscaleTable* table) {
    vela_check(table);
    uint8_t cmd[16];
    cmd[0] = Cmd1320_GrayScaleTable;
    for (size_t i = 0; i < 15; i++) {
        cmd[i + 1] = table->table[i];
    }
    ssd1320_send_command(ssd1320_handle(), cmd, sizeof(cmd));
}
