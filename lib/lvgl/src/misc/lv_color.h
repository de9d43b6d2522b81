// Colours, opacity and colour formats.
#ifndef LV_COLOR_H
#define LV_COLOR_H

#include <stdbool.h>
#include <stdint.h>

#include "lv_conf.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef LV_COLOR_DEPTH
// Used only if lv_conf.h sets no depth. It selects the native formats at the end of
// lv_color_format_t.
#define LV_COLOR_DEPTH 24
#endif

typedef uint8_t lv_opa_t;

// Percentages of 255 rounded down: 50% is 127.5 and becomes 127. Plain integers, so they can be
// passed as lv_opa_t.
enum {
    LV_OPA_TRANSP = 0,
    LV_OPA_0 = 0,
    LV_OPA_10 = 25,
    LV_OPA_20 = 51,
    LV_OPA_30 = 76,
    LV_OPA_40 = 102,
    LV_OPA_50 = 127,
    LV_OPA_60 = 153,
    LV_OPA_70 = 178,
    LV_OPA_80 = 204,
    LV_OPA_90 = 229,
    LV_OPA_100 = 255,
    LV_OPA_COVER = 255,
};

#define LV_OPA_MIN 2   // at or below: invisible
#define LV_OPA_MAX 253 // at or above: opaque
// The shift makes products slightly low, but full opacity survives: 255 * 255 >> 8 is 254, still
// at or above LV_OPA_MAX.
#define LV_OPA_MIX2(a1, a2) (((int32_t)(a1) * (a2)) >> 8)
// Three full opacities give 16581375 >> 16 = 253, exactly LV_OPA_MAX, so the result still counts
// as opaque.
#define LV_OPA_MIX3(a1, a2, a3) (((int32_t)(a1) * (a2) * (a3)) >> 16)

// Memory order blue, green, red.
typedef struct {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
} lv_color_t;

// Fills 16 bits. Bit-field placement is up to the compiler; where the first field takes the low
// bits, as on common little-endian targets, the layout matches the value from lv_color_to_u16.
typedef struct {
    uint16_t blue : 5;
    uint16_t green : 6;
    uint16_t red : 5;
} lv_color16_t;

// The first three bytes are ordered as in lv_color_t, with alpha last. Read as a little-endian
// word this is 0xAARRGGBB.
typedef struct {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t alpha;
} lv_color32_t;

typedef struct {
    // The hue in degrees goes up to 360 and so needs more than 8 bits; s and v are percentages.
    uint16_t h;
    uint8_t s;
    uint8_t v;
} lv_color_hsv_t;

// The values are grouped on purpose: the range macros below rely on I1..I8, A1..A8 and the YUV
// block being contiguous. A format inserted into one of these ranges would be classified with it.
typedef enum {
    LV_COLOR_FORMAT_UNKNOWN = 0x00,
    LV_COLOR_FORMAT_RAW = 0x01,
    LV_COLOR_FORMAT_RAW_ALPHA = 0x02,
    LV_COLOR_FORMAT_L8 = 0x06,
    LV_COLOR_FORMAT_I1 = 0x07,
    LV_COLOR_FORMAT_I2 = 0x08,
    LV_COLOR_FORMAT_I4 = 0x09,
    LV_COLOR_FORMAT_I8 = 0x0A,
    LV_COLOR_FORMAT_A1 = 0x0B,
    LV_COLOR_FORMAT_A2 = 0x0C,
    LV_COLOR_FORMAT_A4 = 0x0D,
    LV_COLOR_FORMAT_A8 = 0x0E,
    LV_COLOR_FORMAT_RGB888 = 0x0F,
    LV_COLOR_FORMAT_ARGB8888 = 0x10,
    LV_COLOR_FORMAT_XRGB8888 = 0x11,
    LV_COLOR_FORMAT_RGB565 = 0x12,
    LV_COLOR_FORMAT_ARGB8565 = 0x13,
    LV_COLOR_FORMAT_RGB565A8 = 0x14,
    LV_COLOR_FORMAT_AL88 = 0x15,
    LV_COLOR_FORMAT_ARGB1555 = 0x16,
    LV_COLOR_FORMAT_ARGB4444 = 0x17,
    LV_COLOR_FORMAT_ARGB2222 = 0x18,
    LV_COLOR_FORMAT_ARGB8888_PREMULTIPLIED = 0x1A,
    LV_COLOR_FORMAT_RGB565_SWAPPED = 0x1B,
    // The START and END names are aliases that mark the bounds of a block. Adding a YUV format
    // means moving LV_COLOR_FORMAT_YUV_END as well.
    LV_COLOR_FORMAT_YUV_START = 0x20,
    LV_COLOR_FORMAT_I420 = LV_COLOR_FORMAT_YUV_START,
    LV_COLOR_FORMAT_I422 = 0x21,
    LV_COLOR_FORMAT_I444 = 0x22,
    LV_COLOR_FORMAT_I400 = 0x23,
    LV_COLOR_FORMAT_NV21 = 0x24,
    LV_COLOR_FORMAT_NV12 = 0x25,
    LV_COLOR_FORMAT_YUY2 = 0x26,
    LV_COLOR_FORMAT_UYVY = 0x27,
    LV_COLOR_FORMAT_YUV_END = LV_COLOR_FORMAT_UYVY,
    LV_COLOR_FORMAT_PROPRIETARY_START = 0x30,
    LV_COLOR_FORMAT_NEMA_TSC_START = LV_COLOR_FORMAT_PROPRIETARY_START,
    LV_COLOR_FORMAT_NEMA_TSC4 = LV_COLOR_FORMAT_NEMA_TSC_START,
    LV_COLOR_FORMAT_NEMA_TSC6 = 0x31,
    LV_COLOR_FORMAT_NEMA_TSC6A = 0x32,
    LV_COLOR_FORMAT_NEMA_TSC6AP = 0x33,
    LV_COLOR_FORMAT_NEMA_TSC12 = 0x34,
    LV_COLOR_FORMAT_NEMA_TSC12A = 0x35,
    LV_COLOR_FORMAT_NEMA_TSC_END = LV_COLOR_FORMAT_NEMA_TSC12A,
#if LV_COLOR_DEPTH == 8
    // The native names are aliases of concrete formats, so a switch cannot have a case for both
    // the alias and its target.
    LV_COLOR_FORMAT_NATIVE = LV_COLOR_FORMAT_L8,
    LV_COLOR_FORMAT_NATIVE_WITH_ALPHA = LV_COLOR_FORMAT_AL88,
#elif LV_COLOR_DEPTH == 16
    LV_COLOR_FORMAT_NATIVE = LV_COLOR_FORMAT_RGB565,
    LV_COLOR_FORMAT_NATIVE_WITH_ALPHA = LV_COLOR_FORMAT_RGB565A8,
#elif LV_COLOR_DEPTH == 24
    LV_COLOR_FORMAT_NATIVE = LV_COLOR_FORMAT_RGB888,
    // No 32-bit format with a 24-bit pixel step is used here: asking for alpha at depth 24 raises
    // the pixel from 3 to 4 bytes.
    LV_COLOR_FORMAT_NATIVE_WITH_ALPHA = LV_COLOR_FORMAT_ARGB8888,
#else
    // Every depth other than 8, 16 and 24 lands here, 32 being the usual one.
    LV_COLOR_FORMAT_NATIVE = LV_COLOR_FORMAT_XRGB8888,
    LV_COLOR_FORMAT_NATIVE_WITH_ALPHA = LV_COLOR_FORMAT_ARGB8888,
#endif
} lv_color_format_t;

// Covers 0x0B to 0x0E. cf is evaluated twice.
#define LV_COLOR_FORMAT_IS_ALPHA_ONLY(cf) ((cf) >= LV_COLOR_FORMAT_A1 && (cf) <= LV_COLOR_FORMAT_A8)
#define LV_COLOR_FORMAT_IS_INDEXED(cf) ((cf) >= LV_COLOR_FORMAT_I1 && (cf) <= LV_COLOR_FORMAT_I8)
#define LV_COLOR_FORMAT_IS_YUV(cf)                                                                 \
    ((cf) >= LV_COLOR_FORMAT_YUV_START && (cf) <= LV_COLOR_FORMAT_YUV_END)
// The number of palette entries, two to the power of the bits per pixel, not a size in bytes.
// Formats without a palette give 0.
#define LV_COLOR_INDEXED_PALETTE_SIZE(cf)                                                          \
    ((cf) == LV_COLOR_FORMAT_I1   ? 2                                                              \
     : (cf) == LV_COLOR_FORMAT_I2 ? 4                                                              \
     : (cf) == LV_COLOR_FORMAT_I4 ? 16                                                             \
     : (cf) == LV_COLOR_FORMAT_I8 ? 256                                                            \
                                  : 0)

// Expands to a braced initialiser in the field order of lv_color_t, hence blue first. It suits
// static initialisation, where the function lv_color_make cannot be used in C.
#define LV_COLOR_MAKE(r8, g8, b8)                                                                  \
    { (uint8_t)(b8), (uint8_t)(g8), (uint8_t)(r8) }
// 0x112233 becomes { 0x33, 0x22, 0x11 }.
#define LV_COLOR_HEX(c) LV_COLOR_MAKE(((c) >> 16) & 0xFF, ((c) >> 8) & 0xFF, (c)&0xFF)

// Bits per pixel of a format (0 for unknown ones).
uint8_t lv_color_format_get_bpp(lv_color_format_t cf);
// Bytes per pixel, rounded up (1 for sub-byte formats).
uint8_t lv_color_format_get_size(lv_color_format_t cf);
bool lv_color_format_has_alpha(lv_color_format_t src_cf);

lv_color_t lv_color_hex(uint32_t c);
lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b);
lv_color32_t lv_color32_make(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
lv_color_t lv_color_hex3(uint32_t c);
lv_color_t lv_color_white(void);
lv_color_t lv_color_black(void);
// 0xFFRRGGBB
uint32_t lv_color_to_u32(lv_color_t color);
// Packs to RGB565 with red in the top bits.
uint16_t lv_color_to_u16(lv_color_t color);
lv_color32_t lv_color_to_32(lv_color_t color, lv_opa_t opa);
bool lv_color_eq(lv_color_t c1, lv_color_t c2);
bool lv_color32_eq(lv_color32_t c1, lv_color32_t c2);
// mix = 255 gives c1, 0 gives c2.
lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t mix);
// Blends fg over bg by fg's alpha; the alpha of the result is bg's, not a combination of the two.
lv_color32_t lv_color_mix32(lv_color32_t fg, lv_color32_t bg);
lv_color_t lv_color_lighten(lv_color_t c, lv_opa_t lvl);
lv_color_t lv_color_darken(lv_color_t c, lv_opa_t lvl);
// Grey level as L8 output stores it: (77 R + 151 G + 28 B) >> 8.
uint8_t lv_color_luminance(lv_color_t c);
uint8_t lv_color16_luminance(const lv_color16_t c);
// c points to the bytes of one pixel in the memory order of lv_color_t.
uint8_t lv_color24_luminance(const uint8_t* c);
uint8_t lv_color32_luminance(lv_color32_t c);
// Hue in degrees, saturation and value in percent; the hue is not wrapped at 360.
lv_color_t lv_color_hsv_to_rgb(uint16_t h, uint8_t s, uint8_t v);

#ifdef __cplusplus
}
#endif

#endif
