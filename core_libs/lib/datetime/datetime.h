// Calendar dates and times against Unix timestamps (seconds since 1970-01-01 00:00:00, no time
// zone).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <utz.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef utz_datetime_t DateTime;

typedef struct {
    DateTime dt;
    uint16_t millis;
} DateTimeMs;

typedef struct {
    DateTime dt;
    utz_offset_t offset;
} LocalTime;

// Indexed by leap-ness.
extern const uint16_t datetime_days_per_year[2];
// Twelve months of a common year, then twelve of a leap year.
extern const uint8_t datetime_days_per_month[24];

bool datetime_is_leap_year(uint16_t year);
uint16_t datetime_get_days_per_year(uint16_t year);
// Month 1..12.
uint8_t datetime_get_days_per_month(bool leap_year, uint8_t month);

// The day of the week is not used; years before 1970 count no years.
uint64_t datetime_datetime_to_timestamp(const DateTime* datetime);
// Fills the day of the week as well.
DateTime datetime_timestamp_to_datetime(int64_t timestamp);

#ifdef __cplusplus
}
#endif
