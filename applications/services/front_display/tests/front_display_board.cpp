/*
 * Boots the front display service on simulated hardware and measures the light that comes out.
 * run() resets the models, brings up the board and executes a test body; inside it, start()
 * launches a substitute power service and then the display service. Both sides share stand_in,
 * which start() sets, so publish_battery_present() must come after it. send() passes a message to
 * the service and waits, while mismatches() compares the LED model with a gamma formula computed
 * apart from the driver's table.
 */
#include "front_display_board.h"

#include <cmath>

#include <core/api_lock.h>
#include <core/kernel.h>
#include <core/message_queue.h>
#include <core/record.h>
#include <core/thread.h>
#include <gpdma_model.h>
#include <model_gpio.h>
#include <octospi_model.h>
#include <power_i.h>
#include <spi_model.h>
#include <tim_model.h>
#include <vela_hal_dma.h>
#include <vela_hal_resources.h>

#include "hal_test.h"
#include "kernel_test.h"
#include "test_bytes.h"

namespace front_test {

namespace {

struct StandIn {
    Power power;
    bool battery_ready;
};
StandIn* stand_in;

int32_t stand_in_srv(void*) {
    for (;;) {
        PowerMessage message;
        if (vela_message_queue_get(stand_in->power.message_queue, &message, VelaWaitForever) !=
            VelaStatusOk) {
            continue;
        }
        // The answer is stored before the unlock below, because the sender may read it as soon as
        // it wakes.
        if (message.type == PowerMessageTypeIsBatteryReady) {
            *message.param_bool = stand_in->battery_ready;
        }
        // A sender that supplied a lock is blocked on it, so it is released for every message
        // type, including those that get no answer.
        if (message.lock) {
            vela_api_lock_unlock(message.lock);
        }
    }
    return 0;
}

void board() {
    model_gpio_reset();
    model_gpdma_reset();
    model_spi_reset(&model_spi_2);
    model_octospi_reset();
    model_tim_reset();
    vela_hal_resources_init_early();
    vela_hal_dma_init_early();
    // Frees channels still held from an earlier run in the same process; otherwise the vela_check
    // on allocation in front_display_scan_init could fail.
    for (uint32_t ch = 0; ch < VELA_HAL_GPDMA_CHANNEL_COUNT; ch++) {
        vela_hal_dma_free_gpdma_channel(ch);
    }
    model_led_matrix_power_on();
    hal_test::log_capture_start();
}

} // namespace

void run(std::function<void()> body) {
    vela_test::run(std::move(body), VelaThreadPriorityNormal, board);
}

FrontDisplaySrv* start(bool battery_ready) {
    // The system heap starts afresh every run: the stand-in lives in host memory.
    static StandIn instance;
    // Wipes the previous run's queue and pubsub pointers, which belonged to a heap that no longer
    // exists.
    instance = StandIn{};
    stand_in = &instance;
    instance.battery_ready = battery_ready;
    instance.power.event_pubsub = vela_pubsub_alloc();
    instance.power.message_queue = vela_message_queue_alloc(4, sizeof(PowerMessage));
    VelaThread* power = vela_thread_alloc_ex("PowerSrv", 2048, stand_in_srv, nullptr);
    vela_thread_start(power);
    vela_record_create(RECORD_POWER, &instance.power);

    VelaThread* thread = vela_thread_alloc_ex("FrontDisplaySrv", 4096, front_display_srv, nullptr);
    vela_thread_set_appid(thread, "front_display");
    vela_thread_start(thread);
    return static_cast<FrontDisplaySrv*>(vela_record_open(RECORD_FRONT_DISPLAY));
}

void publish_battery_present() {
    // Set before publishing, so a service that reacts to the event by asking again gets the new
    // answer.
    stand_in->battery_ready = true;
    PowerEvent event = {PowerEventBatteryPresent};
    vela_pubsub_publish(stand_in->power.event_pubsub, &event);
}

void send(FrontDisplaySrv* srv, FrontDisplayMessageType type, uint8_t value) {
    FrontDisplayMessage message = {};
    message.type = type;
    if (type == FrontDisplayMessageTypeBrightness) {
        message.brightness = value;
    } else {
        // Every type other than brightness goes out with a flag, any nonzero value counting as
        // true.
        message.bool_param = value != 0;
    }
    front_display_send(srv, &message);
}

std::vector<uint8_t> random_frame(uint32_t seed) {
    std::vector<uint8_t> frame = vela_test_data::pseudo_random(72 * 16 * 3, seed);
    // Some black pixels too: they take the encoder's short path.
    for (size_t p = seed % 7; p < 72 * 16; p += 13) {
        // Seed 5 blackens pixels 5, 18, 31 and so on, which makes the pattern repeatable and
        // different between neighbouring seeds.
        frame[p * 3] = frame[p * 3 + 1] = frame[p * 3 + 2] = 0;
    }
    return frame;
}

uint16_t expected_pwm(uint8_t value, uint8_t brightness) {
    if (brightness == 0) {
        return 0;
    }
    // The 2.8 is written out rather than taken from FRONT_DISPLAY_GAMMA, so a change to the
    // constant shows up as a failing test. Brightness is not clamped here: pass at most 100.
    float g = 2.5f + (float)brightness * (2.8f - 2.5f) / 100.0f;
    float v = std::ceil((float)brightness * 65535.0f / 100.0f * std::pow((float)value / 255.0f, g));
    return v >= 65535.0f ? 65535 : (uint16_t)v;
}

size_t mismatches(const std::vector<uint8_t>& frame, uint8_t brightness) {
    size_t bad = 0;
    for (uint32_t y = 0; y < 16; y++) {
        for (uint32_t x = 0; x < 72; x++) {
            const uint8_t* px = &frame[y * 216 + x * 3];
            uint16_t rgb[3];
            model_led_matrix_pixel(x, y, rgb);
            // Frames are stored B, G, R while the model reports R, G, B, hence the crossed
            // indices.
            if (rgb[0] != expected_pwm(px[2], brightness) ||
                rgb[1] != expected_pwm(px[1], brightness) ||
                rgb[2] != expected_pwm(px[0], brightness)) {
                bad++;
            }
        }
    }
    return bad;
}

ModelLedMatrixStats stats() {
    ModelLedMatrixStats s;
    model_led_matrix_stats(&s);
    return s;
}

} // namespace front_test
