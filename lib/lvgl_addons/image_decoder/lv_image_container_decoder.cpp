/*
 * Puts a check for compression in front of the library's binary decoder. container_info lets that
 * decoder read the header, then passes plain images on and turns compressed ones away; opening,
 * reading areas and closing go straight to the library's functions. Setup first removes the
 * decoder that the library registered, then adds this one.
 */
#include "lv_image_container_decoder.h"

#include <string.h>

#include <draw/lv_image_decoder.h>
#include <libs/bin_decoder/lv_bin_decoder.h>
#include <misc/lv_log.h>

namespace {

// Neither decompression is part of this system: a compressed image is refused as soon as its
// header is read, so the widget that asked shows its fallback at once.
lv_result_t container_info(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc,
                           lv_image_header_t* header) {
    lv_result_t result = lv_bin_decoder_info(decoder, dsc, header);
    // Both a header the library rejects and an uncompressed image leave here with the library's
    // own result.
    if (result != LV_RESULT_OK || !(header->flags & LV_IMAGE_FLAGS_COMPRESSED)) {
        return result;
    }
    // The method affects nothing but the log message. If it can't be read, 0xFF is masked to 15
    // below and reported as unknown.
    uint8_t method = 0xFF;
    if (dsc->src_type == LV_IMAGE_SRC_FILE) {
        uint32_t got = 0;
        // The method is in the first byte after the header, so the position is set from the start
        // of the file, wherever reading the header left it.
        if (lv_fs_seek(&dsc->file, sizeof(lv_image_header_t), LV_FS_SEEK_SET) != LV_FS_RES_OK ||
            lv_fs_read(&dsc->file, &method, 1, &got) != LV_FS_RES_OK || got != 1) {
            method = 0xFF;
        }
    } else {
        const lv_image_dsc_t* image = (const lv_image_dsc_t*)dsc->src;
        if (image->data_size > 0) {
            method = image->data[0];
        }
    }
    method &= 0x0F;
    if (method == LV_IMAGE_COMPRESS_RLE) {
        LV_LOG_WARN("RLE decompress is not enabled");
    } else if (method == LV_IMAGE_COMPRESS_LZ4) {
        LV_LOG_WARN("LZ4 decompress is not enabled");
    } else {
        LV_LOG_WARN("Unknown compression method: %d", (int)method);
    }
    return LV_RESULT_INVALID;
}

} // namespace

extern "C" void lv_image_container_decoder_init(void) {
    // The library's own binary decoder goes, so ".bin" files are nobody's.
    lv_image_decoder_t* decoder = lv_image_decoder_get_next(nullptr);
    while (decoder) {
        // The next entry is fetched first, because deleting a decoder frees the node that leads to
        // it.
        lv_image_decoder_t* next = lv_image_decoder_get_next(decoder);
        if (decoder->info_cb == lv_bin_decoder_info) {
            lv_image_decoder_delete(decoder);
        }
        decoder = next;
    }
    lv_image_decoder_t* container = lv_image_decoder_create();
    lv_image_decoder_set_info_cb(container, container_info);
    lv_image_decoder_set_open_cb(container, lv_bin_decoder_open);
    lv_image_decoder_set_get_area_cb(container, lv_bin_decoder_get_area);
    lv_image_decoder_set_close_cb(container, lv_bin_decoder_close);
    container->name = "IMAGE";
    container->user_data = (void*)LV_IMAGE_CONTAINER_SUFFIX;
}
