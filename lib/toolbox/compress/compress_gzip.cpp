// Gzip decoding through zlib's inflate (gzip wrapper, 32 KB window).
#include "compress_i.h"

#include <stdlib.h>
#include <string.h>

#include <core/check.h>
#include <core/log.h>

#define GZ_INPUT_BUFFER_SIZE 8192U
#define GZ_SEEK_BUFFER_SIZE 1024U
#define GZ_WINDOW_BITS 31 // 15 (32 KB) + 16: gzip wrapper

// zlib's state comes from the system heap like everything else.
static voidpf gz_zalloc(voidpf opaque, uInt items, uInt size) {
    return calloc(items, size);
}

static void gz_zfree(voidpf opaque, voidpf address) {
    free(address);
}

// Shared by alloc and reset. The memset leaves avail_in at 0, so input still buffered is dropped
// and the next gz_read fetches afresh.
static int gz_init_stream(z_stream* zs) {
    memset(zs, 0, sizeof(*zs));
    zs->zalloc = gz_zalloc;
    zs->zfree = gz_zfree;
    return inflateInit2(zs, GZ_WINDOW_BITS);
}

CompressStreamDecoder* compress_gzip_alloc(void) {
    CompressStreamDecoder* decoder =
        (CompressStreamDecoder*)calloc(1, sizeof(CompressStreamDecoder));
    decoder->ops = &compress_gzip_ops;
    decoder->decode_buffer_size = GZ_INPUT_BUFFER_SIZE;
    decoder->decode_buffer = (uint8_t*)malloc(GZ_INPUT_BUFFER_SIZE);
    int ret = gz_init_stream(&decoder->gz.zs);
    if (ret != Z_OK) {
        VELA_LOG_E(COMPRESS_LOG_TAG, "inflateInit2 returned %d", ret);
        free(decoder->decode_buffer);
        free(decoder);
        return nullptr;
    }
    return decoder;
}

static void gz_free(CompressStreamDecoder* decoder) {
    inflateEnd(&decoder->gz.zs);
    free(decoder->decode_buffer);
    free(decoder);
}

// Runs inflate until the request is full, the gzip stream ends or the input runs out. Unused input
// stays in decode_buffer between calls, tracked by next_in and avail_in. Reaching the end gives a
// short count, while a source or data error gives -1 even if some bytes were already written.
static int32_t gz_read(CompressStreamDecoder* decoder, uint8_t* data_out, size_t data_out_size) {
    z_stream* zs = &decoder->gz.zs;
    zs->next_out = data_out;
    zs->avail_out = (uInt)data_out_size;
    while (zs->avail_out > 0) {
        // Refilled only when all of it is used, since a refill overwrites the buffer from its
        // start.
        if (zs->avail_in == 0 && !decoder->gz.is_eof) {
            ssize_t got = decoder->read_cb(decoder->read_context, decoder->decode_buffer,
                                           GZ_INPUT_BUFFER_SIZE);
            if (got < 0) {
                VELA_LOG_E(COMPRESS_LOG_TAG, "gz_read: read_cb failed with %ld", (long)got);
                return -1;
            }
            // The end is remembered, so the source is not asked again until a reset.
            decoder->gz.is_eof = got == 0;
            zs->next_in = decoder->decode_buffer;
            zs->avail_in = (uInt)got;
        }
        int ret = inflate(zs, Z_NO_FLUSH);
        // Z_STREAM_END is returned again on calls after the end, so later reads deliver 0.
        // Z_BUF_ERROR means no progress was possible, here because the input stopped early.
        if (ret == Z_STREAM_END || ret == Z_BUF_ERROR) {
            break;
        }
        if (ret != Z_OK) {
            VELA_LOG_E(COMPRESS_LOG_TAG, "gz_read: inflate returned %d (%s)", ret,
                       zs->msg ? zs->msg : "no message");
            return -1;
        }
        if (decoder->gz.is_eof && zs->avail_in == 0) {
            break;
        }
    }
    return (int32_t)(data_out_size - zs->avail_out);
}

static size_t gz_tell(CompressStreamDecoder* decoder) {
    return (size_t)decoder->gz.zs.total_out;
}

// Inflates into scratch and discards the bytes: from 0 to 2500 the steps are 1024, 1024 and 452. A
// short read is no failure, as the loop measures the position again; a 0 or -1 is, and the
// position then stays where decoding stopped.
static bool gz_seek(CompressStreamDecoder* decoder, size_t position) {
    vela_check(position >= gz_tell(decoder));
    if (position == gz_tell(decoder)) {
        return true;
    }
    uint8_t* scratch = (uint8_t*)malloc(GZ_SEEK_BUFFER_SIZE);
    bool ok = true;
    while (gz_tell(decoder) < position) {
        size_t step = position - gz_tell(decoder);
        if (step > GZ_SEEK_BUFFER_SIZE) {
            step = GZ_SEEK_BUFFER_SIZE;
        }
        if (gz_read(decoder, scratch, step) <= 0) {
            VELA_LOG_E(COMPRESS_LOG_TAG, "gz_read error");
            ok = false;
            break;
        }
    }
    free(scratch);
    return ok;
}

// A new stream starts with total_out, and so the position, at 0. inflateEnd has to come first, or
// the memset in gz_init_stream would lose the old state's memory.
static bool gz_reset(CompressStreamDecoder* decoder) {
    decoder->gz.is_eof = false;
    inflateEnd(&decoder->gz.zs);
    int ret = gz_init_stream(&decoder->gz.zs);
    if (ret != Z_OK) {
        VELA_LOG_E(COMPRESS_LOG_TAG, "inflateInit2 returned %d", ret);
        return false;
    }
    return true;
}

const CompressStreamDecoderOps compress_gzip_ops = {
    gz_free, gz_read, gz_seek, gz_tell, gz_reset,
};
