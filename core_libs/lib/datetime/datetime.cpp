/*
 * Converts between calendar fields and Unix seconds by counting whole years and then whole months,
 * with no closed formula, so the cost grows with the distance from 1970. Both directions take
 * their lengths from the same two tables through the leap-year test, which keeps them inverse to
 * each other.
 */
#include <datetime.h>

#include <core/check.h>

#define DATETIME_EPOCH_YEAR 1970U
#define DATETIME_SECONDS_PER_DAY 86400

const uint16_t datetime_days_per_year[2] = {365, 366};

const uint8_t datetime_days_per_month[24] = {
    31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, // common year
    31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, // leap year
};

bool datetime_is_leap_year(uint16_t year) {
    return ((year % 4U) == 0 && (year % 100U) != 0) || (year % 400U) == 0;
}

uint16_t datetime_get_days_per_year(uint16_t year) {
    return datetime_days_per_year[datetime_is_leap_year(year) ? 1 : 0];
}

uint8_t datetime_get_days_per_month(bool leap_year, uint8_t month) {
    // The check keeps the index within the 24 entries: March of a leap year reads 12 + 3 - 1 = 14.
    vela_check(month >= 1 && month <= 12);
    return datetime_days_per_month[(leap_year ? 12 : 0) + month - 1];
}

uint64_t datetime_datetime_to_timestamp(const DateTime* datetime) {
    vela_check(datetime);
    uint64_t days = 0;
    for (uint32_t year = DATETIME_EPOCH_YEAR; year < datetime->date.year; year++) {
        days += datetime_get_days_per_year((uint16_t)year);
    }
    const bool leap = datetime_is_leap_year(datetime->date.year);
    // The bound at 12 keeps a larger month from tripping the check in datetime_get_days_per_month;
    // such a month counts the whole year.
    for (uint8_t month = 1; month < datetime->date.month && month <= 12; month++) {
        days += datetime_get_days_per_month(leap, month);
    }
    days += (uint64_t)datetime->date.dayofmonth - 1U;
    return days * DATETIME_SECONDS_PER_DAY + (uint64_t)datetime->time.hour * 3600U +
           (uint64_t)datetime->time.minute * 60U + datetime->time.second;
}

DateTime datetime_timestamp_to_datetime(int64_t timestamp) {
    int64_t days = timestamp / DATETIME_SECONDS_PER_DAY;
    const int64_t seconds = timestamp % DATETIME_SECONDS_PER_DAY;

    uint16_t year = DATETIME_EPOCH_YEAR;
    // Worked example: 951825600 is 11016 days and 43200 seconds. The 30 years to 2000 take 10957
    // days and leave 59; January takes 31 and leaves 28, which is less than 29, so the result is
    // 29 February, 12:00.
    while (days >= datetime_get_days_per_year(year)) {
        days -= datetime_get_days_per_year(year);
        year++;
    }
    const bool leap = datetime_is_leap_year(year);
    uint8_t month = 1;
    while (month < 12 && days >= datetime_get_days_per_month(leap, month)) {
        days -= datetime_get_days_per_month(leap, month);
        month++;
    }

    DateTime datetime;
    datetime.date.year = year;
    datetime.date.month = month;
    datetime.date.dayofmonth = (uint8_t)(days + 1);
    datetime.time.hour = (uint8_t)(seconds / 3600);
    datetime.time.minute = (uint8_t)(seconds % 3600 / 60);
    datetime.time.second = (uint8_t)(seconds % 60);
    datetime.date.dayofweek = utz_dayofweek(year, month, datetime.date.dayofmonth);
    return datetime;
}
