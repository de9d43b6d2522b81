// The front display: a cascade of nine constant-current PWM LED drivers with frame memory on
// OCTOSPI1 (SDI on IO0, LE on IO1, shift clock on the port clock), the row-scan shift register on
// SPI2 latched by TIM5's channel 2, and the 72 x 16 RGB matrix they light. The panel's supply is
// the power line PB12 (open drain, pulled up): while it is low the chips lose their settings and
// memory and nothing lights.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MODEL_LED_MATRIX_WIDTH 72U
#define MODEL_LED_MATRIX_HEIGHT 16U
#define MODEL_LED_CHIPS 9U
#define MODEL_LED_SCAN_LINES 24U

// Power-on: attaches to OCTOSPI1, SPI2 and TIM5's latch and watches the power line.
void model_led_matrix_power_on(void);
void model_led_matrix_remove(void);

// The light of a pixel as PWM values (0..65535) of its red, green and blue LEDs; all 0 where its
// scan line is not driven, without greyscale clock, or while the chips are off.
void model_led_matrix_pixel(uint32_t x, uint32_t y, uint16_t rgb[3]);
// The same encoded for a screen of gamma 2.2, 8 bits a channel.
void model_led_matrix_pixel_rgb8(uint32_t x, uint32_t y, uint8_t rgb[3]);
// The PWM values in the chips' shown frame memory, lit or not.
void model_led_matrix_memory_pixel(uint32_t x, uint32_t y, uint16_t rgb[3]);
// Whether any pixel can light (chips enabled, scan lines driven with greyscale clock).
bool model_led_matrix_is_lit(void);
// Scan lines driven in the last full cycle of 24 lines (bit n: line n).
uint32_t model_led_matrix_driven_lines(void);

typedef void (*ModelLedMatrixChanged)(void* context);
void model_led_matrix_set_changed_callback(ModelLedMatrixChanged callback, void* context);

// ---- Test side ----------------------------------------------------------------------------------

typedef enum : uint8_t {
    ModelLedCfg1 = 0,
    ModelLedCfg2 = 1,
    ModelLedCfg3 = 2,
    ModelLedCfg4 = 3,
} ModelLedCfg;

typedef struct {
    uint64_t commands[16]; // LE pulses seen, by width (16: 15 and more)
    uint64_t frames;       // complete frames shown
    uint64_t vsyncs;
    uint64_t lost_latches; // data latches beyond a frame's 384
} ModelLedMatrixStats;

// Chip 0 is the one the first word of a group of nine reaches (the far end of the chain).
uint16_t model_led_matrix_config(uint32_t chip, ModelLedCfg reg);
bool model_led_matrix_enabled(void);
void model_led_matrix_stats(ModelLedMatrixStats* stats);
// Device times (ns) at which the first word of each frame was latched, oldest first (the first
// 4096 frames since power-on).
size_t model_led_matrix_frame_starts(const uint64_t** times);

#ifdef __cplusplus
}
#endif
