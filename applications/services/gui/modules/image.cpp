/*
 * Shows a picture through an LVGL image held as a child object. image_set_source hands the
 * caller's path or descriptor to LVGL as it is, while image_set_source_raw copies the pixels and
 * builds a descriptor that the widget owns. Both setters detach the current source, free the old
 * copy and then let show try the new one, which falls back to the error image.
 */
#include "image.h"

#include <stdlib.h>
#include <string.h>

#include <core/check.h>

struct Image {
    Widget base;
    lv_obj_t* image;
    lv_image_dsc_t* raw_source_dsc;
    void* raw_source_buffer;
};

namespace {

// free accepts null, so this works with no raw source held; clearing the pointers keeps a later
// setter or the destructor from freeing them twice. The constructor does not set these fields, so
// they rely on a zeroed instance.
void free_raw_source(Image* image) {
    free(image->raw_source_dsc);
    free(image->raw_source_buffer);
    image->raw_source_dsc = nullptr;
    image->raw_source_buffer = nullptr;
}

void image_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    Image* image = (Image*)obj;
    image->image = lv_image_create(obj);
}

void image_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    free_raw_source((Image*)obj);
}

// Shows `source` or, when its header cannot be read, the error image.
bool show(Image* image, const void* source) {
    lv_image_set_src(image->image, source);
    // A null source after the set counts as failure, so callers must clear the previous source
    // first, or it could pass for success.
    if (lv_image_get_src(image->image) == nullptr) {
        lv_image_set_src(image->image, &I_load_error_9x9);
        return false;
    }
    return true;
}

Image* checked(Image* image) {
    vela_check(image);
    return image;
}

} // namespace

extern "C" const lv_obj_class_t image_class = {
    .base_class = &widget_class,
    .constructor_cb = image_constructor,
    .destructor_cb = image_destructor,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "widget-image",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(Image),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

extern "C" Image* image_alloc(Widget* parent) {
    vela_check(parent);
    lv_obj_t* obj = widget_create_obj(&image_class, &parent->obj);
    return (Image*)obj;
}

extern "C" Widget* image_get_base(Image* image) {
    return &checked(image)->base;
}

extern "C" bool image_set_source(Image* image, const void* source) {
    checked(image);
    vela_check(source);
    // Detach before freeing: LVGL keeps a pointer to a descriptor source, and that may be the one
    // free_raw_source releases.
    lv_image_set_src(image->image, nullptr);
    free_raw_source(image);
    return show(image, source);
}

extern "C" bool image_set_source_raw(Image* image, lv_color_format_t cf, uint32_t width,
                                     uint32_t height, uint32_t stride, const void* data,
                                     size_t data_size) {
    checked(image);
    vela_check(data);
    vela_check(width > 0 && height > 0 && width <= UINT16_MAX && height <= UINT16_MAX);
    // The LVGL header stores width, height and stride in 16 bits. With stride and height capped at
    // 65535, their product fits even a 32-bit size_t. A stride of 200 and a height of 10 need at
    // least 2000 bytes.
    vela_check(stride <= UINT16_MAX && data_size >= (size_t)stride * height);
    lv_image_set_src(image->image, nullptr);
    free_raw_source(image);
    image->raw_source_buffer = malloc(data_size);
    memcpy(image->raw_source_buffer, data, data_size);
    lv_image_dsc_t* dsc = (lv_image_dsc_t*)malloc(sizeof(lv_image_dsc_t));
    dsc->header.magic = LV_IMAGE_HEADER_MAGIC;
    dsc->header.cf = cf;
    dsc->header.w = width;
    dsc->header.h = height;
    dsc->header.stride = stride;
    dsc->data_size = (uint32_t)data_size;
    dsc->data = (const uint8_t*)image->raw_source_buffer;
    // Kept because the inner image refers to this descriptor for as long as it shows it.
    image->raw_source_dsc = dsc;
    return show(image, dsc);
}
