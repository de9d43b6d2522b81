// Reading and checking a calibration from a byte source.
#include <power/power_service/battery/calibration_file.h>

#include <stdlib.h>
#include <string.h>

#include <core/check.h>
#include <core/log.h>

#define TAG "PowerSoc"

// Seven characters without a terminating zero, so it is compared by size with memcmp and not as a
// string.
static const char power_bat_cal_signature[7] = {'k', 'v', 'r', 'b', 'c', 'a', 'l'};

// The caller keeps offset + 1 inside the header; the last field, at 14, ends exactly at byte 16.
static uint16_t header_u16(const uint8_t* header, size_t offset) {
    return (uint16_t)(header[offset] | (header[offset + 1] << 8));
}

PowerBatCalibration* power_bat_calibration_read(const PowerBatCalSource* source, void* context,
                                                const char* path) {
    vela_check(source && source->read && path);

    uint8_t header[POWER_BAT_CAL_HEADER_SIZE];
    // A short count means the end of the data or an error, so it is final and there is no retry.
    if (source->read(context, header, sizeof(header)) != sizeof(header)) {
        VELA_LOG_E(TAG, "Incomplete header: %s", path);
        return NULL;
    }
    if (memcmp(header, power_bat_cal_signature, sizeof(power_bat_cal_signature)) != 0) {
        VELA_LOG_E(TAG, "Signature mismatch: %s", path);
        return NULL;
    }
    const uint8_t version = header[7];
    if (version != POWER_BAT_CAL_VERSION) {
        VELA_LOG_E(TAG, "Unsupported version: %s declares %hhu, we only support %d", path, version,
                   (int)POWER_BAT_CAL_VERSION);
        return NULL;
    }
    const uint16_t tolerance = header_u16(header, 8);
    const uint16_t current_range = header_u16(header, 10);
    const uint16_t percent_points = header_u16(header, 12);
    const uint16_t current_points = header_u16(header, 14);

    // The lookup needs four whole entries per row, a row, and a range to divide by.
    if (percent_points < 4 || current_points < 1 || current_range == 0) {
        VELA_LOG_E(TAG, "Unusable curves: %s declares %hu points, %hu currents, range %humA", path,
                   percent_points, current_points, current_range);
        return NULL;
    }
    // Widened before multiplying. Even where size_t has 32 bits, the few products that wrap come
    // out at 65530 or more, so the limit below still refuses them.
    const size_t curves_size = ((size_t)percent_points + 4U) * (size_t)current_points;
    if (curves_size > POWER_BAT_CAL_MAX_CURVES_SIZE) {
        VELA_LOG_E(TAG, "Implausible curve size: %s declares %lu bytes, at most %u", path,
                   (unsigned long)curves_size, (unsigned)POWER_BAT_CAL_MAX_CURVES_SIZE);
        return NULL;
    }

    uint8_t* curves = (uint8_t*)malloc(curves_size);
    // Exactly the declared size is read; bytes after the curves are never looked at.
    if (source->read(context, curves, curves_size) != curves_size) {
        VELA_LOG_E(TAG, "Incomplete curves: %s", path);
        free(curves);
        return NULL;
    }

    VELA_LOG_I(TAG, "Loaded cal: -%hdmA<=I<=%hdmA, Istep=%hdmA, %%step=%hd%%, tol=+/-%hd%%",
               (short)current_range, (short)current_range,
               (short)(2 * current_range / current_points), (short)(100 / percent_points),
               (short)tolerance);

    // Allocated only once the curves are complete, so the failure path above has a single block to
    // free.
    PowerBatCalibration* cal = (PowerBatCalibration*)malloc(sizeof(PowerBatCalibration));
    cal->curves = curves;
    cal->percent_points = percent_points;
    cal->current_points = current_points;
    cal->current_range = current_range;
    cal->tolerance = tolerance;
    // Marks both blocks as heap memory, which lets power_free_bat_calibration release them.
    cal->is_in_flash = false;
    return cal;
}

// Accepts null and the built-in calibration, so a caller can release whichever one it holds
// without checking.
void power_free_bat_calibration(PowerBatCalibration* cal) {
    if (cal == NULL || cal->is_in_flash) {
        return;
    }
    // The curves go first because their pointer is stored in the struct. The cast drops const,
    // which free does not accept.
    free((void*)cal->curves);
    free(cal);
}
