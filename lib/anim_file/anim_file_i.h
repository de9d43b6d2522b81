// The reader's state, shared by its source files.
#pragma once

#include "anim_file.h"

typedef enum : uint8_t {
    AnimFileBufferContentUninitialized = 0,
    AnimFileBufferContentFromFile = 1,
    AnimFileBufferContentDecoded = 2,
    AnimFileBufferContentFullColor = 3,
    AnimFileBufferContentDispersed = 4,
    AnimFileBufferContentCut = 5,
} AnimFileBufferContent;

typedef struct {
    uint8_t* data;
    size_t max_bytes;
    size_t filled_bytes;
    AnimFileBufferContent content;
} AnimFileBuffer;

typedef struct {
    AnimFileHeader header;
    AnimFileInfo info;
    uint8_t* sections; // the sections chunk, sections_chunk_length bytes
    AnimFileColorFormat color_format;
} AnimFileMeta;

typedef struct {
    AnimFileBuffer buffer_a;
    AnimFileBuffer buffer_b;
    AnimFileBuffer buffer_persistent; // with the intermediate option only
    AnimFileBuffer buffer_cutout;     // the caller's output
    uint32_t cutout_w;
    uint32_t cutout_h;
    int32_t cutout_x;
    int32_t cutout_y;
    float cutout_kernel[3][3];
} AnimFileImg;

typedef struct {
    uint32_t requested_frame_offset;
    uint32_t loaded_frame_offset; // 0: none (no frame lies there)
    AnimFileFrameHeader frame_hdr;
    uint32_t frame_idx;
    uint32_t last_frame_idx;
    uint8_t external_flags; // AnimFileFrameFlag bits for the next frame
} AnimFileSeq;

typedef struct {
    uint32_t start;
    uint32_t end;
    uint32_t start_offset;
    uint8_t flags; // AnimFilePlayFlag bits
} AnimFileRange;

typedef struct {
    AnimFileRange active;
    AnimFileRange pending;
    bool is_pending;
} AnimFileStart;

typedef struct {
    uint8_t* mask_buffer; // ceil(max_mask_length / 8) bytes, none for 0
} AnimFileMask;

struct AnimFile {
    File* file;
    AnimFileOption options;
    AnimFileMeta meta;
    AnimFileImg img;
    AnimFileSeq seq;
    AnimFileStart start;
    AnimFileMask mask;
};

#define ANIM_FILE_TAG "AnimFile"

// One line for every format error and read failure; the reason only in a detailed build.
#ifdef ANIM_FILE_DETAILED_ERRORS
#define anim_file_log_error(reason) VELA_LOG_E(ANIM_FILE_TAG, "%s", reason)
#else
#define anim_file_log_error(reason)                                                                \
    VELA_LOG_E(ANIM_FILE_TAG, "Error! Enable ANIM_FILE_DETAILED_ERRORS for detail")
#endif

// Reads the frame at the requested offset and runs it through the pipeline into the output.
bool anim_file_draw_frame(AnimFile* anim);
