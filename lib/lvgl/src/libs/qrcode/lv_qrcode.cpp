/*
 * Draws a QR symbol into a one-bit-per-pixel buffer that the base canvas shows. The constructor
 * and lv_qrcode_set_size allocate that buffer, and lv_qrcode_update encodes the data and paints
 * the modules into it. Colours live only in the two palette entries, so they can change at any
 * moment without encoding again. The data itself is not kept, so a change of size or quiet zone
 * needs another lv_qrcode_update.
 */
#include "lv_qrcode.h"

#include <qrcodegen/qrcodegen.h>

#include "../../misc/lv_log.h"
#include "../../stdlib/lv_mem.h"

#define MY_CLASS (&lv_qrcode_class)

namespace {

lv_qrcode_t* Q(lv_obj_t* obj) {
    return (lv_qrcode_t*)obj;
}

// Index 0 is the light colour and index 1 the dark one, so a zeroed buffer shows as all light and
// a set bit as a dark pixel.
void set_palette(lv_obj_t* obj) {
    lv_qrcode_t* q = Q(obj);
    if (q->buf == nullptr) {
        return;
    }
    lv_color32_t light = lv_color_to_32(q->light_color, LV_OPA_COVER);
    lv_color32_t dark = lv_color_to_32(q->dark_color, LV_OPA_COVER);
    lv_canvas_set_palette(obj, 0, light);
    lv_canvas_set_palette(obj, 1, dark);
}

// (Re)allocates the size x size I1 buffer, all light.
bool alloc_buf(lv_obj_t* obj) {
    lv_qrcode_t* q = Q(obj);
    uint32_t stride = lv_draw_buf_width_to_stride((uint32_t)q->size, LV_COLOR_FORMAT_I1);
    // The two 4-byte palette entries come first and the rows follow; set_module and the clearing
    // in lv_qrcode_update skip the same 8 bytes.
    uint32_t bytes = 8 + stride * (uint32_t)q->size;
    lv_free(q->buf);
    q->buf = (uint8_t*)lv_malloc_zeroed(bytes);
    if (q->buf == nullptr) {
        return false;
    }
    lv_canvas_set_buffer(obj, q->buf, q->size, q->size, LV_COLOR_FORMAT_I1);
    set_palette(obj);
    return true;
}

// The leftmost pixel is the highest bit: x = 10 gives byte 1 and mask 0x20. Bits are only ever set
// here, so old pixels must be cleared beforehand.
void set_module(lv_qrcode_t* q, int32_t x, int32_t y) {
    uint32_t stride = lv_draw_buf_width_to_stride((uint32_t)q->size, LV_COLOR_FORMAT_I1);
    uint8_t* row = q->buf + 8 + (uint32_t)y * stride;
    row[x / 8] |= (uint8_t)(0x80 >> (x % 8));
}

void qrcode_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    lv_qrcode_t* q = Q(obj);
    q->size = 130;
    q->dark_color = lv_color_black();
    q->light_color = lv_color_white();
    q->quiet_zone = true;
    alloc_buf(obj);
}

void qrcode_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    lv_qrcode_t* q = Q(obj);
    // Detach the image source before the pixels it refers to are freed.
    lv_image_set_src(obj, nullptr);
    lv_free(q->buf);
    q->buf = nullptr;
}

} // namespace

extern "C" {

const lv_obj_class_t lv_qrcode_class = {
    &lv_canvas_class,
    qrcode_constructor,
    qrcode_destructor,
    nullptr,
    nullptr,
    "lv_qrcode",
    0,
    0,
    0,
    0,
    sizeof(lv_qrcode_t),
    0,
};

lv_obj_t* lv_qrcode_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(MY_CLASS, parent);
    if (obj != nullptr) {
        lv_obj_class_init_obj(obj);
    }
    return obj;
}

// Sizes of zero or less are ignored. The new buffer starts out empty.
void lv_qrcode_set_size(lv_obj_t* obj, int32_t size) {
    if (size <= 0) {
        return;
    }
    Q(obj)->size = size;
    alloc_buf(obj);
}

void lv_qrcode_set_dark_color(lv_obj_t* obj, lv_color_t color) {
    Q(obj)->dark_color = color;
    set_palette(obj);
}

void lv_qrcode_set_light_color(lv_obj_t* obj, lv_color_t color) {
    Q(obj)->light_color = color;
    set_palette(obj);
}

void lv_qrcode_set_quiet_zone(lv_obj_t* obj, bool enable) {
    Q(obj)->quiet_zone = enable;
}

lv_result_t lv_qrcode_update(lv_obj_t* obj, const void* data, uint32_t data_len) {
    lv_qrcode_t* q = Q(obj);
    // tmp below holds qrcodegen_BUFFER_LEN_MAX bytes, so longer data must be refused before the
    // copy.
    if (q->buf == nullptr || data_len > qrcodegen_BUFFER_LEN_MAX) {
        return LV_RESULT_INVALID;
    }
    uint8_t* qr = (uint8_t*)lv_malloc(qrcodegen_BUFFER_LEN_MAX);
    uint8_t* tmp = (uint8_t*)lv_malloc(qrcodegen_BUFFER_LEN_MAX);
    if (qr == nullptr || tmp == nullptr) {
        lv_free(qr);
        lv_free(tmp);
        return LV_RESULT_INVALID;
    }
    lv_memcpy(tmp, data, data_len);
    // The encoder takes its input from tmp and also uses it as scratch space, which is why the
    // data is copied first.
    bool ok = qrcodegen_encodeBinary(tmp, data_len, qr, qrcodegen_Ecc_LOW, qrcodegen_VERSION_MIN,
                                     qrcodegen_VERSION_MAX, qrcodegen_Mask_AUTO, true);
    lv_free(tmp);
    if (!ok) {
        LV_LOG_WARN("data too long for a QR code: %u bytes", (unsigned)data_len);
        lv_free(qr);
        return LV_RESULT_INVALID;
    }
    int32_t modules = qrcodegen_getSize(qr);
    int32_t quiet = q->quiet_zone ? 4 : 0;
    int32_t total = modules + 2 * quiet;
    // Whole pixels per module keep all modules equal. With 130 px, 21 modules and the quiet zone,
    // total is 29 and scale 4; the symbol takes 116 px and ofs becomes 7 + 16 = 23.
    int32_t scale = q->size / total;
    if (scale < 1) {
        LV_LOG_WARN("the QR code needs at least %d px", (int)total);
        lv_free(qr);
        return LV_RESULT_INVALID;
    }
    uint32_t stride = lv_draw_buf_width_to_stride((uint32_t)q->size, LV_COLOR_FORMAT_I1);
    // Cleared only after every check has passed, so a failed update leaves the previous symbol in
    // place.
    lv_memzero(q->buf + 8, stride * (uint32_t)q->size);
    // Centre the symbol in the canvas.
    int32_t ofs = (q->size - total * scale) / 2 + quiet * scale;
    for (int32_t my = 0; my < modules; my++) {
        for (int32_t mx = 0; mx < modules; mx++) {
            if (!qrcodegen_getModule(qr, mx, my)) {
                continue;
            }
            for (int32_t dy = 0; dy < scale; dy++) {
                for (int32_t dx = 0; dx < scale; dx++) {
                    set_module(q, ofs + mx * scale + dx, ofs + my * scale + dy);
                }
            }
        }
    }
    lv_free(qr);
    lv_obj_invalidate(obj);
    return LV_RESULT_OK;
}

// The terminating zero is not encoded.
lv_result_t lv_qrcode_set_data(lv_obj_t* obj, const char* data) {
    return lv_qrcode_update(obj, data, (uint32_t)lv_strlen(data));
}

} // extern "C"
