// The real-time clock on the host board: default date, running in virtual time, calendar
// roll-over, pending shifts, and keeping its time across a reset in the state folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <core/kernel.h>
#include <model_state.h>
#include <vela_hal_rtc.h>
#include <vela_hal_rtc_model.h>

#include "kernel_test.h"

namespace {

// Makes an empty folder named after the running test, so that tests do not share clock state and
// nothing left by an interrupted run looks like a clock that is already set. It must be called
// while a test is running, since current_test_info returns null otherwise.
std::string state_dir() {
    const char* base = getenv("VELA_TEST_TMP");
    std::string dir = std::string(base ? base : "/tmp") + "/rtc_test_" +
                      testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

class RtcTest : public testing::Test {
  protected:
    void SetUp() override {
        dir = state_dir();
        ASSERT_TRUE(model_state_set_dir(dir.c_str()));
    }
    // The clock is detached before its folder is removed, so the model does not stay attached to a
    // file that is gone, and the next test starts with its own state.
    void TearDown() override {
        model_rtc_detach();
        model_state_set_dir(nullptr);
        std::filesystem::remove_all(dir);
    }
    std::string dir;
};

// Milliseconds are zero and the day of the week is filled in, so the value can be handed to
// vela_hal_rtc_set_datetime as it is.
DateTimeMs at(uint16_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, uint8_t s) {
    DateTimeMs t = {};
    t.dt.date = utz_date_init(y, mo, d);
    t.dt.time = {h, mi, s};
    return t;
}

// Whole seconds only: the milliseconds are dropped and the tests check them separately.
uint64_t ts(const DateTimeMs& t) {
    return datetime_datetime_to_timestamp(&t.dt);
}

TEST_F(RtcTest, NewClockStartsAt2026AndRuns) {
    vela_test::run([] {
        vela_hal_rtc_init();
        // Initialisation leaves this mark in backup register 0; TimeAndMagicSurviveAReset depends
        // on finding it again.
        EXPECT_EQ(model_rtc_backup_read(0), VELA_HAL_RTC_MAGIC);
        DateTimeMs now = vela_hal_rtc_get_datetime();
        EXPECT_EQ(now.dt.date.year, 2026);
        EXPECT_EQ(now.dt.date.month, 1);
        EXPECT_EQ(now.dt.date.dayofmonth, 1);
        EXPECT_EQ(now.dt.date.dayofweek, 4);
        EXPECT_EQ(ts(now), 1767225600u);
        EXPECT_LT(now.millis, 10);

        vela_delay_ms(1500);
        now = vela_hal_rtc_get_datetime();
        EXPECT_EQ(ts(now), 1767225601u);
        // 1500 ms is one whole second and about 500 ms. The sub-second counter has 256 steps a
        // second, about 3.9 ms each, so the window allows one step either way.
        EXPECT_GE(now.millis, 496);
        EXPECT_LE(now.millis, 504);
        EXPECT_EQ(vela_hal_rtc_get_timestamp(), 1767225601u);
    });
}

TEST_F(RtcTest, CalendarRollsOverMidnightMonthAndYear) {
    vela_test::run([] {
        vela_hal_rtc_init();
        // One second before the year ends, so a single delay carries through every field from the
        // second to the year.
        DateTimeMs start = at(2027, 12, 31, 23, 59, 59);
        vela_hal_rtc_set_datetime(&start);
        vela_delay_ms(1000);
        const DateTimeMs now = vela_hal_rtc_get_datetime();
        EXPECT_EQ(now.dt.date.year, 2028);
        EXPECT_EQ(now.dt.date.month, 1);
        EXPECT_EQ(now.dt.date.dayofmonth, 1);
        EXPECT_EQ(now.dt.time.hour, 0);
        EXPECT_EQ(now.dt.time.second, 0);
        EXPECT_EQ(now.dt.date.dayofweek, 6); // Saturday

        // A leap day and the day after, 36 hours later.
        DateTimeMs leap = at(2028, 2, 28, 12, 0, 0);
        vela_hal_rtc_set_datetime(&leap);
        // Noon on 28 February plus 36 hours passes through the whole of the 29th and ends at
        // midnight on 1 March. Without the leap day it would be 2 March.
        vela_delay_ms(36 * 3600 * 1000);
        const DateTimeMs later = vela_hal_rtc_get_datetime();
        EXPECT_EQ(later.dt.date.month, 3);
        EXPECT_EQ(later.dt.date.dayofmonth, 1);
        EXPECT_EQ(later.dt.date.dayofweek, 3); // Wednesday
        EXPECT_EQ(ts(later), ts(leap) + 36 * 3600);
    });
}

TEST_F(RtcTest, PendingShiftReadsOneSecondBack) {
    vela_test::run([] {
        vela_hal_rtc_init();
        DateTimeMs start = at(2030, 6, 15, 12, 0, 10);
        vela_hal_rtc_set_datetime(&start);
        vela_delay_ms(250);
        // Delay the clock by half a second: the counter passes the prescaler until the next
        // second, and the calendar registers are one second ahead meanwhile.
        model_rtc_write(ModelRtcRegWpr, MODEL_RTC_WPR_KEY1);
        model_rtc_write(ModelRtcRegWpr, MODEL_RTC_WPR_KEY2);
        // 128 of the 256 steps in a second, which is the half second of delay.
        model_rtc_write(ModelRtcRegShiftr, 128);
        model_rtc_write(ModelRtcRegWpr, 0);
        // The counter runs down from 255. After 250 ms, or 64 steps, it is near 191, and the shift
        // lifts it to about 319.
        EXPECT_GT(model_rtc_read(ModelRtcRegSsr), 255u);
        const DateTimeMs now = vela_hal_rtc_get_datetime();
        // 10.000 s + 0.250 s - 0.500 s = 9.750 s, so the reading must borrow a second from the
        // calendar registers and show about 750 ms.
        EXPECT_EQ(ts(now), ts(start) - 1);
        EXPECT_GE(now.millis, 746);
        EXPECT_LE(now.millis, 754);
        EXPECT_EQ(now.dt.time.second, 9);
    });
}

TEST_F(RtcTest, TimeAndMagicSurviveAReset) {
    vela_test::run([] {
        vela_hal_rtc_init();
        DateTimeMs start = at(2031, 3, 4, 5, 6, 7);
        vela_hal_rtc_set_datetime(&start);
        vela_delay_ms(3000);
    });
    model_rtc_detach(); // the reset: the next run attaches the state file again
    EXPECT_TRUE(std::filesystem::exists(dir + "/" MODEL_RTC_STATE_NAME));
    vela_test::run([] {
        vela_hal_rtc_init(); // the magic is there: the clock is not set again
        const DateTimeMs now = vela_hal_rtc_get_datetime();
        // The first run set second 7 and let 3 seconds pass. A clock set up anew would show 2026
        // instead.
        EXPECT_EQ(ts(now), ts(at(2031, 3, 4, 5, 6, 10)));
    });
}

// EXPECT_EXIT runs the statement in a child process, so the crash does not end the test program.
// The child must leave with exit code 2 and print the text that the crash report uses for a failed
// vela_check.
TEST_F(RtcTest, ReadingFromAnInterruptIsFatal) {
    EXPECT_EXIT(vela_test::run([] {
                    vela_hal_rtc_init();
                    vela_test::interrupt([] { vela_hal_rtc_get_datetime(); });
                }),
                testing::ExitedWithCode(2), "vela_check failed");
}

} // namespace
