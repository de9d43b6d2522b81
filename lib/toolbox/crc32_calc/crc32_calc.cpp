/*
 * Computes a CRC-32 four bits at a time from a 16-entry table, trading some speed for a small
 * table. The file routine feeds its blocks through the buffer routine, passing each result on as
 * the next start value.
 */
#include "crc32_calc.h"

#include <stdlib.h>

#include <core/check.h>

#define CRC32_POLYNOMIAL 0xEDB88320U
#define CRC32_FILE_BLOCK 512U

// One entry per nibble value: four steps of the reflected polynomial.
static constexpr uint32_t crc32_nibble_table[16] = {
    0x00000000U, 0x1DB71064U, 0x3B6E20C8U, 0x26D930ACU, 0x76DC4190U, 0x6B6B51F4U,
    0x4DB26158U, 0x5005713CU, 0xEDB88320U, 0xF00F9344U, 0xD6D6A3E8U, 0xCB61B38CU,
    0x9B64C2B0U, 0x86D3D2D4U, 0xA00AE278U, 0xBDBDF21CU,
};
// Index 8 shifts down to 1 in three steps, and the fourth brings in the polynomial itself.
static_assert(crc32_nibble_table[8] == CRC32_POLYNOMIAL, "table derived from the polynomial");

uint32_t crc32_calc_buffer(uint32_t crc, const void* buffer, size_t size) {
    if (size == 0) {
        return crc;
    }
    vela_check(buffer);
    const uint8_t* bytes = (const uint8_t*)buffer;
    // Undoes the final inversion of the previous call, which makes chaining work; a start value of
    // 0 becomes all ones.
    crc = ~crc;
    for (size_t i = 0; i < size; i++) {
        crc ^= bytes[i];
        // Low nibble first, then the high one, as the reflected bit order requires.
        crc = (crc >> 4) ^ crc32_nibble_table[crc & 0x0FU];
        crc = (crc >> 4) ^ crc32_nibble_table[crc & 0x0FU];
    }
    return ~crc;
}

uint32_t crc32_calc_file(File* file, FileCrcProgressCb progress_cb, void* context) {
    vela_check(file);
    vela_check(storage_file_is_open(file));
    vela_check(storage_file_seek(file, 0, true));

    uint8_t* block = (uint8_t*)malloc(CRC32_FILE_BLOCK);
    uint64_t size = storage_file_size(file);
    uint64_t processed = 0;
    uint32_t crc = 0;
    while (processed < size) {
        size_t n = storage_file_read(file, block, CRC32_FILE_BLOCK);
        // Without this exit a read that yields nothing would loop forever.
        if (n == 0) {
            break;
        }
        processed += n;
        // For 1000 bytes this reports 51 after the first block and nothing after the remaining
        // 488.
        if (progress_cb && processed % CRC32_FILE_BLOCK == 0) {
            progress_cb((uint8_t)(processed * 100U / size), context);
        }
        crc = crc32_calc_buffer(crc, block, n);
    }
    free(block);
    return crc;
}
