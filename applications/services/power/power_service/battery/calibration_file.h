// The calibration file format (".bat_cal"), read from any byte source: the storage loader reads
// a file, tests read a buffer.
//
// Little-endian: "kvrbcal" (7 bytes), version (1 byte, 0), tolerance, current_range,
// percent_points, current_points (uint16 each), then (percent_points + 4) x current_points bytes
// of curves in order of increasing current.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <power/power_service/battery/battery.h>

#ifdef __cplusplus
extern "C" {
#endif

#define POWER_BAT_CAL_HEADER_SIZE 16U
#define POWER_BAT_CAL_VERSION 0U
// Curve tables above this size are refused before anything is allocated (the built-in one has
// 525 bytes): a damaged header must not ask for megabytes of heap.
#define POWER_BAT_CAL_MAX_CURVES_SIZE 8192U

typedef struct {
    // Up to `size` bytes into `buffer`; fewer at the end of the data or on an error.
    size_t (*read)(void* context, void* buffer, size_t size);
} PowerBatCalSource;

// Reads and checks one calibration; null with the reason logged (tag "PowerSoc", naming `path`)
// when the data cannot be used.
PowerBatCalibration* power_bat_calibration_read(const PowerBatCalSource* source, void* context,
                                                const char* path);

#ifdef __cplusplus
}
#endif
