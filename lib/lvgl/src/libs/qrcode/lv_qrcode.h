// QR code: a canvas showing the QR symbol of some data (encoded with libqrcodegen).
#ifndef LV_QRCODE_H
#define LV_QRCODE_H

#include "../../widgets/canvas/lv_canvas.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    lv_canvas_t canvas;
    lv_color_t dark_color;
    lv_color_t light_color;
    int32_t size;
    bool quiet_zone;
    uint8_t* buf; // I1 pixels with their two-colour palette
} lv_qrcode_t;

extern const lv_obj_class_t lv_qrcode_class;

lv_obj_t* lv_qrcode_create(lv_obj_t* parent);
void lv_qrcode_set_size(lv_obj_t* obj, int32_t size);
void lv_qrcode_set_dark_color(lv_obj_t* obj, lv_color_t color);
void lv_qrcode_set_light_color(lv_obj_t* obj, lv_color_t color);
void lv_qrcode_set_quiet_zone(lv_obj_t* obj, bool enable);
// Encodes data (byte mode, lowest error correction that fits, boosted); INVALID if too long.
lv_result_t lv_qrcode_update(lv_obj_t* obj, const void* data, uint32_t data_len);
lv_result_t lv_qrcode_set_data(lv_obj_t* obj, const char* data);

#ifdef __cplusplus
}
#endif

#endif
