/*
 * Smooths the battery voltage and charge, and turns a charge limit into a request to keep, disable
 * or enable charging. Nothing is stored here: the caller holds the previous values and passes them
 * back with the next reading. The charge stays a float between polls because a step can be as
 * small as 0.25 % for a 5 % gap, which rounding each time would lose.
 */
#include <power/power_service/battery/battery_filter.h>

#include <math.h>

#include <toolbox/dsp/dsp.h>

#define CHARGE_LIMIT_OFF 100
#define CHARGE_LIMIT_MIN 10
#define CHARGE_LIMIT_HYSTERESIS 10

float power_battery_filter_voltage(float previous_mv, float reading_mv) {
    if (previous_mv < POWER_BATTERY_VOLTAGE_VALID_MV) {
        return reading_mv;
    }
    return dsp_low_pass(reading_mv, previous_mv, POWER_BATTERY_VOLTAGE_ALPHA);
}

float power_battery_filter_charge(float charge_last, uint8_t charge, int32_t battery_current_ma) {
    const float c = (float)charge;
    if (charge_last < 0.0f) {
        return c;
    }
    const bool may_move = battery_current_ma <= 0 ? charge_last >= c : charge_last < c;
    if (!may_move) {
        return charge_last;
    }
    return POWER_BATTERY_CHARGE_ALPHA * charge_last + (1.0f - POWER_BATTERY_CHARGE_ALPHA) * c;
}

uint8_t power_battery_charge_round(float charge_last) {
    return (uint8_t)lroundf(charge_last);
}

PowerChargeLimitAction power_battery_charge_limit(int limit, uint8_t charge) {
    if (limit == CHARGE_LIMIT_OFF || limit <= CHARGE_LIMIT_MIN) {
        return PowerChargeLimitKeep;
    }
    if (charge >= limit) {
        return PowerChargeLimitDisable;
    }
    // The gap between the thresholds prevents rapid switching: with a limit of 80, charges from 71
    // to 79 change nothing.
    if (charge <= limit - CHARGE_LIMIT_HYSTERESIS) {
        return PowerChargeLimitEnable;
    }
    return PowerChargeLimitKeep;
}
