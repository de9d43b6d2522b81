// Real-time clock driver: prescalers for one tick per second from the 32.768 kHz oscillator, a
// default date on a clock that was never set, and consistent reads of the shadow registers.
#include <vela_hal_rtc.h>

#include <core/check.h>
#include <core/critical.h>
#include <core/kernel.h>
#include <core/log.h>
#include <core/thread.h>
#include <toolbox/timers/precise_timer.h>
#include <vela_hal_cortex.h>
#include <vela_hal_rtc_model.h>

#define TAG "VelaHalRtc"

// The two dividers give (127 + 1) * (255 + 1) = 32768, one tick per second from 32768 Hz.
#define RTC_PREDIV_A 127U
#define RTC_PREDIV_S 255U
#define RTC_SYNC_TIMEOUT_US 1000000U
#define RTC_INIT_TIMEOUT_US 100000U

// Packs two decimal digits into a byte, so 59 becomes 0x59. Only values from 0 to 99 fit.
static uint32_t rtc_bcd(uint32_t value) {
    return ((value / 10U) << 4) | (value % 10U);
}

static uint32_t rtc_from_bcd(uint32_t value) {
    return (value >> 4) * 10U + (value & 0xFU);
}

static bool rtc_init_ready(void* context) {
    (void)context;
    return (model_rtc_read(ModelRtcRegIcsr) & MODEL_RTC_ICSR_INITF) != 0;
}

// The two keys lift the write protection and must come in this order. The calendar stands still
// until rtc_leave_init_mode; a clock that does not report INITF within 100 ms fails the check.
static void rtc_enter_init_mode(void) {
    model_rtc_write(ModelRtcRegWpr, MODEL_RTC_WPR_KEY1);
    model_rtc_write(ModelRtcRegWpr, MODEL_RTC_WPR_KEY2);
    model_rtc_write(ModelRtcRegIcsr, MODEL_RTC_ICSR_INIT | MODEL_RTC_ICSR_RSF);
    PreciseTimer timer;
    precise_timer_create(&timer, RTC_INIT_TIMEOUT_US);
    vela_check(precise_timer_wait_for(timer, rtc_init_ready, NULL));
}

static void rtc_leave_init_mode(void) {
    // Clearing INIT restarts the calendar and has to come before the protection returns. The same
    // write clears RSF, so the next read waits for fresh shadow registers.
    model_rtc_write(ModelRtcRegIcsr, 0);
    model_rtc_write(ModelRtcRegWpr, 0xFF);
}

void vela_hal_rtc_init(void) {
    const uint32_t prer = (RTC_PREDIV_A << 16) | RTC_PREDIV_S;
    // Changing the prescalers stops the calendar for a moment; only do it when they differ.
    if (model_rtc_read(ModelRtcRegPrer) != prer) {
        rtc_enter_init_mode();
        model_rtc_write(ModelRtcRegPrer, prer);
        rtc_leave_init_mode();
    }
    // Backup register 0 marks a clock that has been given a date. Without the mark it starts at
    // midnight on 1 January 2026.
    if (model_rtc_backup_read(0) != VELA_HAL_RTC_MAGIC) {
        model_rtc_backup_write(0, VELA_HAL_RTC_MAGIC);
        DateTimeMs start = {};
        start.dt.date = utz_date_init(2026, 1, 1);
        vela_hal_rtc_set_datetime(&start);
    }
    VELA_LOG_I(TAG, "Init OK");
}

// Waits for RSF, takes one set of registers and clears RSF so that the next call waits for a new
// set. It may wait and yield, hence no use from an interrupt handler. One timer of a second spans
// all retries.
DateTimeMs vela_hal_rtc_get_datetime(void) {
    vela_check(!vela_hal_cortex_is_isr());
    PreciseTimer timer;
    precise_timer_create(&timer, RTC_SYNC_TIMEOUT_US);

    uint32_t ssr, prer, tr, dr;
    while (true) {
        while ((model_rtc_read(ModelRtcRegIcsr) & MODEL_RTC_ICSR_RSF) == 0) {
            vela_check(!precise_timer_is_expired(timer));
            // Before the kernel runs, or with interrupts masked, yielding is not possible and the
            // loop just spins.
            if (vela_kernel_is_running() && !vela_kernel_is_irq_or_masked()) {
                vela_thread_yield();
            }
        }
        VELA_CRITICAL_ENTER();
        // Another thread may have read the clock and cleared RSF since the wait ended, so the flag
        // is tested again where no task can cut in.
        if ((model_rtc_read(ModelRtcRegIcsr) & MODEL_RTC_ICSR_RSF) == 0) {
            VELA_CRITICAL_EXIT();
            continue;
        }
        ssr = model_rtc_read(ModelRtcRegSsr);
        prer = model_rtc_read(ModelRtcRegPrer);
        tr = model_rtc_read(ModelRtcRegTr);
        // The date comes last: reading SSR or TR holds the shadow registers until DR is read,
        // which keeps time and date from different sides of midnight apart.
        dr = model_rtc_read(ModelRtcRegDr);
        // RSF is cleared by writing 0; the other bits written as 0 change nothing.
        model_rtc_write(ModelRtcRegIcsr, 0);
        VELA_CRITICAL_EXIT();
        break;
    }

    const uint32_t prediv_s = prer & 0x7FFFU;
    DateTimeMs result = {};
    result.dt.time.second = (uint8_t)rtc_from_bcd(tr & 0x7FU);
    result.dt.time.minute = (uint8_t)rtc_from_bcd((tr >> 8) & 0x7FU);
    result.dt.time.hour = (uint8_t)rtc_from_bcd((tr >> 16) & 0x3FU);
    result.dt.date.year = (uint16_t)(2000U + rtc_from_bcd((dr >> 16) & 0xFFU));
    result.dt.date.month = (uint8_t)rtc_from_bcd((dr >> 8) & 0x1FU);
    result.dt.date.dayofmonth = (uint8_t)rtc_from_bcd(dr & 0x3FU);
    result.dt.date.dayofweek = (uint8_t)((dr >> 13) & 0x7U);

    if (ssr > prediv_s) {
        // A shift is pending: the calendar reads one second ahead.
        const uint64_t timestamp = datetime_datetime_to_timestamp(&result.dt);
        result.dt = datetime_timestamp_to_datetime((int64_t)timestamp - 1);
        // With prediv_s 255, an ssr of 300 takes one second off and becomes 44, which gives 824 ms
        // below.
        ssr %= prediv_s + 1U;
    }
    // The sub-second counter runs down: 255 gives 0 ms, 127 gives 500 and 0 gives 996, so the
    // result stays below 1000.
    result.millis = (uint16_t)((prediv_s - ssr) * 1000U / (prediv_s + 1U));
    return result;
}

uint64_t vela_hal_rtc_get_timestamp(void) {
    const DateTimeMs now = vela_hal_rtc_get_datetime();
    return datetime_datetime_to_timestamp(&now.dt);
}

// The weekday is worked out from the date and the caller's dayofweek is ignored, as are the
// milliseconds.
void vela_hal_rtc_set_datetime(const DateTimeMs* datetime) {
    vela_check(datetime);
    const DateTime* dt = &datetime->dt;
    // The clock keeps two year digits.
    vela_check(dt->date.year >= 2000 && dt->date.year <= 2099);
    vela_check(dt->date.month >= 1 && dt->date.month <= 12);
    vela_check(dt->date.dayofmonth >= 1 && dt->date.dayofmonth <= 31);
    vela_check(dt->time.hour < 24 && dt->time.minute < 60 && dt->time.second < 60);
    const uint32_t weekday = utz_dayofweek(dt->date.year, dt->date.month, dt->date.dayofmonth);
    // One BCD byte per field: 23:59:58 becomes 0x235958.
    const uint32_t tr =
        (rtc_bcd(dt->time.hour) << 16) | (rtc_bcd(dt->time.minute) << 8) | rtc_bcd(dt->time.second);
    const uint32_t dr = (rtc_bcd(dt->date.year - 2000U) << 16) | (weekday << 13) |
                        (rtc_bcd(dt->date.month) << 8) | rtc_bcd(dt->date.dayofmonth);
    // Checks and packing are finished by now, so the calendar is stopped only for the two writes.
    rtc_enter_init_mode();
    model_rtc_write(ModelRtcRegTr, tr);
    model_rtc_write(ModelRtcRegDr, dr);
    rtc_leave_init_mode();
}
