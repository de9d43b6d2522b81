// An image: a widget holding a library image. Sources are paths (read through the storage
// driver) or compiled-in descriptors; a source that cannot be read shows the 9 x 9 error image.
#pragma once

#include <lv_images_compiled.h>

#include "widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Image Image;

extern const lv_obj_class_t image_class;

Image* image_alloc(Widget* parent);
Widget* image_get_base(Image* image);

// False (and the error image shown) when the source's header could not be read.
bool image_set_source(Image* image, const void* source);

// Shows an in-memory picture: `data` (stride × height bytes in colour format `cf`) is copied
// into a buffer the widget owns until the source changes or the widget is deleted.
bool image_set_source_raw(Image* image, lv_color_format_t cf, uint32_t width, uint32_t height,
                          uint32_t stride, const void* data, size_t data_size);

#ifdef __cplusplus
}
#endif
