// libFuzzer entry: the input plays the boot loader. Its first byte chooses the attempt (bit 0:
// network-processor image, bits 1-2: baud-rate row 0 to 2); the rest is cut into segments at
// 0xFF and 0xFE. A segment after 0xFF goes out 10 ms after the device's next burst of bytes,
// one after 0xFE 50 ms after the previous segment. Each input is one attempt on a fresh simulated
// board, at the device's own line rate, with a 3000-byte image; it ends when the dialog does
// (the watchdog sees to that once the input is spent). Any crash, fatal check or sanitizer report
// is a finding. make_corpus.py writes the seed inputs.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <sim_cpu.h>

#include <core/log.h>
#include <model_uart.h>
#include <sl_updater.h>

#include "fake_storage.h"
#include "sl_board.h"

namespace {

struct Script {
    std::vector<std::string> segments;
    std::vector<bool> timed; // sent after a pause rather than after the device's bytes
    size_t next = 0;
    SimEventId pending = 0;
};

Script script;

void send_next(void*) {
    script.pending = 0;
    if (script.next >= script.segments.size()) {
        return;
    }
    const std::string& s = script.segments[script.next++];
    if (!s.empty()) {
        model_uart_peer_send(&model_uart_usart2, (const uint8_t*)s.data(), s.size());
    }
    if (script.next < script.segments.size() && script.timed[script.next]) {
        const uint64_t end_ns =
            model_uart_peer_send_end(&model_uart_usart2) * 1000 / SIM_CPU_CYCLES_PER_US;
        script.pending =
            sim_event_after_ns(end_ns - sim_time_ns() + 50000000ULL, send_next, nullptr);
    }
}

// The device spoke: the next segment follows its burst.
void on_device_byte(ModelUart*, uint16_t, uint8_t, void*) {
    if (script.next >= script.segments.size() || script.timed[script.next]) {
        return;
    }
    if (script.pending != 0) {
        sim_event_cancel(script.pending);
    }
    script.pending = sim_event_after_ns(10000000ULL, send_next, nullptr);
}

// A fatal error ends the simulated device with an exit status; make it a crash the fuzzer keeps.
void fuzz_exit(SimExitStatus, void*) {
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool nwp = (data[0] & 1) != 0;
    const uint8_t throttle = (uint8_t)(((data[0] >> 1) & 3) % 3);
    script = Script();
    script.segments.emplace_back();
    script.timed.push_back(false);
    for (size_t i = 1; i < size; i++) {
        if (data[i] == 0xFF || data[i] == 0xFE) {
            script.segments.emplace_back();
            script.timed.push_back(data[i] == 0xFE);
        } else {
            script.segments.back().push_back((char)data[i]);
        }
    }
    Si917Config config;
    si917_config_default(&config);
    sl_board::run(
        config,
        [&] {
            // SL_FUZZ_LOG=1 keeps the log, for looking into a finding.
            if (getenv("SL_FUZZ_LOG") == nullptr) {
                vela_log_set_level(VelaLogLevelNone);
            }
            fake_storage::put("/ext/917/fuzz.rps", sl_board::random_image(3000, 1));
            SlUpdater* updater = sl_updater_alloc();
            sl_updater_run(updater, "/ext/917/fuzz.rps", nwp, 1, throttle);
            sl_updater_free(updater);
        },
        false,
        [] {
            sim_exit_hook_add(fuzz_exit, nullptr);
            model_uart_attach_peer(&model_uart_usart2, on_device_byte, nullptr);
        });
    return 0;
}
