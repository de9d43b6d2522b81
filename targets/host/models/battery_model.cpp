// One lithium-ion cell. The open-circuit curve is a typical graphite/NMC cell's, taken every
// 10 % and interpolated linearly; the resistance lumps the cell's and the protection FETs'.
#include "battery_model.h"

namespace {

constexpr double kOcvMv[11] = {3000, 3340, 3475, 3575, 3665, 3755, 3845, 3925, 4020, 4080, 4190};
constexpr double kCapacityMah = 2000.0;
constexpr double kResistanceOhm = 0.080;

double clamp01(double v) {
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

} // namespace

void model_battery_init(ModelBattery* battery, double level) {
    battery->capacity_mah = kCapacityMah;
    battery->resistance_ohm = kResistanceOhm;
    battery->level = clamp01(level);
}

double model_battery_ocv_mv(const ModelBattery* battery) {
    double x = clamp01(battery->level) * 10.0;
    // Picks the segment: level 0.55 gives x = 5.5, i = 5 and f = 0.5, so 3755 + 90 * 0.5 = 3800
    // mV. A full cell gives i = 10, which has no upper neighbour and returns the last entry.
    int i = (int)x;
    if (i >= 10) {
        return kOcvMv[10];
    }
    double f = x - i;
    return kOcvMv[i] + (kOcvMv[i + 1] - kOcvMv[i]) * f;
}

double model_battery_terminal_mv(const ModelBattery* battery, double current_ma) {
    // Positive current charges the cell and lifts the terminal: 1000 mA over 0.080 ohm adds 80 mV.
    return model_battery_ocv_mv(battery) + current_ma * battery->resistance_ohm;
}

double model_battery_current_for_mv(const ModelBattery* battery, double limit_mv) {
    double headroom = limit_mv - model_battery_ocv_mv(battery);
    // At or above the limit the result is 0, not a discharge current.
    return headroom > 0.0 ? headroom / battery->resistance_ohm : 0.0;
}

void model_battery_flow(ModelBattery* battery, double current_ma, double seconds) {
    double mah = current_ma * seconds / 3600.0;
    // Charge beyond full or empty is dropped by the clamp.
    battery->level = clamp01(battery->level + mah / battery->capacity_mah);
}
