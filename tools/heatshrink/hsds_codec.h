// The "HSDS" container: a 7-byte header (magic "HSDS", version, window and look-ahead sizes as
// base-2 logarithms) followed by the heatshrink bit stream.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr uint32_t HSDS_MAGIC = 0x53445348; // "HSDS" read as little-endian
constexpr uint8_t HSDS_VERSION = 1;
constexpr size_t HSDS_HEADER_SIZE = 7;

typedef struct {
    uint8_t version;
    uint8_t window_sz2;
    uint8_t lookahead_sz2;
} HsdsParams;

typedef enum : uint8_t {
    HsdsResultOk,
    HsdsResultErrorRead,     // input could not be read
    HsdsResultErrorWrite,    // output could not be written
    HsdsResultErrorHeader,   // container header missing, short or with a wrong magic
    HsdsResultErrorParams,   // window or look-ahead size out of range
    HsdsResultErrorNoMemory, // codec allocation failed
    HsdsResultErrorStream,   // codec reported an error or stopped making progress
} HsdsResult;

const char* hsds_result_text(HsdsResult result);

// Sizes the encoder handles correctly: window 4..14, look-ahead 3..window-1.
bool hsds_encoder_params_valid(uint8_t window_sz2, uint8_t lookahead_sz2);
// Sizes the decoder accepts: window 4..15, look-ahead 3..window-1.
bool hsds_decoder_params_valid(uint8_t window_sz2, uint8_t lookahead_sz2);

void hsds_header_pack(const HsdsParams* params, uint8_t out[HSDS_HEADER_SIZE]);
// False if the magic is wrong; the version is not examined.
bool hsds_header_parse(const uint8_t in[HSDS_HEADER_SIZE], HsdsParams* params);

// Compresses all of `in` into `out`, header first.
HsdsResult hsds_encode(FILE* in, FILE* out, uint8_t window_sz2, uint8_t lookahead_sz2);
// Reads the header of `in`, then decompresses the rest into `out`.
HsdsResult hsds_decode(FILE* in, FILE* out);
