// libFuzzer entry: the binary font loader on arbitrary bytes; a font that loads must measure and
// draw text without touching memory outside its tables.
#include <stddef.h>
#include <stdint.h>

#include "draw_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lv_font_t* f = lv_binfont_create_from_buffer((void*)data, (uint32_t)size);
    if (f == NULL) {
        return 0;
    }
    drawtest::Canvas cv(48, 24, LV_COLOR_FORMAT_L8);
    lv_draw_label_dsc_t d;
    lv_draw_label_dsc_init(&d);
    d.font = f;
    d.text = "Ag1 \xD0\x9F\xE2\x82\xAC\t~";
    lv_area_t a = {0, 0, 47, 23};
    lv_draw_label(&cv.layer, &d, &a);
    lv_point_t sz;
    lv_text_get_size(&sz, d.text, f, 1, 1, 40, LV_TEXT_FLAG_NONE);
    lv_binfont_destroy(f);
    return 0;
}
