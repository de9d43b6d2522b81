/*
 * Turns a frame's change mask into runs of changed pixels, one run per call and none crossing a
 * row end. The reader is set up once and then carries the whole state: the RLE encodings consume
 * bits through bit_pos while pos counts pixels, and the bitmap encoding uses pos for both. Copying
 * the reader therefore gives a second, independent walk over the same bits.
 */
#include "anim_file_mask.h"

#include <core/check.h>

namespace {

bool read_bits(AnimFileMaskReader* r, uint32_t count, uint32_t* value) {
    // bit_pos never passes bit_count, so the difference cannot wrap. A failed read moves nothing
    // and leaves the value alone.
    if (r->bit_count - r->bit_pos < count) {
        return false;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t p = r->bit_pos++;
        v = (v << 1) | ((r->bits[p / 8] >> (7 - p % 8)) & 1u);
    }
    *value = v;
    return true;
}

// 3 bits, or the escape 7 and 8 more; false when the mask ends inside it.
bool read_run_length(AnimFileMaskReader* r, uint32_t* length) {
    if (!read_bits(r, 3, length)) {
        return false;
    }
    // The 8 bits replace the 7 instead of adding to it, so a run of exactly 7 needs the long form
    // too.
    if (*length == 7) {
        return read_bits(r, 8, length);
    }
    return true;
}

bool bit_at(const AnimFileMaskReader* r, uint32_t p) {
    return (r->bits[p / 8] >> (7 - p % 8)) & 1u;
}

// A run from `pos` of at most `available` pixels, cut at the row end.
void emit(AnimFileMaskReader* r, uint32_t available, AnimFileMaskRun* run) {
    // At width 100, pos 260 with 7 pixels available gives row 2, columns 60 to 67.
    const uint32_t x = r->pos % r->width;
    uint32_t n = r->width - x;
    if (n > available) {
        n = available;
    }
    run->y = r->pos / r->width;
    run->x_start = x;
    run->x_end = x + n;
    r->pos += n;
}

bool next_rle(AnimFileMaskReader* r, AnimFileMaskRun* run) {
    while (r->pos < r->pixels) {
        if (r->white_left > 0) {
            const uint32_t before = r->pos;
            uint32_t avail = r->white_left;
            if (avail > r->pixels - r->pos) {
                avail = r->pixels - r->pos;
            }
            emit(r, avail, run);
            // What the row end cut off stays here, and the next call continues with it before
            // reading another length.
            r->white_left -= r->pos - before;
            return true;
        }
        uint32_t length;
        if (!read_run_length(r, &length)) {
            return false;
        }
        if (r->next_white) {
            r->white_left = length;
        } else {
            // A black run reaching beyond the picture stops at its end, which also ends the walk.
            r->pos = r->pixels - r->pos < length ? r->pixels : r->pos + length;
        }
        // Colours alternate even after a length of 0, which is how a run longer than 255 is
        // continued in the same colour.
        r->next_white = !r->next_white;
    }
    return false;
}

bool next_bitmap(AnimFileMaskReader* r, AnimFileMaskRun* run) {
    // Bits beyond the picture are ignored, and pixels beyond the last bit count as unchanged.
    const uint32_t end = r->bit_count < r->pixels ? r->bit_count : r->pixels;
    while (r->pos < end && !bit_at(r, r->pos)) {
        r->pos++;
    }
    if (r->pos >= end) {
        return false;
    }
    const uint32_t y = r->pos / r->width;
    uint32_t row_end = (y + 1) * r->width;
    if (row_end > end) {
        row_end = end;
    }
    run->y = y;
    run->x_start = r->pos % r->width;
    while (r->pos < row_end && bit_at(r, r->pos)) {
        r->pos++;
    }
    run->x_end = run->x_start + (r->pos - (y * r->width + run->x_start));
    return true;
}

} // namespace

void anim_file_mask_reader_init(AnimFileMaskReader* reader, AnimFileMaskEncoding encoding,
                                const uint8_t* bits, uint32_t bit_count, uint32_t width,
                                uint32_t height) {
    vela_check(reader && width > 0 && height > 0 && encoding < AnimFileMaskEncodingMAX);
    vela_check(bits || bit_count == 0);
    reader->bits = bits;
    reader->bit_count = bit_count;
    reader->bit_pos = 0;
    reader->encoding = encoding;
    reader->width = width;
    reader->pixels = width * height;
    reader->pos = 0;
    reader->white_left = 0;
    reader->next_white = encoding == AnimFileMaskEncodingRleFirstWhite;
}

bool anim_file_mask_next_run(AnimFileMaskReader* reader, AnimFileMaskRun* run) {
    vela_check(reader && run);
    switch (reader->encoding) {
    case AnimFileMaskEncodingFullyBlack:
        return false;
    case AnimFileMaskEncodingFullyWhite:
        if (reader->pos >= reader->pixels) {
            return false;
        }
        emit(reader, reader->pixels - reader->pos, run);
        return true;
    case AnimFileMaskEncodingRleFirstBlack:
    case AnimFileMaskEncodingRleFirstWhite:
        return next_rle(reader, run);
    case AnimFileMaskEncodingBitmap:
        return next_bitmap(reader, run);
    default:
        vela_crash(VELA_CRASH_MESSAGE_CHECK);
    }
}
