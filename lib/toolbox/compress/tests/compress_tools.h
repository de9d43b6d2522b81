// Test tools for compressed data: gzip(1) and corvina-heatshrink run on byte buffers, and an
// in-memory byte source for the decoders.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace compress_tools {

using Bytes = std::vector<uint8_t>;

// gzip -n at `level` (1..9).
Bytes gzip(const Bytes& data, int level = 6);
// The whole "HSDS" container made by corvina-heatshrink.
Bytes heatshrink(const Bytes& data, unsigned window_sz2, unsigned lookahead_sz2);

Bytes pseudo_random(size_t size, uint32_t seed);
// Text-like bytes that compress well.
Bytes listing(size_t size);

// A byte source over memory for CompressIoCallback.
struct Source {
    Bytes data;
    size_t pos = 0;
    size_t max_chunk = 0;  // at most this many bytes per call (0: as asked)
    ssize_t fail_with = 0; // non-zero: every call returns this
    unsigned calls = 0;
};
ssize_t source_read(void* context, uint8_t* buffer, size_t size);

} // namespace compress_tools
