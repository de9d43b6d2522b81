// Colour helpers and colour-format sizes.
#include "lv_color.h"

#include "lv_types.h"

// Formats without a case, such as the raw, YUV and proprietary ones, reach the default and give 0,
// so a caller must not divide by the result unchecked.
uint8_t lv_color_format_get_bpp(lv_color_format_t cf) {
    switch (cf) {
    case LV_COLOR_FORMAT_I1:
    case LV_COLOR_FORMAT_A1:
        return 1;
    case LV_COLOR_FORMAT_I2:
    case LV_COLOR_FORMAT_A2:
        return 2;
    case LV_COLOR_FORMAT_I4:
    case LV_COLOR_FORMAT_A4:
        return 4;
    case LV_COLOR_FORMAT_L8:
    case LV_COLOR_FORMAT_A8:
    case LV_COLOR_FORMAT_I8:
    case LV_COLOR_FORMAT_ARGB2222:
        return 8;
    // Only the RGB565 plane is counted here; the 8-bit alpha values of this format are stored in a
    // separate plane, so buffer sizes need them added.
    case LV_COLOR_FORMAT_RGB565A8:
    case LV_COLOR_FORMAT_RGB565:
    case LV_COLOR_FORMAT_RGB565_SWAPPED:
    case LV_COLOR_FORMAT_AL88:
    case LV_COLOR_FORMAT_ARGB1555:
    case LV_COLOR_FORMAT_ARGB4444:
        return 16;
    case LV_COLOR_FORMAT_ARGB8565:
    case LV_COLOR_FORMAT_RGB888:
        return 24;
    case LV_COLOR_FORMAT_ARGB8888:
    case LV_COLOR_FORMAT_XRGB8888:
    case LV_COLOR_FORMAT_ARGB8888_PREMULTIPLIED:
        return 32;
    default:
        return 0;
    }
}

uint8_t lv_color_format_get_size(lv_color_format_t cf) {
    // Adding 7 before the shift rounds up: 1 bit gives 8 >> 3 = 1 byte and 24 bits give 31 >> 3 =
    // 3. An unknown format stays at 0, as 7 >> 3 is 0.
    return (uint8_t)((lv_color_format_get_bpp(cf) + 7) >> 3);
}

bool lv_color_format_has_alpha(lv_color_format_t cf) {
    switch (cf) {
    case LV_COLOR_FORMAT_A1:
    case LV_COLOR_FORMAT_A2:
    case LV_COLOR_FORMAT_A4:
    case LV_COLOR_FORMAT_A8:
    // Indexed formats count as having alpha because LVGL palette entries are 32-bit colours with
    // an alpha byte.
    case LV_COLOR_FORMAT_I1:
    case LV_COLOR_FORMAT_I2:
    case LV_COLOR_FORMAT_I4:
    case LV_COLOR_FORMAT_I8:
    case LV_COLOR_FORMAT_ARGB8565:
    case LV_COLOR_FORMAT_RGB565A8:
    case LV_COLOR_FORMAT_AL88:
    case LV_COLOR_FORMAT_ARGB1555:
    case LV_COLOR_FORMAT_ARGB4444:
    case LV_COLOR_FORMAT_ARGB2222:
    case LV_COLOR_FORMAT_ARGB8888:
    case LV_COLOR_FORMAT_ARGB8888_PREMULTIPLIED:
        return true;
    default:
        return false;
    }
}

// Takes 0xRRGGBB; the top byte is ignored, so the output of lv_color_to_u32 can be passed back in.
lv_color_t lv_color_hex(uint32_t c) {
    lv_color_t r;
    r.red = (uint8_t)((c >> 16) & 0xFF);
    r.green = (uint8_t)((c >> 8) & 0xFF);
    r.blue = (uint8_t)(c & 0xFF);
    return r;
}

lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b) {
    lv_color_t c;
    c.red = r;
    c.green = g;
    c.blue = b;
    return c;
}

lv_color32_t lv_color32_make(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    lv_color32_t c;
    c.red = r;
    c.green = g;
    c.blue = b;
    c.alpha = a;
    return c;
}

lv_color_t lv_color_hex3(uint32_t c) {
    uint8_t r = (uint8_t)((c >> 8) & 0xF);
    uint8_t g = (uint8_t)((c >> 4) & 0xF);
    uint8_t b = (uint8_t)(c & 0xF);
    // Repeating each nibble multiplies it by 17, so F becomes FF and the full range is reached:
    // 0xF80 turns into FF, 88, 00.
    return lv_color_make((uint8_t)(r | r << 4), (uint8_t)(g | g << 4), (uint8_t)(b | b << 4));
}

lv_color_t lv_color_white(void) {
    return lv_color_make(0xFF, 0xFF, 0xFF);
}

lv_color_t lv_color_black(void) {
    return lv_color_make(0, 0, 0);
}

uint32_t lv_color_to_u32(lv_color_t c) {
    return 0xFF000000u | (uint32_t)c.red << 16 | (uint32_t)c.green << 8 | c.blue;
}

// Keeps the top 5, 6 and 5 bits and drops the rest without rounding. FF, 80, 40 becomes 0xF800 |
// 0x0400 | 0x0008 = 0xFC08.
uint16_t lv_color_to_u16(lv_color_t c) {
    return (uint16_t)(((c.red & 0xF8) << 8) | ((c.green & 0xFC) << 3) | (c.blue >> 3));
}

lv_color32_t lv_color_to_32(lv_color_t c, lv_opa_t opa) {
    return lv_color32_make(c.red, c.green, c.blue, opa);
}

bool lv_color_eq(lv_color_t c1, lv_color_t c2) {
    return c1.red == c2.red && c1.green == c2.green && c1.blue == c2.blue;
}

bool lv_color32_eq(lv_color32_t c1, lv_color32_t c2) {
    return c1.red == c2.red && c1.green == c2.green && c1.blue == c2.blue && c1.alpha == c2.alpha;
}

lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t mix) {
    lv_color_t r;
    // The weights add up to 255, so the sum is at most 65025 and the quotient fits a byte.
    // Channels 200 and 100 with mix = 51 give (10200 + 20400) / 255 = 120.
    r.red = (uint8_t)LV_UDIV255((uint32_t)c1.red * mix + (uint32_t)c2.red * (255 - mix));
    r.green = (uint8_t)LV_UDIV255((uint32_t)c1.green * mix + (uint32_t)c2.green * (255 - mix));
    r.blue = (uint8_t)LV_UDIV255((uint32_t)c1.blue * mix + (uint32_t)c2.blue * (255 - mix));
    return r;
}

lv_color32_t lv_color_mix32(lv_color32_t fg, lv_color32_t bg) {
    // A nearly opaque foreground replaces the colour but takes the background's alpha, so the
    // result has bg's alpha on every path.
    if (fg.alpha >= LV_OPA_MAX) {
        fg.alpha = bg.alpha;
        return fg;
    }
    if (fg.alpha <= LV_OPA_MIN) {
        return bg;
    }
    uint32_t a = fg.alpha;
    uint32_t ia = 255 - a;
    // The shift divides by 256 while the weights add up to 255, so results come out slightly low:
    // 255 over 255 at alpha 128 gives 65025 >> 8 = 254. The early returns above keep the two ends
    // exact.
    bg.red = (uint8_t)((fg.red * a + bg.red * ia) >> 8);
    bg.green = (uint8_t)((fg.green * a + bg.green * ia) >> 8);
    bg.blue = (uint8_t)((fg.blue * a + bg.blue * ia) >> 8);
    return bg;
}

// lvl is the share of white: 0 leaves c as it is and 255 gives pure white.
lv_color_t lv_color_lighten(lv_color_t c, lv_opa_t lvl) {
    return lv_color_mix(lv_color_white(), c, lvl);
}

lv_color_t lv_color_darken(lv_color_t c, lv_opa_t lvl) {
    return lv_color_mix(lv_color_black(), c, lvl);
}

// The weights sum to 256, so white maps to exactly 255 and the result cannot overflow a byte. Pure
// green gives 38505 >> 8 = 150.
uint8_t lv_color_luminance(lv_color_t c) {
    return (uint8_t)((77u * c.red + 151u * c.green + 28u * c.blue) >> 8);
}

uint8_t lv_color16_luminance(const lv_color16_t c) {
    // Channels are stretched to 0..255 first so the shared weights apply; 31 becomes 255 and 15
    // becomes 123.
    uint32_t r = (uint32_t)c.red * 255 / 31;
    uint32_t g = (uint32_t)c.green * 255 / 63;
    uint32_t b = (uint32_t)c.blue * 255 / 31;
    return (uint8_t)((77u * r + 151u * g + 28u * b) >> 8);
}

// Reads three bytes in blue, green, red order, so c must point to a whole pixel.
uint8_t lv_color24_luminance(const uint8_t* c) {
    return (uint8_t)((77u * c[2] + 151u * c[1] + 28u * c[0]) >> 8);
}

uint8_t lv_color32_luminance(lv_color32_t c) {
    return (uint8_t)((77u * c.red + 151u * c.green + 28u * c.blue) >> 8);
}

// Expects h in 0..360 and s and v in 0..100. Larger s or v would wrap when scaled to a byte: 101 *
// 255 / 100 = 257 becomes 1.
lv_color_t lv_color_hsv_to_rgb(uint16_t h, uint8_t s, uint8_t v) {
    h = (uint16_t)((uint32_t)h * 255 / 360);
    s = (uint8_t)((uint16_t)s * 255 / 100);
    v = (uint8_t)((uint16_t)v * 255 / 100);
    // Grey is returned directly because the shifts below would lose a step: v = 255 would give 254
    // in two channels.
    if (s == 0) {
        return lv_color_make(v, v, v);
    }
    // The hue circle, now 0..255, is cut into six sectors of about 43 steps, and the position
    // within a sector is stretched to 0..252. Hue 120 becomes 85, which is sector 1 with remainder
    // 252.
    uint8_t region = (uint8_t)(h / 43);
    uint8_t remainder = (uint8_t)((h - region * 43) * 6);
    // p is the lowest channel, q falls and t rises across the sector. Hue 120 at full s and v
    // gives p = 0 and q = 3, so the result is (3, 255, 0), a near-pure green.
    uint8_t p = (uint8_t)((v * (255 - s)) >> 8);
    uint8_t q = (uint8_t)((v * (255 - ((s * remainder) >> 8))) >> 8);
    uint8_t t = (uint8_t)((v * (255 - ((s * (255 - remainder)) >> 8))) >> 8);
    switch (region) {
    case 0:
        return lv_color_make(v, t, p);
    case 1:
        return lv_color_make(q, v, p);
    case 2:
        return lv_color_make(p, v, t);
    case 3:
        return lv_color_make(p, q, v);
    case 4:
        return lv_color_make(t, p, v);
    default:
        return lv_color_make(v, p, q);
    }
}
