// A one-cell lithium-ion battery for the charger model: open-circuit voltage by state of charge,
// a series resistance, and coulomb counting. Currents are positive into the battery (charging).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    double capacity_mah;
    double resistance_ohm;
    double level; // state of charge, 0.0 .. 1.0
} ModelBattery;

// 2000 mAh, 80 mOhm, at `level`.
void model_battery_init(ModelBattery* battery, double level);

// Resting voltage at the current level, mV.
double model_battery_ocv_mv(const ModelBattery* battery);
// Terminal voltage while `current_ma` flows (positive charging), mV.
double model_battery_terminal_mv(const ModelBattery* battery, double current_ma);
// The charge current that brings the terminal voltage to `limit_mv` (0 when already above).
double model_battery_current_for_mv(const ModelBattery* battery, double limit_mv);

// Coulomb counting over `seconds`; the level stays within 0 .. 1 (an empty cell stops giving
// charge, a full one stops taking it).
void model_battery_flow(ModelBattery* battery, double current_ma, double seconds);

#ifdef __cplusplus
}
#endif
