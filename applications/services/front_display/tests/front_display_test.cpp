// The front display service with its driver and scan on the simulated board: start-up, frames
// through the service as the LED model shows them, the frame-dropping rules and the fades.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <core/kernel.h>
#include <led_matrix_model.h>
#include <tim_model.h>

#include "front_display_board.h"
#include "hal_test.h"

using namespace front_test;

namespace {

constexpr uint32_t kAllLines = (1U << 24) - 1U;

// Long enough for a frame to be synchronised, sent and shown.
void settle() {
    vela_delay_ms(20);
}

} // namespace

TEST(FrontDisplay, StartUpConfiguresTheChipsSendsElevenBlankFramesAndLightsTheScan) {
    ModelLedMatrixStats s = {};
    uint32_t lines = 0;
    bool lit = false, enabled = false;
    uint16_t cfg[4][9] = {};
    std::vector<std::string> log;
    run([&] {
        start(true);
        settle();
        s = stats();
        lines = model_led_matrix_driven_lines();
        lit = model_led_matrix_is_lit();
        enabled = model_led_matrix_enabled();
        for (uint32_t r = 0; r < 4; r++) {
            for (uint32_t chip = 0; chip < 9; chip++) {
                cfg[r][chip] = model_led_matrix_config(chip, (ModelLedCfg)r);
            }
        }
        log = hal_test::log_lines({"FrontDisplaySrv"});
    });
    // One polled blank frame at initialisation, eleven through the frame synchronisation.
    EXPECT_EQ(s.frames, 12U);
    EXPECT_EQ(s.vsyncs, 10U);
    EXPECT_EQ(s.lost_latches, 0U);
    EXPECT_EQ(s.commands[14], 5U); // one Preactive per register write
    EXPECT_EQ(lines, kAllLines);
    EXPECT_TRUE(lit);
    EXPECT_TRUE(enabled);
    // values[0] reaches the red chips of every group, values[2] the blue ones.
    const uint16_t cfg2[3] = {0x5FFF, 0x73FF, 0x7FFF}; // blue, green, red
    for (uint32_t chip = 0; chip < 9; chip++) {
        EXPECT_EQ(cfg[ModelLedCfg1][chip], 0x1730);
        EXPECT_EQ(cfg[ModelLedCfg2][chip], cfg2[chip % 3]) << chip;
        EXPECT_EQ(cfg[ModelLedCfg3][chip], 0x41F7);
        EXPECT_EQ(cfg[ModelLedCfg4][chip], 0x4001);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"I[FrontDisplaySrv] Front Display Service started"}));
}

TEST(FrontDisplay, ThePanelLightsOnlyAfterTheEleventhSynchronisedFrame) {
    std::vector<std::pair<uint64_t, bool>> seen;
    run([&] {
        model_led_matrix_set_changed_callback(
            [](void* context) {
                auto* out = static_cast<std::vector<std::pair<uint64_t, bool>>*>(context);
                out->push_back({stats().frames, model_led_matrix_is_lit()});
            },
            &seen);
        start(true);
        settle();
        model_led_matrix_set_changed_callback(nullptr, nullptr);
    });
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.front().second);
    EXPECT_GE(seen.front().first, 11U);
}

TEST(FrontDisplay, EverySynchronisedFrameStartsAtTheSamePointOfTheScanCycle) {
    std::vector<uint64_t> starts;
    run([&] {
        FrontDisplaySrv* srv = start(true);
        settle();
        for (uint32_t seed = 1; seed <= 5; seed++) {
            std::vector<uint8_t> frame = random_frame(seed);
            front_display_draw(srv, frame.data());
            vela_delay_ms(7 + seed); // drawn at different points of the cycle
        }
        const uint64_t* times = nullptr;
        size_t n = model_led_matrix_frame_starts(&times);
        starts.assign(times, times + n);
    });
    // The polled blank frame, eleven synchronised blank frames, five drawn ones.
    ASSERT_EQ(starts.size(), 17U);
    // 24 lines of 180 counts at 160 MHz / 16.
    const uint64_t cycle_ns = 24ULL * 180 * 16 * 1000 / 160;
    // The model hands the chips their bytes in runs of up to 16 (3.2 us at 20 MHz) and the first
    // ten frames carry a Vsync byte ahead of the data: the phases agree within 4 us, where
    // unsynchronised starts would spread over the whole cycle.
    uint64_t lowest = cycle_ns, highest = 0;
    for (size_t i = 1; i < starts.size(); i++) {
        uint64_t phase = starts[i] % cycle_ns;
        lowest = std::min(lowest, phase);
        highest = std::max(highest, phase);
    }
    EXPECT_LT(highest - lowest, 4000U);
}

TEST(FrontDisplay, RandomFramesComeOutThroughTheGammaTableInEverySlot) {
    std::vector<size_t> bad;
    run([&] {
        FrontDisplaySrv* srv = start(true);
        settle();
        for (uint32_t seed = 1; seed <= 8; seed++) {
            std::vector<uint8_t> frame = random_frame(seed);
            front_display_draw(srv, frame.data());
            settle();
            bad.push_back(mismatches(frame, 100));
        }
        send(srv, FrontDisplayMessageTypeBrightness, 40);
        std::vector<uint8_t> frame = random_frame(99);
        front_display_draw(srv, frame.data());
        settle();
        bad.push_back(mismatches(frame, 40));
    });
    EXPECT_EQ(bad, std::vector<size_t>(9, 0));
}

TEST(FrontDisplay, FramesDrawnDuringATransferLeaveOnlyTheNewestToFollow) {
    uint64_t shown = 0;
    size_t bad = 1;
    run([&] {
        FrontDisplaySrv* srv = start(true);
        settle();
        uint64_t before = stats().frames;
        std::vector<uint8_t> a = random_frame(1), b = random_frame(2), c = random_frame(3);
        front_display_draw(srv, a.data());
        front_display_draw(srv, b.data()); // while a is on its way
        front_display_draw(srv, c.data());
        settle();
        shown = stats().frames - before;
        bad = mismatches(c, 100);
    });
    EXPECT_EQ(shown, 2U);
    EXPECT_EQ(bad, 0U);
}

namespace {

// The light of a full-white pixel each time the matrix changes.
std::vector<uint16_t> white_levels;
void record_white(void*) {
    uint16_t rgb[3];
    model_led_matrix_pixel(0, 0, rgb);
    if (white_levels.empty() || white_levels.back() != rgb[0]) {
        white_levels.push_back(rgb[0]);
    }
}

std::vector<uint16_t> fade(uint8_t brightness) {
    white_levels.clear();
    run([brightness] {
        FrontDisplaySrv* srv = start(true);
        settle();
        send(srv, FrontDisplayMessageTypeBrightness, brightness);
        std::vector<uint8_t> white(3456, 0xFF);
        front_display_draw(srv, white.data());
        settle();
        model_led_matrix_set_changed_callback(record_white, nullptr);
        send(srv, FrontDisplayMessageTypeBlanking, 1);
        vela_delay_ms(400);
        send(srv, FrontDisplayMessageTypeBlanking, 0);
        vela_delay_ms(400);
        model_led_matrix_set_changed_callback(nullptr, nullptr);
    });
    return white_levels;
}

} // namespace

TEST(FrontDisplay, BlankingFadesOutInThirteenStepsOfEightAndBackIn) {
    std::vector<uint16_t> levels = fade(100);
    std::vector<uint16_t> expected;
    for (int b = 92; b > 0; b -= 8) {
        expected.push_back(expected_pwm(255, (uint8_t)b));
    }
    expected.push_back(0); // 13th step: clamped at 0
    for (int b = 8; b < 100; b += 8) {
        expected.push_back(expected_pwm(255, (uint8_t)b));
    }
    expected.push_back(expected_pwm(255, 100)); // 13th step: clamped at 100
    EXPECT_EQ(levels, expected);
}

TEST(FrontDisplay, AtBrightnessFiveTheFadeStepIsOne) {
    std::vector<uint16_t> levels = fade(5);
    std::vector<uint16_t> expected;
    for (int b = 4; b >= 0; b--) {
        expected.push_back(expected_pwm(255, (uint8_t)b));
    }
    for (int b = 1; b <= 5; b++) {
        expected.push_back(expected_pwm(255, (uint8_t)b));
    }
    EXPECT_EQ(levels, expected);
}

TEST(FrontDisplay, AFrameDrawnWhileBlankedIsNotStored) {
    size_t bad_before = 1, bad_after = 1;
    run([&] {
        FrontDisplaySrv* srv = start(true);
        settle();
        std::vector<uint8_t> a = random_frame(7), b = random_frame(8);
        front_display_draw(srv, a.data());
        settle();
        send(srv, FrontDisplayMessageTypeBlanking, 1);
        vela_delay_ms(400);
        front_display_draw(srv, b.data());
        send(srv, FrontDisplayMessageTypeBlanking, 0);
        vela_delay_ms(400);
        bad_before = mismatches(a, 100);
        front_display_draw(srv, b.data());
        settle();
        bad_after = mismatches(b, 100);
    });
    EXPECT_EQ(bad_before, 0U);
    EXPECT_EQ(bad_after, 0U);
}
