// The LED drivers' wire format: table look-ups only, black pixels on a fast path.
#include "front_display_driver.h"

#include <math.h>
#include <string.h>

// A nibble's bits 3..0 on the SDI positions 6, 4, 2, 0 of a byte.
static const uint8_t interleave_lut[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                           0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};

// A word is 16 clocks in 4 bytes, each clock a bit pair: data on the even bit, LE on the odd one.
#define WORD_BYTES 4U
#define WORDS_PER_TRANSFER 9U
#define LE_BITS_PER_BYTE 4U

// LE high in the last `clocks` clocks of the word ending at `word_end` (exclusive).
static void led_driver_set_le(uint8_t* word_end, uint32_t clocks) {
    // The bits are ORed in, so the word's data must already be written. Five clocks set 0xAA in
    // the last byte and 0x02 in the one before.
    for (uint32_t k = 0; k < clocks; k++) {
        word_end[-1 - (int32_t)(k / LE_BITS_PER_BYTE)] |= (uint8_t)(0x02U << (2U * (k % 4U)));
    }
}

// Overwrites all four bytes, highest nibble first, then lays LE on top: 0x1234 with a one-clock
// command becomes 01 04 05 12.
void led_driver_encode_cmd_16(uint8_t* buf, LedDriverCommand cmd, uint16_t data) {
    buf[0] = interleave_lut[(data >> 12) & 0xFU];
    buf[1] = interleave_lut[(data >> 8) & 0xFU];
    buf[2] = interleave_lut[(data >> 4) & 0xFU];
    buf[3] = interleave_lut[data & 0xFU];
    // More than 16 clocks would reach in front of buf, so longer commands are cut here and
    // completed by led_driver_encode_reg.
    led_driver_set_le(buf + WORD_BYTES, (uint32_t)cmd < 16U ? (uint32_t)cmd : 16U);
}

void led_driver_encode_reg(uint8_t* buf, LedDriverCommand cmd, const uint16_t values[3]) {
    led_driver_encode_cmd_16(buf, LedDriverCmdPreactive, 0);
    uint8_t* word = buf + WORD_BYTES;
    for (uint32_t group = 0; group < 3; group++) {
        for (int32_t v = 2; v >= 0; v--) {
            led_driver_encode_cmd_16(word, LedDriverCmdNone, values[v]);
            word += WORD_BYTES;
        }
    }
    // The pulse covers the end of the whole block, up to three words back.
    uint8_t* end = buf + FRONT_DISPLAY_REG_WRITE_BYTES;
    uint32_t clocks = cmd;
    // A 20-clock command fills the last word with 16 clocks and puts the other 4 at the end of the
    // word before.
    for (uint32_t w = 0; w < 3 && clocks > 0; w++) {
        uint32_t here = clocks < 16U ? clocks : 16U;
        led_driver_set_le(end - w * WORD_BYTES, here);
        clocks -= here;
    }
}

void front_display_gamma_lut_generate(uint16_t* lut, uint8_t brightness, float gamma) {
    if (brightness == 0) {
        memset(lut, 0, 256 * sizeof(uint16_t));
        return;
    }
    if (brightness > 100) {
        brightness = 100;
    }
    // The exponent slides from 2.5 towards gamma as brightness rises: 50 with gamma 2.8 gives
    // 2.65.
    float g = 2.5f + (float)brightness * (gamma - 2.5f) / 100.0f;
    float scale = (float)brightness * 65535.0f / 100.0f;
    for (uint32_t v = 0; v < 256; v++) {
        // Rounding up keeps dim inputs from vanishing: v = 1 at brightness 100 and gamma 2.8 gives
        // 1, not 0.
        float value = ceilf(scale * powf((float)v / 255.0f, g));
        lut[v] = value >= 65535.0f ? 65535U : (uint16_t)value;
    }
}

void front_display_index_lut_generate(uint16_t* lut) {
    for (uint32_t s = 0; s < FRONT_DISPLAY_SLOTS; s++) {
        // k picks one of three 24-column sections, counted from the right; q / 16 is the column
        // inside it. Slot 24 has q = 8 and k = 0, so row 0, column 48.
        uint32_t q = s / 3U, k = s % 3U;
        uint32_t column = q / 16U + (2U - k) * 24U;
        uint32_t m = q % 16U;
        uint32_t row = m < 8U ? 15U - m : m - 8U;
        lut[s] = (uint16_t)(row * FRONT_DISPLAY_WIDTH + column);
    }
}

void front_display_encode_frame(const FrontDisplayDriver* driver, const uint8_t* frame,
                                uint8_t* buf) {
    uint8_t* out = buf;
    for (uint32_t t = 0; t < FRONT_DISPLAY_TRANSFERS; t++) {
        for (uint32_t k = 0; k < 3; k++) {
            const uint8_t* px = frame ? frame + driver->index_lut[3U * t + k] * 3U : NULL;
            // The shortcut matches the full path because gamma_lut[0] is 0 at every brightness. A
            // null frame encodes as all black.
            if (!px || (px[0] | px[1] | px[2]) == 0) {
                memset(out, 0, 3U * WORD_BYTES);
            } else {
                led_driver_encode_cmd_16(out, LedDriverCmdNone, driver->gamma_lut[px[0]]);
                led_driver_encode_cmd_16(out + 4, LedDriverCmdNone, driver->gamma_lut[px[1]]);
                led_driver_encode_cmd_16(out + 8, LedDriverCmdNone, driver->gamma_lut[px[2]]);
            }
            out += 3U * WORD_BYTES;
        }
        // Must follow the pixel words, whose encoding assigns whole bytes and would erase the
        // latch bit.
        led_driver_set_le(out, LedDriverCmdDataLatch);
    }
}
