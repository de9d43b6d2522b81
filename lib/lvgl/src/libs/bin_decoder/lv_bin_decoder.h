// The built-in decoder of version-9 binary images (compiled-in descriptors and ".bin" files).
// Its accepted file suffix is LV_BIN_DECODER_FILE_EXT; a decoder using these callbacks whose
// user_data is a string accepts that suffix instead (how a system registers its own variant).
#ifndef LV_BIN_DECODER_H
#define LV_BIN_DECODER_H

#include "../../draw/lv_image_decoder.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef LV_BIN_DECODER_FILE_EXT
#define LV_BIN_DECODER_FILE_EXT "bin"
#endif

// Creates the decoder "BIN" at the head of the list.
void lv_bin_decoder_init(void);
lv_result_t lv_bin_decoder_info(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc,
                                lv_image_header_t* header);
lv_result_t lv_bin_decoder_open(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc);
lv_result_t lv_bin_decoder_get_area(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc,
                                    const lv_area_t* full_area, lv_area_t* decoded_area);
void lv_bin_decoder_close(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc);

#ifdef __cplusplus
}
#endif

#endif
