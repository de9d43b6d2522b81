// Compressed stream decoders: a byte source of compressed data read as a sequence of
// decompressed bytes, with forward seeking. Codecs: heatshrink (LZSS) and gzip.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    CompressTypeHeatshrink = 0,
    CompressTypeGzip = 1,
    CompressTypeMax = 2,
} CompressType;

// Sizes as base-2 logarithms; the decoder takes window 4..15, look-ahead 3..window - 1 and an
// input buffer of at least one byte.
typedef struct {
    uint16_t window_sz2;
    uint16_t lookahead_sz2;
    uint16_t input_buffer_sz;
} CompressConfigHeatshrink;

// Reads up to `size` compressed bytes; the count, 0 at the end of the input, negative on error.
typedef ssize_t (*CompressIoCallback)(void* context, uint8_t* buffer, size_t size);

// The 7 bytes in front of a heatshrink bit stream in a file ("HSDS", little-endian).
#define HEATSHRINK_STREAM_MAGIC 0x53445348U

typedef struct __attribute__((packed)) {
    uint32_t magic;
    uint8_t version; // not checked
    uint8_t window_sz2;
    uint8_t lookahead_sz2;
} HeatshrinkStreamHeader;

typedef struct CompressStreamDecoder CompressStreamDecoder;

// `config` is a CompressConfigHeatshrink for heatshrink and ignored for gzip. Null (logged) when
// the codec cannot be set up, for instance with sizes the heatshrink decoder cannot take.
CompressStreamDecoder* compress_stream_decoder_alloc(CompressType type, const void* config,
                                                     CompressIoCallback read_cb,
                                                     void* read_context);
void compress_stream_decoder_free(CompressStreamDecoder* decoder);

// Bytes delivered, or -1. Heatshrink fills the whole request or fails; gzip returns a short count
// at the end of the data and 0 after it.
int32_t compress_stream_decoder_read(CompressStreamDecoder* decoder, uint8_t* data_out,
                                     size_t data_out_size);

// Forward to `position` decompressed bytes from the start (decompressing and discarding); a
// position before the current one is a programming error.
bool compress_stream_decoder_seek(CompressStreamDecoder* decoder, size_t position);

// Decompressed bytes delivered so far.
size_t compress_stream_decoder_tell(CompressStreamDecoder* decoder);

// Back to position 0. The source is not rewound: position it at the start of the compressed data
// first.
bool compress_stream_decoder_reset(CompressStreamDecoder* decoder);

#ifdef __cplusplus
}
#endif
