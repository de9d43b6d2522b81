// The charger driver over the I2C bus and the charger model: part detection, reset, the
// start-up configuration, limits and their truncation, read-modify-writes, status, faults,
// interrupt flags and the interrupt line, ADC readings, and bus failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <sim_cpu.h>

#include <bq25798_model.h>
#include <core/kernel.h>
#include <drivers/bq25798/bq25798.h>
#include <i2c_model.h>
#include <model_gpio.h>
#include <vela_hal_gpio.h>
#include <vela_hal_i2c.h>
#include <vela_hal_resources.h>

#include "kernel_test.h"
#include "hal_test.h"

namespace {

VelaHalI2cBusHandle* const bus = &vela_hal_i2c_handle_1;
// Kept at file scope because board() takes no arguments; on_charger() fills it before each run.
ModelBq25798Config config;

// Puts the pin and bus models back to their initial state before the HAL is initialised on top of
// them, then powers the charger with the chosen configuration.
void board() {
    model_gpio_reset();
    model_i2c_reset_all(&model_i2c_1);
    vela_hal_resources_init_early();
    vela_hal_i2c_init_early();
    model_bq25798_power_on(&config);
}

// `body` runs holding the bus, on a board whose charger has `with`.
void on_charger(vela_test::Body body, ModelBq25798Config with) {
    // Has to be set before vela_test::run(), which is given board() to build the hardware from it.
    config = with;
    vela_test::run(
        [&body] {
            vela_hal_i2c_acquire(bus);
            // A failed ASSERT in the body returns only from the body, so the bus is still released
            // below.
            body();
            vela_hal_i2c_release(bus);
        },
        VelaThreadPriorityNormal, board);
}

// A starting point for tests that need no special charger; the one-argument on_charger() uses it.
ModelBq25798Config defaults() {
    ModelBq25798Config c;
    model_bq25798_config_default(&c);
    return c;
}

void on_charger(vela_test::Body body) {
    on_charger(std::move(body), defaults());
}

// Joins two registers in the chip's big-endian order, high byte at the lower address: 0x01 and
// 0x2C at 0x06 and 0x07 give 300. It asks the model directly, so it adds nothing to the bus log.
uint16_t peek16(uint8_t reg) {
    return uint16_t(model_bq25798_peek(reg) << 8 | model_bq25798_peek(reg + 1));
}

// The register pointer of every write transaction, and "r" for every read, in bus order.
std::vector<std::string> accesses() {
    std::vector<std::string> out;
    std::string w = model_i2c_wire_log(&model_i2c_1);
    // Each "A6B" in the log is the charger being addressed, and the character after it tells a
    // read from a write.
    for (size_t at = w.find("A6B"); at != std::string::npos; at = w.find("A6B", at + 1)) {
        if (w[at + 3] == 'r') {
            out.push_back("r");
        } else {
            // The register number is the two hex digits at offset 7, so a write to 0x09 begins as
            // "W09".
            std::string entry = "W" + w.substr(at + 7, 2);
            size_t stop = w.find(" P", at);
            // Data is added only if another written byte comes before the stop. The pointer write
            // that precedes a read has none and stays a bare "W10".
            if (w.substr(at + 9, 1) == " " && stop > at + 10 && w.find(" W", at + 9) < stop) {
                // Takes the first data byte only: a 16-bit write of 50, 0x00 0x32, shows up as
                // "=00".
                entry += "=" + w.substr(w.find(" W", at + 9) + 2, 2);
            }
            out.push_back(entry);
        }
    }
    return out;
}

} // namespace

TEST(Bq25798, PartNumberThreeIsAccepted) {
    struct Case {
        uint8_t part_info;
        bool present;
        bool accepted;
        const char* line;
    };
    // Bits 3 to 5 carry the part number and bits 0 to 2 the revision: 0x1C is part 3, revision 4,
    // and 0x11 is part 2. In the last row the charger is gone, so the byte stays 0 despite the
    // valid 0x19.
    const Case cases[] = {
        {0x19, true, true, "I[bq25798] ret: 1 pn: 3 rev: 1"},
        {0x1C, true, true, "I[bq25798] ret: 1 pn: 3 rev: 4"},
        {0x11, true, false, "I[bq25798] ret: 1 pn: 2 rev: 1"},
        {0x19, false, false, "I[bq25798] ret: 0 pn: 0 rev: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Static, so the body can use it without a capture; it's refilled before each run.
        static Case now;
        now = c;
        on_charger([] {
            model_bq25798_set_part_info(now.part_info);
            if (!now.present) {
                model_bq25798_remove();
            }
            // Capture starts right before the call, so the expected line has to be the only one
            // with the driver's tag.
            hal_test::log_capture_start();
            EXPECT_EQ(bq25798_init(bus), now.accepted);
            EXPECT_EQ(hal_test::log_lines({"bq25798"}), std::vector<std::string>{now.line});
        });
    }
}

TEST(Bq25798, ResetRestoresDefaultsAndConfigurationFollowsInOrder) {
    on_charger([] {
        // Moves three registers off their defaults, so the checks after the reset can't pass by
        // accident.
        bq25798_set_input_current_limit(bus, 1200);
        model_bq25798_poke(0x0F, 0x00);
        model_bq25798_poke(0x28, 0x55);
        // Drops the setup traffic, leaving only the reset's own transaction to compare.
        model_i2c_wire_log_clear(&model_i2c_1);
        bq25798_reset(bus);
        EXPECT_EQ(accesses(), std::vector<std::string>{"W09=40"});
        EXPECT_EQ(peek16(0x06), 300u); // 3 A
        EXPECT_EQ(model_bq25798_peek(0x0F), 0xA2);
        EXPECT_EQ(model_bq25798_peek(0x28), 0x00);
        EXPECT_EQ(model_bq25798_peek(0x09), 0x05); // REG_RST reads back 0

        model_i2c_wire_log_clear(&model_i2c_1);
        EXPECT_TRUE(bq25798_set_cfg(bus));
        // A read-modify-write shows as three entries, such as "W10", "r", "W10=88"; a plain write
        // is one. The closing "W06=00" is the high byte of the 500 mA input limit, whose low byte
        // is checked through peek16() below.
        EXPECT_EQ(accesses(),
                  (std::vector<std::string>{"W10", "r", "W10=88", "W28=FE", "W29=FF", "W2A=FF",
                                            "W2B=FF", "W2E=80", "W11=00", "W12", "r", "W12=10",
                                            "W14", "r", "W14=B4", "W17=72", "W18=34", "W06=00"}));
        // 0x88 was written, but the watchdog reset bit doesn't stay set.
        EXPECT_EQ(model_bq25798_peek(0x10), 0x80); // VAC_OVP kept, watchdog off
        EXPECT_EQ(model_bq25798_peek(0x14), 0xB4); // SFET_PRESENT, EN_IBAT, IINDPM kept
        EXPECT_EQ(peek16(0x06), 50u);
        EXPECT_EQ(model_bq25798_peek(0x2E), 0x80);
    });
}

TEST(Bq25798, LimitsAreWrittenInTenUnitStepsTruncated) {
    on_charger([] {
        // The setters differ in return type, so captureless lambdas give them one common
        // signature.
        struct Case {
            void (*set)(uint32_t);
            uint32_t value;
            uint8_t reg;
            uint16_t written;
        };
        // The first case of each setter is its maximum, which the checks must still accept. The
        // others show that rounding goes down, so the chip never gets more than was asked for:
        // 4199 mV becomes 419, or 4190 mV.
        const Case cases[] = {
            {[](uint32_t v) { bq25798_set_input_current_limit(bus, v); }, 3300, 0x06, 330},
            {[](uint32_t v) { bq25798_set_input_current_limit(bus, v); }, 1234, 0x06, 123},
            {[](uint32_t v) { bq25798_set_input_current_limit(bus, v); }, 9, 0x06, 0},
            {[](uint32_t v) { bq25798_set_charge_current_limit(bus, v); }, 5000, 0x03, 500},
            {[](uint32_t v) { bq25798_set_charge_current_limit(bus, v); }, 1509, 0x03, 150},
            {[](uint32_t v) { bq25798_set_charge_voltage_limit(bus, v); }, 4200, 0x01, 420},
            {[](uint32_t v) { bq25798_set_charge_voltage_limit(bus, v); }, 4199, 0x01, 419},
        };
        for (const Case& c : cases) {
            c.set(c.value);
            EXPECT_EQ(peek16(c.reg), c.written) << c.value;
        }
        EXPECT_TRUE(bq25798_set_input_current_limit(bus, 500));
    });
}

TEST(Bq25798Death, LimitsAboveTheMaximaAreCheckFailures) {
    struct Case {
        const char* what;
        void (*call)();
    };
    // The limits and the mode are each one step past the last accepted value, to pin the exact
    // boundary of the check.
    const Case cases[] = {
        {"input 3301 mA", [] { bq25798_set_input_current_limit(bus, 3301); }},
        {"charge 5001 mA", [] { bq25798_set_charge_current_limit(bus, 5001); }},
        {"voltage 4201 mV", [] { bq25798_set_charge_voltage_limit(bus, 4201); }},
        {"power switch mode 4", [] { bq25798_power_switch(bus, (Bq25798PowerSwitch)4); }},
        {"null status", [] { bq25798_get_charger_status(bus, nullptr); }},
        {"null handle", [] { bq25798_init(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Static for the same reason as in the part number test: the body passed on has no
        // captures.
        static void (*call)();
        call = c.call;
        // The statement runs in a child process, so a fatal check ends only that child. Both the
        // exit code 2 and the message on stderr have to match.
        EXPECT_EXIT(on_charger([] { call(); }), testing::ExitedWithCode(2), "vela_check failed");
    }
}

TEST(Bq25798, ChargeEnableAndPowerSwitchKeepTheOtherBits) {
    // Static because the handler has no captures, and because the list is compared after the run
    // has ended.
    static std::vector<ModelBq25798Cut> cuts;
    on_charger([] {
        // The patterns cover no other bits, all others with charging off, all others with charging
        // on, and a mix. From 0xDF, enabling gives 0xFF and disabling goes back to 0xDF.
        for (uint8_t before : {0x00, 0xDF, 0xFF, 0x82}) {
            model_bq25798_poke(0x0F, before);
            bq25798_charge_enable(bus, true);
            EXPECT_EQ(model_bq25798_peek(0x0F), before | 0x20) << int(before);
            EXPECT_TRUE(bq25798_is_charge_enabled(bus));
            bq25798_charge_enable(bus, false);
            EXPECT_EQ(model_bq25798_peek(0x0F), before & ~0x20) << int(before);
            EXPECT_FALSE(bq25798_is_charge_enabled(bus));
        }

        model_bq25798_set_cut_handler([](ModelBq25798Cut cut, void*) { cuts.push_back(cut); },
                                      nullptr);
        model_bq25798_poke(0x11, 0x78); // detection, 12 V, 9 V and HVDCP bits
        // The low three bits become 1 | 2 << 1 = 5 and the upper five stay: 0x78 turns into 0x7D.
        // Idle then gives 0x79, and reset 0x7F.
        bq25798_power_switch(bus, Bq25798PowerOff);
        EXPECT_EQ(model_bq25798_peek(0x11), 0x7D); // SDRV_CTRL 2, no delay
        bq25798_power_switch(bus, Bq25798PowerIdle);
        EXPECT_EQ(model_bq25798_peek(0x11), 0x79);
        bq25798_power_switch(bus, Bq25798PowerReset);
        EXPECT_EQ(model_bq25798_peek(0x11), 0x7F);
        // Lets simulated time pass, so an extra cut arriving late would also reach the list.
        vela_delay_ms(5);
    });
    // Ship mode waits for the input to go; the system power reset cuts at once.
    EXPECT_EQ(cuts, std::vector<ModelBq25798Cut>{ModelBq25798CutSystemReset});
}

TEST(Bq25798, StatusAndFaultFieldsSitAtTheirBits) {
    on_charger([] {
        // Gives the model time to get to fast charging, which is expected below.
        vela_delay_ms(200);
        Bq25798ChargerStatus s{};
        ASSERT_TRUE(bq25798_get_charger_status(bus, &s));
        // The raw registers are the reference for the bit-fields. In 0x1C the input type sits in
        // bits 1 to 4 and the charge state in bits 5 to 7, so fast charging, 3, contributes 0x60.
        const uint8_t s0 = model_bq25798_peek(0x1B), s1 = model_bq25798_peek(0x1C),
                      s2 = model_bq25798_peek(0x1D);
        EXPECT_TRUE(s.vbus_present && s.ac1_present && s.power_good && s.vbat_present_stat);
        EXPECT_EQ(s.vbus_present, s0 & 1);
        EXPECT_EQ(s.power_good, (s0 >> 3) & 1);
        EXPECT_EQ(s.vbus_stat, (s1 >> 1) & 0xF);
        EXPECT_EQ(s.chg_stat, (s1 >> 5) & 7);
        EXPECT_EQ(s.chg_stat, Bq25798ChargerStatusChargeStatFast);
        EXPECT_EQ(s.vbat_present_stat, s2 & 1);

        // With input and battery both gone, the same fields have to drop to zero, which shows they
        // aren't stuck at one.
        model_bq25798_set_usb_attached(false);
        model_bq25798_set_battery_present(false);
        ASSERT_TRUE(bq25798_get_charger_status(bus, &s));
        EXPECT_FALSE(s.vbus_present || s.power_good || s.vbat_present_stat);
        EXPECT_EQ(s.chg_stat, Bq25798ChargerStatusChargeStatNot);
        EXPECT_EQ(s.vbus_stat, Bq25798ChargerStatusVbusStatNoInput);

        Bq25798ChargerFault f{};
        // Pairs a raw bit with the field that should show it. Accessor functions are needed
        // because C++ has no pointers to bit-fields. Bits 8 to 15 belong to the second register:
        // bit 10 is its bit 2, therm_shut.
        const std::pair<uint16_t, uint8_t (*)(const Bq25798ChargerFault&)> faults[] = {
            {1u << 0, [](const Bq25798ChargerFault& x) -> uint8_t { return x.vac1_ovp; }},
            {1u << 5, [](const Bq25798ChargerFault& x) -> uint8_t { return x.vbat_ovp; }},
            {1u << 7, [](const Bq25798ChargerFault& x) -> uint8_t { return x.ibat_reg; }},
            {1u << 10, [](const Bq25798ChargerFault& x) -> uint8_t { return x.therm_shut; }},
            {1u << 12, [](const Bq25798ChargerFault& x) -> uint8_t { return x.otg_uvp; }},
            {1u << 15, [](const Bq25798ChargerFault& x) -> uint8_t { return x.vsys_short; }},
        };
        for (const auto& [bits, field] : faults) {
            model_bq25798_set_faults(bits);
            ASSERT_TRUE(bq25798_get_charger_fault(bus, &f));
            uint16_t raw;
            // Comparing the whole struct as a number also proves that no other fault bit was set.
            // The first register is the low byte on a little-endian host.
            memcpy(&raw, &f, sizeof(raw));
            EXPECT_EQ(raw, bits);
            EXPECT_EQ(field(f), 1) << bits;
        }
    });
}

TEST(Bq25798, OnlyTheUnmaskedVbusFlagPullsTheInterruptLine) {
    on_charger([] {
        static int edges;
        edges = 0;
        // Falling edges are counted because the charger's pulse pulls the line low.
        vela_hal_gpio_init_simple(&gpio_bq25798_irq, GpioModeInterruptFall);
        vela_hal_gpio_add_int_callback(
            &gpio_bq25798_irq, [](void*) { edges++; }, nullptr);
        bq25798_reset(bus);
        EXPECT_TRUE(bq25798_set_cfg(bus));
        // Lets the events caused by the reset and configuration settle, so the read below can
        // clear them.
        vela_delay_ms(200);
        uint32_t flags = 0;
        ASSERT_TRUE(bq25798_get_charger_irq_flags(bus, &flags)); // whatever start-up left
        // Edges seen during start-up don't count towards the checks that follow.
        edges = 0;

        // A masked change (battery gone) sets its flag but leaves the line alone.
        model_bq25798_set_battery_present(false);
        vela_delay_ms(5);
        EXPECT_EQ(edges, 0);
        ASSERT_TRUE(bq25798_get_charger_irq_flags(bus, &flags));
        EXPECT_TRUE(flags & Bq25798ChargerFlagVbatPresent);
        EXPECT_FALSE(flags & Bq25798ChargerFlagVbusPresent);

        model_bq25798_set_battery_present(true);
        // Clears the flag raised by the battery's return, so what is read after unplugging comes
        // from unplugging alone.
        ASSERT_TRUE(bq25798_get_charger_irq_flags(bus, &flags));
        model_bq25798_set_usb_attached(false);
        vela_delay_ms(5);
        // Unplugging sets several flags but gives just one edge, since mask 0xFE leaves only bit 0
        // of the first register open.
        EXPECT_EQ(edges, 1);
        EXPECT_TRUE(model_gpio_get_level(&model_gpio_port_c, 6)); // the pulse has ended
        ASSERT_TRUE(bq25798_get_charger_irq_flags(bus, &flags));
        EXPECT_TRUE(flags & Bq25798ChargerFlagVbusPresent);
        EXPECT_TRUE(flags & Bq25798ChargerFlagPowerGood);
        EXPECT_TRUE(flags & Bq25798ChargerFlagChargeStatus); // register 0x23 bit 7
        // Reading cleared them.
        ASSERT_TRUE(bq25798_get_charger_irq_flags(bus, &flags));
        EXPECT_EQ(flags, 0u);
    });
}

TEST(Bq25798, AdcFollowsTheBatteryAndTheInput) {
    on_charger([] {
        bq25798_reset(bus);
        bq25798_set_cfg(bus);
        bq25798_set_charge_current_limit(bus, 1500);
        // Has to follow bq25798_set_cfg(), which sets 500 mA. At 5 V that is 2.5 W, too little for
        // 1500 mA into a battery near 3.8 V, about 5.7 W.
        bq25798_set_input_current_limit(bus, 3000);
        // Time for the charge current to settle and for fresh conversions.
        vela_delay_ms(300);
        Bq25798AdcValues v{};
        ASSERT_TRUE(bq25798_get_adc_values(bus, &v));
        EXPECT_EQ(v.usb_v, 5000);
        EXPECT_NEAR(v.bat_i, 1500, 2); // input has room: the full charge current
        EXPECT_NEAR(v.bat_v, model_bq25798_battery_voltage_mv(), 2);
        EXPECT_GT(v.bat_v, 3755); // above rest while charging at half charge
        EXPECT_GT(v.usb_i, 1000);
        EXPECT_GT(v.sys_v, v.bat_v);
        // Corresponds to a raw thermistor reading of about 578.
        EXPECT_NEAR(v.temp_bat_pct, 56.4, 0.1);
        EXPECT_GT(v.temp_charger, 30.0f);

        // Removing the input reverses the battery current, and the cold ambient takes the die
        // temperature below zero.
        model_bq25798_set_usb_attached(false);
        model_bq25798_set_ambient(-10.0);
        vela_delay_ms(200);
        ASSERT_TRUE(bq25798_get_adc_values(bus, &v));
        EXPECT_EQ(v.usb_v, 0);
        EXPECT_EQ(v.usb_i, 0);
        EXPECT_LT(v.bat_i, -100); // discharging into the system
        EXPECT_LT(v.bat_v, 3755);
        // -10 C is raw -20, or 0xFFEC; read as unsigned it would come out as 32758.
        EXPECT_FLOAT_EQ(v.temp_charger, -10.0f); // two's complement below 0 C
    });
}

TEST(Bq25798, BusFailuresComeBackAsFalseAndWriteNothing) {
    on_charger([] {
        Bq25798ChargerStatus s{};
        Bq25798ChargerFault f{};
        Bq25798AdcValues v{};
        uint32_t flags = 0;

        // A read that fails is not followed by the write of a value never read.
        model_bq25798_poke(0x0F, 0x82);
        // Refuses one read only, so it's armed again before each call below. If the helper wrote
        // despite the failure, the register would end up as 0x20 instead of 0x82.
        model_bq25798_nack_reads(1);
        bq25798_charge_enable(bus, true);
        EXPECT_EQ(model_bq25798_peek(0x0F), 0x82);
        model_bq25798_nack_reads(1);
        EXPECT_FALSE(bq25798_is_charge_enabled(bus));
        // The refused read is the first of the two ADC blocks, so the call returns before trying
        // the second.
        model_bq25798_nack_reads(1);
        EXPECT_FALSE(bq25798_get_adc_values(bus, &v));

        // From here the address itself goes unanswered, which every getter has to report as false.
        model_bq25798_remove();
        EXPECT_FALSE(bq25798_get_charger_status(bus, &s));
        EXPECT_FALSE(bq25798_get_charger_fault(bus, &f));
        EXPECT_FALSE(bq25798_get_charger_irq_flags(bus, &flags));
        EXPECT_FALSE(bq25798_get_adc_values(bus, &v));

        // A stuck clock: every transfer ends at the driver's 50 ms.
        model_bq25798_power_on(nullptr);
        // The charger is powered again first, so the failure comes from the held clock and not
        // from a missing device.
        model_i2c_set_clock_held(&model_i2c_1, true);
        uint64_t start = sim_time_ns();
        EXPECT_FALSE(bq25798_get_charger_status(bus, &s));
        uint64_t took = sim_time_ns() - start;
        // The window fits a single timeout: a retry inside the driver would bring it to about 100
        // ms. The time is simulated, so host speed doesn't matter.
        EXPECT_GE(took, 50'000'000u);
        EXPECT_LT(took, 51'000'000u);
    });
}
