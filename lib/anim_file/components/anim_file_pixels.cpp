/*
 * Expands stored colours to four bytes per pixel in the order blue, green, red, alpha. The
 * QOI-like decoder rebuilds pixels from the previous one and a 64-entry index of colours, both
 * local to the call, so each buffer decodes on its own. The unpacker handles the two formats
 * narrower than 32 bits. Both compare with the room left before they write, and report how much
 * they produced.
 */
#include "anim_file_pixels.h"

#include <string.h>

#include <core/check.h>

namespace {

constexpr uint8_t kQoiOpIndex = 0x00;
constexpr uint8_t kQoiOpDiff = 0x40;
constexpr uint8_t kQoiOpLuma = 0x80;
constexpr uint8_t kQoiOpRun = 0xC0;
constexpr uint8_t kQoiOpRgb = 0xFE;
constexpr uint8_t kQoiOpRgba = 0xFF;
constexpr uint8_t kQoiMask2 = 0xC0;

struct Rgba {
    uint8_t r, g, b, a;
};

// The start colour (0, 0, 0, 255) falls in slot 53, as 255 * 11 = 2805 and 2805 % 64 = 53.
uint32_t qoi_hash(Rgba c) {
    return (c.r * 3u + c.g * 5u + c.b * 7u + c.a * 11u) % 64u;
}

} // namespace

size_t anim_file_rle_block_size(AnimFileColorFormat format) {
    switch (format) {
    case AnimFileColorFormatBgr888:
        return 3;
    case AnimFileColorFormatGray4:
        return 1;
    case AnimFileColorFormatBgra8888:
        return 4;
    default:
        vela_crash(VELA_CRASH_MESSAGE_CHECK);
    }
}

bool anim_file_qoi_decode(const uint8_t* in, size_t in_len, uint8_t* out, size_t max_pixels,
                          size_t* pixels) {
    vela_check(pixels && (in || in_len == 0) && (out || max_pixels == 0));
    Rgba index[64];
    memset(index, 0, sizeof(index));
    Rgba px = {0, 0, 0, 255};
    size_t n = 0;
    size_t i = 0;
    *pixels = 0;
    while (i < in_len) {
        const uint8_t op = in[i++];
        size_t run = 1;
        // These two come before the two-bit tags because their top bits equal those of a run. A
        // run chunk therefore ends at 0xFD, which is 62 pixels.
        if (op == kQoiOpRgb || op == kQoiOpRgba) {
            const size_t need = op == kQoiOpRgb ? 3 : 4;
            if (in_len - i < need) {
                return false;
            }
            px.r = in[i];
            px.g = in[i + 1];
            px.b = in[i + 2];
            if (op == kQoiOpRgba) {
                px.a = in[i + 3];
            }
            i += need;
        } else if ((op & kQoiMask2) == kQoiOpIndex) {
            px = index[op & 0x3F];
        } else if ((op & kQoiMask2) == kQoiOpDiff) {
            // The two bits hold -2 to 1 with a bias of 2, and the cast wraps modulo 256: 0 - 2
            // becomes 254.
            px.r = uint8_t(px.r + ((op >> 4) & 3) - 2);
            px.g = uint8_t(px.g + ((op >> 2) & 3) - 2);
            px.b = uint8_t(px.b + (op & 3) - 2);
        } else if ((op & kQoiMask2) == kQoiOpLuma) {
            if (in_len - i < 1) {
                return false;
            }
            const int dg = (op & 0x3F) - 32;
            const uint8_t b2 = in[i++];
            // Red and blue are stored relative to the green change: with dg = 10 and b2 = 0x5A,
            // red moves by 10 - 8 + 5 = 7 and blue by 10 - 8 + 10 = 12.
            px.r = uint8_t(px.r + dg - 8 + (b2 >> 4));
            px.g = uint8_t(px.g + dg);
            px.b = uint8_t(px.b + dg - 8 + (b2 & 0x0F));
        } else { // kQoiOpRun
            run = (op & 0x3F) + 1u;
        }
        index[qoi_hash(px)] = px;
        // A run that does not fit is refused whole, before its first pixel is written.
        if (max_pixels - n < run) {
            return false;
        }
        for (size_t k = 0; k < run; k++) {
            uint8_t* o = out + (n + k) * 4;
            o[0] = px.b;
            o[1] = px.g;
            o[2] = px.r;
            o[3] = px.a;
        }
        n += run;
        *pixels = n;
    }
    return true;
}

bool anim_file_unpack(AnimFileColorFormat format, const uint8_t* in, size_t in_len, uint8_t* out,
                      size_t out_max, size_t* out_len) {
    vela_check(out_len && (in || in_len == 0) && out);
    *out_len = 0;
    if (format == AnimFileColorFormatBgr888) {
        if (in_len % 3 != 0 || in_len / 3 > out_max / 4) {
            return false;
        }
        for (size_t p = 0; p < in_len / 3; p++) {
            out[p * 4] = in[p * 3];
            out[p * 4 + 1] = in[p * 3 + 1];
            out[p * 4 + 2] = in[p * 3 + 2];
            out[p * 4 + 3] = 255;
        }
        *out_len = in_len / 3 * 4;
        return true;
    }
    vela_check(format == AnimFileColorFormatGray4);
    if (in_len > out_max / 8) {
        return false;
    }
    for (size_t b = 0; b < in_len; b++) {
        const uint8_t levels[2] = {uint8_t(in[b] >> 4), uint8_t(in[b] & 0x0F)};
        for (int k = 0; k < 2; k++) {
            uint8_t* o = out + (b * 2 + k) * 4;
            // The level fills the high four bits only, so 15 becomes 240 and not 255.
            o[0] = o[1] = o[2] = uint8_t(levels[k] << 4);
            o[3] = 255;
        }
    }
    *out_len = in_len * 8;
    return true;
}
