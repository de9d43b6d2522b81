// Helpers of the card driver's tests: a board with a chosen card, runs with the driver started,
// and the log lines of the driver.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <card_model.h>
#include <core/log.h>
#include <model_state.h>
#include <sdmmc_model.h>
#include <sim_cpu.h>
#include <vela_hal_sdmmc.h>

#include "kernel_test.h"
#include "support/hal_test.h"

namespace sd_test {

using Bytes = std::vector<uint8_t>;

inline ModelCardConfig emmc(uint64_t bytes = 0, bool ddr = false) {
    ModelCardConfig c = {};
    c.kind = ModelCardKindEmmc;
    c.size_bytes = bytes;
    c.emmc_ddr = ddr;
    return c;
}

inline ModelCardConfig sd(uint64_t bytes, uint8_t uhs_grade = 0) {
    ModelCardConfig c = {};
    c.kind = ModelCardKindSd;
    c.size_bytes = bytes;
    c.sd_uhs_speed_grade = uhs_grade;
    return c;
}

// A fresh board with this card in its slot (a temporary image unless the config names one).
inline void insert(const ModelCardConfig& config,
                   uint32_t kernel_hz = MODEL_SDMMC_DEFAULT_KERNEL_CLOCK_HZ) {
    model_state_set_dir(nullptr);
    model_sdmmc_set_kernel_clock_hz(kernel_hz);
    model_card_attach(&config);
}

// One run of the device: the driver started with the kernel, the log at Debug and captured.
inline void run(const std::function<void()>& body) {
    vela_test::run(
        [&] {
            vela_log_set_level(VelaLogLevelDebug);
            vela_hal_sdmmc_init(true);
            body();
        },
        VelaThreadPriorityNormal, [] { hal_test::log_capture_start(); });
}

// The same with the card brought up first (a failed bring-up fails the test).
inline void run_up(const std::function<void()>& body) {
    run([&] {
        VelaHalSdError error = vela_hal_sdmmc_init_card();
        if (error != VelaHalSdErrorNone) {
            ADD_FAILURE() << "bring-up failed: " << int(error);
            return;
        }
        body();
    });
}

inline std::vector<std::string> driver_log() {
    return hal_test::log_lines({"VelaHalSDMMC"});
}

inline std::vector<std::string> driver_errors() {
    std::vector<std::string> out;
    for (const std::string& line : driver_log()) {
        if (line[0] == 'E') {
            out.push_back(line);
        }
    }
    return out;
}

inline Bytes pattern(size_t blocks, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(blocks * 512);
    for (auto& x : b) {
        x = uint8_t(rng());
    }
    return b;
}

inline Bytes peek(uint32_t block, uint32_t count) {
    Bytes b(size_t(count) * 512);
    model_card_peek(block, count, b.data());
    return b;
}

// A scratch path for an image that must outlive one run (and be found by a death test's
// child process, so it does not depend on the process).
inline std::string scratch_path(const char* name) {
    const char* tmp = getenv("VELA_TEST_TMP");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    std::filesystem::create_directories(dir);
    return dir + "/sd-" + name + ".img";
}

} // namespace sd_test
