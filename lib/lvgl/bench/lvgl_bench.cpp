// Full-screen redraws per second of wall time on the two displays of the device (72 x 16
// RGB888 and 160 x 80 L8) with a label, a gradient bar and an image, and the heap bytes the
// library holds for each. The software renderer runs on its draw thread as on the device.
#include <host_cli.h>
#include <stdio.h>

#include <chrono>

#include "lv_font_tarn.h"
#include "lv_images_compiled.h"
#include "lvgl.h"
#include "test_heap.h"

namespace {

// The library's clock stands still at this value for the whole run, so nothing that depends on
// elapsed ticks adds work to the timed loop.
uint32_t virtual_ms = 1000;
int flushes;

uint32_t tick_cb() {
    return virtual_ms;
}

// Drops the pixels and reports ready at once, so the figures cover rendering and no transfer to a
// panel.
void flush_cb(lv_display_t* disp, const lv_area_t* area, uint8_t* px_map) {
    (void)area;
    (void)px_map;
    flushes++;
    lv_display_flush_ready(disp);
}

struct Result {
    double redraws_per_s;
    uint32_t heap_bytes;
};

// Builds the scene on a fresh library instance, measures heap and speed, and tears everything down
// again, so that the next call starts from lv_init with another size and format.
Result run(int32_t w, int32_t h, lv_color_format_t cf, const lv_font_t* font,
           const lv_image_dsc_t* image, int frames) {
    // Taken before lv_init, so the difference later includes what the library allocates for
    // itself.
    size_t before = test_heap_live_bytes();
    lv_init();
    lv_tick_set_cb(tick_cb);
    // Bytes per pixel: 24 / 8 = 3 for RGB888, 8 / 8 = 1 for L8.
    uint32_t bpp = lv_color_format_get_bpp(cf) / 8;
    // Large enough for either display: 72 * 16 * 3 = 3456 and 160 * 80 * 1 = 12800 bytes, out of
    // 38400. Being static, it stays out of the heap figures.
    static uint8_t buf[160 * 80 * 3] __attribute__((aligned(4)));
    lv_display_t* disp = lv_display_create(w, h);
    lv_display_set_flush_cb(disp, flush_cb);
    lv_display_set_color_format(disp, cf);
    lv_display_set_buffers(disp, buf, nullptr, (uint32_t)(w * h) * bpp,
                           LV_DISPLAY_RENDER_MODE_DIRECT);
    lv_obj_t* scr = lv_screen_active();
    lv_obj_set_style_bg_color(scr, lv_color_black(), 0);
    lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);

    lv_obj_t* label = lv_label_create(scr);
    lv_obj_set_style_text_font(label, font, 0);
    lv_obj_set_style_text_color(label, lv_color_white(), 0);
    lv_label_set_text(label, h > 16 ? "Installing update\nPlease wait" : "UPDATE");
    // Starts the text two pixels to the right of the image, which sits in the top left corner.
    lv_obj_align(label, LV_ALIGN_TOP_LEFT, image->header.w + 2, 0);

    lv_obj_t* img = lv_image_create(scr);
    lv_image_set_src(img, image);
    lv_obj_align(img, LV_ALIGN_TOP_LEFT, 0, 0);

    // Static, so the descriptor outlives the style that refers to it.
    static lv_grad_dsc_t grad;
    lv_grad_horizontal_init(&grad);
    grad.stops_count = 2;
    grad.stops[0].color = lv_color_hex(0x104224);
    grad.stops[0].opa = LV_OPA_COVER;
    grad.stops[0].frac = 0;
    grad.stops[1].color = lv_color_hex(0x16A34A);
    grad.stops[1].opa = LV_OPA_COVER;
    grad.stops[1].frac = 255;
    lv_obj_t* bar = lv_bar_create(scr);
    lv_obj_set_size(bar, w - 4, h > 16 ? 6 : 3);
    lv_obj_align(bar, LV_ALIGN_BOTTOM_MID, 0, -1);
    lv_obj_set_style_bg_color(bar, lv_color_hex(0x333333), 0);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, 0);
    lv_obj_set_style_radius(bar, 2, 0);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
    lv_obj_set_style_bg_grad(bar, &grad, LV_PART_INDICATOR);
    lv_obj_set_style_radius(bar, 2, LV_PART_INDICATOR);
    lv_bar_set_value(bar, 60, LV_ANIM_OFF);
    // One full refresh before measuring, so that memory allocated by the first drawing is part of
    // the heap figure and its cost is not part of the timing.
    lv_refr_now(disp);

    lv_mem_monitor_t mon;
    lv_mem_monitor(&mon);
    Result r;
    r.heap_bytes = (uint32_t)(test_heap_live_bytes() - before);

    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) {
        // Without this, changing the bar would mark only the bar's own area for redrawing, and the
        // result would not be a full-screen rate.
        lv_obj_invalidate(scr);
        lv_bar_set_value(bar, i % 100, LV_ANIM_OFF);
        lv_refr_now(disp);
    }
    auto t1 = std::chrono::steady_clock::now();
    double s = std::chrono::duration<double>(t1 - t0).count();
    // For example, 20000 frames in 4 seconds give 5000 redraws per second.
    r.redraws_per_s = frames / s;
    printf("  library heap: %u bytes held by lv_malloc (%u blocks), %u bytes with allocator "
           "headers\n",
           (unsigned)mon.total_size, (unsigned)mon.used_cnt, (unsigned)r.heap_bytes);
    lv_deinit();
    // Compared with the same baseline as above, so 0 means that the library gave everything back.
    printf("  after lv_deinit: %d bytes still held\n", (int)(test_heap_live_bytes() - before));
    return r;
}

} // namespace

static const char* const kUsage =
    "usage: lvgl-bench\n"
    "Full-screen redraws (label, gradient bar, image) per second of wall time on a 72x16 RGB888\n"
    "and a 160x80 L8 display, and the heap bytes the graphics library holds for each.\n"
    "  -h, --help  this text\n"
    "Exit status: 0 done, 2 a bad command line.\n";

int main(int argc, char** argv) {
    HostCli cli;
    host_cli_init(&cli, "lvgl-bench", kUsage, argc, argv);
    while (host_cli_next(&cli)) {
        host_cli_unknown(&cli);
    }
    printf("lvgl-bench: full-screen redraws (label, gradient bar, image) per second of wall "
           "time\n");
    Result front =
        run(72, 16, LV_COLOR_FORMAT_RGB888, &lv_font_tarn_regular_7, &I_error_front_8x8, 20000);
    printf("front 72x16 RGB888: %.0f redraws/s, %u heap bytes\n", front.redraws_per_s,
           (unsigned)front.heap_bytes);
    Result back =
        run(160, 80, LV_COLOR_FORMAT_L8, &lv_font_tarn_regular_9, &I_install_back_12x12, 5000);
    printf("back 160x80 L8: %.0f redraws/s, %u heap bytes\n", back.redraws_per_s,
           (unsigned)back.heap_bytes);
    // The total over both displays, including the untimed first refresh of each.
    printf("flushes: %d\n", flushes);
    return 0;
}
