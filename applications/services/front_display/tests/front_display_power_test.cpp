// The front display's power: the wait for a battery, the power line driven from outside, sleep,
// and misuse.
#include <gtest/gtest.h>

#include <vector>

#include <core/kernel.h>
#include <led_matrix_model.h>
#include <model_gpio.h>

#include "front_display_board.h"

using namespace front_test;

namespace {

void settle() {
    // At 432 us a scan cycle this covers about 46 cycles, so the wait for a frame's synchronised
    // start is a small part of it.
    vela_delay_ms(20);
}

bool line_high() {
    // The same port B pin 12 that the outside-level test drives, so it reads the resulting level
    // whoever is pulling it.
    return model_gpio_get_level(&model_gpio_port_b, 12);
}

} // namespace

TEST(FrontDisplayPower, WithoutABatteryThePanelWaitsAndFramesAreKeptForIt) {
    // The results start at values that fail the checks, so a body that ends before assigning them
    // cannot pass by accident.
    uint64_t frames_waiting = 1;
    bool lit_waiting = true;
    size_t bad = 1;
    uint32_t start_ms = 0, lit_after_ms = 0;
    run([&] {
        FrontDisplaySrv* srv = start(false);
        std::vector<uint8_t> frame = random_frame(11);
        // Drawn long before the battery appears and not drawn again: the final comparison passes
        // if the service kept these pixels through the wait.
        front_display_draw(srv, frame.data());
        vela_delay_ms(500);
        frames_waiting = stats().frames;
        lit_waiting = model_led_matrix_is_lit();
        start_ms = vela_get_tick();
        publish_battery_present();
        // Polling each millisecond gives the time to light to about 1 ms. The loop has no limit of
        // its own, so a panel that stays dark hangs here rather than failing a check.
        while (!model_led_matrix_is_lit()) {
            vela_delay_ms(1);
        }
        lit_after_ms = vela_get_tick() - start_ms;
        settle();
        bad = mismatches(frame, 100);
    });
    EXPECT_EQ(frames_waiting, 0U);
    EXPECT_FALSE(lit_waiting);
    // The power reset (50 ms low, 50 ms high) comes first.
    EXPECT_GE(lit_after_ms, 100U);
    EXPECT_EQ(bad, 0U);
}

TEST(FrontDisplayPower, AnOutsideLowLevelStopsThePanelAndTheRiseRestartsItAfterAPowerReset) {
    bool lit_low = true;
    uint32_t lit_after_ms = 0;
    size_t bad = 1;
    std::vector<bool> line_during_reset;
    run([&] {
        FrontDisplaySrv* srv = start(true);
        settle();
        std::vector<uint8_t> frame = random_frame(12);
        front_display_draw(srv, frame.data());
        settle();
        // Pulls the line low from outside the service, then gives it 30 ms to react before the
        // light is sampled.
        model_gpio_drive(&model_gpio_port_b, 12, false);
        vela_delay_ms(30);
        lit_low = model_led_matrix_is_lit();
        model_gpio_release(&model_gpio_port_b, 12);
        // Timed from the release, so the 100 ms bound below covers the whole reset and not the
        // outside low period.
        uint32_t start_ms = vela_get_tick();
        // The samples fall at 25 ms and 75 ms after the release, the middles of the 50 ms low and
        // 50 ms high phases, which leaves room for scheduling delays on either side.
        vela_delay_ms(25);
        line_during_reset.push_back(line_high()); // driven low by the service
        vela_delay_ms(50);
        line_during_reset.push_back(line_high()); // released again
        while (!model_led_matrix_is_lit()) {
            vela_delay_ms(1);
        }
        lit_after_ms = vela_get_tick() - start_ms;
        settle();
        bad = mismatches(frame, 100);
    });
    EXPECT_FALSE(lit_low);
    EXPECT_EQ(line_during_reset, (std::vector<bool>{false, true}));
    EXPECT_GE(lit_after_ms, 100U);
    EXPECT_EQ(bad, 0U);
}

TEST(FrontDisplayPower, SleepSendsABlackFrameCutsThePowerAndWakeRestarts) {
    bool line_asleep = true, lit_asleep = true, lit_awake = false;
    run([&] {
        FrontDisplaySrv* srv = start(true);
        settle();
        std::vector<uint8_t> frame = random_frame(13);
        front_display_draw(srv, frame.data());
        settle();
        // send() returns once the message is handled, which need not mean the power is already
        // off; the 200 ms delay leaves time for the black frame and the cut.
        send(srv, FrontDisplayMessageTypeSleep, 1);
        vela_delay_ms(200);
        line_asleep = line_high();
        lit_asleep = model_led_matrix_is_lit();
        send(srv, FrontDisplayMessageTypeSleep, 0);
        // Longer than the 100 ms power reset. No frame is drawn after waking, and the check is on
        // light alone, not on the picture.
        vela_delay_ms(300);
        lit_awake = model_led_matrix_is_lit();
    });
    EXPECT_FALSE(line_asleep);
    EXPECT_FALSE(lit_asleep);
    EXPECT_TRUE(lit_awake);
}

TEST(FrontDisplayPowerDeath, NullArgumentsAreFatal) {
    // The statement runs in a child process, which must exit with code 2 and print the message, so
    // the fatal check does not end the test program.
    EXPECT_EXIT(run([] { front_display_draw(start(true), nullptr); }), testing::ExitedWithCode(2),
                "vela_check failed");
    EXPECT_EXIT(run([] {
                    // A full-sized frame of 72 x 16 x 3 bytes, leaving the null service as the one
                    // bad argument.
                    uint8_t frame[3456] = {};
                    front_display_draw(nullptr, frame);
                }),
                testing::ExitedWithCode(2), "vela_check failed");
}
