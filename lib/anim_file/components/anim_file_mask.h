// The change mask of a frame, walked as runs of changed ("white") pixels within one row.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "anim_file_format.h"

#ifdef __cplusplus
extern "C" {
#endif

// Pixels x_start .. x_end - 1 of row y change.
typedef struct {
    uint32_t y;
    uint32_t x_start;
    uint32_t x_end;
} AnimFileMaskRun;

typedef struct {
    const uint8_t* bits;
    uint32_t bit_count;
    uint32_t bit_pos;
    AnimFileMaskEncoding encoding;
    uint32_t width;
    uint32_t pixels; // width * height
    uint32_t pos;    // next pixel, row-major
    uint32_t white_left;
    bool next_white; // colour of the next RLE run
} AnimFileMaskReader;

// `bits` holds ceil(bit_count / 8) bytes, most significant bit first (none for the two fully
// encodings).
void anim_file_mask_reader_init(AnimFileMaskReader* reader, AnimFileMaskEncoding encoding,
                                const uint8_t* bits, uint32_t bit_count, uint32_t width,
                                uint32_t height);

// The next run of changed pixels; false once there is none.
bool anim_file_mask_next_run(AnimFileMaskReader* reader, AnimFileMaskRun* run);

#ifdef __cplusplus
}
#endif
