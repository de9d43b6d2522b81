// Broken-down dates and times, and the day of the week.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint16_t year;
    uint8_t month;      // 1..12
    uint8_t dayofmonth; // 1..31
    uint8_t dayofweek;  // 1 Monday .. 7 Sunday
} utz_date_t;

typedef struct {
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
} utz_time_t;

typedef struct {
    utz_date_t date;
    utz_time_t time;
} utz_datetime_t;

typedef struct {
    uint8_t minutes;
    int8_t hours;
} utz_offset_t;

// 1 Monday .. 7 Sunday; exact for the years 2000 to 2399.
uint8_t utz_dayofweek(uint16_t y, uint8_t m, uint8_t d);

// The date with its day of the week filled in.
utz_date_t utz_date_init(uint16_t year, uint8_t month, uint8_t day);

#ifdef __cplusplus
}
#endif
