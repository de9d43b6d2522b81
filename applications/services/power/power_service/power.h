// The power service's record "power" and its events.
#pragma once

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

// The event channel of PowerEvent records.
VelaPubSub* power_get_pubsub(Power* power);

#ifdef __cplusplus
}
#endif
