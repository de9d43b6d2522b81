// Pixel buffers with an image header: layers, decoded images and glyph bitmaps.
#ifndef LV_DRAW_BUF_H
#define LV_DRAW_BUF_H

#include <stdbool.h>
#include <stdint.h>

#include "../misc/lv_area.h"
#include "../misc/lv_color.h"
#include "../misc/lv_types.h"
#include "lv_image_dsc.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef LV_DRAW_BUF_STRIDE_ALIGN
#define LV_DRAW_BUF_STRIDE_ALIGN 1
#endif
#ifndef LV_DRAW_BUF_ALIGN
#define LV_DRAW_BUF_ALIGN 4
#endif

typedef struct _lv_draw_buf_t lv_draw_buf_t;
typedef struct _lv_draw_buf_handlers_t lv_draw_buf_handlers_t;

struct _lv_draw_buf_t {
    lv_image_header_t header;
    uint32_t data_size;
    uint8_t* data;
    void* unaligned_data; // what was allocated (NULL: data is not ours)
    const lv_draw_buf_handlers_t* handlers;
};

// Bytes per row for a width in a format, rounded to LV_DRAW_BUF_STRIDE_ALIGN.
uint32_t lv_draw_buf_width_to_stride(uint32_t w, lv_color_format_t color_format);
// Allocated buffer (with LV_IMAGE_FLAGS_ALLOCATED); stride 0 = computed. NULL without memory.
lv_draw_buf_t* lv_draw_buf_create(uint32_t w, uint32_t h, lv_color_format_t cf, uint32_t stride);
void lv_draw_buf_destroy(lv_draw_buf_t* draw_buf);
// Wraps caller memory; INVALID when data_size is too small.
lv_result_t lv_draw_buf_init(lv_draw_buf_t* draw_buf, uint32_t w, uint32_t h, lv_color_format_t cf,
                             uint32_t stride, void* data, uint32_t data_size);
void* lv_draw_buf_goto_xy(const lv_draw_buf_t* buf, uint32_t x, uint32_t y);
// Zeroes the area (NULL = everything) of the buffer.
void lv_draw_buf_clear(lv_draw_buf_t* draw_buf, const lv_area_t* a);
void lv_draw_buf_set_palette(lv_draw_buf_t* draw_buf, uint8_t index, lv_color32_t color);
void lv_draw_buf_set_flag(lv_draw_buf_t* draw_buf, lv_image_flags_t flag);
void lv_draw_buf_clear_flag(lv_draw_buf_t* draw_buf, lv_image_flags_t flag);
bool lv_draw_buf_has_flag(const lv_draw_buf_t* draw_buf, lv_image_flags_t flag);

#ifdef __cplusplus
}
#endif

#endif
