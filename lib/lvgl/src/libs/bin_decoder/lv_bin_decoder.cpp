// Decoder of version-9 binary images: indexed images come out as ARGB8888 through their palette,
// alpha-only ones as A8, the others as stored. Files are read line by line (colour formats) or
// whole (alpha formats); compiled-in descriptors are used in place where the format allows.
#include "lv_bin_decoder.h"

#include <string.h>

#include "../../draw/lv_draw_image.h"
#include "../../misc/lv_log.h"
#include "../../stdlib/lv_mem.h"

namespace {

// State of one open image, kept in dsc->user_data. Either `full` is set and dsc->decoded points to
// it from open on, or `line` is set and get_area refills it for each row.
struct BinData {
    lv_draw_buf_t* full;     // the whole decoded image (owned unless `wrapped`)
    lv_draw_buf_t wrapped;   // a descriptor's own pixels, used in place
    lv_draw_buf_t* line;     // one decoded line (line-by-line reading)
    lv_color32_t* palette;   // owned copy (files) or NULL
    uint32_t payload_offset; // in the file: pixels after header and palette
    uint32_t stride;
};

// The decoder's user_data, when set, replaces the default file extension. The comparison in ext_ok
// is case-sensitive.
const char* accepted_ext(const lv_image_decoder_t* decoder) {
    return decoder->user_data != NULL ? (const char*)decoder->user_data : LV_BIN_DECODER_FILE_EXT;
}

bool ext_ok(const lv_image_decoder_t* decoder, const void* src) {
    return strcmp(lv_fs_get_ext((const char*)src), accepted_ext(decoder)) == 0;
}

bool supported(uint32_t cf);

// Smallest number of bytes that holds one row, with bits rounded up: I1 at width 10 gives (10 + 7)
// / 8 = 2. For RGB565A8 this covers the colour plane only, whose rows take 2 bytes a pixel.
uint32_t min_stride(const lv_image_header_t* h) {
    if (h->cf == LV_COLOR_FORMAT_RGB565A8) {
        return h->w * 2;
    }
    if (!supported(h->cf)) {
        return 0;
    }
    return (h->w * lv_color_format_get_bpp((lv_color_format_t)h->cf) + 7) / 8;
}

// Takes the raw header value: not every byte is a colour format.
bool supported(uint32_t cf) {
    switch (cf) {
    case LV_COLOR_FORMAT_I1:
    case LV_COLOR_FORMAT_I2:
    case LV_COLOR_FORMAT_I4:
    case LV_COLOR_FORMAT_I8:
    case LV_COLOR_FORMAT_A1:
    case LV_COLOR_FORMAT_A2:
    case LV_COLOR_FORMAT_A4:
    case LV_COLOR_FORMAT_A8:
    case LV_COLOR_FORMAT_L8:
    case LV_COLOR_FORMAT_RGB565:
    case LV_COLOR_FORMAT_RGB565_SWAPPED:
    case LV_COLOR_FORMAT_RGB565A8:
    case LV_COLOR_FORMAT_ARGB8565:
    case LV_COLOR_FORMAT_RGB888:
    case LV_COLOR_FORMAT_XRGB8888:
    case LV_COLOR_FORMAT_ARGB8888:
        return true;
    default:
        return false;
    }
}

// Bytes of pixel data after the palette.
uint64_t pixel_bytes(const lv_image_header_t* h, uint32_t stride) {
    // Computed in 64 bits so that a large stride times height cannot wrap and slip under the
    // length checks. RGB565A8 adds an alpha plane with half the stride: stride 20 and height 4
    // give 80 + 40 = 120.
    uint64_t n = (uint64_t)stride * h->h;
    if (h->cf == LV_COLOR_FORMAT_RGB565A8) {
        n += (uint64_t)(stride / 2) * h->h;
    }
    return n;
}

// Pixels are packed from the high bits down. For bpp 2 and x = 5 the bit offset is 10, so byte 1
// is shifted right by 8 - 2 - 2 = 4 and masked with 3. Valid for 1, 2 and 4 bits, where no pixel
// crosses a byte.
uint32_t sub_px(const uint8_t* row, uint32_t x, uint32_t bpp) {
    uint32_t bit = x * bpp;
    return (row[bit >> 3] >> (8 - bpp - (bit & 7))) & ((1u << bpp) - 1);
}

// An index of bpp bits cannot exceed the 1 << bpp palette entries, so no bounds check is needed.
// out must hold w * 4 bytes.
void expand_indexed(const uint8_t* in, uint8_t* out, uint32_t w, uint32_t bpp,
                    const lv_color32_t* pal) {
    for (uint32_t x = 0; x < w; x++) {
        uint32_t idx = bpp == 8 ? in[x] : sub_px(in, x, bpp);
        memcpy(out + x * 4, &pal[idx], 4);
    }
}

void expand_alpha(const uint8_t* in, uint8_t* out, uint32_t w, uint32_t bpp) {
    for (uint32_t x = 0; x < w; x++) {
        uint32_t v = bpp == 8 ? in[x] : sub_px(in, x, bpp);
        // Scales to the full 0 to 255 range, so the highest value becomes opaque: 3 * 0x55 and 15
        // * 0x11 are both 255.
        out[x] = (uint8_t)(bpp == 1   ? (v ? 0xFF : 0)
                           : bpp == 2 ? v * 0x55
                           : bpp == 4 ? v * 0x11
                                      : v);
    }
}

// Seeks to an absolute position each time, so callers need not care where the last read ended. A
// short read counts as a failure.
bool file_read_at(lv_image_decoder_dsc_t* dsc, uint32_t pos, void* buf, uint32_t n) {
    uint32_t got = 0;
    return lv_fs_seek(&dsc->file, pos, LV_FS_SEEK_SET) == LV_FS_RES_OK &&
           lv_fs_read(&dsc->file, buf, n, &got) == LV_FS_RES_OK && got == n;
}

// Returns 0 on failure, which open_file then rejects as too short.
uint32_t file_size(lv_image_decoder_dsc_t* dsc) {
    uint32_t size = 0;
    if (lv_fs_seek(&dsc->file, 0, LV_FS_SEEK_END) != LV_FS_RES_OK ||
        lv_fs_tell(&dsc->file, &size) != LV_FS_RES_OK) {
        return 0;
    }
    return size;
}

// Also cleans up after a failed open, when only some members are set; the others are NULL from
// lv_zalloc. `wrapped` lies inside bd and its pixels belong to the image descriptor, so it must
// not be destroyed as a buffer.
void free_data(BinData* bd) {
    if (bd == NULL) {
        return;
    }
    if (bd->full != NULL && bd->full != &bd->wrapped) {
        lv_draw_buf_destroy(bd->full);
    }
    lv_draw_buf_destroy(bd->line);
    lv_free(bd->palette);
    lv_free(bd);
}

// Ends in LV_RESULT_INVALID on every path; reading the method only serves to choose the log
// message.
lv_result_t refuse_compressed(lv_image_decoder_dsc_t* dsc) {
#if LV_BIN_DECODER_RAM_LOAD == 0
    LV_UNUSED(dsc);
    LV_LOG_ERROR("Need LV_BIN_DECODER_RAM_LOAD to be enabled");
#else
    // Word 0 bits 0-3 of the compression header name the method.
    uint8_t ch[12];
    // Outside the 0 to 15 range of the masked value, so an unreadable header ends up in the
    // unknown-method message.
    uint32_t method = 0xFF;
    if (dsc->src_type == LV_IMAGE_SRC_FILE) {
        if (file_read_at(dsc, sizeof(lv_image_header_t), ch, sizeof(ch))) {
            method = ch[0] & 0x0F;
        }
    } else {
        const lv_image_dsc_t* img = (const lv_image_dsc_t*)dsc->src;
        if (img->data_size >= 12) {
            method = img->data[0] & 0x0F;
        }
    }
#if LV_USE_RLE == 0 && LV_USE_LZ4 == 0
    LV_UNUSED(method);
    LV_LOG_WARN("At least one compression method must be enabled");
#else
    if (method == LV_IMAGE_COMPRESS_RLE) {
        LV_LOG_WARN("RLE decompression is not enabled");
    } else if (method == LV_IMAGE_COMPRESS_LZ4) {
        LV_LOG_WARN("LZ4 decompression is not enabled");
    } else {
        LV_LOG_WARN("Unknown compression method: %u", (unsigned)method);
    }
#endif
#endif
    return LV_RESULT_INVALID;
}

lv_result_t open_variable(lv_image_decoder_dsc_t* dsc, BinData* bd) {
    const lv_image_dsc_t* img = (const lv_image_dsc_t*)dsc->src;
    const lv_image_header_t* h = &dsc->header;
    lv_color_format_t cf = (lv_color_format_t)h->cf;
    uint32_t pal_n = LV_COLOR_INDEXED_PALETTE_SIZE(cf);
    // The palette comes first, then the pixels. I4 at 10 x 3 with stride 5 needs 16 * 4 + 15 = 79
    // bytes.
    uint64_t need = (uint64_t)pal_n * 4 + pixel_bytes(h, bd->stride);
    // A data_size of 0 skips the check; the data must then really cover `need` bytes.
    if (img->data_size != 0 && img->data_size < need) {
        LV_LOG_WARN("Image data too short: %lu, expected: %lu", (unsigned long)img->data_size,
                    (unsigned long)need);
        return LV_RESULT_INVALID;
    }
    const uint8_t* px = img->data + pal_n * 4;
    uint32_t bpp = lv_color_format_get_bpp(cf);
    if (LV_COLOR_FORMAT_IS_INDEXED(cf)) {
        const lv_color32_t* pal = (const lv_color32_t*)img->data;
        // Points into the descriptor without a copy, so the descriptor has to outlive the open
        // image. bd->palette stays NULL and free_data leaves these entries alone.
        dsc->palette = pal;
        dsc->palette_size = pal_n;
        bd->full = lv_draw_buf_create(h->w, h->h, LV_COLOR_FORMAT_ARGB8888, 0);
        if (bd->full == NULL) {
            return LV_RESULT_INVALID;
        }
        for (uint32_t y = 0; y < h->h; y++) {
            // Source and target rows have different strides: bd->stride comes from the image,
            // header.stride from the created buffer.
            expand_indexed(px + (size_t)y * bd->stride,
                           bd->full->data + (size_t)y * bd->full->header.stride, h->w, bpp, pal);
        }
    } else if (LV_COLOR_FORMAT_IS_ALPHA_ONLY(cf) && cf != LV_COLOR_FORMAT_A8) {
        // A8 needs no expansion and falls through to the in-place case.
        bd->full = lv_draw_buf_create(h->w, h->h, LV_COLOR_FORMAT_A8, 0);
        if (bd->full == NULL) {
            return LV_RESULT_INVALID;
        }
        for (uint32_t y = 0; y < h->h; y++) {
            expand_alpha(px + (size_t)y * bd->stride,
                         bd->full->data + (size_t)y * bd->full->header.stride, h->w, bpp);
        }
    } else {
        // Uses the descriptor's pixels directly. The header copy gets the resolved stride, because
        // the original may hold 0. The cast only drops const: writing through this buffer would
        // change the descriptor's own data.
        lv_draw_buf_t* w = &bd->wrapped;
        memset(w, 0, sizeof(*w));
        w->header = *h;
        w->header.stride = bd->stride;
        w->data = (uint8_t*)px;
        w->data_size = (uint32_t)pixel_bytes(h, bd->stride);
        bd->full = w;
    }
    dsc->decoded = bd->full;
    return LV_RESULT_OK;
}

lv_result_t open_file(lv_image_decoder_dsc_t* dsc, BinData* bd) {
    const lv_image_header_t* h = &dsc->header;
    lv_color_format_t cf = (lv_color_format_t)h->cf;
    uint32_t pal_n = LV_COLOR_INDEXED_PALETTE_SIZE(cf);
    uint64_t need = sizeof(lv_image_header_t) + (uint64_t)pal_n * 4 + pixel_bytes(h, bd->stride);
    uint32_t size = file_size(dsc);
    // Once this passes, all offsets into the palette and pixels lie below a 32-bit file size, so
    // the 32-bit position arithmetic here and in get_area cannot wrap.
    if (size < need) {
        LV_LOG_WARN("Image file too short: %lu, expected: %lu", (unsigned long)size,
                    (unsigned long)need);
        return LV_RESULT_INVALID;
    }
    bd->payload_offset = sizeof(lv_image_header_t) + pal_n * 4;
    uint32_t bpp = lv_color_format_get_bpp(cf);
    if (pal_n > 0) {
        bd->palette = (lv_color32_t*)lv_malloc(pal_n * 4);
        // No clean-up on failure here: the palette already hangs on bd, which lv_bin_decoder_open
        // frees.
        if (bd->palette == NULL ||
            !file_read_at(dsc, sizeof(lv_image_header_t), bd->palette, pal_n * 4)) {
            LV_LOG_WARN("Read palette failed");
            return LV_RESULT_INVALID;
        }
        dsc->palette = bd->palette;
        dsc->palette_size = pal_n;
    }
    if (LV_COLOR_FORMAT_IS_ALPHA_ONLY(cf)) {
        // Alpha images are small masks: load them whole as A8.
        bd->full = lv_draw_buf_create(h->w, h->h, LV_COLOR_FORMAT_A8, 0);
        uint8_t* row = (uint8_t*)lv_malloc(bd->stride);
        // Both allocations are checked together so that row is freed on a single path; bd->full is
        // left to free_data.
        bool ok = bd->full != NULL && row != NULL;
        for (uint32_t y = 0; ok && y < h->h; y++) {
            ok = file_read_at(dsc, bd->payload_offset + y * bd->stride, row, bd->stride);
            if (ok) {
                expand_alpha(row, bd->full->data + (size_t)y * bd->full->header.stride, h->w, bpp);
            }
        }
        lv_free(row);
        if (!ok) {
            return LV_RESULT_INVALID;
        }
        dsc->decoded = bd->full;
        return LV_RESULT_OK;
    }
    // Colour formats: line by line through get_area.
    lv_color_format_t line_cf = (LV_COLOR_FORMAT_IS_INDEXED(cf) || cf == LV_COLOR_FORMAT_RGB565A8)
                                    ? LV_COLOR_FORMAT_ARGB8888
                                    : cf;
    // Unconverted formats are read straight into the line buffer, which therefore needs the file's
    // stride. For converted ones 0 leaves the stride to lv_draw_buf_create.
    uint32_t line_stride = line_cf == cf ? bd->stride : 0;
    bd->line = lv_draw_buf_create(h->w, 1, line_cf, line_stride);
    if (bd->line == NULL) {
        return LV_RESULT_INVALID;
    }
    // With no decoded image set, the rows have to be fetched through lv_bin_decoder_get_area.
    dsc->decoded = NULL;
    return LV_RESULT_OK;
}

} // namespace

void lv_bin_decoder_init(void) {
    lv_image_decoder_t* d = lv_image_decoder_create();
    if (d == NULL) {
        return;
    }
    lv_image_decoder_set_info_cb(d, lv_bin_decoder_info);
    lv_image_decoder_set_open_cb(d, lv_bin_decoder_open);
    lv_image_decoder_set_get_area_cb(d, lv_bin_decoder_get_area);
    lv_image_decoder_set_close_cb(d, lv_bin_decoder_close);
    d->name = "BIN";
}

lv_result_t lv_bin_decoder_info(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc,
                                lv_image_header_t* header) {
    switch (dsc->src_type) {
    case LV_IMAGE_SRC_VARIABLE: {
        const lv_image_dsc_t* img = (const lv_image_dsc_t*)dsc->src;
        *header = img->header;
        break;
    }
    case LV_IMAGE_SRC_FILE: {
        if (!ext_ok(decoder, dsc->src)) {
            return LV_RESULT_INVALID;
        }
        uint8_t raw[sizeof(lv_image_header_t)];
        uint32_t rn = 0;
        // Reads from the current position without seeking, so the file must be at its start on
        // entry.
        lv_fs_res_t res = lv_fs_read(&dsc->file, raw, sizeof(raw), &rn);
        if (res != LV_FS_RES_OK || rn != sizeof(raw)) {
            LV_LOG_WARN("Read file header failed: %d with len: %lu, expected: %zu", (int)res,
                        (unsigned long)rn, sizeof(raw));
            return LV_RESULT_INVALID;
        }
        memcpy(header, raw, sizeof(raw));
        // Without the magic byte, the first byte is taken as the colour format. It may be any
        // value; supported() sorts out the unusable ones on opening.
        if (raw[0] != LV_IMAGE_HEADER_MAGIC) {
            LV_LOG_WARN("Legacy bin image detected: %s", (const char*)dsc->src);
            header->cf = raw[0];
            header->magic = LV_IMAGE_HEADER_MAGIC;
        }
        header->flags |= LV_IMAGE_FLAGS_MODIFIABLE;
        break;
    }
    // Symbols only get a nominal 1 x 1 header; lv_bin_decoder_open refuses this source type.
    case LV_IMAGE_SRC_SYMBOL:
        memset(header, 0, sizeof(*header));
        header->magic = LV_IMAGE_HEADER_MAGIC;
        header->w = 1;
        header->h = 1;
        header->cf = LV_COLOR_FORMAT_A8;
        break;
    default:
        return LV_RESULT_INVALID;
    }
    if (header->cf == LV_COLOR_FORMAT_UNKNOWN) {
        LV_LOG_WARN("Image color format is unknown");
        return LV_RESULT_INVALID;
    }
    return LV_RESULT_OK;
}

// Expects dsc->header to be filled already. All header checks come before the allocation, so the
// early returns have nothing to free.
lv_result_t lv_bin_decoder_open(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc) {
    if (dsc->src_type == LV_IMAGE_SRC_FILE && !ext_ok(decoder, dsc->src)) {
        return LV_RESULT_INVALID;
    }
    if (dsc->src_type != LV_IMAGE_SRC_FILE && dsc->src_type != LV_IMAGE_SRC_VARIABLE) {
        return LV_RESULT_INVALID;
    }
    lv_image_header_t* h = &dsc->header;
    // Tested first because the stride and length rules further down describe uncompressed pixels.
    if (h->flags & LV_IMAGE_FLAGS_COMPRESSED) {
        return refuse_compressed(dsc);
    }
    if (!supported(h->cf)) {
        LV_LOG_WARN("Not supported color format: %d", (int)h->cf);
        return LV_RESULT_INVALID;
    }
    if (h->w == 0 || h->h == 0) {
        LV_LOG_WARN("Image has no pixels");
        return LV_RESULT_INVALID;
    }
    // A stride of 0 in the header means tightly packed rows.
    uint32_t stride = h->stride ? h->stride : min_stride(h);
    // The row loops read w pixels without further checks and rely on this limit. It also ensures
    // that an RGB565A8 alpha row of stride / 2 bytes holds at least w values.
    if (stride < min_stride(h)) {
        LV_LOG_WARN("Image stride too small: %lu, expected: %lu", (unsigned long)stride,
                    (unsigned long)min_stride(h));
        return LV_RESULT_INVALID;
    }
    BinData* bd = (BinData*)lv_zalloc(sizeof(BinData));
    if (bd == NULL) {
        return LV_RESULT_INVALID;
    }
    bd->stride = stride;
    lv_result_t res =
        dsc->src_type == LV_IMAGE_SRC_FILE ? open_file(dsc, bd) : open_variable(dsc, bd);
    if (res != LV_RESULT_OK) {
        // The descriptor fields are reset along with this, since dsc->palette may point to memory
        // just freed. user_data is set only on success.
        free_data(bd);
        dsc->decoded = NULL;
        dsc->palette = NULL;
        dsc->palette_size = 0;
        return res;
    }
    dsc->user_data = bd;
    return LV_RESULT_OK;
}

// Delivers one row per call. The caller starts with decoded_area->y1 at LV_COORD_MIN and passes
// the same area back each time: for rows 3 to 5 the calls yield 3, 4 and 5, and the fourth returns
// LV_RESULT_INVALID, which also marks the normal end.
lv_result_t lv_bin_decoder_get_area(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc,
                                    const lv_area_t* full_area, lv_area_t* decoded_area) {
    LV_UNUSED(decoder);
    BinData* bd = (BinData*)dsc->user_data;
    // Images opened whole have no line buffer and are refused here.
    if (bd == NULL || bd->line == NULL || dsc->src_type != LV_IMAGE_SRC_FILE) {
        return LV_RESULT_INVALID;
    }
    const lv_image_header_t* h = &dsc->header;
    int32_t y = decoded_area->y1 == LV_COORD_MIN ? full_area->y1 : decoded_area->y1 + 1;
    if (y > full_area->y2 || y < 0 || y >= (int32_t)h->h) {
        return LV_RESULT_INVALID;
    }
    lv_color_format_t cf = (lv_color_format_t)h->cf;
    uint32_t bpp = lv_color_format_get_bpp(cf);
    uint8_t* out = bd->line->data;
    if (LV_COLOR_FORMAT_IS_INDEXED(cf) || cf == LV_COLOR_FORMAT_RGB565A8) {
        uint8_t* row = (uint8_t*)lv_malloc(bd->stride);
        if (row == NULL) {
            return LV_RESULT_INVALID;
        }
        bool ok = file_read_at(dsc, bd->payload_offset + (uint32_t)y * bd->stride, row, bd->stride);
        if (ok && LV_COLOR_FORMAT_IS_INDEXED(cf)) {
            expand_indexed(row, out, h->w, bpp, bd->palette);
        } else if (ok) {
            // RGB565 plane, then the alpha plane of stride / 2 bytes a row.
            uint32_t astride = bd->stride / 2;
            uint8_t* alpha = (uint8_t*)lv_malloc(astride ? astride : 1);
            // The alpha plane starts after h rows of colour. With stride 20 and height 4, row 2
            // lies at 80 + 2 * 10 = 100 bytes into the payload.
            ok = alpha != NULL &&
                 file_read_at(dsc, bd->payload_offset + h->h * bd->stride + (uint32_t)y * astride,
                              alpha, astride);
            for (uint32_t x = 0; ok && x < h->w; x++) {
                // Assembled low byte first, so the result does not depend on the CPU's byte order.
                uint16_t v = (uint16_t)(row[x * 2] | row[x * 2 + 1] << 8);
                uint8_t r5 = (uint8_t)(v >> 11);
                uint8_t g6 = (uint8_t)((v >> 5) & 0x3F);
                uint8_t b5 = (uint8_t)(v & 0x1F);
                // Repeating the top bits in the low ones stretches 5 or 6 bits to the full range:
                // 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132. Bytes are written in the
                // order blue, green, red, alpha.
                out[x * 4 + 0] = (uint8_t)(b5 << 3 | b5 >> 2);
                out[x * 4 + 1] = (uint8_t)(g6 << 2 | g6 >> 4);
                out[x * 4 + 2] = (uint8_t)(r5 << 3 | r5 >> 2);
                out[x * 4 + 3] = alpha[x];
            }
            lv_free(alpha);
        }
        lv_free(row);
        if (!ok) {
            return LV_RESULT_INVALID;
        }
    } else if (!file_read_at(dsc, bd->payload_offset + (uint32_t)y * bd->stride, out, bd->stride)) {
        return LV_RESULT_INVALID;
    }
    // The row always spans the full image width, even if full_area is narrower.
    decoded_area->x1 = 0;
    decoded_area->x2 = (int32_t)h->w - 1;
    decoded_area->y1 = y;
    decoded_area->y2 = y;
    // The same buffer serves every row, so its content is valid only until the next call.
    dsc->decoded = bd->line;
    return LV_RESULT_OK;
}

void lv_bin_decoder_close(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc) {
    LV_UNUSED(decoder);
    // Frees whatever dsc->decoded and dsc->palette may point to, hence the resets that follow.
    // Without user_data, free_data returns at once.
    free_data((BinData*)dsc->user_data);
    dsc->user_data = NULL;
    dsc->decoded = NULL;
    dsc->palette = NULL;
}
