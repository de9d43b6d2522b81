// A reader of bit fields from a byte buffer, most significant bit first.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    const uint8_t* buffer; // not owned
    size_t size_bytes;     // ceil(size_bits / 8)
    size_t size_bits;
    size_t byte_pos;
    uint8_t bit_pos;      // 0..8 within the current byte
    size_t bit_pos_total; // bits consumed
} BitQ;

void bit_queue_init(BitQ* queue, const uint8_t* buffer, size_t size_bits);

// Up to 32 bits, the first bit read ending up highest. At the end fewer bits are returned (the
// value is then simply narrower); the last piece may run past size_bits to the end of its byte.
uint32_t bit_queue_read(BitQ* queue, size_t width);

bool bit_queue_end(const BitQ* queue);

#ifdef __cplusplus
}
#endif
