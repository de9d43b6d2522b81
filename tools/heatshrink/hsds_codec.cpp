// Streaming encode and decode of "HSDS" files with the heatshrink library.
#include "hsds_codec.h"

#include <heatshrink_decoder.h>
#include <heatshrink_encoder.h>

namespace {

constexpr size_t CHUNK = 4096;
// The decoder's own input buffer; any size works, this one keeps sink calls few.
constexpr uint16_t DECODER_INPUT_BUFFER = 4096;

// A poll may yield nothing, so zero bytes count as success without a write. With an element size
// of 1, fwrite returns bytes, and a short count is a failure.
bool write_all(FILE* out, const uint8_t* data, size_t size) {
    return size == 0 || fwrite(data, 1, size, out) == size;
}

// Drains everything the encoder can produce now.
HsdsResult encoder_drain(heatshrink_encoder* hse, FILE* out, size_t* produced_total) {
    uint8_t buf[CHUNK];
    HSE_poll_res pres;
    do {
        size_t produced = 0;
        pres = heatshrink_encoder_poll(hse, buf, sizeof buf, &produced);
        // The library's error codes are negative, while "empty" and "more" are not, so the sign
        // alone tells failure from progress.
        if (pres < 0) {
            return HsdsResultErrorStream;
        }
        // Written before the loop condition is looked at, because the last poll, the one that no
        // longer says "more", can carry bytes too.
        if (!write_all(out, buf, produced)) {
            return HsdsResultErrorWrite;
        }
        *produced_total += produced;
    } while (pres == HSER_POLL_MORE);
    return HsdsResultOk;
}

// The counterpart of encoder_drain. The total is added to and never reset, which lets decode_body
// compare it before and after a call to see whether anything came out.
HsdsResult decoder_drain(heatshrink_decoder* hsd, FILE* out, size_t* produced_total) {
    uint8_t buf[CHUNK];
    HSD_poll_res pres;
    do {
        size_t produced = 0;
        pres = heatshrink_decoder_poll(hsd, buf, sizeof buf, &produced);
        if (pres < 0) {
            return HsdsResultErrorStream;
        }
        if (!write_all(out, buf, produced)) {
            return HsdsResultErrorWrite;
        }
        *produced_total += produced;
    } while (pres == HSDR_POLL_MORE);
    return HsdsResultOk;
}

// Feeds the input in chunks, draining after every sink, then finishes the stream. The drain
// between sinks is required: the encoder refuses new input while a full buffer waits to be
// processed.
HsdsResult encode_body(heatshrink_encoder* hse, FILE* in, FILE* out) {
    uint8_t buf[CHUNK];
    size_t produced = 0;
    size_t count;
    while ((count = fread(buf, 1, sizeof buf, in)) > 0) {
        size_t offset = 0;
        while (offset < count) {
            size_t sunk = 0;
            // A sink may take only part of what is offered. The encoder's input buffer holds 1 <<
            // window_sz2 bytes, so at window 8 at most 256 go in at once and a full chunk of 4096
            // needs at least 16 rounds.
            if (heatshrink_encoder_sink(hse, buf + offset, count - offset, &sunk) < 0) {
                return HsdsResultErrorStream;
            }
            offset += sunk;
            HsdsResult result = encoder_drain(hse, out, &produced);
            if (result != HsdsResultOk) {
                return result;
            }
        }
    }
    // fread returns 0 both at the end and on an error. Without this check a failed read would be
    // finished as if the shorter input were complete.
    if (ferror(in)) {
        return HsdsResultErrorRead;
    }
    // Every round after finish yields output until the last; two idle rounds mean it is stuck.
    int idle_rounds = 0;
    for (;;) {
        HSE_finish_res fres = heatshrink_encoder_finish(hse);
        // Tested before the idle count, so an empty input, whose only drain may yield nothing,
        // still ends well on the next round.
        if (fres == HSER_FINISH_DONE) {
            return HsdsResultOk;
        }
        if (fres < 0 || idle_rounds == 2) {
            return HsdsResultErrorStream;
        }
        size_t before = produced;
        HsdsResult result = encoder_drain(hse, out, &produced);
        if (result != HsdsResultOk) {
            return result;
        }
        // Any output sets the count back to 0, so only idle rounds in a row add up to the limit.
        idle_rounds = produced == before ? idle_rounds + 1 : 0;
    }
}

// The same sink and drain rhythm as encode_body. Draining after each sink makes room in the
// decoder's input buffer, so the offset can move on when a sink took only a part.
HsdsResult decode_body(heatshrink_decoder* hsd, FILE* in, FILE* out) {
    uint8_t buf[CHUNK];
    size_t produced = 0;
    size_t count;
    while ((count = fread(buf, 1, sizeof buf, in)) > 0) {
        size_t offset = 0;
        while (offset < count) {
            size_t sunk = 0;
            if (heatshrink_decoder_sink(hsd, buf + offset, count - offset, &sunk) < 0) {
                return HsdsResultErrorStream;
            }
            offset += sunk;
            HsdsResult result = decoder_drain(hsd, out, &produced);
            if (result != HsdsResultOk) {
                return result;
            }
        }
    }
    if (ferror(in)) {
        return HsdsResultErrorRead;
    }
    for (;;) {
        HSD_finish_res fres = heatshrink_decoder_finish(hsd);
        if (fres == HSDR_FINISH_DONE) {
            return HsdsResultOk;
        }
        if (fres < 0) {
            return HsdsResultErrorStream;
        }
        size_t before = produced;
        HsdsResult result = decoder_drain(hsd, out, &produced);
        if (result != HsdsResultOk) {
            return result;
        }
        // Stricter than encode_body: everything was drained after the last sink, so if the decoder
        // still wants more rounds and this one gave nothing, the loop would never end.
        if (produced == before) {
            return HsdsResultErrorStream;
        }
    }
}

} // namespace

const char* hsds_result_text(HsdsResult result) {
    // There is no default case, so a compiler can warn when a new result has no text. The return
    // after the switch serves values outside the enumeration.
    switch (result) {
    case HsdsResultOk:
        return "ok";
    case HsdsResultErrorRead:
        return "cannot read input";
    case HsdsResultErrorWrite:
        return "cannot write output";
    case HsdsResultErrorHeader:
        return "not an HSDS file (short header or wrong magic)";
    case HsdsResultErrorParams:
        return "window or look-ahead size out of range";
    case HsdsResultErrorNoMemory:
        return "out of memory";
    case HsdsResultErrorStream:
        return "heatshrink stream error";
    }
    return "unknown error";
}

// The look-ahead must be strictly smaller than the window: 8 and 4 pass, 8 and 8 do not. The
// limits of the window and the lowest look-ahead come from the library.
bool hsds_decoder_params_valid(uint8_t window_sz2, uint8_t lookahead_sz2) {
    return window_sz2 >= HEATSHRINK_MIN_WINDOW_BITS && window_sz2 <= HEATSHRINK_MAX_WINDOW_BITS &&
           lookahead_sz2 >= HEATSHRINK_MIN_LOOKAHEAD_BITS && lookahead_sz2 < window_sz2;
}

bool hsds_encoder_params_valid(uint8_t window_sz2, uint8_t lookahead_sz2) {
    // The encoder keeps 2 << window_sz2 bytes and indexes them with 16-bit offsets, which
    // overflow at window 15 and corrupt the output; the decoder itself handles 15.
    return hsds_decoder_params_valid(window_sz2, lookahead_sz2) && window_sz2 < 15;
}

// Shifts place the low byte first on any host, so the file starts with the letters H, S, D, S.
// Nothing is validated here; hsds_encode has checked the sizes before.
void hsds_header_pack(const HsdsParams* params, uint8_t out[HSDS_HEADER_SIZE]) {
    out[0] = HSDS_MAGIC & 0xFF;
    out[1] = (HSDS_MAGIC >> 8) & 0xFF;
    out[2] = (HSDS_MAGIC >> 16) & 0xFF;
    out[3] = (HSDS_MAGIC >> 24) & 0xFF;
    out[4] = params->version;
    out[5] = params->window_sz2;
    out[6] = params->lookahead_sz2;
}

bool hsds_header_parse(const uint8_t in[HSDS_HEADER_SIZE], HsdsParams* params) {
    // The top byte is widened to unsigned before the shift, because a value of 0x80 or more would
    // not fit a signed int when moved up by 24 bits.
    uint32_t magic = in[0] | (in[1] << 8) | (in[2] << 16) | ((uint32_t)in[3] << 24);
    if (magic != HSDS_MAGIC) {
        return false;
    }
    // The sizes are copied as found, so the caller must check them before use. On a wrong magic
    // params is left untouched.
    params->version = in[4];
    params->window_sz2 = in[5];
    params->lookahead_sz2 = in[6];
    return true;
}

HsdsResult hsds_encode(FILE* in, FILE* out, uint8_t window_sz2, uint8_t lookahead_sz2) {
    // Checked before the allocation, which returns null for sizes outside its limits too and would
    // make a bad size look like a lack of memory.
    if (!hsds_encoder_params_valid(window_sz2, lookahead_sz2)) {
        return HsdsResultErrorParams;
    }
    heatshrink_encoder* hse = heatshrink_encoder_alloc(window_sz2, lookahead_sz2);
    if (hse == nullptr) {
        return HsdsResultErrorNoMemory;
    }
    HsdsParams params = {HSDS_VERSION, window_sz2, lookahead_sz2};
    uint8_t header[HSDS_HEADER_SIZE];
    hsds_header_pack(&params, header);
    // Preset for the case where the header cannot be written; otherwise encode_body replaces it.
    // Both ways lead to the free below.
    HsdsResult result = HsdsResultErrorWrite;
    if (write_all(out, header, sizeof header)) {
        result = encode_body(hse, in, out);
    }
    heatshrink_encoder_free(hse);
    // Buffered bytes may meet a full disk only when flushed, so success is not reported before
    // this. An earlier error is kept, as it is the first cause.
    if (result == HsdsResultOk && fflush(out) != 0) {
        result = HsdsResultErrorWrite;
    }
    return result;
}

HsdsResult hsds_decode(FILE* in, FILE* out) {
    uint8_t header[HSDS_HEADER_SIZE];
    size_t got = fread(header, 1, sizeof header, in);
    if (got != sizeof header) {
        // A short read is a read error only if the stream says so; an empty or cut file is a bad
        // header instead.
        return ferror(in) ? HsdsResultErrorRead : HsdsResultErrorHeader;
    }
    HsdsParams params;
    if (!hsds_header_parse(header, &params)) {
        return HsdsResultErrorHeader;
    }
    if (!hsds_decoder_params_valid(params.window_sz2, params.lookahead_sz2)) {
        return HsdsResultErrorParams;
    }
    heatshrink_decoder* hsd =
        heatshrink_decoder_alloc(DECODER_INPUT_BUFFER, params.window_sz2, params.lookahead_sz2);
    if (hsd == nullptr) {
        return HsdsResultErrorNoMemory;
    }
    // The input now stands just after the 7 header bytes, at the start of the bit stream.
    HsdsResult result = decode_body(hsd, in, out);
    heatshrink_decoder_free(hsd);
    if (result == HsdsResultOk && fflush(out) != 0) {
        result = HsdsResultErrorWrite;
    }
    return result;
}
