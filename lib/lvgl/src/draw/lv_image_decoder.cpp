// The decoder list: every source is offered to the decoders newest first.
#include "lv_image_decoder.h"

#include <string.h>

#include "../misc/lv_log.h"
#include "../stdlib/lv_mem.h"
#include "lv_draw_image.h"

namespace {

// Keeps a linked list of image decoders and finds the one that accepts a given source. Both
// lv_image_decoder_get_info and lv_image_decoder_open walk from this head and ask info_cb; the
// first closes its file again, while the second goes on to open_cb and leaves the session open for
// lv_image_decoder_get_area until lv_image_decoder_close. The list is a plain global, so decoders
// must not be created or deleted while a walk is running.
lv_image_decoder_t* head;

// Bytes per row for headers that leave the stride at 0.
uint32_t default_stride(const lv_image_header_t* h) {
    if (h->cf == LV_COLOR_FORMAT_RGB565A8) {
        // The alpha values lie in a plane of their own, so a row of the colour plane is two bytes
        // per pixel.
        return h->w * 2;
    }
    if (h->cf > LV_COLOR_FORMAT_NEMA_TSC_END) {
        return 0; // not a colour format
    }
    // Rounds up to whole bytes: 10 pixels at 1 bit each need 2 bytes.
    return (h->w * lv_color_format_get_bpp((lv_color_format_t)h->cf) + 7) / 8;
}

// Opens a file source into dsc->file; false (logged) when it cannot be opened.
bool open_file(lv_image_decoder_dsc_t* dsc) {
    lv_fs_res_t res = lv_fs_open(&dsc->file, (const char*)dsc->src, LV_FS_MODE_RD);
    if (res != LV_FS_RES_OK) {
        LV_LOG_WARN("File open failed: %u", (unsigned)res);
        return false;
    }
    return true;
}

void close_file(lv_image_decoder_dsc_t* dsc) {
    // The descriptor starts zeroed, so a NULL drv means no file was opened, as with variable and
    // symbol sources.
    if (dsc->file.drv != NULL) {
        lv_fs_close(&dsc->file);
    }
}

} // namespace

void lv_image_decoder_init(uint32_t image_cache_size, uint32_t image_header_count) {
    LV_UNUSED(image_cache_size);
    LV_UNUSED(image_header_count);
    // Forgets the list without freeing it, so on a restart lv_image_decoder_deinit has to run
    // first.
    head = NULL;
}

void lv_image_decoder_deinit(void) {
    while (head != NULL) {
        // Deleting the head moves head to the next entry, which is what ends the loop.
        lv_image_decoder_delete(head);
    }
}

lv_result_t lv_image_decoder_get_info(const void* src, lv_image_header_t* header) {
    memset(header, 0, sizeof(*header));
    if (src == NULL) {
        return LV_RESULT_INVALID;
    }
    lv_image_decoder_dsc_t dsc;
    memset(&dsc, 0, sizeof(dsc));
    dsc.src = src;
    dsc.src_type = lv_image_src_get_type(src);
    if (dsc.src_type == LV_IMAGE_SRC_VARIABLE && ((const lv_image_dsc_t*)src)->data == NULL) {
        return LV_RESULT_INVALID;
    }
    if (dsc.src_type == LV_IMAGE_SRC_FILE && !open_file(&dsc)) {
        return LV_RESULT_INVALID;
    }
    lv_result_t res = LV_RESULT_INVALID;
    for (lv_image_decoder_t* d = head; d != NULL; d = d->next_) {
        // A decoder fresh from lv_image_decoder_create has no callbacks yet. Requiring open_cb
        // here as well keeps the choice in line with lv_image_decoder_open.
        if (d->info_cb == NULL || d->open_cb == NULL) {
            continue;
        }
        if (dsc.src_type == LV_IMAGE_SRC_FILE) {
            // An earlier decoder may have read from the shared file, so each one starts at byte 0.
            lv_fs_seek(&dsc.file, 0, LV_FS_SEEK_SET);
        }
        dsc.decoder = d;
        if (d->info_cb(d, &dsc, header) == LV_RESULT_OK) {
            if (header->stride == 0) {
                header->stride = default_stride(header);
            }
            res = LV_RESULT_OK;
            break;
        }
    }
    close_file(&dsc);
    return res;
}

lv_result_t lv_image_decoder_open(lv_image_decoder_dsc_t* dsc, const void* src,
                                  const lv_image_decoder_args_t* args) {
    memset(dsc, 0, sizeof(*dsc));
    if (src == NULL) {
        return LV_RESULT_INVALID;
    }
    // Keeps the pointer itself, so the source must outlive the session.
    dsc->src = src;
    dsc->src_type = lv_image_src_get_type(src);
    if (args != NULL) {
        dsc->args = *args;
    } else {
        // Without args, aligned rows are requested unless the configured alignment is 1, where
        // alignment changes nothing.
        dsc->args.stride_align = LV_DRAW_BUF_STRIDE_ALIGN != 1;
    }
    if (dsc->src_type == LV_IMAGE_SRC_VARIABLE && ((const lv_image_dsc_t*)src)->data == NULL) {
        return LV_RESULT_INVALID;
    }
    if (dsc->src_type == LV_IMAGE_SRC_FILE && !open_file(dsc)) {
        return LV_RESULT_INVALID;
    }
    for (lv_image_decoder_t* d = head; d != NULL; d = d->next_) {
        if (d->info_cb == NULL || d->open_cb == NULL) {
            continue;
        }
        if (dsc->src_type == LV_IMAGE_SRC_FILE) {
            lv_fs_seek(&dsc->file, 0, LV_FS_SEEK_SET);
        }
        dsc->decoder = d;
        if (d->info_cb(d, dsc, &dsc->header) != LV_RESULT_OK) {
            continue;
        }
        if (dsc->header.stride == 0) {
            dsc->header.stride = default_stride(&dsc->header);
        }
        if (dsc->src_type == LV_IMAGE_SRC_FILE) {
            // info_cb may have moved the read position, so open_cb gets the file rewound too.
            lv_fs_seek(&dsc->file, 0, LV_FS_SEEK_SET);
        }
        if (d->open_cb(d, dsc) == LV_RESULT_OK) {
            // The file stays open for later area reads; the caller ends the session with
            // lv_image_decoder_close.
            return LV_RESULT_OK;
        }
        // Let the next decoder try from a clean state.
        memset(&dsc->header, 0, sizeof(dsc->header));
        // These pointers are dropped, not freed, and close_cb is not called, so an open_cb that
        // fails must release its own memory first.
        dsc->error_msg = NULL;
        dsc->decoded = NULL;
        dsc->palette = NULL;
        dsc->palette_size = 0;
        dsc->user_data = NULL;
    }
    // With no decoder set, a later lv_image_decoder_get_area returns LV_RESULT_INVALID instead of
    // calling a decoder that refused the source.
    dsc->decoder = NULL;
    close_file(dsc);
    return LV_RESULT_INVALID;
}

lv_result_t lv_image_decoder_get_area(lv_image_decoder_dsc_t* dsc, const lv_area_t* full_area,
                                      lv_area_t* decoded_area) {
    // get_area_cb is optional, so a decoder without one ends up here as well.
    if (dsc->decoder == NULL || dsc->decoder->get_area_cb == NULL) {
        return LV_RESULT_INVALID;
    }
    return dsc->decoder->get_area_cb(dsc->decoder, dsc, full_area, decoded_area);
}

void lv_image_decoder_close(lv_image_decoder_dsc_t* dsc) {
    if (dsc->decoder != NULL && dsc->decoder->close_cb != NULL) {
        // Runs before the file is closed, so the callback can still use it.
        dsc->decoder->close_cb(dsc->decoder, dsc);
    }
    dsc->decoder = NULL;
    close_file(dsc);
}

lv_image_decoder_t* lv_image_decoder_create(void) {
    // Zeroed memory leaves the callbacks NULL, so the walks skip this decoder until info_cb and
    // open_cb are both set.
    lv_image_decoder_t* d = (lv_image_decoder_t*)lv_zalloc(sizeof(lv_image_decoder_t));
    if (d == NULL) {
        return NULL;
    }
    d->next_ = head;
    head = d;
    return d;
}

void lv_image_decoder_delete(lv_image_decoder_t* decoder) {
    // pp points at the link leading to the current entry, so removing the head needs no special
    // case.
    lv_image_decoder_t** pp = &head;
    while (*pp != NULL && *pp != decoder) {
        pp = &(*pp)->next_;
    }
    // An unknown decoder leaves *pp NULL and nothing happens. A NULL decoder would match that end
    // link, hence the second test.
    if (*pp == decoder && decoder != NULL) {
        *pp = decoder->next_;
        lv_free(decoder);
    }
}

// Pass NULL to get the first decoder, then the previous result to move on; NULL marks the end.
lv_image_decoder_t* lv_image_decoder_get_next(lv_image_decoder_t* decoder) {
    return decoder == NULL ? head : decoder->next_;
}

void lv_image_decoder_set_info_cb(lv_image_decoder_t* decoder, lv_image_decoder_info_f_t info_cb) {
    decoder->info_cb = info_cb;
}

void lv_image_decoder_set_open_cb(lv_image_decoder_t* decoder, lv_image_decoder_open_f_t open_cb) {
    decoder->open_cb = open_cb;
}

void lv_image_decoder_set_get_area_cb(lv_image_decoder_t* decoder,
                                      lv_image_decoder_get_area_cb_t read_line_cb) {
    decoder->get_area_cb = read_line_cb;
}

void lv_image_decoder_set_close_cb(lv_image_decoder_t* decoder,
                                   lv_image_decoder_close_f_t close_cb) {
    decoder->close_cb = close_cb;
}
