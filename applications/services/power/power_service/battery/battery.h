// Battery state of charge from one voltage and one current reading, looked up in a family of
// voltage/charge curves, one per current bucket. A crude calibration is built in; a factory
// calibration file (".bat_cal") can replace it.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define POWER_BAT_CAL_PATH "/bkp/recovery/resources/power/factory.bat_cal"

typedef struct {
    // `current_points` rows of `percent_points` + 4 bytes: entries 0, 1, n-2 and n-1 as uint16
    // little-endian, the entries between as signed 8-bit steps from the one before.
    const uint8_t* curves;
    uint16_t percent_points; // evenly spaced from 0 % to 100 %; at least 4
    uint16_t current_points; // rows; at least 1
    uint16_t current_range;  // mA: rows cover -range .. +range; not 0
    uint16_t tolerance;      // percent, shown in the trace only
    bool is_in_flash;        // built in: nothing to free
} PowerBatCalibration;

// The built-in calibration (21 x 21 points, +/-3000 mA).
PowerBatCalibration* power_get_crude_calibration(void);

// Loads a calibration file through the storage service; null when it fails (the reason is
// logged). Call from the power service thread.
PowerBatCalibration* power_load_bat_calibration(const char* path);

// Releases a loaded calibration; the built-in one is left alone.
void power_free_bat_calibration(PowerBatCalibration* calibration);

// State of charge in percent, 0 .. 100; current positive while charging.
uint8_t power_get_battery_charge(const PowerBatCalibration* calibration, int32_t voltage_mv,
                                 int32_t current_ma);

#ifdef __cplusplus
}
#endif
