// The library on the simulated kernel with an OS port built like the device's: the GUI task runs
// the timer handler every 8 ms of virtual time, the "swdraw" task renders for it, and a client
// task changes a label under lv_lock.
#include <gtest/gtest.h>

#include <vector>

#include "FreeRTOS.h"
#include "core_test_support.h"
#include "support.h"
#include "task.h"

// From the kernel OS port: a task it created, by name.
TaskHandle_t lv_freertos_os_find_thread(const char* name);

namespace {

struct Frames {
    std::vector<uint8_t> front;
    std::vector<uint8_t> back;
    int front_flushes = 0;
    int back_flushes = 0;
};

Frames frames;
lv_display_t* front_disp;
lv_display_t* back_disp;
lv_obj_t* front_label;
UBaseType_t swdraw_priority;
bool swdraw_found;

void flush_front(lv_display_t* d, const lv_area_t*, uint8_t*) {
    frames.front_flushes++;
    lv_display_flush_ready(d);
}

void flush_back(lv_display_t* d, const lv_area_t*, uint8_t*) {
    frames.back_flushes++;
    lv_display_flush_ready(d);
}

lv_display_t* make_display(int32_t w, int32_t h, lv_color_format_t cf, std::vector<uint8_t>& buf,
                           lv_display_flush_cb_t cb) {
    uint32_t bytes = (uint32_t)(w * h) * (lv_color_format_get_bpp(cf) / 8);
    buf.assign(bytes, 0);
    lv_display_t* d = lv_display_create(w, h);
    lv_display_set_flush_cb(d, cb);
    lv_display_set_color_format(d, cf);
    lv_display_set_buffers(d, buf.data(), nullptr, bytes, LV_DISPLAY_RENDER_MODE_DIRECT);
    lv_obj_set_style_bg_color(lv_display_get_layer_bottom(d), lv_color_black(), 0);
    return d;
}

lv_obj_t* make_label(lv_display_t* d, const char* text) {
    lv_obj_t* l = lv_label_create(lv_display_get_screen_active(d));
    lv_obj_set_style_text_font(l, &coretest::tiny_font, 0);
    lv_obj_set_style_text_color(l, lv_color_white(), 0);
    lv_label_set_text(l, text);
    return l;
}

void gui_body() {
    lv_init();
    lv_tick_set_cb([] { return (uint32_t)xTaskGetTickCount(); });
    lv_delay_set_cb([](uint32_t ms) { vTaskDelay(pdMS_TO_TICKS(ms)); });
    TaskHandle_t sw = lv_freertos_os_find_thread("swdraw");
    swdraw_found = sw != nullptr;
    swdraw_priority = sw != nullptr ? uxTaskPriorityGet(sw) : 0;
    front_disp = make_display(72, 16, LV_COLOR_FORMAT_RGB888, frames.front, flush_front);
    back_disp = make_display(160, 80, LV_COLOR_FORMAT_L8, frames.back, flush_back);
    lv_lock();
    front_label = make_label(front_disp, "I");
    make_label(back_disp, "L");
    lv_unlock();
    // The client: a lower-priority task that changes the front label under the lock.
    spawn("Client", 15, [] {
        vTaskDelay(pdMS_TO_TICKS(100));
        lv_lock();
        lv_label_set_text(front_label, "LI");
        lv_unlock();
    });
    for (int i = 0; i < 40; i++) {
        lv_timer_handler();
        vTaskDelay(pdMS_TO_TICKS(8));
    }
    lv_deinit();
    vTaskEndScheduler();
}

} // namespace

TEST(CoreKernel, TwoDisplaysOnTheSimulatedKernel) {
    frames = Frames();
    run_kernel([] { spawn("Gui", 17, gui_body); });
    EXPECT_TRUE(swdraw_found);
    EXPECT_EQ(swdraw_priority, 17u) << "LV_THREAD_PRIO_HIGH";
    // First frames, then one more on the front after the client's change; none on the back.
    EXPECT_EQ(frames.front_flushes, 2);
    EXPECT_EQ(frames.back_flushes, 1);
    // Front: "LI" = L at x 0 (with its foot at (1, 4)) and I at x 3, white on black.
    auto rgb = [](int x, int y) {
        const uint8_t* p = frames.front.data() + (y * 72 + x) * 3;
        return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    };
    EXPECT_EQ(rgb(0, 0), 0xFFFFFFu);
    EXPECT_EQ(rgb(1, 4), 0xFFFFFFu);
    EXPECT_EQ(rgb(1, 0), 0u);
    EXPECT_EQ(rgb(3, 2), 0xFFFFFFu);
    // Back: "L" in luminance 255.
    EXPECT_EQ(frames.back[0], 255);
    EXPECT_EQ(frames.back[4 * 160 + 1], 255);
    EXPECT_EQ(frames.back[1], 0);
}
