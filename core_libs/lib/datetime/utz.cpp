#include <utz.h>

static const uint8_t utz_month_offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};

uint8_t utz_dayofweek(uint16_t y, uint8_t m, uint8_t d) {
    const uint32_t a = m <= 2 ? (uint32_t)y - 1U : y;
    const uint8_t index = (m >= 1 && m <= 12) ? (uint8_t)(m - 1) : 0;
    // The 5 stands for a / 400, which is 5 from 2000 to 2399.
    const uint32_t r = (d + a + a / 4 - a / 100 + 5 + utz_month_offsets[index]) % 7;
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
