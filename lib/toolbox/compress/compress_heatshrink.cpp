// Heatshrink decoding: reads fill the whole request or fail, since the bit stream itself cannot
// tell a truncated input from a complete one.
#include "compress_i.h"

#include <stdlib.h>
#include <string.h>

#include <core/check.h>
#include <core/log.h>

// An input buffer of 0 would leave nowhere to put source bytes. The look-ahead must be strictly
// below the window, so 4/3 passes and 8/8 is refused.
static bool hs_config_valid(const CompressConfigHeatshrink* config) {
    return config->input_buffer_sz > 0 && config->window_sz2 >= HEATSHRINK_MIN_WINDOW_BITS &&
           config->window_sz2 <= HEATSHRINK_MAX_WINDOW_BITS &&
           config->lookahead_sz2 >= HEATSHRINK_MIN_LOOKAHEAD_BITS &&
           config->lookahead_sz2 < config->window_sz2;
}

CompressStreamDecoder* compress_heatshrink_alloc(const CompressConfigHeatshrink* config) {
    // The decoder takes 8-bit sizes: check the full values, or 260 would pass as 4.
    if (!hs_config_valid(config)) {
        VELA_LOG_E(COMPRESS_LOG_TAG, "heatshrink: unsupported window %u, look-ahead %u, buffer %u",
                   config->window_sz2, config->lookahead_sz2, config->input_buffer_sz);
        return nullptr;
    }
    // The heatshrink decoder is made first, so that on failure there is nothing to release yet.
    heatshrink_decoder* hsd = heatshrink_decoder_alloc(
        config->input_buffer_sz, (uint8_t)config->window_sz2, (uint8_t)config->lookahead_sz2);
    if (!hsd) {
        VELA_LOG_E(COMPRESS_LOG_TAG, "heatshrink_decoder_alloc failed");
        return nullptr;
    }
    CompressStreamDecoder* decoder =
        (CompressStreamDecoder*)calloc(1, sizeof(CompressStreamDecoder));
    decoder->ops = &compress_heatshrink_ops;
    decoder->hs.decoder = hsd;
    decoder->decode_buffer_size = config->input_buffer_sz;
    decoder->decode_buffer = (uint8_t*)malloc(config->input_buffer_sz);
    return decoder;
}

static void hs_free(CompressStreamDecoder* decoder) {
    heatshrink_decoder_free(decoder->hs.decoder);
    free(decoder->decode_buffer);
    free(decoder);
}

// Drains decoder output into the request; false on a decoder error.
static bool hs_poll(CompressStreamDecoder* decoder, uint8_t** out, size_t* remaining,
                    bool* progress) {
    HSD_poll_res res;
    // HSDR_POLL_MORE means output is still waiting in the decoder; otherwise it needs input. The
    // test of remaining stops the loop once the request is full and leaves the surplus for the
    // next read.
    do {
        size_t produced = 0;
        res = heatshrink_decoder_poll(decoder->hs.decoder, *out, *remaining, &produced);
        if (res < 0) {
            VELA_LOG_E(COMPRESS_LOG_TAG, "hs_read: poll returned %d", (int)res);
            return false;
        }
        *out += produced;
        *remaining -= produced;
        *progress |= produced > 0;
    } while (res == HSDR_POLL_MORE && *remaining > 0);
    return true;
}

// Gives buffered input to the decoder until it is full; false on a sink error.
static bool hs_sink(CompressStreamDecoder* decoder, bool* progress) {
    // decode_buffer_position is a count of the bytes waiting at the front of decode_buffer, not a
    // read offset.
    while (decoder->decode_buffer_position > 0) {
        size_t sunk = 0;
        HSD_sink_res res = heatshrink_decoder_sink(decoder->hs.decoder, decoder->decode_buffer,
                                                   decoder->decode_buffer_position, &sunk);
        if (res < 0) {
            VELA_LOG_E(COMPRESS_LOG_TAG, "hs_read: sink returned %d", (int)res);
            return false;
        }
        if (sunk > 0) {
            // The tail moves to the front so that hs_read can append behind it: with 10 bytes
            // waiting and 4 sunk, 6 are moved and the count becomes 6. The ranges may overlap,
            // hence memmove.
            memmove(decoder->decode_buffer, decoder->decode_buffer + sunk,
                    decoder->decode_buffer_position - sunk);
            decoder->decode_buffer_position -= sunk;
            *progress = true;
        }
        if (res == HSDR_SINK_FULL || sunk == 0) {
            break; // sinking resumes once polling has made room
        }
    }
    return true;
}

// Each round drains the decoder, tops up decode_buffer from the source and feeds the decoder.
// Polling comes first because output left from an earlier call may already fill the request, and
// then the source is not touched.
static int32_t hs_read(CompressStreamDecoder* decoder, uint8_t* data_out, size_t data_out_size) {
    uint8_t* out = data_out;
    size_t remaining = data_out_size;
    while (true) {
        bool progress = false;
        if (!hs_poll(decoder, &out, &remaining, &progress)) {
            return -1;
        }
        if (remaining == 0) {
            break;
        }
        // With a full buffer the source would be asked for 0 bytes, and its 0 would be taken for
        // the end of the input.
        if (!decoder->hs.source_exhausted &&
            decoder->decode_buffer_position < decoder->decode_buffer_size) {
            ssize_t got = decoder->read_cb(
                decoder->read_context, decoder->decode_buffer + decoder->decode_buffer_position,
                decoder->decode_buffer_size - decoder->decode_buffer_position);
            if (got < 0) {
                VELA_LOG_E(COMPRESS_LOG_TAG, "hs_read: read_cb failed with %ld", (long)got);
                return -1;
            }
            // This only stops further source calls; bytes in decode_buffer and in the decoder can
            // still become output.
            if (got == 0) {
                decoder->hs.source_exhausted = true;
            }
            decoder->decode_buffer_position += (size_t)got;
        }
        if (!hs_sink(decoder, &progress)) {
            return -1;
        }
        // Once the source has ended, rounds go on while bytes still move in or out; a round that
        // moves none can never fill the request.
        if (!progress && decoder->hs.source_exhausted) {
            return -1; // the stream ended before the request was filled
        }
    }
    decoder->hs.stream_position += data_out_size;
    return (int32_t)data_out_size;
}

// Decodes forward into scratch. The last step is cut to the exact distance, because hs_read fails
// rather than returning short: with a 4096-byte buffer, going from 0 to 30001 takes seven steps of
// 4096 and one of 1329.
static bool hs_seek(CompressStreamDecoder* decoder, size_t position) {
    vela_check(position >= decoder->hs.stream_position);
    if (position == decoder->hs.stream_position) {
        return true;
    }
    uint8_t* scratch = (uint8_t*)malloc(decoder->decode_buffer_size);
    bool ok = true;
    while (ok && decoder->hs.stream_position < position) {
        size_t step = position - decoder->hs.stream_position;
        if (step > decoder->decode_buffer_size) {
            step = decoder->decode_buffer_size;
        }
        ok = hs_read(decoder, scratch, step) == (int32_t)step;
    }
    free(scratch);
    return ok;
}

static size_t hs_tell(CompressStreamDecoder* decoder) {
    return decoder->hs.stream_position;
}

// Besides the position, the decoder's own state, the waiting input and the end mark must go: stale
// bytes in decode_buffer would be decoded ahead of the restarted source.
static bool hs_reset(CompressStreamDecoder* decoder) {
    heatshrink_decoder_reset(decoder->hs.decoder);
    decoder->hs.stream_position = 0;
    decoder->hs.source_exhausted = false;
    decoder->decode_buffer_position = 0;
    return true;
}

const CompressStreamDecoderOps compress_heatshrink_ops = {
    hs_free, hs_read, hs_seek, hs_tell, hs_reset,
};
