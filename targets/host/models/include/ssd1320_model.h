// The back display: an SSD1320 OLED controller on SPI1 with its 160 x 80 glass. The model takes
// the bytes the controller receives (D/C on PC4 tells commands from pixel data, chip select on
// PA6, panel supply enable on PC0), executes the commands on its graphic memory (160 rows of 80
// bytes, two 4-bit pixels a byte, the even pixel in the low nibble) and yields the picture the
// glass shows, frame by frame. It drives the frame signal FR (PC5) with a rising edge at the start
// of every frame, at the frame rate its clock settings give.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MODEL_SSD1320_WIDTH 160U
#define MODEL_SSD1320_HEIGHT 80U
#define MODEL_SSD1320_RAM_ROWS 160U
#define MODEL_SSD1320_RAM_ROW_BYTES 80U

// Power-on: controller at its reset state, graphic memory cleared, attached to SPI1; the frame
// signal starts running.
void model_ssd1320_power_on(void);
// Detaches and stops the frame signal.
void model_ssd1320_remove(void);

// The glass as last shown (one complete frame): the 4-bit level of a pixel after the display
// modes (0 while the display is off, asleep or its supply is off), and the light as 0..255 through
// the grey-scale table.
uint8_t model_ssd1320_level(uint32_t x, uint32_t y);
uint8_t model_ssd1320_grey(uint32_t x, uint32_t y);
// Whether the glass lights at all (display on and panel supply on).
bool model_ssd1320_is_lit(void);

// The graphic memory byte at a row and byte column.
uint8_t model_ssd1320_ram(uint32_t row, uint32_t column);

// Called after a frame ended whose picture differs from the one before.
typedef void (*ModelSsd1320Changed)(void* context);
void model_ssd1320_set_changed_callback(ModelSsd1320Changed callback, void* context);

// ---- Test side ----------------------------------------------------------------------------------

// Every command byte received (D/C low, chip selected), in order, since power-on or the last clear.
size_t model_ssd1320_command_log(const uint8_t** bytes);
void model_ssd1320_command_log_clear(void);
// Pixel-data bytes received since power-on.
uint64_t model_ssd1320_data_bytes(void);
// Frames scanned since power-on, and the current frame period.
uint64_t model_ssd1320_frames(void);
uint64_t model_ssd1320_frame_period_ns(void);
// Contrast and the grey-scale table (GS1..GS15) as last set.
uint8_t model_ssd1320_contrast(void);
void model_ssd1320_grayscale_table(uint8_t table[15]);
// True while the controller is in sleep (display off).
bool model_ssd1320_display_on(void);
// Frames whose rows came partly from a memory write that ended after they were scanned (the
// glass showed part of an old and part of a new picture).
uint64_t model_ssd1320_torn_frames(void);

#ifdef __cplusplus
}
#endif
