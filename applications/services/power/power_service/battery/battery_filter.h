// Smoothing of the battery readings and the charge limit, as the power service applies them on
// every poll.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Below this the previous voltage is no reading to filter against (start, no battery).
#define POWER_BATTERY_VOLTAGE_VALID_MV 2500.0f
#define POWER_BATTERY_VOLTAGE_ALPHA 0.9f
#define POWER_BATTERY_CHARGE_ALPHA 0.95f

// The filtered battery voltage after `reading_mv`: the reading itself when the previous value is
// below 2500 mV, otherwise 0.9 x previous + 0.1 x reading.
float power_battery_filter_voltage(float previous_mv, float reading_mv);

// The filtered charge after the estimate `charge` (percent). A negative `charge_last` (no
// estimate yet) takes the estimate as it is. Otherwise it moves only the way the current allows
// (down while the battery current is <= 0 mA, up while it is > 0), as
// 0.95 x charge_last + 0.05 x charge.
float power_battery_filter_charge(float charge_last, uint8_t charge, int32_t battery_current_ma);

// The filtered charge as a whole percentage, halves away from zero.
uint8_t power_battery_charge_round(float charge_last);

typedef enum : uint8_t {
    PowerChargeLimitKeep = 0,
    PowerChargeLimitDisable = 1, // the charge reached the limit
    PowerChargeLimitEnable = 2,  // the charge fell 10 % below it
} PowerChargeLimitAction;

// What the charge limit asks for at `charge`; limits of 100 and of 10 or less ask for nothing.
PowerChargeLimitAction power_battery_charge_limit(int limit, uint8_t charge);

#ifdef __cplusplus
}
#endif
