// Loads fonts in the binary format of the font converter through the file-system layer.
#ifndef LV_BINFONT_LOADER_H
#define LV_BINFONT_LOADER_H

#include "lv_font.h"

#ifdef __cplusplus
extern "C" {
#endif

// NULL when the file cannot be opened or parsed; everything is copied to the heap.
lv_font_t* lv_binfont_create(const char* path);
// Loads from memory (the file-system "memory" path form is not needed for that).
lv_font_t* lv_binfont_create_from_buffer(void* buffer, uint32_t size);
void lv_binfont_destroy(lv_font_t* font);

#ifdef __cplusplus
}
#endif

#endif
