// Run-length decoding: records of an opcode byte (bit 7: literal, bits 6..0: count) and data.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A literal record copies count blocks of `blk_size` bytes; a run record writes its one block
// count times. False when the output would pass `dest_len`, or when a record's data would reach
// past `src_len` (a truncated stream); `result_len` then holds the bytes written so far.
bool rle_decompress(const uint8_t* src, size_t src_len, uint8_t* dest, size_t dest_len,
                    size_t blk_size, size_t* result_len);

#ifdef __cplusplus
}
#endif
