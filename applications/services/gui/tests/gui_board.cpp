/*
 * Boots the simulated board once per call of run, hands the opened GUI record to the test body,
 * and gives tests ways to look at the result. The state folder is emptied and the board prepared
 * first; then come the HAL, the services, the startup hooks and finally the body. The pixel
 * readers index the draw buffers directly or ask the panel model, so a test lets time pass with
 * settle before it reads them.
 */
#include "gui_board.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include <applications.h>
#include <led_matrix_model.h>
#include <ssd1320_model.h>
#include <svc_startup.h>
#include <vela_hal_init.h>

#include <core/kernel.h>
#include <core/log.h>
#include <core/record.h>
#include <core/thread.h>

#include "board.h"
#include "kernel_test.h"

namespace gui_test {

namespace {

std::string state_dir() {
    const char* base = getenv("VELA_TEST_TMP");
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string dir =
        std::string(base ? base : "/tmp") + "/gui/" + info->test_suite_name() + "." + info->name();
    // Files left by an earlier run of the same test are removed. The path holds suite and test
    // name, for example /tmp/gui/Gui.WidgetOperations, so tests do not share state.
    std::filesystem::remove_all(dir);
    return dir;
}

} // namespace

void run(const std::function<void(Gui*)>& body) {
    SimBoardOptions options;
    options.state_dir = state_dir();
    // A fresh card is formatted in a boot of its own, so the board is made before this run.
    sim_board_prepare(options);
    vela_test::run(
        [&] {
            // Capture starts ahead of the HAL and the services so that lines logged during the
            // boot can be caught too.
            vela_test::capture_log();
            vela_hal_init();
            // Below the services while they start, as the "Init" thread is.
            vela_thread_set_current_priority(VelaThreadPriorityInit);
            for (size_t i = 0; i < CORVINA_SERVICES_COUNT; i++) {
                if (strcmp(CORVINA_SERVICES[i].name, "UpdateExecutorSvc") != 0) {
                    run_service(&CORVINA_SERVICES[i]);
                }
            }
            run_all_startup_hooks();
            vela_thread_set_current_priority(VelaThreadPriorityNormal);
            Gui* gui = (Gui*)vela_record_open(RECORD_GUI);
            body(gui);
            vela_record_close(RECORD_GUI);
        },
        VelaThreadPriorityNormal,
        [] {
            model_ssd1320_power_on();
            model_led_matrix_power_on();
            vela_hal_init_early();
        });
}

void settle(uint32_t ms) {
    vela_delay_ms(ms);
}

std::vector<std::string> log_lines(const std::string& tag) {
    return vela_test::log_lines(tag);
}

uint8_t back_luma(Gui* gui, uint32_t x, uint32_t y) {
    // One byte per pixel in rows of 160, so (147, 2) is byte 2 * 160 + 147 = 467.
    return gui->displays[GuiDisplayIdBack].draw_buffer[y * 160 + x];
}

void front_rgb(Gui* gui, uint32_t x, uint32_t y, uint8_t rgb[3]) {
    // Three bytes per pixel in rows of 72, stored blue first, so (71, 15) starts at byte (15 * 72
    // + 71) * 3 = 3453. The copy below reverses them into red, green, blue.
    const uint8_t* pixel = &gui->displays[GuiDisplayIdFront].draw_buffer[(y * 72 + x) * 3];
    rgb[0] = pixel[2];
    rgb[1] = pixel[1];
    rgb[2] = pixel[0];
}

uint8_t back_panel_level(uint32_t x, uint32_t y) {
    return model_ssd1320_level(x, y);
}

} // namespace gui_test
