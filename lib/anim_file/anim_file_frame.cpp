// Reading one frame and its pipeline: decode, unpack, disperse, cut.
#include <string.h>

#include <core/check.h>
#include <core/log.h>
#include <toolbox/rle_encode/rle_encode.h>

#include "anim_file_i.h"
#include "components/anim_file_image.h"
#include "components/anim_file_mask.h"
#include "components/anim_file_pixels.h"

namespace {

// One byte holds both codes: 0x42 means pixel encoding 2, QOI-like, with mask encoding 4, a
// bitmap.
AnimFilePixelEncoding pixel_encoding(const AnimFileFrameHeader* hdr) {
    return (AnimFilePixelEncoding)(hdr->joint_encoding & 0x0F);
}

AnimFileMaskEncoding mask_encoding(const AnimFileFrameHeader* hdr) {
    return (AnimFileMaskEncoding)(hdr->joint_encoding >> 4);
}

bool intermediate(const AnimFile* anim) {
    return anim->options & AnimFileOptionIntermediateInternalBuffer;
}

// Returns null for a usable header, otherwise the reason to log. read_frame calls it before
// reading any data, since these limits keep the reads inside the mask buffer and buffer_a.
const char* check_frame_header(const AnimFile* anim, const AnimFileFrameHeader* hdr) {
    if (pixel_encoding(hdr) >= AnimFilePixelEncodingMAX ||
        mask_encoding(hdr) >= AnimFileMaskEncodingMAX) {
        return "unknown frame encoding";
    }
    const AnimFileMaskEncoding mask = mask_encoding(hdr);
    if (mask == AnimFileMaskEncodingFullyBlack || mask == AnimFileMaskEncodingFullyWhite) {
        if (hdr->mask_length != 0) {
            return "mask bits with a fully black or white mask";
        }
    } else if (hdr->mask_length > anim->meta.header.max_mask_length) {
        return "mask longer than the header allows";
    }
    // The header's pixel limit covers compressed frames only, so raw frames are held just to the
    // buffer size below.
    if (pixel_encoding(hdr) != AnimFilePixelEncodingRaw &&
        hdr->pixel_length > anim->meta.header.max_pixel_length) {
        return "pixel data longer than the header allows";
    }
    if (hdr->pixel_length > anim->img.buffer_a.max_bytes) {
        return "pixel data larger than the input buffer";
    }
    return nullptr;
}

// Into the mask buffer and buffer_a; the frame counts as loaded only when all of it was read.
bool read_frame(AnimFile* anim) {
    // The header goes into a local copy first, so a failed read leaves the stored header and
    // loaded offset describing the previous frame, and the next call tries the same offset again.
    const uint32_t offset = anim->seq.requested_frame_offset;
    AnimFileFrameHeader hdr;
    if (!storage_file_seek(anim->file, offset, true) ||
        storage_file_read(anim->file, &hdr, sizeof(hdr)) != sizeof(hdr)) {
        anim_file_log_error("cannot read the frame header");
        return false;
    }
    const char* broken = check_frame_header(anim, &hdr);
    if (broken) {
        anim_file_log_error(broken);
        return false;
    }
    const size_t mask_bytes = (hdr.mask_length + 7u) / 8u;
    AnimFileBuffer* in = &anim->img.buffer_a;
    // The mask comes before the pixels in the file. It is skipped when empty, as the mask buffer
    // may then be null.
    if ((mask_bytes > 0 &&
         storage_file_read(anim->file, anim->mask.mask_buffer, mask_bytes) != mask_bytes) ||
        storage_file_read(anim->file, in->data, hdr.pixel_length) != hdr.pixel_length) {
        anim_file_log_error("cannot read the frame data");
        return false;
    }
    in->filled_bytes = hdr.pixel_length;
    in->content = AnimFileBufferContentFromFile;
    // Offset and header are stored as a pair: anim_file_frame adds this header's size to this
    // offset to find the next frame.
    anim->seq.loaded_frame_offset = offset;
    anim->seq.frame_hdr = hdr;
    return true;
}

// The two working buffers take turns as input and output, so a step that cannot work in place
// writes to the one it is not reading.
AnimFileBuffer* other(AnimFile* anim, AnimFileBuffer* buffer) {
    return buffer == &anim->img.buffer_a ? &anim->img.buffer_b : &anim->img.buffer_a;
}

// Undoes the compression. The content tag tells step_unpack whether the result is still in the
// file's colour format or already 32-bit.
AnimFileBuffer* step_decode(AnimFile* anim, AnimFileBuffer* in) {
    vela_assert(in->content == AnimFileBufferContentFromFile);
    AnimFileBuffer* out = other(anim, in);
    switch (pixel_encoding(&anim->seq.frame_hdr)) {
    case AnimFilePixelEncodingRaw:
        // Raw data needs no copy; only the tag moves on.
        in->content = AnimFileBufferContentDecoded;
        return in;
    case AnimFilePixelEncodingRle: {
        size_t length = 0;
        if (!rle_decompress(in->data, in->filled_bytes, out->data, out->max_bytes,
                            anim_file_rle_block_size(anim->meta.color_format), &length)) {
            anim_file_log_error("broken RLE pixel data");
            return nullptr;
        }
        out->filled_bytes = length;
        out->content = AnimFileBufferContentDecoded;
        return out;
    }
    case AnimFilePixelEncodingQoiLike: {
        size_t pixels = 0;
        // Capacity and result are counted in pixels here, not bytes, hence the division and
        // multiplication by 4.
        if (!anim_file_qoi_decode(in->data, in->filled_bytes, out->data, out->max_bytes / 4,
                                  &pixels)) {
            anim_file_log_error("broken QOI-like pixel data");
            return nullptr;
        }
        out->filled_bytes = pixels * 4;
        out->content = AnimFileBufferContentFullColor;
        return out;
    }
    default:
        vela_crash(VELA_CRASH_MESSAGE_ASSERT); // refused with the header
    }
}

AnimFileBuffer* step_unpack(AnimFile* anim, AnimFileBuffer* in) {
    if (in->content == AnimFileBufferContentFullColor) {
        return in;
    }
    vela_assert(in->content == AnimFileBufferContentDecoded);
    if (anim->meta.color_format == AnimFileColorFormatBgra8888) {
        // Four-byte pixels are used where they lie, so this is the only check that the data does
        // not end inside a pixel.
        if (in->filled_bytes % 4 != 0) {
            anim_file_log_error("pixel data is not a whole number of pixels");
            return nullptr;
        }
        in->content = AnimFileBufferContentFullColor;
        return in;
    }
    // After RLE this writes back into buffer_a, whose compressed bytes are no longer needed.
    AnimFileBuffer* out = other(anim, in);
    size_t length = 0;
    if (!anim_file_unpack(anim->meta.color_format, in->data, in->filled_bytes, out->data,
                          out->max_bytes, &length)) {
        anim_file_log_error("pixel data does not unpack");
        return nullptr;
    }
    out->filled_bytes = length;
    out->content = AnimFileBufferContentFullColor;
    return out;
}

// Spreads the frame's pixels over the picture as the mask directs. The target is kept between
// frames, which is how the picture accumulates.
AnimFileBuffer* step_disperse(AnimFile* anim, AnimFileBuffer* in) {
    vela_assert(in->content == AnimFileBufferContentFullColor);
    const AnimFileInfo* info = &anim->meta.info;
    AnimFileMaskReader mask;
    anim_file_mask_reader_init(&mask, mask_encoding(&anim->seq.frame_hdr), anim->mask.mask_buffer,
                               anim->seq.frame_hdr.mask_length, info->width, info->height);
    // Gray4 packs two pixels in a byte, so an odd count unpacks to one too many: 5 pixels take 3
    // bytes and come out as 6.
    const size_t spare = anim->meta.color_format == AnimFileColorFormatGray4 ? 1 : 0;
    AnimFileBuffer* target;
    bool ok;
    if (intermediate(anim)) {
        target = &anim->img.buffer_persistent;
        // The row length is width + 2 and the offset 1 because of the border around the picture.
        ok = anim_file_disperse(&mask, in->data, in->filled_bytes / 4, spare, target->data,
                                info->width + 2, 1);
        target->filled_bytes = target->max_bytes;
        target->content = AnimFileBufferContentDispersed;
    } else {
        target = &anim->img.buffer_cutout;
        // anim_file_set_out_buf made sure that the output has the animation's size here, so its
        // rows are exactly `width` pixels.
        ok = anim_file_disperse(&mask, in->data, in->filled_bytes / 4, spare, target->data,
                                info->width, 0);
        target->filled_bytes = target->max_bytes;
        target->content = AnimFileBufferContentCut;
    }
    if (!ok) {
        anim_file_log_error("mask and pixel count disagree");
        return nullptr;
    }
    return target;
}

// Without the intermediate option the previous step already wrote to the output, and nothing is
// left to do.
AnimFileBuffer* step_cut(AnimFile* anim, AnimFileBuffer* in) {
    AnimFileImg* img = &anim->img;
    if (!intermediate(anim)) {
        vela_assert(in == &img->buffer_cutout && in->content == AnimFileBufferContentCut);
        return in;
    }
    const AnimFileInfo* info = &anim->meta.info;
    vela_assert(in->content == AnimFileBufferContentDispersed &&
                in->filled_bytes == anim_file_work_buffer_size(info->width, info->height));
    // The kernel is converted for every frame, so an origin changed between frames shows from the
    // next one drawn.
    const AnimFileKernelFixed kernel = anim_file_kernel_to_fixed(&img->cutout_kernel[0][0]);
    // The result goes to the caller's buffer, not back into the persistent one, on which the next
    // frame builds.
    anim_file_cut(in->data, info->width, info->height, img->buffer_cutout.data, img->cutout_w,
                  img->cutout_h, img->cutout_x, img->cutout_y, &kernel);
    img->buffer_cutout.filled_bytes = img->buffer_cutout.max_bytes;
    img->buffer_cutout.content = AnimFileBufferContentCut;
    return &img->buffer_cutout;
}

} // namespace

// A failed read is retried by the next anim_file_frame call. A failure in a later step is not: the
// offset already counts as loaded, so the sequence moves on.
bool anim_file_draw_frame(AnimFile* anim) {
    if (!read_frame(anim)) {
        return false;
    }
    typedef AnimFileBuffer* (*Step)(AnimFile*, AnimFileBuffer*);
    // The order is fixed by the content tags, which the steps assert. An RLE Gray4 frame goes from
    // buffer_a to buffer_b, back to buffer_a as 32-bit colour, then to the output.
    static const Step steps[] = {step_decode, step_unpack, step_disperse, step_cut};
    AnimFileBuffer* buffer = &anim->img.buffer_a;
    for (Step step : steps) {
        buffer = step(anim, buffer);
        if (!buffer) {
            return false;
        }
    }
    vela_assert(buffer == &anim->img.buffer_cutout && buffer->content == AnimFileBufferContentCut);
    return true;
}
