// The animation file as stored: header, section records and frame headers, and the codes of its
// colour formats and encodings. Numbers are little-endian and unaligned.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ANIM_FILE_SIGNATURE "bicycle1"
#define ANIM_FILE_SIGNATURE_LENGTH 8
#define ANIM_FILE_HEADER_SIZE 34
#define ANIM_FILE_SECTION_FIXED_SIZE 13 // start, end, frame_offs and the name's terminator
#define ANIM_FILE_FRAME_HEADER_SIZE 5
#define ANIM_FILE_DEFAULT_SECTION "default"

typedef enum : uint8_t {
    AnimFileFlagMAX = 1,
} AnimFileFlag;

typedef enum : uint8_t {
    AnimFileColorFormatBgr888 = 0,
    AnimFileColorFormatGray4 = 1,
    AnimFileColorFormatBgra8888 = 2,
    AnimFileColorFormatMAX = 3,
} AnimFileColorFormat;

typedef enum : uint8_t {
    AnimFilePixelEncodingRaw = 0,
    AnimFilePixelEncodingRle = 1,
    AnimFilePixelEncodingQoiLike = 2,
    AnimFilePixelEncodingMAX = 3,
} AnimFilePixelEncoding;

typedef enum : uint8_t {
    AnimFileMaskEncodingFullyBlack = 0,
    AnimFileMaskEncodingFullyWhite = 1,
    AnimFileMaskEncodingRleFirstBlack = 2,
    AnimFileMaskEncodingRleFirstWhite = 3,
    AnimFileMaskEncodingBitmap = 4,
    AnimFileMaskEncodingMAX = 5,
} AnimFileMaskEncoding;

typedef struct __attribute__((packed)) {
    char signature[ANIM_FILE_SIGNATURE_LENGTH];
    uint8_t flags;
    uint8_t width;
    uint8_t height;
    uint8_t color_format;
    uint16_t max_mask_length;  // bits
    uint16_t max_pixel_length; // bytes, compressed frames only
    uint8_t fps;
    uint8_t _unused;
    uint32_t sections_chunk_length;
    uint32_t frames_chunk_length;
    uint32_t section_count;
    uint32_t frame_count;
} AnimFileHeader;

typedef struct __attribute__((packed)) {
    uint8_t joint_encoding; // low nibble pixel encoding, high nibble mask encoding
    uint16_t mask_length;   // bits
    uint16_t pixel_length;  // bytes
} AnimFileFrameHeader;

static_assert(sizeof(AnimFileHeader) == ANIM_FILE_HEADER_SIZE, "header layout");
static_assert(sizeof(AnimFileFrameHeader) == ANIM_FILE_FRAME_HEADER_SIZE, "frame header layout");

// Bytes a frame occupies in the file.
static inline uint32_t anim_file_frame_size(const AnimFileFrameHeader* hdr) {
    return ANIM_FILE_FRAME_HEADER_SIZE + ((uint32_t)hdr->mask_length + 7) / 8 + hdr->pixel_length;
}

// Bytes of one of the reader's working buffers: the picture with a one-pixel border, 32-bit.
static inline size_t anim_file_work_buffer_size(uint32_t width, uint32_t height) {
    return (size_t)(width + 2) * (height + 2) * 4;
}

#ifdef __cplusplus
}
#endif
