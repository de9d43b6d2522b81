// A QR code: a widget holding the library's QR code object of class "qr_code-qr".
#pragma once

#include "widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QRCode QRCode;

extern const lv_obj_class_t qr_code_class;
extern const lv_obj_class_t qr_code_qr_class;

QRCode* qr_code_alloc(Widget* parent);
Widget* qr_code_get_base(QRCode* qr_code);
// The side of the code in pixels (modules are scaled to whole pixels inside it).
void qr_code_set_size(QRCode* qr_code, int32_t size);
// Encodes `data`; false when it does not fit a QR code.
bool qr_code_set_data(QRCode* qr_code, const char* data);

#ifdef __cplusplus
}
#endif
