// The factory calibration that corvina-sim leaves on a fresh card: read by the firmware's own
// estimate, it gives back the simulated cell's state of charge at any current of its range, where
// the built-in crude calibration is far off.
#include <gtest/gtest.h>

#include <cstdlib>

#include <battery_model.h>
#include <power/power_service/battery/battery.h>

#include "board_factory.h"
#include "kernel_test.h"

namespace {

uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
    return (uint16_t)(b[at] | b[at + 1] << 8);
}

} // namespace

TEST(FactoryBatCal, EstimateFollowsTheSimulatedCellAtEveryCurrent) {
    const std::vector<uint8_t> file = sim_board_factory_bat_cal();
    ASSERT_GE(file.size(), 16u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 7), "kvrbcal");
    EXPECT_EQ(file[7], 0);
    PowerBatCalibration cal = {};
    cal.tolerance = u16(file, 8);
    cal.current_range = u16(file, 10);
    cal.percent_points = u16(file, 12);
    cal.current_points = u16(file, 14);
    cal.curves = file.data() + 16;
    cal.is_in_flash = true;
    ASSERT_EQ(file.size(), 16u + (size_t)(cal.percent_points + 4) * cal.current_points);
    vela_test::run([&cal] {
        int crude_worst = 0;
        for (int level = 0; level <= 100; level += 5) {
            for (int ma : {-3000, -1500, -400, 0, 300, 1000, 2500}) {
                ModelBattery cell;
                model_battery_init(&cell, level / 100.0);
                const int32_t mv = (int32_t)(model_battery_terminal_mv(&cell, ma) + 0.5);
                const int got = power_get_battery_charge(&cal, mv, ma);
                // Steps of 2 %; the 10 mV the estimate takes off while charging moves it by at
                // most one more step.
                EXPECT_LE(std::abs(got - level), 4) << level << "% at " << ma << " mA";
                crude_worst = std::max(
                    crude_worst,
                    std::abs(power_get_battery_charge(power_get_crude_calibration(), mv, ma) -
                             level));
            }
        }
        EXPECT_GT(crude_worst, 10); // what the file is there for
    });
}
