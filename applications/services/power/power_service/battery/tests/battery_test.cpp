// The charge estimate over the built-in calibration and small hand-made ones, and the smoothing
// and charge limit the power service applies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <core/log.h>
#include <power/power_service/battery/battery.h>
#include <power/power_service/battery/battery_filter.h>

#include "kernel_test.h"
#include "test_log.h"

namespace {

// The estimate logs at trace level; each case runs on the harness so the log exists.
void run(vela_test::Body body) {
    vela_test::run(std::move(body));
}

PowerBatCalibration* crude() {
    return power_get_crude_calibration();
}

// Decodes row `r` of a calibration by probing: the voltage that gives point k exactly.
std::vector<int> row_of(const PowerBatCalibration* cal, int r) {
    const uint8_t* row = cal->curves + r * (cal->percent_points + 4);
    int n = cal->percent_points;
    std::vector<int> mv(n);
    mv[0] = row[0] | row[1] << 8;
    mv[1] = row[2] | row[3] << 8;
    for (int k = 2; k < n - 2; k++) {
        mv[k] = mv[k - 1] + (int8_t)row[4 + k - 2];
    }
    mv[n - 2] = row[n] | row[n + 1] << 8;
    mv[n - 1] = row[n + 2] | row[n + 3] << 8;
    return mv;
}

} // namespace

TEST(BatteryCharge, CrudeCalibrationHasTheMeasuredRowsAndOrderedDerivedOnes) {
    const PowerBatCalibration* cal = crude();
    EXPECT_EQ(cal->percent_points, 21);
    EXPECT_EQ(cal->current_points, 21);
    EXPECT_EQ(cal->current_range, 3000);
    EXPECT_EQ(cal->tolerance, 10);
    EXPECT_TRUE(cal->is_in_flash);
    EXPECT_EQ(row_of(cal, 0),
              (std::vector<int>{2643, 2738, 2849, 2956, 3034, 3094, 3141, 3190, 3239, 3288, 3336,
                                3384, 3419, 3472, 3512, 3560, 3609, 3649, 3678, 3705, 3893}));
    EXPECT_EQ(row_of(cal, 10),
              (std::vector<int>{3026, 3251, 3338, 3412, 3475, 3530, 3573, 3619, 3663, 3709, 3755,
                                3801, 3845, 3884, 3924, 3974, 4020, 4056, 4076, 4094, 4173}));
    EXPECT_EQ(row_of(cal, 20),
              (std::vector<int>{3433, 3737, 3787, 3807, 3833, 3859, 3885, 3904, 3925, 3950, 3980,
                                4008, 4032, 4053, 4077, 4104, 4133, 4151, 4160, 4182, 4213}));
    for (int r = 0; r < 21; r++) {
        std::vector<int> mv = row_of(cal, r);
        for (int k = 1; k < 21; k++) {
            EXPECT_LT(mv[k - 1], mv[k]) << "row " << r << " point " << k;
        }
        if (r > 0) {
            std::vector<int> below = row_of(cal, r - 1);
            for (int k = 0; k < 21; k++) {
                EXPECT_LT(below[k], mv[k]) << "row " << r << " point " << k;
            }
        }
    }
}

TEST(BatteryCharge, NearestPointOfTheBucketsCurve) {
    struct Case {
        int32_t mv, ma;
        uint8_t percent;
        const char* trace; // the trace line's message, or null
    };
    const Case cases[] = {
        {3026, 0, 0, "3026mV, 0mA => 0% (0%..0%), Ibkt=10, ΔmV=0"},
        {3755, 0, 50, "3755mV, 0mA => 50% (45%..55%), Ibkt=10, ΔmV=0"},
        {4173, 0, 100, nullptr},
        {5000, 0, 100, nullptr},
        {3000, 0, 0, "3000mV, 0mA => 0% (0%..0%), Ibkt=10, ΔmV=26"},
        // Between 3755 (50 %) and 3801 (55 %): the tie goes to the lower point.
        {3778, 0, 50, nullptr},
        {3779, 0, 55, nullptr},
        // Charging from 2 mA: 10 mV off before the lookup (row 10 still: 2 mA rounds to it).
        {3765, 2, 50, "3755mV, 2mA => 50% (45%..55%), Ibkt=10, ΔmV=0"},
        {3765, 1, 50, "3765mV, 1mA => 50% (45%..55%), Ibkt=10, ΔmV=10"},
        {3788, 1, 55, nullptr},
        {3788, 2, 50, nullptr}, // 3778 after the offset: the tie again
        // Buckets round to nearest, halves away from zero: 150 mA is bucket 10.5 -> 11.
        {3778, 150, 50, "3768mV, 150mA => 50% (45%..55%), Ibkt=11, ΔmV=10"},
        {3778, 149, 50, "3768mV, 149mA => 50% (45%..55%), Ibkt=10, ΔmV=13"},
        {3755, -150, 50, "3755mV, -150mA => 50% (45%..55%), Ibkt=10, ΔmV=0"},
        {3755, -151, 55, "3755mV, -151mA => 55% (49%..60%), Ibkt=9, ΔmV=4"},
        // Outside +/-3000 mA: the end rows, flagged.
        {4213, 3300, 100, "4203mV, 3300mA => 100% (90%..110%), Ibkt=20 (out of range), ΔmV=10"},
        {3893, -3300, 100, "3893mV, -3300mA => 100% (90%..110%), Ibkt=0 (out of range), ΔmV=0"},
        {2643, -3300, 0, nullptr},
        {3433, 3000, 0, "3423mV, 3000mA => 0% (0%..0%), Ibkt=20, ΔmV=10"},
        {2643, -3000, 0, "2643mV, -3000mA => 0% (0%..0%), Ibkt=0, ΔmV=0"},
    };
    for (const Case& c : cases) {
        static Case now;
        now = c;
        run([] {
            vela_log_set_level(VelaLogLevelTrace);
            test_log::start();
            EXPECT_EQ(power_get_battery_charge(crude(), now.mv, now.ma), now.percent)
                << now.mv << " mV " << now.ma << " mA";
            std::vector<std::string> lines = test_log::lines("PowerSoc");
            ASSERT_EQ(lines.size(), 1u);
            if (now.trace) {
                EXPECT_EQ(lines[0], std::string("T[PowerSoc] ") + now.trace);
            }
        });
    }
}

TEST(BatteryCharge, SmallCalibrationsUseTheirOwnBucketsAndSteps) {
    // Four points (0, 33, 66 and 100 %: 3 x 33.333332f rounds to 100.0f), three currents over
    // +/-100 mA.
    static const uint8_t rows[] = {
        0x10, 0x0E, 0x74, 0x0E, 0xD8, 0x0E, 0x3C, 0x0F, // 3600 3700 3800 3900
        0x74, 0x0E, 0xD8, 0x0E, 0x3C, 0x0F, 0xA0, 0x0F, // 3700 3800 3900 4000
        0xD8, 0x0E, 0x3C, 0x0F, 0xA0, 0x0F, 0x04, 0x10, // 3800 3900 4000 4100
    };
    static PowerBatCalibration small = {rows, 4, 3, 100, 0, true};
    struct Case {
        int32_t mv, ma;
        uint8_t percent;
    };
    const Case cases[] = {
        {3600, -100, 0},
        {3700, -100, 33},
        {3900, -100, 100},
        {3700, 0, 0},
        {4000, 0, 100},
        {3800, 0, 33},
        {3910, 100, 33},
        {4110, 100, 100},
        {3850, -100, 66}, // a tie goes to the
                          // lower point
        {3700, -50, 0},   // bucket 0.5 rounds up to the rest row
        {3700, -51, 33},  // bucket 0.49 is the discharge row
    };
    run([&cases] {
        for (const Case& c : cases) {
            EXPECT_EQ(power_get_battery_charge(&small, c.mv, c.ma), c.percent)
                << c.mv << " mV " << c.ma << " mA";
        }
    });
}

TEST(BatteryFilter, FirstVoltageReadingAndAnyAfterALowOneAreTakenAsTheyAre) {
    EXPECT_FLOAT_EQ(power_battery_filter_voltage(0.0f, 3800.0f), 3800.0f);
    EXPECT_FLOAT_EQ(power_battery_filter_voltage(2499.0f, 3800.0f), 3800.0f);
    EXPECT_FLOAT_EQ(power_battery_filter_voltage(2500.0f, 3500.0f), 2600.0f);
    EXPECT_FLOAT_EQ(power_battery_filter_voltage(3800.0f, 3700.0f), 3790.0f);
}

TEST(BatteryFilter, ChargeMovesOnlyTheWayTheCurrentAllows) {
    struct Case {
        float last;
        uint8_t estimate;
        int32_t ma;
        float expect;
    };
    const Case cases[] = {
        {-1.0f, 37, -500, 37.0f},  // no estimate yet: taken unfiltered
        {-1.0f, 80, 500, 80.0f},   //
        {50.0f, 60, -200, 50.0f},  // discharging: a rising estimate is ignored
        {50.0f, 60, 0, 50.0f},     // at rest counts as discharging
        {50.0f, 40, -200, 49.5f},  // discharging: falls by 5 % of the gap
        {50.0f, 50, 0, 50.0f},     //
        {50.0f, 40, 200, 50.0f},   // charging: a falling estimate is ignored
        {50.0f, 50, 200, 50.0f},   // charging needs a strictly higher estimate
        {50.0f, 60, 1, 50.5f},     // charging: rises by 5 % of the gap
        {0.0f, 100, 3000, 5.0f},   //
        {100.0f, 0, -3000, 95.0f}, //
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(power_battery_filter_charge(c.last, c.estimate, c.ma), c.expect)
            << c.last << " " << int(c.estimate) << " " << c.ma;
    }
    EXPECT_EQ(power_battery_charge_round(49.5f), 50);
    EXPECT_EQ(power_battery_charge_round(49.49f), 49);
    EXPECT_EQ(power_battery_charge_round(0.5f), 1);
    EXPECT_EQ(power_battery_charge_round(100.0f), 100);
}

TEST(BatteryFilter, ChargeLimitStopsAtTheLimitAndResumesTenBelow) {
    struct Case {
        int limit;
        uint8_t charge;
        PowerChargeLimitAction action;
    };
    const Case cases[] = {
        {80, 80, PowerChargeLimitDisable}, {80, 95, PowerChargeLimitDisable},
        {80, 79, PowerChargeLimitKeep},    {80, 71, PowerChargeLimitKeep},
        {80, 70, PowerChargeLimitEnable},  {80, 0, PowerChargeLimitEnable},
        {100, 100, PowerChargeLimitKeep},  {100, 0, PowerChargeLimitKeep},
        {10, 10, PowerChargeLimitKeep},    {10, 0, PowerChargeLimitKeep},
        {5, 50, PowerChargeLimitKeep},     {11, 11, PowerChargeLimitDisable},
        {11, 1, PowerChargeLimitEnable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(power_battery_charge_limit(c.limit, c.charge), c.action)
            << c.limit << " " << int(c.charge);
    }
}

TEST(BatteryChargeDeath, NullCalibrationIsACheckFailure) {
    EXPECT_EXIT(run([] { power_get_battery_charge(nullptr, 3700, 0); }), testing::ExitedWithCode(2),
                "vela_check failed");
}
