// The board under the front display tests: the LED-matrix model on OCTOSPI1, SPI2 and TIM5/TIM8,
// a stand-in "power" record whose battery the test decides, and the service as the service table
// starts it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <core/pubsub.h>
#include <led_matrix_model.h>

#include "front_display_i.h"

namespace front_test {

// One boot of the board; `body` runs on the "Test" thread.
void run(std::function<void()> body);

// The stand-in power record ("PowerSrv" answers whether a battery is ready) and the service.
FrontDisplaySrv* start(bool battery_ready);
// Publishes PowerEventBatteryPresent on the stand-in's channel.
void publish_battery_present();

// A message as the service's internal posters or other parts would send it, waited for.
void send(FrontDisplaySrv* srv, FrontDisplayMessageType type, uint8_t value = 0);

// Pseudo-random RGB888 frame (B, G, R in memory).
std::vector<uint8_t> random_frame(uint32_t seed);

// The gamma table worked out here: ceil(b x 65535 / 100 x (v / 255)^g), single precision.
uint16_t expected_pwm(uint8_t value, uint8_t brightness);

// Pixels whose light differs from the frame through the gamma table at `brightness`.
size_t mismatches(const std::vector<uint8_t>& frame, uint8_t brightness);

ModelLedMatrixStats stats();

} // namespace front_test
