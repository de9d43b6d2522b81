// Loading, sections and the frame sequence.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <core/check.h>
#include <core/log.h>

#include "anim_file_i.h"

namespace {

// Builds the number byte by byte, since section records lie unaligned behind names of varying
// length.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The frames follow the sections directly: with a single 20-byte "default" record the first frame
// lies at 34 + 20 = 54.
uint32_t frames_chunk_offset(const AnimFile* anim) {
    return ANIM_FILE_HEADER_SIZE + anim->meta.header.sections_chunk_length;
}

bool read_exact(File* file, void* data, size_t size) {
    return storage_file_read(file, data, size) == size;
}

// The sizes are summed in 64 bits so that large chunk lengths cannot wrap into a match. The
// nonzero counts matter later: check_first_section computes frame_count - 1.
bool check_header(const AnimFileHeader* h, uint64_t file_size) {
    return memcmp(h->signature, ANIM_FILE_SIGNATURE, ANIM_FILE_SIGNATURE_LENGTH) == 0 &&
           h->color_format < AnimFileColorFormatMAX && h->flags == 0 && h->section_count != 0 &&
           h->frame_count != 0 && h->width != 0 && h->height != 0 &&
           file_size ==
               uint64_t(ANIM_FILE_HEADER_SIZE) + h->sections_chunk_length + h->frames_chunk_length;
}

// The first record must be "default" over every frame, starting at the frames chunk.
bool check_first_section(const AnimFile* anim) {
    const uint32_t length = anim->meta.header.sections_chunk_length;
    const uint8_t* s = anim->meta.sections;
    const size_t name_length = sizeof(ANIM_FILE_DEFAULT_SECTION); // with its terminator
    // The shortest first record is 12 bytes of numbers plus the 8 of "default" with its
    // terminator, 20 in all. The reads below need every one of them.
    if (length < ANIM_FILE_SECTION_FIXED_SIZE - 1 + name_length) {
        return false;
    }
    return le32(s) == 0 && le32(s + 4) == anim->meta.header.frame_count - 1 &&
           le32(s + 8) == frames_chunk_offset(anim) &&
           memcmp(s + 12, ANIM_FILE_DEFAULT_SECTION, name_length) == 0;
}

// Missing is an ordinary answer and stays silent in select_section, while Broken is logged as a
// format error.
enum class Lookup { Found, Missing, Broken };

// Walks the chunk; the last record of that name wins.
Lookup find_section(AnimFile* anim, const char* name, AnimFileRange* range) {
    const uint8_t* s = anim->meta.sections;
    const uint32_t length = anim->meta.header.sections_chunk_length;
    uint32_t at = 0;
    uint32_t records = 0;
    bool found = false;
    // `at` never passes `length`, because each name ends inside the chunk, so the unsigned
    // subtraction cannot wrap. A tail of fewer than 13 bytes ends the walk.
    while (length - at >= ANIM_FILE_SECTION_FIXED_SIZE) {
        // The header's count is only an upper limit; a chunk with fewer records passes.
        if (++records > anim->meta.header.section_count) {
            return Lookup::Broken;
        }
        // The chunk ends in a zero byte, so every name ends inside it.
        const char* record_name = (const char*)(s + at + 12);
        const size_t name_length = strlen(record_name);
        if (strcmp(record_name, name) == 0) {
            range->start = le32(s + at);
            range->end = le32(s + at + 4);
            range->start_offset = le32(s + at + 8);
            found = true;
        }
        // The fixed 13 bytes already include the terminator, so a "default" record advances by 13
        // + 7 = 20.
        at += ANIM_FILE_SECTION_FIXED_SIZE + name_length;
    }
    return found ? Lookup::Found : Lookup::Missing;
}

// A range the frame walk can follow: its frames exist and its first one lies in the frames chunk.
bool range_is_sane(const AnimFile* anim, const AnimFileRange* r) {
    const uint64_t frames_end =
        uint64_t(frames_chunk_offset(anim)) + anim->meta.header.frames_chunk_length;
    // `end` is inclusive, so a one-frame range has start == end.
    return r->start <= r->end && r->end < anim->meta.header.frame_count &&
           r->start_offset >= frames_chunk_offset(anim) && r->start_offset < frames_end;
}

// Moves the position to the range's start, or leaves it alone when `range` is null. Flags are
// added to those still waiting, and anim_file_frame hands them out and clears them.
void activate(AnimFile* anim, const AnimFileRange* range, uint8_t flags) {
    if (range) {
        anim->seq.frame_idx = range->start;
        anim->seq.last_frame_idx = range->end;
        anim->seq.requested_frame_offset = range->start_offset;
    }
    anim->seq.external_flags |= flags;
}

void request_range(AnimFile* anim, const AnimFileRange* r) {
    // There is a single waiting slot, so a later queued request replaces an earlier one. If the
    // position is already on the active range's last frame, the switch happens at once.
    if ((r->flags & AnimFilePlayFlagFinishCurrent) &&
        anim->seq.frame_idx != anim->start.active.end) {
        anim->start.pending = *r;
        anim->start.is_pending = true;
        return;
    }
    anim->start.active = *r;
    activate(anim, &anim->start.active, AnimFileFrameFlagSwitchToRequested);
    // An immediate switch also drops whatever was queued.
    anim->start.is_pending = false;
}

bool select_section(AnimFile* anim, AnimFilePlayFlag flags, const char* name) {
    AnimFileRange range;
    switch (find_section(anim, name, &range)) {
    case Lookup::Missing:
        return false;
    case Lookup::Broken:
        anim_file_log_error("more section records than the header counts");
        return false;
    case Lookup::Found:
        break;
    }
    if (!range_is_sane(anim, &range)) {
        anim_file_log_error("section outside the frames");
        return false;
    }
    // find_section fills only the numbers of the range; the flags must be set before request_range
    // tests them.
    range.flags = flags;
    request_range(anim, &range);
    return true;
}

void buffer_alloc(AnimFileBuffer* buffer, size_t bytes) {
    buffer->data = (uint8_t*)malloc(bytes);
    buffer->max_bytes = bytes;
    buffer->filled_bytes = 0;
    buffer->content = AnimFileBufferContentUninitialized;
}

void buffer_free(AnimFileBuffer* buffer) {
    free(buffer->data);
    buffer->data = nullptr;
}

// Works at any stage of opening: calloc left the pointers null, and free accepts null.
// buffer_cutout is left out because its memory is the caller's.
void release(AnimFile* anim) {
    buffer_free(&anim->img.buffer_a);
    buffer_free(&anim->img.buffer_b);
    buffer_free(&anim->img.buffer_persistent);
    free(anim->mask.mask_buffer);
    free(anim->meta.sections);
    storage_file_free(anim->file); // closes it
    free(anim);
}

AnimFile* fail(AnimFile* anim, const char* reason) {
    anim_file_log_error(reason);
    release(anim);
    return nullptr;
}

} // namespace

// Each check prepares the next step, so their order matters. The file stays open afterwards,
// because frames are read from it one at a time.
AnimFile* anim_file_alloc(Storage* storage, const char* path, AnimFileOption options) {
    vela_check(storage && path && options < AnimFileOptionMAX);
    AnimFile* anim = (AnimFile*)calloc(1, sizeof(AnimFile));
    anim->options = options;
    anim->file = storage_file_alloc(storage);
    if (!storage_file_open(anim->file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        return fail(anim, "cannot open the file");
    }
    AnimFileHeader* h = &anim->meta.header;
    if (!storage_file_seek(anim->file, 0, true) || !read_exact(anim->file, h, sizeof(*h))) {
        return fail(anim, "cannot read the header");
    }
    if (!check_header(h, storage_file_size(anim->file))) {
        return fail(anim, "bad header or file size");
    }
    // An empty chunk still gets one byte, so this never asks malloc for zero; the length is
    // refused just below.
    anim->meta.sections = (uint8_t*)malloc(h->sections_chunk_length ? h->sections_chunk_length : 1);
    if (!storage_file_seek(anim->file, ANIM_FILE_HEADER_SIZE, true) ||
        !read_exact(anim->file, anim->meta.sections, h->sections_chunk_length)) {
        return fail(anim, "cannot read the sections");
    }
    // The closing zero is what lets find_section call strlen on names. Length 0 is tested first,
    // as the index would wrap.
    if (h->sections_chunk_length == 0 || anim->meta.sections[h->sections_chunk_length - 1] != 0) {
        return fail(anim, "sections chunk not terminated");
    }
    if (!check_first_section(anim)) {
        return fail(anim, "first section is not \"default\" over every frame");
    }
    anim->meta.color_format = (AnimFileColorFormat)h->color_format;
    anim->meta.info = {h->width, h->height, h->fps, h->frame_count};
    // No frame lies at offset 0, so the first anim_file_frame call finds the offsets different and
    // draws the starting frame instead of stepping past it.
    anim->seq.loaded_frame_offset = 0;
    if (!select_section(anim, AnimFilePlayFlagNone, ANIM_FILE_DEFAULT_SECTION)) {
        release(anim); // logged by the lookup
        return nullptr;
    }
    // Bits are rounded up to bytes: 9 bits need (9 + 7) / 8 = 2. With a limit of 0 the pointer
    // stays null, and read_frame then reads no mask.
    if (h->max_mask_length > 0) {
        anim->mask.mask_buffer = (uint8_t*)malloc((h->max_mask_length + 7u) / 8u);
    }
    return anim;
}

void anim_file_free(AnimFile* anim) {
    vela_check(anim);
    release(anim);
}

AnimFileInfo anim_file_info(AnimFile* anim) {
    vela_check(anim);
    return anim->meta.info;
}

void anim_file_set_out_buf(AnimFile* anim, size_t width, size_t height, uint8_t* buffer) {
    vela_check(anim && buffer);
    const AnimFileInfo* info = &anim->meta.info;
    vela_check(width >= 1 && height >= 1 && width <= info->width && height <= info->height);
    const bool intermediate = anim->options & AnimFileOptionIntermediateInternalBuffer;
    vela_check(intermediate || (width == info->width && height == info->height));
    AnimFileImg* img = &anim->img;
    // buffer_a doubles as the mark of the first call. The working buffers depend only on the
    // animation's size, so later calls keep them and replace just the output.
    const bool first = img->buffer_a.data == nullptr;
    if (first) {
        const size_t bytes = anim_file_work_buffer_size(info->width, info->height);
        buffer_alloc(&img->buffer_a, bytes);
        buffer_alloc(&img->buffer_b, bytes);
        if (intermediate) {
            buffer_alloc(&img->buffer_persistent, bytes); // zeroed: the border stays 0
        }
    }
    img->buffer_cutout.data = buffer;
    img->buffer_cutout.max_bytes = width * height * 4;
    img->buffer_cutout.filled_bytes = 0;
    img->buffer_cutout.content = AnimFileBufferContentUninitialized;
    img->cutout_w = (uint32_t)width;
    img->cutout_h = (uint32_t)height;
    // Only the first call sets the origin; a later change of buffer keeps the one the caller
    // chose.
    if (first) {
        anim_file_set_cutout_origin(anim, 0.0f, 0.0f);
    }
}

void anim_file_set_cutout_origin(AnimFile* anim, float x, float y) {
    vela_check(anim && isfinite(x) && isfinite(y));
    // Rounding down, not toward zero, keeps the fraction nonnegative left of the picture too: x =
    // -0.25 gives column -1 and fraction 0.75.
    const float fx_floor = floorf(x);
    const float fy_floor = floorf(y);
    vela_check(fabsf(fx_floor) < 65536.0f && fabsf(fy_floor) < 65536.0f);
    AnimFileImg* img = &anim->img;
    img->cutout_x = (int32_t)fx_floor;
    img->cutout_y = (int32_t)fy_floor;
    const float fx = x - fx_floor;
    const float fy = y - fy_floor;
    memset(img->cutout_kernel, 0, sizeof(img->cutout_kernel));
    // The four weights add up to 1. Fractions 0.25 in x and 0.5 in y give 0.375 and 0.125 in each
    // of the two rows.
    img->cutout_kernel[1][1] = (1 - fx) * (1 - fy);
    img->cutout_kernel[1][2] = fx * (1 - fy);
    img->cutout_kernel[2][1] = (1 - fx) * fy;
    img->cutout_kernel[2][2] = fx * fy;
}

// A failed lookup leaves the active and the queued range as they were.
bool anim_file_set_section(AnimFile* anim, AnimFilePlayFlag flags, const char* name) {
    vela_check(anim && name);
    vela_check(flags <= (AnimFilePlayFlagFinishCurrent | AnimFilePlayFlagLoop));
    return select_section(anim, flags, name);
}

// Picks the next position, then draws it. For a fresh range 0 to 2 without looping, three calls
// draw frames 0, 1 and 2 and report index 0, 0 and 1; the fourth reports Finished with index 2.
AnimFileFrameInfo anim_file_frame(AnimFile* anim) {
    vela_check(anim && anim->img.buffer_cutout.data);
    AnimFileSeq* seq = &anim->seq;
    AnimFileFrameInfo info = {AnimFileFrameFlagNone, seq->frame_idx};
    if (seq->loaded_frame_offset != seq->requested_frame_offset) {
        // the requested frame has not been drawn yet (or could not be read)
    } else if (seq->frame_idx != seq->last_frame_idx) {
        // Index and offset must move together. The loaded header belongs to the current frame
        // here, so its size leads to the next: 5 + 2 + 100 = 107 bytes for 9 mask bits and 100
        // pixel bytes.
        seq->frame_idx += 1;
        seq->requested_frame_offset += anim_file_frame_size(&seq->frame_hdr);
    } else if (anim->start.is_pending) {
        // A queued range is tested before the loop flag, so it also ends a looping range.
        anim->start.active = anim->start.pending;
        activate(anim, &anim->start.active, AnimFileFrameFlagSwitchToRequested);
        anim->start.is_pending = false;
    } else if (anim->start.active.flags & AnimFilePlayFlagLoop) {
        activate(anim, &anim->start.active, AnimFileFrameFlagLooping);
    } else {
        // The position stays on the last frame, so further calls report Finished again until
        // another section is requested.
        activate(anim, nullptr, AnimFileFrameFlagFinished);
        info.flags = seq->external_flags;
        seq->external_flags = 0;
        return info;
    }
    // On failure the waiting flags are kept, and the next frame that is drawn reports them.
    if (!anim_file_draw_frame(anim)) {
        info.flags = AnimFileFrameFlagError;
        return info;
    }
    info.flags =
        (seq->frame_idx == seq->last_frame_idx ? AnimFileFrameFlagLast : 0) | seq->external_flags;
    seq->external_flags = 0;
    return info;
}
