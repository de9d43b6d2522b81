// Fonts: the glyph interface every font offers, and text-drawing helpers over it.
#ifndef LV_FONT_H
#define LV_FONT_H

#include <stdbool.h>
#include <stdint.h>

#include "lv_conf.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef LV_USE_FONT_PLACEHOLDER
#define LV_USE_FONT_PLACEHOLDER 1
#endif
#ifndef LV_ATTRIBUTE_LARGE_CONST
#define LV_ATTRIBUTE_LARGE_CONST
#endif

typedef struct _lv_font_t lv_font_t;
typedef struct _lv_draw_buf_t lv_draw_buf_t;

typedef enum {
    LV_FONT_GLYPH_FORMAT_NONE = 0,
    LV_FONT_GLYPH_FORMAT_A1 = 0x01,
    LV_FONT_GLYPH_FORMAT_A2 = 0x02,
    LV_FONT_GLYPH_FORMAT_A3 = 0x03,
    LV_FONT_GLYPH_FORMAT_A4 = 0x04,
    LV_FONT_GLYPH_FORMAT_A8 = 0x08,
    LV_FONT_GLYPH_FORMAT_IMAGE = 0x19,
    LV_FONT_GLYPH_FORMAT_VECTOR = 0x1A,
    LV_FONT_GLYPH_FORMAT_SVG = 0x1B,
    LV_FONT_GLYPH_FORMAT_CUSTOM = 0xFF,
} lv_font_glyph_format_t;

typedef enum {
    LV_FONT_SUBPX_NONE,
    LV_FONT_SUBPX_HOR,
    LV_FONT_SUBPX_VER,
    LV_FONT_SUBPX_BOTH,
} lv_font_subpx_t;

typedef enum {
    LV_FONT_KERNING_NORMAL,
    LV_FONT_KERNING_NONE,
} lv_font_kerning_t;

typedef struct {
    const lv_font_t* resolved_font; // the font (or fallback) that has the glyph
    uint16_t adv_w;                 // advance in whole pixels
    uint16_t box_w;
    uint16_t box_h;
    int16_t ofs_x; // box left from the pen position
    int16_t ofs_y; // box bottom above the baseline
    uint16_t stride;
    lv_font_glyph_format_t format;
    uint8_t is_placeholder : 1; // not in the font: drawn as a frame
    uint8_t req_raw_bitmap : 1; // ask for the font's own bit depth instead of A8
    int32_t outline_stroke_width;
    union {
        uint32_t index;
        const void* src;
    } gid;
    void* entry;
} lv_font_glyph_dsc_t;

struct _lv_font_t {
    bool (*get_glyph_dsc)(const lv_font_t*, lv_font_glyph_dsc_t*, uint32_t letter,
                          uint32_t letter_next);
    // A8 bitmap of the glyph written into draw_buf (or the raw one on req_raw_bitmap).
    const void* (*get_glyph_bitmap)(lv_font_glyph_dsc_t*, lv_draw_buf_t*);
    void (*release_glyph)(const lv_font_t*, lv_font_glyph_dsc_t*);
    int32_t line_height;
    int32_t base_line; // baseline height above the bottom of the line
    uint8_t subpx : 2;
    uint8_t kerning : 1;
    uint8_t static_bitmap : 1;
    int8_t underline_position;
    int8_t underline_thickness;
    const void* dsc;
    const lv_font_t* fallback;
    void* user_data;
};

// Descriptor of `letter` (with kerning against letter_next), from the font or its fallbacks.
// False when none has it; dsc then describes the placeholder (or an empty glyph).
bool lv_font_get_glyph_dsc(const lv_font_t* font, lv_font_glyph_dsc_t* dsc_out, uint32_t letter,
                           uint32_t letter_next);
const void* lv_font_get_glyph_bitmap(lv_font_glyph_dsc_t* g_dsc, lv_draw_buf_t* draw_buf);
const void* lv_font_get_glyph_static_bitmap(lv_font_glyph_dsc_t* g_dsc);
void lv_font_glyph_release_draw_data(lv_font_glyph_dsc_t* g_dsc);
uint16_t lv_font_get_glyph_width(const lv_font_t* font, uint32_t letter, uint32_t letter_next);
int32_t lv_font_get_line_height(const lv_font_t* font);
void lv_font_set_kerning(lv_font_t* font, lv_font_kerning_t kerning);
// The configured default font (LV_FONT_DEFAULT), NULL when none is configured.
const lv_font_t* lv_font_get_default(void);

#define LV_FONT_DECLARE(font_name) extern const lv_font_t font_name;

#ifdef __cplusplus
}
#endif

#endif
