/*
 * Gives a test body an LVGL instance with two displays that draw into plain memory. run creates
 * the storage record and both displays before the body and shuts the library down after it, so the
 * other functions work only inside the body. A test presses keys, calls refresh to draw a frame
 * and then reads single pixels from the display's buffer.
 */
#include "menus_fixture.h"

#include <stdlib.h>

#include <core/kernel.h>
#include <core/record.h>

#include "kernel_test.h"
#include <lv_font_tarn.h>

namespace menus_test {

namespace {

lv_display_t* displays[GuiDisplayIdMax];
uint8_t* buffers[GuiDisplayIdMax];
int storage_stand_in; // the animation player only holds the record

uint32_t tick_get() {
    return vela_get_tick();
}

void flush(lv_display_t* display, const lv_area_t* area, uint8_t* px_map) {
    // The frame already lies in the buffer, so there is nothing to send, but LVGL waits until it
    // is told that the flush is done.
    lv_display_flush_ready(display);
}

void object_created(lv_event_t* event) {
    lv_obj_t* object = (lv_obj_t*)lv_event_get_param(event);
    GuiDisplayId id = (GuiDisplayId)(uintptr_t)lv_event_get_user_data(event);
    // Plain LVGL objects such as labels are passed over; has_class also accepts classes derived
    // from widget_class.
    if (object && lv_obj_has_class(object, &widget_class)) {
        widget_style((Widget*)object, id);
    }
}

void make_display(GuiDisplayId id, int32_t w, int32_t h, lv_color_format_t format, uint32_t bpp) {
    // A whole frame in bytes: 72 * 16 * 3 = 3456 for the front and 160 * 80 = 12800 for the back.
    uint32_t size = (uint32_t)(w * h) * bpp;
    buffers[id] = (uint8_t*)calloc(1, size);
    lv_display_t* display = lv_display_create(w, h);
    lv_display_set_flush_cb(display, flush);
    lv_display_set_color_format(display, format);
    lv_display_set_buffers(display, buffers[id], nullptr, size, LV_DISPLAY_RENDER_MODE_DIRECT);
    lv_display_add_event_cb(display, object_created, LV_EVENT_CREATE, (void*)(uintptr_t)id);
    displays[id] = display;
    // The theme's fonts are not here; the compiled-in ones stand in.
    lv_obj_set_style_text_font(
        lv_display_get_screen_active(display),
        id == GuiDisplayIdFront ? &lv_font_tarn_regular_5 : &lv_font_tarn_regular_9, LV_PART_MAIN);
}

} // namespace

void run(const std::function<void()>& body) {
    vela_test::run([&] {
        vela_record_create("storage", &storage_stand_in);
        lv_init();
        lv_tick_set_cb(tick_get);
        make_display(GuiDisplayIdFront, 72, 16, LV_COLOR_FORMAT_RGB888, 3);
        make_display(GuiDisplayIdBack, 160, 80, LV_COLOR_FORMAT_L8, 1);
        body();
        lv_deinit();
    });
}

Widget* root(GuiDisplayId display) {
    return (Widget*)lv_display_get_screen_active(displays[display]);
}

bool press(Widget* widget, InputKey key, InputType type) {
    InputEvent event = {key, type, 0, 0};
    return widget_input(widget, &event);
}

void refresh() {
    for (lv_display_t* display : displays) {
        lv_obj_update_layout(lv_display_get_screen_active(display));
        // Marks the whole screen as changed, so a full frame is drawn even when nothing has moved.
        lv_obj_invalidate(lv_display_get_screen_active(display));
        lv_refr_now(display);
    }
}

uint8_t pixel(GuiDisplayId display, int32_t x, int32_t y) {
    int32_t width = lv_display_get_horizontal_resolution(displays[display]);
    uint32_t bpp = display == GuiDisplayIdFront ? 3 : 1;
    // LVGL stores RGB888 as blue, green, red, so red is at offset 2. Front pixel (10, 2) is read
    // at (2 * 72 + 10) * 3 + 2 = 464.
    return buffers[display][((size_t)y * width + x) * bpp + (bpp == 3 ? 2 : 0)];
}

} // namespace menus_test
