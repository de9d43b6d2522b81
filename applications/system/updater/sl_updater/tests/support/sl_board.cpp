/*
 * Builds a fresh simulated board for each test and gives the tests helpers to drive the updater
 * and observe the result. A run clears the shared pin, serial and storage state, attaches a peer
 * before the scheduler starts, executes the body on the test thread and detaches the model at the
 * end. Attempts, log counts and release checks work on that shared state, so model and pin checks
 * belong inside the body.
 */
#include "sl_board.h"

#include <sim_cpu.h>

#include <core/record.h>
#include <model_gpio.h>
#include <model_uart.h>
#include <vela_hal_resources.h>
#include <vela_hal_serial_control.h>

#include "fake_storage.h"
#include "test_log.h"
#include "vela_hal_serial_i.h"

namespace sl_board {

void run(const Si917Config& model, vela_test::Body body, bool attach_model,
         vela_test::Body before) {
    model_gpio_reset();
    vela_hal_serial_reset();
    vela_hal_serial_control_reset();
    fake_storage::reset();
    // This copy lasts until the detach below, so the address given to the model stays valid for
    // the whole run.
    Si917Config config = model;
    vela_test::run(
        [&] {
            test_log::start();
            vela_record_create("storage", fake_storage::get());
            vela_hal_serial_control_init();
            body();
        },
        VelaThreadPriorityNormal,
        [&] {
            model_uart_reset();
            // The harness logs to stderr already.
            model_uart_set_console(&model_uart_usart6, false);
            vela_hal_resources_init_early();
            if (attach_model) {
                si917_model_attach(&config);
            }
            // Runs last, after the UART reset, so a peer attached here stays in place.
            if (before) {
                before();
            }
        });
    si917_model_detach();
}

std::string random_image(size_t size, uint64_t seed) {
    std::string image(size, '\0');
    // The added 1 keeps seed 0 usable, since a xorshift state of zero would yield zeros forever.
    uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (char& c : image) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = (char)(x >> 24);
    }
    return image;
}

namespace {

void record_progress(SlUpdaterProgressPhase phase, uint8_t percent, void* context) {
    static_cast<Attempt*>(context)->progress.emplace_back(phase, percent);
}

} // namespace

Attempt attempt(SlUpdater* updater, const char* path, bool nwp, uint8_t install_timeout_seconds,
                uint8_t throttle) {
    Attempt a;
    sl_updater_set_progress_callback(updater, record_progress, &a);
    a.started_ns = sim_time_ns();
    a.status = sl_updater_run(updater, path, nwp, install_timeout_seconds, throttle);
    a.ended_ns = sim_time_ns();
    // The callback holds the address of a local, so it is removed before returning.
    sl_updater_set_progress_callback(updater, nullptr, nullptr);
    return a;
}

bool coprocessor_released() {
    Si917Stats stats;
    si917_model_get_stats(&stats);
    return stats.mode == Si917ModeApplication && !model_gpio_is_driving(&model_gpio_port_a, 4) &&
           !model_gpio_is_driving(&model_gpio_port_c, 7) &&
           !vela_hal_serial_control_is_busy(VelaHalSerialIdUsart2);
}

size_t log_count(const std::string& text) {
    size_t n = 0;
    // A line counts once, however often it contains the text.
    for (const std::string& line : test_log::lines()) {
        if (line.find(text) != std::string::npos) {
            n++;
        }
    }
    return n;
}

} // namespace sl_board
