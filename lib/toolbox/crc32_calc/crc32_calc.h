// CRC-32 of IEEE 802.3 (the common zip/Ethernet checksum) over buffers and whole files.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <storage/storage.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*FileCrcProgressCb)(uint8_t progress, void* context);

// Continues `crc` over the bytes: crc32_calc_buffer(0, data, n) is the CRC-32 of the data, and
// feeding one result into the next call continues over concatenated data.
uint32_t crc32_calc_buffer(uint32_t crc, const void* buffer, size_t size);

// CRC-32 of the whole open file, read from its start in 512-byte blocks. `progress_cb` (may be
// null) is called after every full block with the percentage read. A short read ends the sum.
uint32_t crc32_calc_file(File* file, FileCrcProgressCb progress_cb, void* context);

#ifdef __cplusplus
}
#endif
