// The animation file reader: opens an ".anim" file through the storage client, keeps one frame's
// data in memory at a time, accumulates the picture across frames and writes it as 32-bit colour
// (memory order blue, green, red, alpha) into a buffer of the caller's. Named sections are ranges
// of frames that can be played once, looped, or queued behind the range on show.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <storage/storage.h>

#include "components/anim_file_format.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AnimFile AnimFile;

typedef enum : uint8_t {
    AnimFileOptionNone = 0,
    // Keep the picture in an internal buffer with a one-pixel border and cut the output from it;
    // needed for an output of another size than the animation.
    AnimFileOptionIntermediateInternalBuffer = 1,
    AnimFileOptionMAX = 2,
} AnimFileOption;

typedef enum : uint8_t {
    AnimFilePlayFlagNone = 0,
    AnimFilePlayFlagFinishCurrent = 1, // let the range on show reach its last frame first
    AnimFilePlayFlagLoop = 2,          // restart the range after its last frame
} AnimFilePlayFlag;

// Bits.
typedef enum : uint8_t {
    AnimFileFrameFlagNone = 0,
    AnimFileFrameFlagError = 1,              // the frame could not be read or decoded
    AnimFileFrameFlagLast = 2,               // the last frame of the active range
    AnimFileFrameFlagFinished = 4,           // a non-looping range has ended; nothing drawn
    AnimFileFrameFlagLooping = 8,            // the range restarted
    AnimFileFrameFlagSwitchToRequested = 16, // a requested range became active
    AnimFileFrameFlagNoChange = 32,          // not produced by this reader
} AnimFileFrameFlag;

typedef struct {
    uint32_t width;
    uint32_t height;
    uint32_t fps;
    uint32_t frames;
} AnimFileInfo;

typedef struct {
    uint8_t flags; // AnimFileFrameFlag bits
    uint32_t index;
} AnimFileFrameInfo;

// Opens and checks the file, selects the section "default". Null (after one error line in the
// log) when the file is missing or invalid; nothing stays allocated or open then.
AnimFile* anim_file_alloc(Storage* storage, const char* path, AnimFileOption options);
// Frees the reader's buffers (not the caller's output) and closes the file.
void anim_file_free(AnimFile* anim);

AnimFileInfo anim_file_info(AnimFile* anim);

// The output: width x height x 4 bytes, the caller's. Without the intermediate option it must be
// the animation's size, and it then holds the picture itself: do not change it between frames.
// May be given again with another buffer or size.
void anim_file_set_out_buf(AnimFile* anim, size_t width, size_t height, uint8_t* buffer);

// Where the output window starts in the picture, in pixels (fractions are interpolated); only
// with the intermediate option. The first output buffer sets (0, 0).
void anim_file_set_cutout_origin(AnimFile* anim, float x, float y);

// Requests the section of that name (the last one of the name); false when there is none.
bool anim_file_set_section(AnimFile* anim, AnimFilePlayFlag flags, const char* name);

// Draws the next frame of the active range into the output. `index` is the frame index as it was
// before the call.
AnimFileFrameInfo anim_file_frame(AnimFile* anim);

#ifdef __cplusplus
}
#endif
