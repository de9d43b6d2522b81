// Calendar arithmetic: timestamps both ways, leap years, days of the week.
#include <gtest/gtest.h>

#include <datetime.h>

namespace {

// Going through utz_date_init fills in the day of the week, so the cases below also carry an
// expected weekday.
DateTime make(uint16_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, uint8_t s) {
    DateTime dt = {};
    dt.date = utz_date_init(y, mo, d);
    dt.time = {h, mi, s};
    return dt;
}

struct Instant {
    DateTime dt;
    uint64_t timestamp;
};

// The cases sit on the edges: the last second of a day and of a year, the leap days of 2000 and
// 2400, and 1 March 2100, which directly follows 28 February because 2100 is not a leap year.
TEST(DateTime, KnownInstantsConvertBothWays) {
    const Instant cases[] = {
        {make(1970, 1, 1, 0, 0, 0), 0},
        {make(1970, 1, 1, 23, 59, 59), 86399},
        {make(1970, 1, 2, 0, 0, 0), 86400},
        {make(2000, 2, 29, 12, 0, 0), 951825600},
        {make(2000, 3, 1, 0, 0, 0), 951868800},
        {make(2024, 2, 29, 0, 0, 0), 1709164800},
        {make(2024, 12, 31, 23, 59, 59), 1735689599},
        {make(2026, 1, 1, 0, 0, 0), 1767225600},
        {make(2100, 3, 1, 0, 0, 0), 4107542400},
        {make(2400, 2, 29, 0, 0, 0), 13574563200ULL},
    };
    for (const Instant& c : cases) {
        EXPECT_EQ(datetime_datetime_to_timestamp(&c.dt), c.timestamp) << c.timestamp;
        const DateTime back = datetime_timestamp_to_datetime(static_cast<int64_t>(c.timestamp));
        EXPECT_EQ(back.date.year, c.dt.date.year) << c.timestamp;
        EXPECT_EQ(back.date.month, c.dt.date.month) << c.timestamp;
        EXPECT_EQ(back.date.dayofmonth, c.dt.date.dayofmonth) << c.timestamp;
        EXPECT_EQ(back.time.hour, c.dt.time.hour) << c.timestamp;
        EXPECT_EQ(back.time.minute, c.dt.time.minute) << c.timestamp;
        EXPECT_EQ(back.time.second, c.dt.time.second) << c.timestamp;
        // Weekdays are compared only in the range for which utz.h promises exact results.
        if (c.dt.date.year >= 2000 && c.dt.date.year < 2400) {
            EXPECT_EQ(back.date.dayofweek, c.dt.date.dayofweek) << c.timestamp;
        }
    }
}

TEST(DateTime, EveryDayOfFourYearsRoundTrips) {
    // Covers each month end and both kinds of February.
    for (int64_t day = 0; day < 4 * 366; day++) {
        // 1767225600 is 2026-01-01. Taking off 730 days gives 2024-01-02, since 2024 has 366 days,
        // and the 1464 days from there run to 2028-01-04. The 3661 seconds make the time 01:01:01,
        // so hour, minute and second are all non-zero and losing one would show.
        const int64_t ts = (int64_t(1767225600) - 2 * 365 * 86400) + day * 86400 + 3661;
        const DateTime dt = datetime_timestamp_to_datetime(ts);
        ASSERT_EQ(datetime_datetime_to_timestamp(&dt), static_cast<uint64_t>(ts)) << ts;
        // The round trip alone would accept 32 January, which converts to the same timestamp as 1
        // February; this bound rules that out.
        ASSERT_LE(dt.date.dayofmonth,
                  datetime_get_days_per_month(datetime_is_leap_year(dt.date.year), dt.date.month));
    }
}

TEST(DateTime, DayOfWeekIsIgnoredAndEarlyYearsCountNothing) {
    DateTime dt = make(2026, 1, 1, 0, 0, 0);
    // A Monday on purpose: the date is a Thursday, and the timestamp must not change.
    dt.date.dayofweek = 1;
    EXPECT_EQ(datetime_datetime_to_timestamp(&dt), 1767225600u);
    // The year loop does not run for 1969, so only the position within the year counts: 31 + 28 +
    // 1 = 60 days and one second.
    const DateTime early = make(1969, 3, 2, 0, 0, 1);
    EXPECT_EQ(datetime_datetime_to_timestamp(&early), (31u + 28u + 1u) * 86400u + 1u);
}

TEST(DateTime, LeapYearsAndMonthLengths) {
    // 2000 and 2400 are leap years through the division by 400, 2024 and 1996 through the division
    // by 4. In the next list 1900 and 2100 are the centuries that the rule leaves out.
    for (uint16_t y : {2000, 2024, 2400, 1996}) {
        EXPECT_TRUE(datetime_is_leap_year(y)) << y;
        EXPECT_EQ(datetime_get_days_per_year(y), 366) << y;
    }
    for (uint16_t y : {1900, 2100, 2023, 2026}) {
        EXPECT_FALSE(datetime_is_leap_year(y)) << y;
        EXPECT_EQ(datetime_get_days_per_year(y), 365) << y;
    }
    EXPECT_EQ(datetime_get_days_per_month(false, 2), 28);
    EXPECT_EQ(datetime_get_days_per_month(true, 2), 29);
    EXPECT_EQ(datetime_get_days_per_month(true, 12), 31);
    EXPECT_EQ(datetime_get_days_per_month(false, 4), 30);
}

TEST(DateTime, DaysOfTheWeek) {
    EXPECT_EQ(utz_dayofweek(2026, 1, 1), 4);   // Thursday
    EXPECT_EQ(utz_dayofweek(2024, 2, 29), 4);  // Thursday
    EXPECT_EQ(utz_dayofweek(2023, 1, 1), 7);   // Sunday
    EXPECT_EQ(utz_dayofweek(2000, 3, 1), 3);   // Wednesday
    // The last day of the range for which the formula is declared exact.
    EXPECT_EQ(utz_dayofweek(2399, 12, 31), 5); // Friday
    // Seven consecutive days give every value once.
    int seen = 0;
    for (uint8_t d = 2; d <= 8; d++) {
        seen |= 1 << utz_dayofweek(2025, 6, d);
    }
    // Bits 1 to 7 are set and bit 0 is clear: each weekday came up once and 0 was not returned.
    EXPECT_EQ(seen, 0xFE);
    EXPECT_EQ(utz_date_init(2026, 1, 1).dayofweek, 4);
}

// The weekday from the day count since 1970-01-01, a Thursday: every day of 2000 (its January
// and February belong to the year before for the formula) and the days around century turns.
TEST(DateTime, DaysOfTheWeekFollowTheDayCount) {
    // Day 0 gives (0 + 3) % 7 + 1 = 4, a Thursday. This holds from 1970 on only, because earlier
    // years add no days to the timestamp. The fields are set one by one, not through
    // utz_date_init, so that the expected value does not depend on the function under test.
    auto expected = [](uint16_t y, uint8_t m, uint8_t d) {
        DateTime dt = {};
        dt.date.year = y;
        dt.date.month = m;
        dt.date.dayofmonth = d;
        const uint64_t days = datetime_datetime_to_timestamp(&dt) / 86400;
        return (int)((days + 3) % 7 + 1);
    };
    int checked = 0;
    for (uint8_t m = 1; m <= 12; m++) {
        for (uint8_t d = 1; d <= datetime_get_days_per_month(true, m); d++) {
            // The unary plus turns the uint8_t values into int; otherwise they would print as
            // characters.
            ASSERT_EQ(utz_dayofweek(2000, m, d), expected(2000, m, d))
                << "2000-" << +m << "-" << +d;
            checked++;
        }
    }
    // Guards the loops themselves: a month length that is too short would skip days without
    // failing a comparison.
    EXPECT_EQ(checked, 366);
    EXPECT_EQ(utz_dayofweek(2000, 1, 1), 6);  // Saturday
    EXPECT_EQ(utz_dayofweek(2000, 2, 29), 2); // Tuesday
    for (uint16_t y : {1970, 1999, 2100, 2399, 2400, 2401, 2800, 9999}) {
        // January and February take the year before in the formula, March and December their own
        // year, so each side of that switch is tried for every year.
        for (uint8_t m : {1, 2, 3, 12}) {
            EXPECT_EQ(utz_dayofweek(y, m, 1), expected(y, m, 1)) << y << "-" << +m;
            EXPECT_EQ(utz_date_init(y, m, 28).dayofweek, expected(y, m, 28)) << y << "-" << +m;
        }
    }
}

} // namespace
