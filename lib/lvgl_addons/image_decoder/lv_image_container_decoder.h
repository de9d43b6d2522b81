// The system's image decoder: the library's binary decoder for version-9 images, taking files
// with the suffix "image" (the library's own takes "bin"). It replaces the library's decoder.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define LV_IMAGE_CONTAINER_SUFFIX "image"

// Call once after lv_init.
void lv_image_container_decoder_init(void);

#ifdef __cplusplus
}
#endif
