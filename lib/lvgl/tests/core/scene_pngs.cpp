// Writes PNGs of a few scenes on the two device displays, for people to look at (the tests
// compare pixels; these pictures are not checked). Usage: lvgl-scene-pngs <output folder>.
#include <stdio.h>

#include <string>
#include <vector>

#include "lv_font_tarn.h"
#include "lv_images_compiled.h"
#include "lvgl.h"
#include "png_writer.h"

namespace {

// The clock never advances, so a scene does not depend on how long the program takes to draw it.
uint32_t virtual_ms = 1000;

uint32_t tick_cb() {
    return virtual_ms;
}

void flush_cb(lv_display_t* disp, const lv_area_t* area, uint8_t* px_map) {
    (void)area;
    (void)px_map;
    // In direct mode the frame is already complete in the display's buffer, so there is nothing to
    // copy and the flush is only acknowledged.
    lv_display_flush_ready(disp);
}

struct Display {
    lv_display_t* disp;
    // The library keeps a pointer into this storage, so it must not be resized or freed while the
    // display is in use.
    std::vector<uint8_t> buf;
    int w;
    int h;
    int bpp;
};

Display make_display(int w, int h, lv_color_format_t cf) {
    Display d;
    d.w = w;
    d.h = h;
    d.bpp = lv_color_format_get_bpp(cf) / 8;
    d.buf.assign((size_t)(w * h * d.bpp), 0);
    d.disp = lv_display_create(w, h);
    lv_display_set_flush_cb(d.disp, flush_cb);
    lv_display_set_color_format(d.disp, cf);
    lv_display_set_buffers(d.disp, d.buf.data(), nullptr, (uint32_t)d.buf.size(),
                           LV_DISPLAY_RENDER_MODE_DIRECT);
    lv_obj_set_style_bg_color(lv_display_get_layer_bottom(d.disp), lv_color_black(), 0);
    // Returning the struct moves the vector or builds it in place, so the heap storage already
    // registered with the display stays where it is.
    return d;
}

bool save(const Display& d, const std::string& path, int scale) {
    // Draws at once, without the timer handler, so the buffer holds the finished scene before it
    // is converted.
    lv_refr_now(d.disp);
    bool ok = coretest::write_png_rgb(path, d.w * scale, d.h * scale,
                                      coretest::frame_to_rgb(d.buf.data(), d.w, d.h, d.bpp, scale));
    printf("%s %s\n", ok ? "wrote" : "FAILED", path.c_str());
    return ok;
}

lv_obj_t* label(lv_obj_t* parent, const lv_font_t* font, uint32_t color, const char* text) {
    lv_obj_t* l = lv_label_create(parent);
    lv_obj_set_style_text_font(l, font, 0);
    lv_obj_set_style_text_color(l, lv_color_hex(color), 0);
    lv_label_set_text(l, text);
    return l;
}

lv_obj_t* bar(lv_obj_t* parent, int32_t w, int32_t h, int32_t value) {
    // The style stores only the pointer, so the gradient must outlive this call. All bars share
    // it, and each call fills in the same values again.
    static lv_grad_dsc_t grad;
    lv_grad_horizontal_init(&grad);
    grad.stops_count = 2;
    grad.stops[0] = {lv_color_hex(0x104224), LV_OPA_COVER, 0};
    grad.stops[1] = {lv_color_hex(0x16A34A), LV_OPA_COVER, 255};
    lv_obj_t* b = lv_bar_create(parent);
    lv_obj_set_size(b, w, h);
    lv_obj_set_style_bg_color(b, lv_color_hex(0x333333), 0);
    lv_obj_set_style_bg_opa(b, LV_OPA_COVER, 0);
    lv_obj_set_style_radius(b, 2, 0);
    lv_obj_set_style_bg_opa(b, LV_OPA_COVER, LV_PART_INDICATOR);
    lv_obj_set_style_bg_grad(b, &grad, LV_PART_INDICATOR);
    lv_obj_set_style_radius(b, 2, LV_PART_INDICATOR);
    // With the clock standing still an animated change would never reach its value, so it is set
    // directly.
    lv_bar_set_value(b, value, LV_ANIM_OFF);
    return b;
}

} // namespace

// Returns 2 when the folder argument is absent, 1 when at least one picture could not be written
// and 0 otherwise.
int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    lv_init();
    lv_tick_set_cb(tick_cb);
    bool ok = true;

    // Front: icon, text and a progress bar.
    Display front = make_display(72, 16, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* fscr = lv_display_get_screen_active(front.disp);
    lv_obj_t* icon = lv_image_create(fscr);
    lv_image_set_src(icon, &I_error_front_8x8);
    lv_obj_align(icon, LV_ALIGN_LEFT_MID, 1, -3);
    lv_obj_t* fl = label(fscr, &lv_font_tarn_regular_5, 0xFFFFFF, "UPDATING");
    // Uses the icon's position at this moment, so the icon has to be aligned first; later moves of
    // the icon are not followed.
    lv_obj_align_to(fl, icon, LV_ALIGN_OUT_RIGHT_MID, 3, 0);
    // A width of 68 centred on 72 leaves 2 px on each side.
    lv_obj_t* fb = bar(fscr, 68, 3, 65);
    lv_obj_align(fb, LV_ALIGN_BOTTOM_MID, 0, -1);
    // The call stands before ok, so the picture is written even if an earlier one failed.
    ok = save(front, dir + "/front_progress.png", 8) && ok;

    // Back: a flex column of labels beside an icon, a bar under it.
    Display back = make_display(160, 80, LV_COLOR_FORMAT_L8);
    lv_obj_t* bscr = lv_display_get_screen_active(back.disp);
    lv_obj_t* col = lv_obj_create(bscr);
    // Removes the theme's styles, such as background and padding, so that the column only arranges
    // its labels.
    lv_obj_remove_style_all(col);
    lv_obj_set_size(col, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_set_flex_flow(col, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_pad_row(col, 2, 0);
    lv_obj_set_pos(col, 18, 4);
    label(col, &lv_font_tarn_regular_9, 0xFFFFFF, "Installing update");
    label(col, &lv_font_tarn_regular_7, 0xAAAAAA, "Do not remove the card");
    lv_obj_t* l3 = label(col, &lv_font_tarn_regular_7, 0xAAAAAA,
                         "A long line that scrolls on the small screen");
    lv_obj_set_width(l3, 120);
    lv_label_set_long_mode(l3, LV_LABEL_LONG_MODE_DOTS);
    // Dots need a limited height as well as a width: the label shortens its text only when the
    // wrapped text is higher than its content area. The size change makes it lay the text out
    // again.
    lv_obj_set_height(l3, 8);
    lv_obj_t* bicon = lv_image_create(bscr);
    lv_image_set_src(bicon, &I_install_back_12x12);
    lv_obj_set_pos(bicon, 3, 4);
    lv_obj_t* bb = bar(bscr, 140, 6, 40);
    lv_obj_align(bb, LV_ALIGN_BOTTOM_MID, 0, -6);
    ok = save(back, dir + "/back_progress.png", 4) && ok;

    // Back: a QR code card.
    lv_obj_clean(bscr);
    // The earlier children of this screen are deleted by now, so col, l3, bicon and bb must not be
    // used from here on.
    lv_obj_t* card = lv_obj_create(bscr);
    lv_obj_set_size(card, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_set_style_bg_color(card, lv_color_white(), 0);
    lv_obj_set_style_bg_opa(card, LV_OPA_COVER, 0);
    lv_obj_set_style_radius(card, 4, 0);
    // This white margin takes the place of the quiet zone switched off below. Code and padding
    // together need 66 + 2 * 4 = 74 px of the 80 px height.
    lv_obj_set_style_pad_all(card, 4, 0);
    lv_obj_center(card);
    lv_obj_t* qr = lv_qrcode_create(card);
    lv_qrcode_set_size(qr, 66);
    lv_qrcode_set_quiet_zone(qr, false);
    // Comes after the size, because the code is drawn into a canvas that lv_qrcode_set_size
    // creates.
    lv_qrcode_set_data(qr, "https://example.com/corvina");
    ok = save(back, dir + "/back_qrcode.png", 4) && ok;

    // Runs while front and back still exist, since their displays point into the buffers they own.
    lv_deinit();
    return ok ? 0 : 1;
}
