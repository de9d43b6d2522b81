// display-bench: what each display path carries on the simulated board. For each panel, frames
// are drawn through the real service one after another, each as soon as the panel model shows
// the one before; printed are the frames a second of device time (virtual) and the host wall
// time per frame.
#include <host_cli.h>
#include <chrono>
#include <cstdio>
#include <vector>

#include <back_display/back_display.h>
#include <core/kernel.h>
#include <core/record.h>
#include <core/thread.h>
#include <led_matrix_model.h>
#include <sim_cpu.h>
#include <ssd1320_model.h>
#include <vela_hal_spi.h>

#include "front_display_board.h"
#include "test_bytes.h"

namespace {

using Clock = std::chrono::steady_clock;

// print() divides both totals by this count, so the printed per-frame times are averages over the
// 200 frames of one panel.
constexpr uint32_t kFrames = 200;

// Totals for the whole drawing loop in seconds, not per frame: device_s from the simulated clock,
// wall_s from the host's steady clock.
struct Figures {
    double device_s;
    double wall_s;
};

// A run of 4.0 s of device time, for example, prints as 50.0 frames/s and 20.000 ms per frame.
void print(const char* panel, const Figures& f) {
    printf("%-6s %u frames: %8.1f frames/s of device time, %8.3f ms device and %7.3f ms host "
           "wall time per frame\n",
           panel, kFrames, kFrames / f.device_s, f.device_s * 1000.0 / kFrames,
           f.wall_s * 1000.0 / kFrames);
}

Figures front_path() {
    // Static so that the captureless lambda below can reach the results and the frames. The vector
    // therefore outlives the call and is cleared before it is filled again.
    static Figures figures;
    static std::vector<std::vector<uint8_t>> frames;
    frames.clear();
    // Eight frames from seeds 1 to 8 are made before the clocks start, so generating them is not
    // measured. The loop cycles through them: frame 199 is drawn from index 199 % 8 = 7.
    for (uint32_t i = 0; i < 8; i++) {
        frames.push_back(front_test::random_frame(i + 1));
    }
    front_test::run([] {
        FrontDisplaySrv* srv = front_test::start(true);
        // Gives the service 20 ms of device time to start before t0 is read, which keeps that time
        // out of the figures.
        vela_delay_ms(20);
        uint64_t t0 = sim_time_ns();
        Clock::time_point w0 = Clock::now();
        for (uint32_t i = 0; i < kFrames; i++) {
            // The counter is read before the draw. Read afterwards, it could already include this
            // frame, and the loop below would wait for one that was not coming.
            uint64_t shown = front_test::stats().frames;
            front_display_draw(srv, frames[i % frames.size()].data());
            // Polls in steps of 20 us of device time, which is also how far the measured end of a
            // frame can lag behind the panel.
            while (front_test::stats().frames == shown) {
                vela_delay_us(20);
            }
        }
        figures.device_s = (double)(sim_time_ns() - t0) / 1e9;
        figures.wall_s = std::chrono::duration<double>(Clock::now() - w0).count();
    });
    return figures;
}

Figures back_path() {
    static Figures figures;
    static std::vector<std::vector<uint8_t>> frames;
    frames.clear();
    for (uint32_t i = 0; i < 8; i++) {
        frames.push_back(vela_test_data::pseudo_random(160 * 80, i + 1));
    }
    front_test::run([] {
        // The bus is configured and the panel model powered before the service thread starts, and
        // the service's record is opened after that.
        vela_hal_spi_config_init_early();
        model_ssd1320_power_on();
        VelaThread* thread =
            vela_thread_alloc_ex("BackDisplaySrv", 4096, back_display_srv, nullptr);
        vela_thread_start(thread);
        auto* srv = static_cast<BackDisplaySrv*>(vela_record_open(RECORD_BACK_DISPLAY));
        vela_delay_ms(30);
        uint64_t t0 = sim_time_ns();
        Clock::time_point w0 = Clock::now();
        for (uint32_t i = 0; i < kFrames; i++) {
            // Taken before the draw for the same reason as the frame counter in front_path().
            uint64_t sent = model_ssd1320_data_bytes();
            back_display_draw(srv, frames[i % frames.size()].data());
            // No frame counter is used here, so the end of a frame is recognised by its data: 160
            // * 80 / 2 = 6400 more bytes at the panel, half of the 12800 bytes handed to the draw
            // call.
            while (model_ssd1320_data_bytes() < sent + 160 * 80 / 2) {
                vela_delay_us(20);
            }
        }
        figures.device_s = (double)(sim_time_ns() - t0) / 1e9;
        figures.wall_s = std::chrono::duration<double>(Clock::now() - w0).count();
    });
    return figures;
}

} // namespace

static const char* const kUsage =
    "usage: display-bench\n"
    "Both display paths on the simulated board, each frame drawn as soon as the panel shows the\n"
    "previous one: frames a second of device time and host wall time a frame.\n"
    "  -h, --help  this text\n"
    "Exit status: 0 done, 2 a bad command line.\n";

int main(int argc, char** argv) {
    HostCli cli;
    host_cli_init(&cli, "display-bench", kUsage, argc, argv);
    while (host_cli_next(&cli)) {
        host_cli_unknown(&cli);
    }
    // The two boards run one after the other, so neither path competes with the other for host
    // time.
    Figures front = front_path();
    Figures back = back_path();
    printf("display-bench: each frame drawn as soon as the panel model shows the previous one\n");
    print("front", front);
    print("back", back);
    // The period is in nanoseconds, so 1e9 divided by it gives hertz; 10,000,000 ns would print as
    // 100.0 Hz.
    printf("back frame signal: %.1f Hz (the back path sends at most one frame per signal)\n",
           1e9 / (double)model_ssd1320_frame_period_ns());
    return 0;
}
