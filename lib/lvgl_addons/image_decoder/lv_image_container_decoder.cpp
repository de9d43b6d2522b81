#include "lv_image_container_decoder.h"

#include <string.h>

#include <draw/lv_image_decoder.h>
#include <libs/bin_decoder/lv_bin_decoder.h>

extern "C" void lv_image_container_decoder_init(void) {
    // The library's own binary decoder goes, so ".bin" files are nobody's.
    lv_image_decoder_t* decoder = lv_image_decoder_get_next(nullptr);
    while (decoder) {
        lv_image_decoder_t* next = lv_image_decoder_get_next(decoder);
        if (decoder->info_cb == lv_bin_decoder_info) {
            lv_image_decoder_delete(decoder);
        }
        decoder = next;
    }
    lv_image_decoder_t* container = lv_image_decoder_create();
    lv_image_decoder_set_info_cb(container, lv_bin_decoder_info);
    lv_image_decoder_set_open_cb(container, lv_bin_decoder_open);
    lv_image_decoder_set_get_area_cb(container, lv_bin_decoder_get_area);
    lv_image_decoder_set_close_cb(container, lv_bin_decoder_close);
    container->name = "IMAGE";
    container->user_data = (void*)LV_IMAGE_CONTAINER_SUFFIX;
}
