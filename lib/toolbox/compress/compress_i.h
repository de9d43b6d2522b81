// The decoder object and the codec operations behind the dispatch.
#pragma once

#include "compress.h"

#include <heatshrink_decoder.h>
#include <zlib.h>

#define COMPRESS_LOG_TAG "Compress"

// Both codec files fill their table by position, so reordering these pointers means reordering
// both tables.
typedef struct {
    void (*free)(CompressStreamDecoder* decoder);
    int32_t (*read)(CompressStreamDecoder* decoder, uint8_t* data_out, size_t data_out_size);
    bool (*seek)(CompressStreamDecoder* decoder, size_t position);
    size_t (*tell)(CompressStreamDecoder* decoder);
    bool (*reset)(CompressStreamDecoder* decoder);
} CompressStreamDecoderOps;

struct CompressStreamDecoder {
    const CompressStreamDecoderOps* ops;
    // The two structs share memory, so only the one belonging to the codec in ops may be used. The
    // alloc functions use calloc, which starts the flags at false.
    union {
        struct {
            heatshrink_decoder* decoder;
            size_t stream_position;
            bool source_exhausted;
        } hs;
        struct {
            z_stream zs;
            bool is_eof;
        } gz;
    };
    size_t decode_buffer_size;
    // For heatshrink, the number of bytes waiting at the front of decode_buffer; gzip leaves it at
    // 0 and relies on zs.avail_in.
    size_t decode_buffer_position;
    uint8_t* decode_buffer;
    CompressIoCallback read_cb;
    void* read_context;
};

extern const CompressStreamDecoderOps compress_heatshrink_ops;
extern const CompressStreamDecoderOps compress_gzip_ops;

CompressStreamDecoder* compress_heatshrink_alloc(const CompressConfigHeatshrink* config);
CompressStreamDecoder* compress_gzip_alloc(void);
