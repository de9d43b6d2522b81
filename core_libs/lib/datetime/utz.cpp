#include <utz.h>

static const uint8_t utz_month_offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};

uint8_t utz_dayofweek(uint16_t y, uint8_t m, uint8_t d) {
    // January and February count with the year before. 400 years are a whole number of weeks,
    // so the added 400 keeps year 0 from going negative without changing the result.
    const uint32_t a = (uint32_t)y + 400U - (m <= 2 ? 1U : 0U);
    const uint8_t index = (m >= 1 && m <= 12) ? (uint8_t)(m - 1) : 0;
    const uint32_t r = (d + a + a / 4 - a / 100 + a / 400 + utz_month_offsets[index]) % 7;
    return r == 0 ? 7 : (uint8_t)r;
}

utz_date_t utz_date_init(uint16_t year, uint8_t month, uint8_t day) {
    utz_date_t date;
    date.year = year;
    date.month = month;
    date.dayofmonth = day;
    date.dayofweek = utz_dayofweek(year, month, day);
    return date;
}
