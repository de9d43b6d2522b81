// The power service on the simulated board.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <bq25798_model.h>
#include <core/kernel.h>
#include <core/log.h>
#include <core/pubsub.h>

#include "hal_test.h"
#include "kernel_test.h"
#include "power_board.h"

using power_test::BoardConfig;
using power_test::events;
using power_test::Services;

namespace {

using Events = std::vector<PowerEventType>;

bool has_line(const std::string& line) {
    for (const std::string& l : hal_test::log_lines({"Power"})) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

size_t count_lines(const std::string& line) {
    size_t n = 0;
    for (const std::string& l : hal_test::log_lines({"Power"})) {
        n += l == line;
    }
    return n;
}

// ---- Battery state machine ---------------------------------------------------------------------

struct Step {
    uint8_t charge;
    bool charging;
    PowerBatteryState state; // after the step
    Events published;
};

struct StateCase {
    const char* name;
    PowerBatteryState start;
    std::vector<Step> steps;
};

const StateCase state_cases[] = {
    {"discharging from 20",
     PowerBatteryStateNormal,
     {{20, false, PowerBatteryStateNormal, {}},
      {12, false, PowerBatteryStateNormal, {}},
      {11, false, PowerBatteryStateLow, {PowerEventBatteryNormalStop, PowerEventBatteryLowStart}},
      {2, false, PowerBatteryStateLow, {}},
      {1,
       false,
       PowerBatteryStateCritical,
       {PowerEventBatteryLowStop, PowerEventBatteryCriticalStart}},
      {0, false, PowerBatteryStateCritical, {}}}},
    {"charging ends critical at once",
     PowerBatteryStateCritical,
     {{0,
       true,
       PowerBatteryStateNormal,
       {PowerEventBatteryCriticalStop, PowerEventBatteryNormalStart}},
      {0, true, PowerBatteryStateNormal, {}}}},
    {"charging ends low at once",
     PowerBatteryStateLow,
     {{5,
       true,
       PowerBatteryStateNormal,
       {PowerEventBatteryLowStop, PowerEventBatteryNormalStart}}}},
    {"critical stays at 8, low at 9",
     PowerBatteryStateCritical,
     {{8, false, PowerBatteryStateCritical, {}},
      {9,
       false,
       PowerBatteryStateLow,
       {PowerEventBatteryCriticalStop, PowerEventBatteryLowStart}}}},
    {"critical to normal above 18",
     PowerBatteryStateCritical,
     {{18, false, PowerBatteryStateLow, {PowerEventBatteryCriticalStop, PowerEventBatteryLowStart}},
      {18, false, PowerBatteryStateLow, {}},
      {19,
       false,
       PowerBatteryStateNormal,
       {PowerEventBatteryLowStop, PowerEventBatteryNormalStart}}}},
    {"critical straight to normal",
     PowerBatteryStateCritical,
     {{19,
       false,
       PowerBatteryStateNormal,
       {PowerEventBatteryCriticalStop, PowerEventBatteryNormalStart}}}},
    {"normal straight to critical",
     PowerBatteryStateNormal,
     {{1,
       false,
       PowerBatteryStateCritical,
       {PowerEventBatteryNormalStop, PowerEventBatteryCriticalStart}}}},
};

TEST(PowerBatteryState, ThresholdsAndEventOrder) {
    vela_test::run([] {
        Events seen;
        Power power = {};
        power.event_pubsub = vela_pubsub_alloc();
        vela_pubsub_subscribe(
            power.event_pubsub,
            [](const void* m, void* c) {
                static_cast<Events*>(c)->push_back(static_cast<const PowerEvent*>(m)->type);
            },
            &seen);
        for (const StateCase& c : state_cases) {
            power.battery_state = c.start;
            for (const Step& step : c.steps) {
                seen.clear();
                power_process_battery_state(&power, step.charge, step.charging);
                EXPECT_EQ(power.battery_state, step.state)
                    << c.name << " at " << (int)step.charge << (step.charging ? " charging" : "");
                EXPECT_EQ(seen, step.published) << c.name << " at " << (int)step.charge;
            }
        }
    });
}

TEST(PowerBatteryState, TransitionIsLogged) {
    vela_test::run(
        [] {
            Power power = {};
            power.event_pubsub = vela_pubsub_alloc();
            power_process_battery_state(&power, 5, false);
        },
        VelaThreadPriorityNormal,
        [] {
            vela_log_set_level(VelaLogLevelDebug);
            hal_test::log_capture_start();
        });
    EXPECT_TRUE(has_line("D[Power] Battery state transition: Normal -> Low"));
}

// ---- Start-up, battery and Power Delivery ------------------------------------------------------

// One boot per case: the hardware layer keeps its interrupt callbacks for the process.
struct BatteryCase {
    bool battery;
    bool ready;
    uint32_t pd_voltage; // after 3.5 s
    uint32_t usb_limit;  // mA
};

class PowerServiceBattery : public testing::TestWithParam<BatteryCase> {};

TEST_P(PowerServiceBattery, ReadinessAndNegotiationFollowTheCharger) {
    const BatteryCase c = GetParam();
    BoardConfig config;
    config.charger_config.battery_present = c.battery;
    PowerPdInfo pd = {};
    PowerInfo info = {};
    bool ready = !c.ready;
    power_test::run(config, [&] {
        Services s = power_test::start_services();
        ready = power_is_battery_ready(s.power);
        vela_delay_ms(3500);
        power_get_pd_info(s.power, &pd);
        power_get_info(s.power, &info);
    });
    EXPECT_EQ(ready, c.ready);
    EXPECT_TRUE(
        has_line(c.battery ? "I[Power] Battery is present" : "I[Power] Battery is not present"));
    EXPECT_EQ(pd.voltage_set, c.pd_voltage);
    EXPECT_EQ(info.charge_ilim_usb, c.usb_limit);
    if (c.battery) {
        EXPECT_EQ(pd.cap_number, 2u);
        EXPECT_EQ(pd.current_max, 2000u);
        EXPECT_EQ(pd.cap[1].voltage_max, 9000u);
        EXPECT_TRUE(info.is_charging);
        EXPECT_NEAR(info.charge, 50, 10);
    }
}

// Without a battery the charger never reaches fast charge, so no negotiation starts.
INSTANTIATE_TEST_SUITE_P(Cases, PowerServiceBattery,
                         testing::Values(BatteryCase{true, true, 9000, 2000},
                                         BatteryCase{false, false, 0, 500}),
                         [](const testing::TestParamInfo<BatteryCase>& info) {
                             return std::string(info.param.battery ? "Battery" : "NoBattery");
                         });

// ---- Mends -------------------------------------------------------------------------------------

// A fatal check on the first poll would reboot a board without charger every second.
TEST(PowerService, AbsentChargerIsNotPolled) {
    BoardConfig config;
    config.charger = false;
    bool ready = true;
    power_test::run(config, [&] {
        Services s = power_test::start_services();
        vela_delay_ms(5000);
        ready = power_is_battery_ready(s.power);
    });
    EXPECT_FALSE(ready);
    EXPECT_TRUE(has_line("E[Power] Charger is absent"));
    EXPECT_EQ(count_lines("E[Power] Charger read failed, keeping the last values"), 0u);
}

TEST(PowerService, FailedPollKeepsTheLastValues) {
    BoardConfig config;
    PowerInfo before = {};
    PowerInfo during = {};
    PowerInfo after = {};
    power_test::run(config, [&] {
        Services s = power_test::start_services();
        vela_delay_ms(3500);
        power_get_info(s.power, &before);
        // A much emptier battery: any good poll would show it.
        model_bq25798_set_battery_level(5);
        model_bq25798_nack_reads(1);
        vela_delay_ms(1000);
        power_get_info(s.power, &during);
        vela_delay_ms(1000);
        power_get_info(s.power, &after);
    });
    EXPECT_EQ(count_lines("E[Power] Charger read failed, keeping the last values"), 1u);
    EXPECT_EQ(memcmp(&before, &during, sizeof(PowerInfo)), 0);
    EXPECT_NE(after.voltage_battery, before.voltage_battery);
}

// ---- The charger's interrupt -------------------------------------------------------------------

namespace {

// What the power service did, in order: its log lines and the events it published, each event
// as "event <type>" at the point of the log it was published at.
std::vector<std::string> trail;
size_t lines_taken = 0;

void take_lines() {
    const std::vector<std::string> lines = hal_test::log_lines({"Power"});
    for (; lines_taken < lines.size(); lines_taken++) {
        trail.push_back(lines[lines_taken]);
    }
}

uint32_t input_limit_register_ma() {
    return ((uint32_t)model_bq25798_peek(0x06) << 8 | model_bq25798_peek(0x07)) * 10;
}

// With the charger's input current limit at the moment of the event.
void on_power_event(const void* message, void*) {
    take_lines();
    trail.push_back("event " + std::to_string(static_cast<const PowerEvent*>(message)->type) +
                    " limit " + std::to_string(input_limit_register_ma()));
}

// The part of `trail` from the first interrupt that carries the VBUS flag, up to the end.
std::vector<std::string> from_vbus_interrupt(const std::vector<std::string>& part) {
    for (size_t i = 0; i < part.size(); i++) {
        const std::string prefix = "D[Power] Charger Interrupt flags: ";
        if (part[i].rfind(prefix, 0) == 0 &&
            (std::stoul(part[i].substr(prefix.size()), nullptr, 16) & 1)) {
            return std::vector<std::string>(part.begin() + (long)i, part.end());
        }
    }
    return {};
}

} // namespace

// A source without Power Delivery plugged in and pulled out during a run: the charger's
// interrupt reaches the service, which logs the flags, writes its input current limit again
// (the charger's own input detection changes it) and publishes the connection change.
TEST(PowerService, UsbPlugAndUnplugGoThroughTheChargerInterrupt) {
    BoardConfig config;
    config.charger_config.usb_attached = false;
    std::vector<std::string> plugged, unplugged;
    bool connected_after_plug = false, connected_after_unplug = true;
    uint32_t limit_before = 0, limit_after_plug = 0, service_limit = 0;
    trail.clear();
    lines_taken = 0;
    power_test::run(config, [&] {
        Services s = power_test::start_services();
        vela_delay_ms(1500);
        PowerInfo info = {};
        power_get_info(s.power, &info);
        service_limit = info.charge_ilim_usb;
        vela_pubsub_subscribe(power_get_pubsub(s.power), on_power_event, nullptr);
        // Whatever the charger holds before the plug, the service writes its own limit again.
        model_bq25798_poke(0x06, 3000 / 10 >> 8);
        model_bq25798_poke(0x07, 3000 / 10 & 0xFF);
        limit_before = input_limit_register_ma();
        take_lines();
        trail.clear();

        model_bq25798_set_usb_attached(true);
        vela_delay_ms(2000);
        take_lines();
        plugged = trail;
        trail.clear();
        connected_after_plug = power_is_usb_connected(s.power);
        limit_after_plug = input_limit_register_ma();

        // Without VBUS nothing is written.
        model_bq25798_poke(0x06, 3000 / 10 >> 8);
        model_bq25798_poke(0x07, 3000 / 10 & 0xFF);
        model_bq25798_set_usb_attached(false);
        vela_delay_ms(2000);
        take_lines();
        unplugged = trail;
        connected_after_unplug = power_is_usb_connected(s.power);
    });
    for (const auto* part : {&plugged, &unplugged}) {
        SCOPED_TRACE(part == &plugged ? "plugged" : "unplugged");
        // Plugged: its limit written just before the event; unplugged: nothing written.
        const std::string event = "event " +
                                  std::to_string((int)PowerEventUsbConnectionStateUpdate) +
                                  " limit " + (part == &plugged ? "500" : "3000");
        const std::vector<std::string> tail = from_vbus_interrupt(*part);
        ASSERT_GE(tail.size(), 3u) << testing::PrintToString(*part);
        // The flag set, its lines in bit order (VBUS first), then the event.
        EXPECT_EQ(tail[1], "D[Power] \tVbus present");
        auto at = std::find(tail.begin(), tail.end(), event);
        ASSERT_NE(at, tail.end()) << testing::PrintToString(*part);
        for (auto it = tail.begin() + 1; it != at; it++) {
            EXPECT_EQ(it->rfind("D[Power] \t", 0), 0u) << *it;
        }
        // Once per change.
        EXPECT_EQ(std::count(part->begin(), part->end(), event), 1);
    }
    EXPECT_TRUE(connected_after_plug);
    EXPECT_FALSE(connected_after_unplug);
    EXPECT_EQ(service_limit, 500u);
    EXPECT_EQ(limit_before, 3000u);
    EXPECT_EQ(limit_after_plug, service_limit);
}

// ---- Power-off, reboot and the storage service -------------------------------------------------

TEST(PowerService, PowerOffFlushesWritersAndStorageStopsAnswering) {
    BoardConfig config;
    config.card_image = power_test::test_dir() + "/card.img";
    power_test::make_card(config);
    const std::string text = "written before the power went";

    bool answered_after = true;
    power_test::run(config, [&] {
        Services s = power_test::start_services();
        File* file = storage_file_alloc(s.storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/open.txt", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        ASSERT_EQ(storage_file_write(file, text.data(), text.size()), text.size());
        ASSERT_TRUE(power_test::storage_answers_within(s.storage, 100));
        // USB keeps the charger from cutting the power: the run goes on.
        power_off(s.power);
        EXPECT_EQ(events(), Events{PowerEventShutdown});
        answered_after = power_test::storage_answers_within(s.storage, 5000);
    });
    EXPECT_FALSE(answered_after);

    // The next boot finds what was written although the file was never closed.
    std::string read_back;
    power_test::run(config, [&] {
        Services s = power_test::start_services(false);
        File* file = storage_file_alloc(s.storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/open.txt", FSAM_READ, FSOM_OPEN_EXISTING));
        char buffer[64] = {};
        read_back.assign(buffer, storage_file_read(file, buffer, sizeof(buffer)));
        storage_file_close(file);
        storage_file_free(file);
    });
    EXPECT_EQ(read_back, text);
}

// The co-processor's resets leave the microcontroller and the storage service running.
class PowerServiceCoProcessor : public testing::TestWithParam<PowerRebootMode> {};

TEST_P(PowerServiceCoProcessor, RebootPublishesNoShutdown) {
    BoardConfig config;
    bool answered = false;
    power_test::run(config, [&] {
        Services s = power_test::start_services();
        power_reboot(s.power, GetParam());
        EXPECT_EQ(events(), Events{});
        answered = power_test::storage_answers_within(s.storage, 1000);
    });
    EXPECT_TRUE(answered);
}

INSTANTIATE_TEST_SUITE_P(Modes, PowerServiceCoProcessor,
                         testing::Values(PowerRebootNormal917, PowerRebootDfu917),
                         [](const testing::TestParamInfo<PowerRebootMode>& info) {
                             return std::string(info.param == PowerRebootDfu917 ? "Dfu917"
                                                                                : "Normal917");
                         });

void reboot_and_wait(PowerRebootMode mode, bool usb) {
    BoardConfig config;
    config.charger_config.usb_attached = usb;
    power_test::run(config, [mode] {
        Services s = power_test::start_services();
        if (mode > PowerRebootDfu917) {
            power_off(s.power);
        } else {
            power_reboot(s.power, mode);
        }
        vela_delay_ms(60000);
    });
}

// Every reboot of the microcontroller, and a power-off on battery, ends the run as a reset.
TEST(PowerServiceDeathTest, RebootsEndTheRun) {
    struct Case {
        int mode; // above PowerRebootDfu917: power-off
        const char* says;
    };
    for (const Case c : {Case{PowerRebootHardware, "system power reset"},
                         Case{PowerRebootNormal, ""}, Case{PowerRebootNormalU5, ""},
                         Case{PowerRebootDfuU5, "jump to the image"}, Case{0xFF, "ship mode"}}) {
        EXPECT_EXIT(reboot_and_wait((PowerRebootMode)c.mode, false), testing::ExitedWithCode(0),
                    c.says)
            << "mode " << c.mode;
    }
}

} // namespace
