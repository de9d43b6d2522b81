// libFuzzer entry: the binary image decoder on arbitrary file contents, through info, open,
// line-by-line reading and drawing into an RGB888 layer.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "draw_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static drawtest::MemFs* fs = [] {
        lv_image_decoder_init(0, 0);
        lv_bin_decoder_init();
        drawtest::MemFs* m = new drawtest::MemFs;
        m->install('C', 64);
        return m;
    }();
    fs->files["/i.bin"] = std::vector<uint8_t>(data, data + size);
    lv_image_header_t h;
    if (lv_image_decoder_get_info("/i.bin", &h) == LV_RESULT_OK) {
        drawtest::Canvas cv(40, 20, LV_COLOR_FORMAT_RGB888);
        lv_draw_image_dsc_t d;
        lv_draw_image_dsc_init(&d);
        d.src = "/i.bin";
        d.recolor_opa = size & 1 ? 128 : 0;
        lv_area_t a = {-3, -2, 36, 17};
        lv_draw_image(&cv.layer, &d, &a);
    }
    // The same bytes as a compiled-in descriptor (header, then payload).
    if (size >= sizeof(lv_image_header_t)) {
        lv_image_dsc_t img = {};
        memcpy(&img.header, data, sizeof(img.header));
        img.data = data + sizeof(img.header);
        img.data_size = (uint32_t)(size - sizeof(img.header));
        if (img.data_size > 0) {
            drawtest::Canvas cv(24, 12, LV_COLOR_FORMAT_ARGB8888);
            lv_draw_image_dsc_t d;
            lv_draw_image_dsc_init(&d);
            d.src = &img;
            lv_area_t a = {0, 0, 23, 11};
            lv_draw_image(&cv.layer, &d, &a);
        }
    }
    return 0;
}
