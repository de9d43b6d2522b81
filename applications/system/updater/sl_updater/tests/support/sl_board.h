// The simulated board for the updater's tests, benchmark and fuzz entry: pins, UARTs, the serial
// control with the log on USART6, the in-memory storage stand-in under the record "storage",
// and the SiWx917 model on USART2.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <si917_model.h>
#include <sl_updater.h>

#include "kernel_test.h"

namespace sl_board {

// A fresh board; `body` runs on the thread "Test". With `attach_model` false USART2 has no peer
// and `before` (in main's context, before the scheduler) attaches the caller's own.
void run(const Si917Config& model, vela_test::Body body, bool attach_model = true,
         vela_test::Body before = {});

// `size` bytes of seeded noise.
std::string random_image(size_t size, uint64_t seed);

// What one attempt did.
struct Attempt {
    SlUpdaterStatus status = SlUpdaterStatusFailure;
    std::vector<std::pair<SlUpdaterProgressPhase, uint8_t>> progress;
    uint64_t started_ns = 0;
    uint64_t ended_ns = 0;
};

// One run of `updater` with its progress recorded.
Attempt attempt(SlUpdater* updater, const char* path, bool nwp, uint8_t install_timeout_seconds,
                uint8_t throttle);

// The co-processor runs its application, both of its lines are left undriven and its UART is
// free again.
bool coprocessor_released();

// How many log lines so far contain `text`.
size_t log_count(const std::string& text);

} // namespace sl_board
