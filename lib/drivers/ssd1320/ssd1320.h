// SSD1320 OLED controller of the back display, on the back display's SPI handle: the start-up
// sequence with its initialisation table, the frame window, clear, draw, sleep, contrast and the
// grey-scale table. Frames are 160 x 80 pixels at 4 bits (6400 bytes, the even pixel in the low
// nibble). Each transfer waits at most SSD1320_SPI_TIMEOUT_MS.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <vela_hal_spi.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SSD1320_WIDTH 160U
#define SSD1320_HEIGHT 80U
#define SSD1320_FRAME_BYTES (SSD1320_WIDTH * SSD1320_HEIGHT / 2U)
#define SSD1320_SPI_TIMEOUT_MS 100U

typedef enum : uint8_t {
    Cmd1320_MemoryMode = 0x20,
    Cmd1320_ColumnAddress = 0x21,
    Cmd1320_PageAddress = 0x22,
    Cmd1320_PortraitMode = 0x25,
    Cmd1320_ContrastControl = 0x81,
    Cmd1320_SegmentRemap0 = 0xA0,
    Cmd1320_SegmentRemap1 = 0xA1,
    Cmd1320_DisplayStartLine = 0xA2,
    Cmd1320_DisplayModeNormal = 0xA4,
    Cmd1320_DisplayModeAllOn = 0xA5,
    Cmd1320_DisplayModeAllOff = 0xA6,
    Cmd1320_DisplayModeInvert = 0xA7,
    Cmd1320_MultiplexRatio = 0xA8,
    Cmd1320_IREFSelect = 0xAD,
    Cmd1320_DisplayOff = 0xAE,
    Cmd1320_DisplayOn = 0xAF,
    Cmd1320_PrechargeVoltage = 0xBC,
    Cmd1320_GrayScaleTable = 0xBE,
    Cmd1320_GrayScaleTableLinear = 0xBF,
    Cmd1320_ComOutputScanDirNormal = 0xC0,
    Cmd1320_ComOutputScanDirRemap = 0xC8,
    Cmd1320_DisplayOffset = 0xD3,
    Cmd1320_DisplayClockDiv = 0xD5,
    Cmd1320_DisplayEnhancement = 0xD8,
    Cmd1320_PhaseLength = 0xD9,
    Cmd1320_SegPinsHardwareConfig = 0xDA,
    Cmd1320_VCOMHDeselectLevel = 0xDB,
    Cmd1320_CommandLock = 0xFD,
} Cmd1320;

// The controller's grey-scale table: pulse widths of GS1..GS15.
typedef struct {
    uint8_t table[15];
} SSD1320GrayscaleTable;

// Entries of the initialisation table: a length L (at most 15) and L + 1 command bytes, a delay
// in milliseconds, or the end.
#define SSD1320_INIT_DELAY 0xFEU
#define SSD1320_INIT_END 0xFFU
#define SSD1320_INIT_TABLE_SIZE 66U
extern const uint8_t display_init_table_ssd1320[SSD1320_INIT_TABLE_SIZE];

// D/C low, then the bytes as one transfer with the bus held.
void ssd1320_send_command(VelaHalSpiBusHandle* handle, const uint8_t* bytes, size_t len);
// Runs an initialisation table; a length above 15 is fatal.
void ssd1320_send_init_table(VelaHalSpiBusHandle* handle, const uint8_t* table);

// Pins, the initialisation table, a cleared panel, supply on, out of sleep.
void ssd1320_init(void);
void ssd1320_clear(void);
// `frame`: SSD1320_FRAME_BYTES bytes.
void ssd1320_draw(const uint8_t* frame);
void ssd1320_sleep_mode(bool sleep);
void ssd1320_set_contrast(uint8_t contrast);
void ssd1320_set_grayscale_table(const SSD1320GrayscaleTable* table);

#ifdef __cplusplus
}
#endif
