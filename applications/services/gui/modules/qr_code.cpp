/*
 * Wraps LVGL's QR code object in a widget that shrinks to fit it. The constructor creates the
 * library object as a child, and the size and data calls check their arguments and pass them on to
 * it.
 */
#include "qr_code.h"

#include <string.h>

#include <core/check.h>

struct QRCode {
    Widget base;
    // Owned through the object tree: LVGL deletes it with the widget.
    lv_obj_t* qr_code;
};

namespace {

void qr_code_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    QRCode* qr = (QRCode*)obj;
    qr->qr_code = widget_create_obj(&qr_code_qr_class, obj);
}

} // namespace

extern "C" const lv_obj_class_t qr_code_class = {
    .base_class = &widget_class,
    .constructor_cb = qr_code_constructor,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "widget-qr_code",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(QRCode),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

extern "C" const lv_obj_class_t qr_code_qr_class =
    widget_part_class(&lv_qrcode_class, "qr_code-qr");

extern "C" QRCode* qr_code_alloc(Widget* parent) {
    vela_check(parent);
    lv_obj_t* obj = widget_create_obj(&qr_code_class, &parent->obj);
    return (QRCode*)obj;
}

extern "C" Widget* qr_code_get_base(QRCode* qr_code) {
    vela_check(qr_code);
    return &qr_code->base;
}

extern "C" void qr_code_set_size(QRCode* qr_code, int32_t size) {
    vela_check(qr_code);
    vela_check(size > 0);
    // The library draws into a buffer made for this size, so the size comes before the data, and a
    // new size needs the data set again.
    lv_qrcode_set_size(qr_code->qr_code, size);
}

extern "C" bool qr_code_set_data(QRCode* qr_code, const char* data) {
    vela_check(qr_code);
    vela_check(data);
    // The length leaves out the terminator, and the data ends at its first zero byte.
    return lv_qrcode_update(qr_code->qr_code, data, (uint32_t)strlen(data)) == LV_RESULT_OK;
}
