// The charge estimate: the nearest point of one curve, chosen by the current's bucket. No
// interpolation: with 21 points the result moves in 5 % steps; the power service smooths it.
#include <power/power_service/battery/battery.h>

#include <math.h>
#include <stdlib.h>

#include <core/check.h>
#include <core/log.h>

#define TAG "PowerSoc"

// The sense resistor and wiring raise the reading while charging.
#define CHARGING_CURRENT_MA 2
#define CHARGING_OFFSET_MV 10

// Assembling the value byte by byte works at odd addresses, which rows do reach, and on a host of
// either byte order.
static int32_t row_u16(const uint8_t* at) {
    return (int32_t)(at[0] | (at[1] << 8));
}

uint8_t power_get_battery_charge(const PowerBatCalibration* cal, int32_t voltage_mv,
                                 int32_t current_ma) {
    vela_check(cal);
    // Applied before the search, so the trace line shows the corrected voltage and not the one
    // passed in.
    if (current_ma >= CHARGING_CURRENT_MA) {
        voltage_mv -= CHARGING_OFFSET_MV;
    }

    const int32_t n = cal->percent_points;
    // The row for zero current. The half is truncated: 21 rows give 10, 3 rows give 1.
    const int32_t h = (int32_t)(cal->current_points * 0.5f);
    // With 21 rows over 3000 mA, 1000 mA gives 10 + 3.33 and so bucket 13.
    long bucket = lroundf((float)h + (float)h * (float)current_ma / (float)cal->current_range);
    // Must be taken before the clamp, which hides that the current was off the table.
    const bool out_of_range = bucket < 0 || bucket >= (long)cal->current_points;
    if (bucket < 0) {
        bucket = 0;
    } else if (bucket >= (long)cal->current_points) {
        bucket = cal->current_points - 1;
    }

    // Four whole entries take 8 bytes and the n - 4 steps one each, hence n + 4. With 21 points a
    // row has 25 bytes and bucket 11 starts at byte 275.
    const uint8_t* row = cal->curves + (size_t)bucket * (size_t)(n + 4);
    int32_t best_k = 0;
    int32_t best_diff = 0;
    int32_t mv = 0;
    for (int32_t k = 0; k < n; k++) {
        if (k == 0) {
            mv = row_u16(row);
        } else if (k == 1) {
            mv = row_u16(row + 2);
        } else if (k == n - 2) {
            mv = row_u16(row + n);
        } else if (k == n - 1) {
            mv = row_u16(row + n + 2);
        } else {
            // A running sum, so k has to go upwards without gaps; the signed cast lets a curve
            // step down as well.
            mv += (int8_t)row[4 + (k - 2)];
        }
        int32_t diff = abs(mv - voltage_mv);
        // Point 0 seeds the search. The strict comparison keeps the lower charge when two points
        // are equally near.
        if (k == 0 || diff < best_diff) {
            best_diff = diff;
            best_k = k;
        }
    }

    const float q = 100.0f / (float)(n - 1);
    // Fractions are cut off: point 1 of 4 is 33.3 and reported as 33.
    const int32_t percent = (int32_t)((float)best_k * q);
    const float tolerance = (float)cal->tolerance / 100.0f;
    VELA_LOG_T(TAG, "%ldmV, %ldmA => %ld%% (%ld%%..%ld%%), Ibkt=%ld%s, ΔmV=%ld", (long)voltage_mv,
               (long)current_ma, (long)percent, (long)((float)percent * (1.0f - tolerance)),
               (long)((float)percent * (1.0f + tolerance)), bucket,
               out_of_range ? " (out of range)" : "", (long)best_diff);
    return (uint8_t)percent;
}
