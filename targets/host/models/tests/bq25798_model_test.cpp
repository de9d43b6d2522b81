// The charger model on its own, in device time: charge phases to termination and recharge, the
// input limits, running from the battery, no battery, input detection, the watchdog, one-shot
// ADC and the ship-FET power cuts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <battery_model.h>
#include <bq25798_model.h>
#include <i2c_model.h>
#include <model_gpio.h>
#include <sim_cpu.h>

extern "C" [[noreturn]] void __vela_crash_implementation(const char* message) {
    fprintf(stderr, "crash: %s\n", message);
    abort();
}

namespace {

constexpr uint64_t kMs = 1000ULL * SIM_CPU_CYCLES_PER_US;

void spend_ms(uint64_t ms) {
    sim_cpu_spend(ms * kMs);
}

uint8_t peek(uint8_t reg) {
    return model_bq25798_peek(reg);
}

uint16_t peek16(uint8_t reg) {
    return uint16_t(peek(reg) << 8 | peek(reg + 1));
}

void poke16(uint8_t reg, uint16_t value) {
    model_bq25798_poke(reg, uint8_t(value >> 8));
    model_bq25798_poke(reg + 1, uint8_t(value));
}

int chg_stat() {
    return peek(0x1C) >> 5;
}

// A fresh board with the charger; `adjust` changes the defaults first.
void power_on(void (*adjust)(ModelBq25798Config*) = nullptr) {
    sim_reset();
    model_gpio_reset();
    model_i2c_reset_all(&model_i2c_1);
    ModelBq25798Config config;
    model_bq25798_config_default(&config);
    if (adjust) {
        adjust(&config);
    }
    model_bq25798_power_on(&config);
}

} // namespace

TEST(Bq25798Model, ChargesThroughFastAndTaperToTerminationAndRecharges) {
    power_on();
    poke16(0x03, 150);              // 1.5 A
    poke16(0x06, 300);              // input 3 A
    model_bq25798_poke(0x10, 0x80); // watchdog off
    std::vector<int> phases;
    double level = model_bq25798_battery_level();
    for (int minute = 0; minute < 120 && chg_stat() != 7; minute++) {
        if (phases.empty() || phases.back() != chg_stat()) {
            phases.push_back(chg_stat());
        }
        if (chg_stat() == 3) {
            EXPECT_NEAR(model_bq25798_battery_current_ma(), 1500, 1);
        }
        spend_ms(60'000);
        EXPECT_GE(model_bq25798_battery_level(), level);
        level = model_bq25798_battery_level();
    }
    phases.push_back(chg_stat());
    EXPECT_EQ(phases, (std::vector<int>{3, 4, 7}));
    EXPECT_GT(level, 99.0);
    EXPECT_EQ(model_bq25798_battery_current_ma(), 0);
    EXPECT_NEAR(model_bq25798_battery_voltage_mv(), 4190, 10);

    // Below VREG - VRECHG (4.0 V at rest) charging starts again.
    model_bq25798_set_battery_level(85);
    EXPECT_EQ(chg_stat(), 7);
    model_bq25798_set_battery_level(75);
    EXPECT_EQ(chg_stat(), 3);
}

TEST(Bq25798Model, InputCurrentLimitOrWeakSourceCapsTheCharge) {
    power_on();
    poke16(0x03, 300); // 3 A wanted
    poke16(0x06, 50);  // 500 mA allowed
    spend_ms(200);
    EXPECT_NEAR(model_bq25798_input_current_ma(), 500, 1);
    double capped = model_bq25798_battery_current_ma();
    EXPECT_GT(capped, 300);
    EXPECT_LT(capped, 500);             // 2.25 W minus the system's 0.76 W at 3.8 V
    EXPECT_EQ(peek(0x1B) & 0xC0, 0x80); // IINDPM regulation

    poke16(0x06, 300);
    model_bq25798_set_usb_source(5000, 300); // the source gives less than the limit
    EXPECT_NEAR(model_bq25798_input_current_ma(), 300, 1);
    EXPECT_LT(model_bq25798_battery_current_ma(), capped);
    EXPECT_EQ(peek(0x1B) & 0xC0, 0x40); // VINDPM regulation

    model_bq25798_set_system_load(1500); // more than the input gives: the battery helps
    EXPECT_LT(model_bq25798_battery_current_ma(), 0);
    EXPECT_EQ(chg_stat(), 0);
}

TEST(Bq25798Model, WithoutInputTheBatteryCarriesTheSystem) {
    power_on([](ModelBq25798Config* c) {
        c->usb_attached = false;
        c->system_load_ma = 1000;
    });
    double v0 = model_bq25798_battery_voltage_mv();
    EXPECT_EQ(peek(0x1B) & 0x09, 0); // no VBUS, no power good
    EXPECT_EQ(chg_stat(), 0);
    EXPECT_NEAR(model_bq25798_battery_current_ma(), -1000, 60); // about the load at ~VBAT
    spend_ms(600'000); // 10 minutes at ~1 A: ~170 mAh of 2000
    EXPECT_NEAR(model_bq25798_battery_level(), 50 - 8.3, 1.0);
    EXPECT_LT(model_bq25798_battery_voltage_mv(), v0);

    model_bq25798_set_battery_present(false);
    EXPECT_EQ(peek(0x1D) & 1, 0);
    EXPECT_EQ(model_bq25798_battery_current_ma(), 0);
    model_bq25798_set_usb_attached(true);
    EXPECT_EQ(peek(0x1B) & 0x09, 0x09);
    EXPECT_EQ(chg_stat(), 0); // nothing to charge
}

TEST(Bq25798Model, InputDetectionWatchdogAndOneShotAdc) {
    power_on([](ModelBq25798Config* c) { c->usb_type = ModelBq25798UsbSdp; });
    EXPECT_EQ((peek(0x1C) >> 1) & 0xF, 11); // powered from VBUS, not yet detected
    spend_ms(300);
    EXPECT_EQ((peek(0x1C) >> 1) & 0xF, 1); // SDP
    EXPECT_EQ(peek(0x1C) & 1, 1);          // BC1.2 done
    EXPECT_EQ(peek16(0x06), 50u);          // 500 mA for an SDP
    EXPECT_NE(peek(0x23) & 0x01, 0);       // its flag

    // The 40 s default watchdog: limits back to their defaults, WD status and flag.
    poke16(0x03, 200);
    spend_ms(41'000);
    EXPECT_NE(peek(0x1B) & 0x20, 0);
    EXPECT_NE(peek(0x22) & 0x20, 0);
    EXPECT_EQ(peek16(0x03), 100u);
    model_bq25798_poke(0x10, 0x85 | 0x08); // WD_RST
    EXPECT_EQ(peek(0x1B) & 0x20, 0);
    EXPECT_EQ(peek(0x10), 0x85);

    model_bq25798_poke(0x2E, 0xC0); // one shot
    EXPECT_EQ(peek16(0x35), 0u);
    spend_ms(150);
    EXPECT_EQ(peek16(0x35), 5000u);
    EXPECT_EQ(peek(0x2E) & 0x80, 0); // ADC_EN cleared
    EXPECT_NE(peek(0x1E) & 0x20, 0); // ADC_DONE
    EXPECT_NE(peek(0x24) & 0x20, 0); // its flag
}

TEST(Bq25798Model, ShipModeWaitsForTheInputSystemResetCutsAtOnce) {
    static std::vector<std::pair<ModelBq25798Cut, uint64_t>> cuts;
    power_on();
    model_bq25798_set_cut_handler(
        [](ModelBq25798Cut cut, void*) {
            cuts.push_back({cut, sim_time_ns() / 1000000});
        },
        nullptr);
    model_bq25798_poke(0x11, 0x04); // ship mode with the 10 s delay
    spend_ms(20'000);
    EXPECT_TRUE(cuts.empty()); // the input is there
    model_bq25798_set_usb_attached(false);
    spend_ms(9'000);
    EXPECT_TRUE(cuts.empty());
    spend_ms(2'000);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts[0].first, ModelBq25798CutShip);
    EXPECT_EQ(peek(0x11) & 0x06, 0); // back to idle after the cut

    model_bq25798_set_usb_attached(true);
    uint64_t now = sim_time_ns() / 1000000;
    model_bq25798_poke(0x11, 0x07); // system power reset, no delay
    spend_ms(5);
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_EQ(cuts[1].first, ModelBq25798CutSystemReset);
    EXPECT_LE(cuts[1].second - now, 2u);
}

TEST(Bq25798Model, ResetKeepsStatusAndReadOnlyRegisters) {
    power_on();
    spend_ms(400);
    uint8_t status0 = peek(0x1B);
    poke16(0x06, 120);
    model_bq25798_poke(0x1B, 0x00); // read only
    model_bq25798_poke(0x48, 0x00);
    EXPECT_EQ(peek(0x1B), status0);
    EXPECT_EQ(peek(0x48), 0x19);
    model_bq25798_poke(0x09, 0x40); // REG_RST
    EXPECT_EQ(peek16(0x06), 300u);
    EXPECT_EQ(peek(0x09), 0x05);
    EXPECT_EQ(peek(0x1B), status0);
}

TEST(Bq25798Model, SimulatorOptionsSetTheBoard) {
    ModelBq25798Config c;
    model_bq25798_config_default(&c);
    EXPECT_TRUE(c.battery_present && c.usb_attached);
    EXPECT_EQ(c.battery_level_pct, 50.0);
    struct Case {
        const char* option;
        const char* value;
        bool ok;
    };
    const Case cases[] = {
        {"--battery", "80", true},   {"--battery", "100.5", false},
        {"--battery", "x", false},   {"--battery", nullptr, false},
        {"--no-usb", nullptr, true}, {"--usb-current", "500", true},
        {"--load", "-1", false},     {"--load", "350", true},
        {"--state", "dir", false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(model_bq25798_apply_option(&c, k.option, k.value) == nullptr, k.ok) << k.option;
        EXPECT_EQ(model_bq25798_is_option(k.option), strcmp(k.option, "--state") != 0);
    }
    EXPECT_EQ(c.battery_level_pct, 80.0);
    EXPECT_FALSE(c.usb_attached);
    EXPECT_EQ(c.usb_current_max_ma, 500u);
    EXPECT_EQ(c.system_load_ma, 350u);
    EXPECT_EQ(model_bq25798_apply_option(&c, "--no-battery", nullptr), nullptr);
    EXPECT_FALSE(c.battery_present);
    EXPECT_TRUE(model_bq25798_option_takes_value("--battery"));
    EXPECT_FALSE(model_bq25798_option_takes_value("--no-battery"));
}
