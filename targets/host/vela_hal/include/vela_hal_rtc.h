// The real-time clock: current date and time, kept across resets.
#pragma once

#include <stdint.h>

#include <datetime.h>

#ifdef __cplusplus
extern "C" {
#endif

// The value of the first backup register once the clock has been set.
#define VELA_HAL_RTC_MAGIC 4337U

// One tick per second from the 32.768 kHz oscillator; a clock never set starts at
// 2026-01-01 00:00:00.000. Logs "Init OK".
void vela_hal_rtc_init(void);

// Threads only (fatal from an interrupt). Yields while the clock synchronises.
DateTimeMs vela_hal_rtc_get_datetime(void);
// Seconds since 1970-01-01 00:00:00.
uint64_t vela_hal_rtc_get_timestamp(void);
// The clock restarts at the given second; the milliseconds are not kept.
void vela_hal_rtc_set_datetime(const DateTimeMs* datetime);

#ifdef __cplusplus
}
#endif
