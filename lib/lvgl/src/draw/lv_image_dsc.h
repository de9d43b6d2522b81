// The version-9 image header and image descriptors (compiled-in images and decoded buffers).
#ifndef LV_IMAGE_DSC_H
#define LV_IMAGE_DSC_H

#include <stdint.h>

#include "../misc/lv_color.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_IMAGE_HEADER_MAGIC (0x19)

typedef enum {
    LV_IMAGE_FLAGS_PREMULTIPLIED = 0x0001,
    LV_IMAGE_FLAGS_COMPRESSED = 0x0008,
    LV_IMAGE_FLAGS_ALLOCATED = 0x0010,
    LV_IMAGE_FLAGS_MODIFIABLE = 0x0020,
    LV_IMAGE_FLAGS_CUSTOM_DRAW = 0x0040,
    LV_IMAGE_FLAGS_USER1 = 0x0100,
    LV_IMAGE_FLAGS_USER2 = 0x0200,
    LV_IMAGE_FLAGS_USER3 = 0x0400,
    LV_IMAGE_FLAGS_USER4 = 0x0800,
    LV_IMAGE_FLAGS_USER5 = 0x1000,
    LV_IMAGE_FLAGS_USER6 = 0x2000,
    LV_IMAGE_FLAGS_USER7 = 0x4000,
    LV_IMAGE_FLAGS_USER8 = 0x8000,
} lv_image_flags_t;

#define LV_IMAGE_FLAGS_USER_MASK 0xFF00

typedef enum {
    LV_IMAGE_COMPRESS_NONE = 0,
    LV_IMAGE_COMPRESS_RLE,
    LV_IMAGE_COMPRESS_LZ4,
} lv_image_compress_t;

// 12 bytes, the first 12 bytes of an image file (little-endian fields).
typedef struct {
    uint32_t magic : 8;
    uint32_t cf : 8;
    uint32_t flags : 16;
    uint32_t w : 16;
    uint32_t h : 16;
    uint32_t stride : 16;
    uint32_t reserved_2 : 16;
} lv_image_header_t;

typedef struct {
    lv_image_header_t header;
    uint32_t data_size;
    const uint8_t* data; // payload after the header: palette first for indexed formats
    const void* reserved;
    const void* reserved_2;
} lv_image_dsc_t;

#ifdef __cplusplus
}
#endif

#endif
