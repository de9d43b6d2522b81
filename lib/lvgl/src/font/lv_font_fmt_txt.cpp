// Text-format fonts: character maps to glyph ids, kerning, and glyph bitmaps to A8 (plain or
// run-length compressed).
#include "lv_font_fmt_txt.h"

#include <string.h>

#include "../draw/lv_draw_buf.h"
#include "../misc/lv_types.h"
#include "lv_font_fmt_txt_private.h"

namespace {

// Turns letters into glyph metrics and 8-bit coverage bitmaps for fonts held as constant tables.
// The descriptor call maps the letter to a glyph id, adds kerning against the next letter and
// stores the id in gid.index. The bitmap call later uses that id to find the packed pixels, and
// unpacks them directly or through the run-length decoder. Id 0 means no glyph throughout, which
// is what sends the caller on to a fallback font.
int cmp_u16(uint16_t a, uint16_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Index of `key` in a sorted u16 list, or -1.
int32_t find_u16(const uint16_t* list, uint32_t n, uint16_t key) {
    uint32_t lo = 0;
    uint32_t hi = n;
    // The search range is [lo, hi), so an empty list falls straight through to -1.
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        int c = cmp_u16(list[mid], key);
        if (c == 0) {
            return (int32_t)mid;
        }
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return -1;
}

uint32_t glyph_id_of(const lv_font_fmt_txt_dsc_t* fdsc, uint32_t letter) {
    if (letter == 0) {
        return 0;
    }
    // The first map whose range holds the letter decides, even if its sparse list lacks the code
    // and the result is 0. Only a hole in a FORMAT0_FULL map lets the search go on.
    for (uint32_t i = 0; i < fdsc->cmap_num; i++) {
        const lv_font_fmt_txt_cmap_t* cm = &fdsc->cmaps[i];
        uint32_t rcp = letter - cm->range_start;
        // For a letter below the range rcp has wrapped, and the first test rejects it before rcp
        // is used.
        if (letter < cm->range_start || rcp >= cm->range_length) {
            continue;
        }
        uint32_t gid = 0;
        switch (cm->type) {
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY:
            gid = cm->glyph_id_start + rcp;
            break;
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL: {
            const uint8_t* ofs = (const uint8_t*)cm->glyph_id_ofs_list;
            // Offset 0 is a real glyph only for the first code of the range; elsewhere it marks a
            // gap.
            if (ofs[rcp] == 0 && rcp != 0) {
                continue; // a hole: later maps may have it
            }
            gid = cm->glyph_id_start + ofs[rcp];
            break;
        }
        case LV_FONT_FMT_TXT_CMAP_SPARSE_TINY: {
            int32_t idx = find_u16(cm->unicode_list, cm->list_length, (uint16_t)rcp);
            if (idx >= 0) {
                gid = cm->glyph_id_start + (uint32_t)idx;
            }
            break;
        }
        case LV_FONT_FMT_TXT_CMAP_SPARSE_FULL: {
            int32_t idx = find_u16(cm->unicode_list, cm->list_length, (uint16_t)rcp);
            if (idx >= 0) {
                const uint16_t* ofs = (const uint16_t*)cm->glyph_id_ofs_list;
                gid = cm->glyph_id_start + ofs[idx];
            }
            break;
        }
        }
        return gid;
    }
    return 0;
}

// Returns the raw table value, which the caller still has to scale by kern_scale. Pairs are found
// by binary search and must be sorted by left id, then right id; classes are found by direct
// indexing.
int8_t kern_value(const lv_font_fmt_txt_dsc_t* fdsc, uint32_t gid_left, uint32_t gid_right) {
    if (fdsc->kern_classes == 0) {
        const lv_font_fmt_txt_kern_pair_t* kp = (const lv_font_fmt_txt_kern_pair_t*)fdsc->kern_dsc;
        uint32_t lo = 0;
        uint32_t hi = kp->pair_cnt;
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            uint32_t l;
            uint32_t r;
            if (kp->glyph_ids_size == 0) {
                const uint8_t* ids = (const uint8_t*)kp->glyph_ids;
                l = ids[mid * 2];
                r = ids[mid * 2 + 1];
            } else {
                const uint16_t* ids = (const uint16_t*)kp->glyph_ids;
                l = ids[mid * 2];
                r = ids[mid * 2 + 1];
            }
            // Joining both ids into one number compares left first and right second: (3, 9) sorts
            // before (4, 1).
            uint64_t key = (uint64_t)l << 32 | r;
            uint64_t want = (uint64_t)gid_left << 32 | gid_right;
            if (key == want) {
                return kp->values[mid];
            }
            if (key < want) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return 0;
    }
    const lv_font_fmt_txt_kern_classes_t* kc =
        (const lv_font_fmt_txt_kern_classes_t*)fdsc->kern_dsc;
    uint8_t lc = kc->left_class_mapping[gid_left];
    uint8_t rc = kc->right_class_mapping[gid_right];
    if (lc > 0 && rc > 0) {
        // Classes start at 1 and the matrix is stored row by left class. Left 2 and right 3 with 5
        // right classes read index 1 * 5 + 2 = 7.
        return kc->class_pair_values[(lc - 1) * kc->right_class_cnt + (rc - 1)];
    }
    return 0;
}

// MSB-first bit reader.
struct BitReader {
    const uint8_t* data;
    size_t pos;   // in bits
    size_t limit; // bits available
    bool overrun;
};

uint32_t read_bits(BitReader* r, uint32_t n) {
    // After an overrun the position stays at the limit, so later reads fail too and yield 0. The
    // decoder can then finish its loops without touching bytes past the end.
    if (r->pos + n > r->limit) {
        r->overrun = true;
        r->pos = r->limit;
        return 0;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t byte = r->data[r->pos >> 3];
        v = (v << 1) | ((byte >> (7 - (r->pos & 7))) & 1);
        r->pos++;
    }
    return v;
}

const uint8_t kOpa3[8] = {0, 36, 73, 109, 146, 182, 218, 255};

// Widens a level so that the highest one becomes 255: 3 * 85 and 15 * 17. For 3 bits no whole
// factor exists, as 255 / 7 is about 36.4, so a table is used.
uint8_t to_a8(uint32_t v, uint32_t bpp) {
    switch (bpp) {
    case 1:
        return v ? 255 : 0;
    case 2:
        return (uint8_t)(v * 85);
    case 3:
        return kOpa3[v & 7];
    case 4:
        return (uint8_t)(v * 17);
    default:
        return (uint8_t)v;
    }
}

} // namespace

// Writes one raw bpp-bit value per output byte; scaling to A8 is left to the caller. A false
// result means the input ran out, though the output rows have still been filled.
bool lv_font_fmt_txt_rle_decode(const uint8_t* in, size_t in_len, uint8_t* out, uint32_t w,
                                uint32_t h, uint32_t stride, uint32_t bpp, bool prefilter) {
    // The length in bits is capped at SIZE_MAX instead of wrapping, so passing SIZE_MAX as in_len
    // effectively means no limit.
    BitReader r = {in, 0, in_len > SIZE_MAX / 8 ? SIZE_MAX : in_len * 8, false};
    enum { kSingle, kRepeat, kCounter } state = kSingle;
    uint32_t prev = 0;
    bool have_prev = false;
    uint32_t count = 0;
    for (uint32_t y = 0; y < h; y++) {
        uint8_t* row = out + y * stride;
        for (uint32_t x = 0; x < w; x++) {
            uint32_t v;
            if (state == kSingle) {
                v = read_bits(&r, bpp);
                // Two equal values in a row start a run. From then on a 1 bit repeats the value
                // and a 0 bit is followed by a new one.
                if (have_prev && v == prev) {
                    state = kRepeat;
                    count = 0;
                }
                prev = v;
                have_prev = true;
            } else if (state == kRepeat) {
                if (read_bits(&r, 1)) {
                    v = prev;
                    count++;
                    // After eleven 1 bits a 6-bit counter follows. If it is 3, this pixel and the
                    // next two repeat, and the one after reads a new value. If it is 0, this pixel
                    // itself takes a new value.
                    if (count == 11) {
                        uint32_t n = read_bits(&r, 6);
                        if (n != 0) {
                            state = kCounter;
                            count = n;
                        } else {
                            v = read_bits(&r, bpp);
                            prev = v;
                            state = kSingle;
                        }
                    }
                } else {
                    v = read_bits(&r, bpp);
                    prev = v;
                    state = kSingle;
                }
            } else {
                v = prev;
                count--;
                if (count == 0) {
                    v = read_bits(&r, bpp);
                    prev = v;
                    state = kSingle;
                }
            }
            row[x] = (uint8_t)v;
        }
        // Rows were stored as the XOR with the row above, so they are restored top down, when the
        // row above is already final. prev keeps the value from before the XOR, so runs can
        // continue across rows.
        if (prefilter && y > 0) {
            const uint8_t* above = row - stride;
            for (uint32_t x = 0; x < w; x++) {
                row[x] ^= above[x];
            }
        }
    }
    return !r.overrun;
}

bool lv_font_get_glyph_dsc_fmt_txt(const lv_font_t* font, lv_font_glyph_dsc_t* dsc_out,
                                   uint32_t unicode_letter, uint32_t unicode_letter_next) {
    // A tab borrows the space glyph and doubles its advance and box width.
    bool is_tab = unicode_letter == '\t';
    if (is_tab) {
        unicode_letter = ' ';
    }
    const lv_font_fmt_txt_dsc_t* fdsc = (const lv_font_fmt_txt_dsc_t*)font->dsc;
    uint32_t gid = glyph_id_of(fdsc, unicode_letter);
    if (gid == 0) {
        return false;
    }
    int32_t kvalue = 0;
    if (fdsc->kern_dsc != NULL && font->kerning == LV_FONT_KERNING_NORMAL) {
        uint32_t gid_next = glyph_id_of(fdsc, unicode_letter_next);
        if (gid_next != 0) {
            kvalue = kern_value(fdsc, gid, gid_next);
        }
    }
    const lv_font_fmt_txt_glyph_dsc_t* g = &fdsc->glyph_dsc[gid];
    // Advances are in 1/16 pixel. The shift takes kern_scale as sixteenths too, so a scale of 16
    // leaves the table value unchanged.
    int32_t kv = (int32_t)(kvalue * (int32_t)fdsc->kern_scale) >> 4;
    int32_t adv_w = (int32_t)g->adv_w;
    if (is_tab) {
        adv_w *= 2;
    }
    adv_w += kv;
    // Adding 8 rounds to the nearest pixel. An advance of 130 with kerning of -16 gives 114, and
    // (114 + 8) >> 4 = 7.
    adv_w = (adv_w + (1 << 3)) >> 4;
    dsc_out->adv_w = (uint16_t)(adv_w < 0 ? 0 : adv_w);
    dsc_out->box_w = (uint16_t)(is_tab ? g->box_w * 2 : g->box_w);
    dsc_out->box_h = g->box_h;
    dsc_out->ofs_x = g->ofs_x;
    dsc_out->ofs_y = g->ofs_y;
    // The cast works because the A1 to A8 format constants equal their bit depth.
    dsc_out->format = (lv_font_glyph_format_t)fdsc->bpp;
    dsc_out->is_placeholder = 0;
    dsc_out->gid.index = gid;
    return true;
}

const void* lv_font_get_bitmap_fmt_txt(lv_font_glyph_dsc_t* g_dsc, lv_draw_buf_t* draw_buf) {
    const lv_font_t* font = g_dsc->resolved_font;
    if (font == NULL) {
        return NULL;
    }
    const lv_font_fmt_txt_dsc_t* fdsc = (const lv_font_fmt_txt_dsc_t*)font->dsc;
    uint32_t gid = g_dsc->gid.index;
    if (gid == 0) {
        return NULL;
    }
    const lv_font_fmt_txt_glyph_dsc_t* g = &fdsc->glyph_dsc[gid];
    uint32_t w = g->box_w;
    uint32_t h = g->box_h;
    if (w == 0 || h == 0) {
        return NULL;
    }
    const uint8_t* in = &fdsc->glyph_bitmap[g->bitmap_index];
    // Raw requests get a pointer into the font's own data and need no draw buffer. Compressed
    // glyphs have no such form, so they return NULL.
    if (g_dsc->req_raw_bitmap) {
        return fdsc->bitmap_format == LV_FONT_FMT_TXT_PLAIN ? in : NULL;
    }
    if (draw_buf == NULL || draw_buf->data == NULL) {
        return NULL;
    }
    uint32_t stride = draw_buf->header.stride ? draw_buf->header.stride : w;
    // The last row needs only w bytes, not a full stride: width 10, height 4 and stride 16 need 58
    // bytes.
    if (draw_buf->header.w < w || draw_buf->header.h < h || stride < w ||
        draw_buf->data_size < stride * (h - 1) + w) {
        return NULL;
    }
    uint8_t* out = draw_buf->data;
    uint32_t bpp = fdsc->bpp;
    if (bpp != 1 && bpp != 2 && bpp != 3 && bpp != 4 && bpp != 8) {
        return NULL;
    }
    if (fdsc->bitmap_format == LV_FONT_FMT_TXT_PLAIN) {
        uint32_t row_bits = w * bpp;
        uint32_t align_bits = fdsc->stride * 8;
        uint32_t bit = 0;
        for (uint32_t y = 0; y < h; y++) {
            // With a stride set, rows start on a multiple of that many bytes: 5 pixels of 4 bits
            // at stride 1 take 20 bits, padded to 24, so row 2 starts at bit 48. With stride 0 the
            // bits run on and row 2 starts at bit 40.
            if (align_bits > 0) {
                bit = y * ((row_bits + align_bits - 1) / align_bits) * align_bits;
            }
            for (uint32_t x = 0; x < w; x++) {
                uint32_t v = 0;
                for (uint32_t k = 0; k < bpp; k++, bit++) {
                    v = (v << 1) | ((in[bit >> 3] >> (7 - (bit & 7))) & 1);
                }
                out[y * stride + x] = to_a8(v, bpp);
            }
        }
        return draw_buf;
    }
#if LV_USE_FONT_COMPRESSED
    // Loaded fonts were checked to decode inside their data when loaded.
    lv_font_fmt_txt_rle_decode(in, SIZE_MAX, out, w, h, stride, bpp,
                               fdsc->bitmap_format == LV_FONT_FMT_TXT_COMPRESSED);
    // Widening waits until all rows are decoded because the row XOR needs raw values. At 3 bits, 3
    // ^ 5 = 6 widens to 218, while XOR of the widened 109 and 182 would give 219.
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            out[y * stride + x] = to_a8(out[y * stride + x], bpp);
        }
    }
    return draw_buf;
#else
    return NULL;
#endif
}
