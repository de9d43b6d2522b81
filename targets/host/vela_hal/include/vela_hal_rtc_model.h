// The real-time clock of the host board as its driver sees it: the calendar registers (BCD time
// and date, sub-second counter), prescalers, the initialisation and synchronisation flags, the
// shift register and the 32 backup registers. The calendar runs from the 32.768 kHz oscillator in
// virtual time. Kept in the state file "rtc.bin" (model_state.h), so it survives a reset; the
// time the process is not running does not pass (runs stay deterministic).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MODEL_RTC_STATE_NAME "rtc.bin"
#define MODEL_RTC_LSE_HZ 32768U
#define MODEL_RTC_BACKUP_COUNT 32U

typedef enum : uint8_t {
    ModelRtcRegTr,     // time, BCD: hours 21..16, minutes 14..8, seconds 6..0
    ModelRtcRegDr,     // date, BCD: year 23..16, weekday 15..13, month 12..8, day 5..0
    ModelRtcRegSsr,    // sub-second down-counter
    ModelRtcRegIcsr,   // INIT, INITF, RSF, INITS, SHPF
    ModelRtcRegPrer,   // PREDIV_A 22..16, PREDIV_S 14..0
    ModelRtcRegWpr,    // write protection key: 0xCA then 0x53 unlocks, anything else locks
    ModelRtcRegShiftr, // ADD1S bit 31, SUBFS 14..0
    ModelRtcRegCount,
} ModelRtcReg;

#define MODEL_RTC_ICSR_SHPF (1U << 3)
#define MODEL_RTC_ICSR_INITS (1U << 4)
#define MODEL_RTC_ICSR_RSF (1U << 5)
#define MODEL_RTC_ICSR_INITF (1U << 6)
#define MODEL_RTC_ICSR_INIT (1U << 7)
#define MODEL_RTC_SHIFTR_ADD1S (1U << 31)
#define MODEL_RTC_WPR_KEY1 0xCAU
#define MODEL_RTC_WPR_KEY2 0x53U

// Reading the sub-second counter (or the time) freezes the time and date shadows until the date
// is read, so one reading is consistent. The shadows are refreshed every two oscillator cycles;
// RSF says a refresh happened since software last cleared it.
uint32_t model_rtc_read(ModelRtcReg reg);
// Calendar and prescaler writes take effect only in initialisation mode with the key given.
void model_rtc_write(ModelRtcReg reg, uint32_t value);

// The backup registers (TAMP_BKPxR): kept like the calendar; no write protection on this board.
uint32_t model_rtc_backup_read(uint32_t index);
void model_rtc_backup_write(uint32_t index, uint32_t value);

// Drops this process's view, as a reset does; the clock keeps the time it had.
void model_rtc_detach(void);

#ifdef __cplusplus
}
#endif
