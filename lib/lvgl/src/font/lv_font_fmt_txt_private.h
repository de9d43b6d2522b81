// Shared by the text-format glyph code and the binary font loader.
#ifndef LV_FONT_FMT_TXT_PRIVATE_H
#define LV_FONT_FMT_TXT_PRIVATE_H

#include <stddef.h>
#include <stdint.h>

// Decodes w x h run-length coded values of bpp bits from in (in_len bytes) into out, one byte per
// value, rows `stride` apart; with prefilter every row after the first is XOR-ed with the one
// above. False when the code needs more than in_len bytes.
bool lv_font_fmt_txt_rle_decode(const uint8_t* in, size_t in_len, uint8_t* out, uint32_t w,
                                uint32_t h, uint32_t stride, uint32_t bpp, bool prefilter);

#endif
