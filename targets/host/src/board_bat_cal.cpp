/*
 * Builds the battery calibration blob by sampling the simulated cell: a 16-byte header, then 21
 * rows of current with 51 charge levels each. A row takes 55 bytes, so the whole is 1171 bytes.
 */
#include "board_factory.h"

#include <battery_model.h>

namespace {

constexpr uint16_t kPercentPoints = 51;
constexpr uint16_t kCurrentPoints = 21;
constexpr uint16_t kCurrentRangeMa = 3000;
constexpr uint16_t kTolerancePct = 3;

// Low byte first: 3000 is stored as B8 0B.
void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back((uint8_t)(value & 0xFF));
    out.push_back((uint8_t)(value >> 8));
}

} // namespace

std::vector<uint8_t> sim_board_factory_bat_cal(void) {
    const char signature[] = "kvrbcal";
    std::vector<uint8_t> out(signature, signature + 7);
    out.push_back(0); // version
    put16(out, kTolerancePct);
    put16(out, kCurrentRangeMa);
    put16(out, kPercentPoints);
    put16(out, kCurrentPoints);
    const int h = kCurrentPoints / 2;
    for (int row = 0; row < kCurrentPoints; row++) {
        // Row 0 is -3000 mA, row 10 is 0 and row 20 is 3000 mA, in steps of 300.
        const double current_ma = (double)(row - h) * kCurrentRangeMa / h;
        std::vector<uint16_t> mv(kPercentPoints);
        for (int k = 0; k < kPercentPoints; k++) {
            ModelBattery cell;
            model_battery_init(&cell, (double)k / (kPercentPoints - 1));
            mv[k] = (uint16_t)(model_battery_terminal_mv(&cell, current_ma) + 0.5);
        }
        put16(out, mv[0]);
        put16(out, mv[1]);
        // The 47 inner points are signed differences from the point before, counted on from the
        // full value of the second.
        for (int k = 2; k < kPercentPoints - 2; k++) {
            // Steps of 2 % stay far below the 127 mV a byte can say on this cell's curve.
            out.push_back((uint8_t)(int8_t)(mv[k] - mv[k - 1]));
        }
        put16(out, mv[kPercentPoints - 2]);
        put16(out, mv[kPercentPoints - 1]);
    }
    return out;
}
