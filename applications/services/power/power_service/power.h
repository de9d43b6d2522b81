// The power service's record "power": its events, its measurements and the calls other services
// make to it. Every call is a message to the service thread "PowerSrv".
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <core/pubsub.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_POWER "power"

typedef struct Power Power;

typedef enum : uint8_t {
    PowerEventBatteryNormalStart = 0,
    PowerEventBatteryNormalStop = 1,
    PowerEventBatteryLowStart = 2,
    PowerEventBatteryLowStop = 3,
    PowerEventBatteryCriticalStart = 4,
    PowerEventBatteryCriticalStop = 5,
    PowerEventBatteryNotPresent = 6,
    PowerEventBatteryPresent = 7,
    PowerEventChargingStateUpdate = 8,
    PowerEventChargeAmountUpdate = 9,
    PowerEventUsbConnectionStateUpdate = 10,
    // Before power-off and before every reboot but that of the co-processor alone.
    PowerEventShutdown = 11,
} PowerEventType;

// Published on the channel of power_get_pubsub.
typedef struct {
    PowerEventType type;
} PowerEvent;

typedef enum : uint8_t {
    PowerBatteryStateNormal = 0,
    PowerBatteryStateLow = 1,
    PowerBatteryStateCritical = 2,
} PowerBatteryState;

typedef enum : uint8_t {
    PowerRebootHardware = 0,
    PowerRebootNormal = 1,
    PowerRebootNormalU5 = 2,
    PowerRebootNormal917 = 3,
    PowerRebootDfuU5 = 4,
    PowerRebootDfu917 = 5,
} PowerRebootMode;

// The charger's status and fault registers as read (Bq25798ChargerStatus, Bq25798ChargerFault),
// kept as bytes so that users of the record need not see the charger driver.
typedef struct {
    uint8_t charger_status[5];
    uint8_t charger_fault[2];
} PowerInfoDebug;

// The last measurements.
typedef struct {
    bool is_charging;
    bool is_full_charged;
    bool charge_enabled;
    uint8_t charge;               // percent
    int32_t current_battery;      // mA, positive while charging
    uint32_t current_usb;         // mA
    float voltage_battery;        // mV, filtered
    float voltage_usb;            // mV
    float temperature_charger;    // degrees C
    float temperature_battery;    // thermistor, percent of REGN
    uint32_t charge_ilim_usb;     // mA
    uint32_t charge_ilim_battery; // mA
    uint32_t charge_level_limit;  // percent
    PowerInfoDebug debug;         // raw registers of the last poll
} PowerInfo;

typedef struct {
    uint32_t voltage_min; // mV
    uint32_t voltage_max; // mV
    uint32_t current_max; // mA
    uint8_t pdo_id;
    bool is_fixed;
} PowerPdCapability;

#define POWER_PD_CAP_MAX 7U

// The last Power Delivery state.
typedef struct {
    uint8_t cap_number;
    uint8_t cc_line;
    uint8_t cap_id;                // the capability in use
    uint32_t voltage_set;          // mV
    uint32_t current_max;          // mA
    uint32_t passive_mode_current; // mA: what the CC line alone allows
    PowerPdCapability cap[POWER_PD_CAP_MAX];
} PowerPdInfo;

// The event channel of PowerEvent records.
VelaPubSub* power_get_pubsub(Power* power);

// Whether the charger sees a battery (waits for the service).
bool power_is_battery_ready(Power* power);

// Whether the charger sees USB input (waits for the service).
bool power_is_usb_connected(Power* power);

// A copy of the last measurements (waits for the service).
void power_get_info(Power* power, PowerInfo* info);

// A copy of the last Power Delivery state (waits for the service).
void power_get_pd_info(Power* power, PowerPdInfo* info);

// Uses the calibration file at `path` once the service has loaded it (does not wait).
void power_load_bat_cal(Power* power, const char* path);

// The sink's report of an agreed level (does not wait).
void power_on_usb_pd_update(Power* power, uint32_t voltage_mv, uint32_t current_ma);

// Publishes the shutdown event, then cuts the power (waits for the service).
void power_off(Power* power);

// Reboots as `mode` says (waits for the service; returns only for the co-processor's modes).
void power_reboot(Power* power, PowerRebootMode mode);

// "Normal", "Low", "Critical", otherwise "Unknown".
const char* power_battery_state_text(PowerBatteryState state);

#ifdef __cplusplus
}
#endif
