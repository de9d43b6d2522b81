// The colours of a frame's changed pixels: the QOI-like decoder and the expansion of the stored
// colour formats to 32-bit colour (memory order blue, green, red, alpha).
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "anim_file_format.h"

#ifdef __cplusplus
extern "C" {
#endif

// Bytes of one RLE block: a pixel, or for Gray4 a byte of two pixels.
size_t anim_file_rle_block_size(AnimFileColorFormat format);

// QOI chunk operations without header and end marker, starting from a zeroed index and the colour
// (0, 0, 0, 255). False for a chunk cut off by the end of the data or for more than `max_pixels`
// pixels; `pixels` then holds the count decoded so far.
bool anim_file_qoi_decode(const uint8_t* in, size_t in_len, uint8_t* out, size_t max_pixels,
                          size_t* pixels);

// Expands `in_len` bytes of Bgr888 or Gray4 to 32-bit colours. False when the result would pass
// `out_max` bytes or the bytes are not a whole number of pixels.
bool anim_file_unpack(AnimFileColorFormat format, const uint8_t* in, size_t in_len, uint8_t* out,
                      size_t out_max, size_t* out_len);

#ifdef __cplusplus
}
#endif
