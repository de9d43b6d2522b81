// The real-time clock model: the calendar as a second count with its sub-second down-counter,
// advanced lazily from the oscillator count of virtual time. Datasheet behaviour kept: the
// sub-second counter runs at 32768 / (PREDIV_A + 1) Hz from PREDIV_S down to 0; initialisation
// mode is entered two oscillator cycles after INIT is set; shadow registers are refreshed every
// two oscillator cycles (RSF); a SUBFS shift adds to the counter, which may then exceed PREDIV_S
// until the next second, and ADD1S adds a second.
#include <vela_hal_rtc_model.h>

#include <string.h>

#include <datetime.h>
#include <model_state.h>
#include <sim_cpu.h>

namespace {

constexpr uint32_t kMagic = 0x31435452; // "RTC1"
// Seconds from 1970 to 2000-01-01, where the clock's two-digit years start.
constexpr uint64_t kEpoch2000 = 946684800ULL;
// Power-on values: PREDIV_A 127, PREDIV_S 255; date 2000-01-01, a Saturday (the register's
// reset weekday is Monday, as on the chip).
constexpr uint32_t kPrerReset = 0x007F00FFU;
constexpr uint32_t kSyncCycles = 2;
constexpr uint32_t kInitCycles = 2;

struct RtcState {
    uint32_t magic;
    uint32_t seconds; // since 2000-01-01 00:00:00
    uint32_t ssr;
    uint32_t prer;
    uint32_t weekday; // 1..7, at `seconds`
    uint32_t inits;
    uint32_t backup[MODEL_RTC_BACKUP_COUNT];
};

struct Rtc {
    RtcState* state;
    uint64_t base_lse; // oscillator count at which `state` is current
    bool init_requested;
    uint64_t init_request_lse;
    uint32_t pending_tr, pending_dr; // written in initialisation mode
    bool pending_time, pending_date;
    uint8_t key_stage; // 2: unlocked
    bool rsf;
    uint64_t rsf_clear_lse;
    bool shadow_locked;
    uint32_t shadow_tr, shadow_dr;
};

Rtc rtc;

uint64_t lse_now() {
    const uint64_t ns = sim_time_ns();
    return (ns / 1000000000ULL) * MODEL_RTC_LSE_HZ +
           (ns % 1000000000ULL) * MODEL_RTC_LSE_HZ / 1000000000ULL;
}

uint32_t prediv_a() {
    return (rtc.state->prer >> 16) & 0x7FU;
}

uint32_t prediv_s() {
    return rtc.state->prer & 0x7FFFU;
}

bool in_init_mode() {
    return rtc.init_requested && lse_now() >= rtc.init_request_lse + kInitCycles;
}

void attach() {
    if (rtc.state) {
        return;
    }
    rtc.state = reinterpret_cast<RtcState*>(model_state_map(MODEL_RTC_STATE_NAME, 256, 0));
    if (rtc.state->magic != kMagic) {
        memset(rtc.state, 0, sizeof(RtcState));
        rtc.state->prer = kPrerReset;
        rtc.state->ssr = kPrerReset & 0x7FFFU;
        rtc.state->weekday = 1;
        rtc.state->magic = kMagic;
    }
    rtc.base_lse = lse_now();
    rtc.init_requested = false;
    rtc.key_stage = 0;
    rtc.rsf = false;
    rtc.rsf_clear_lse = rtc.base_lse;
    rtc.shadow_locked = false;
}

// Brings the stored calendar up to now. Time stands still in initialisation mode and while the
// process was not running (a simulation reset starts virtual time again from 0).
void advance() {
    attach();
    const uint64_t now = lse_now();
    if (now < rtc.base_lse) {
        // Virtual time started again: a reset. The registers keep their values, the flags and
        // the key do not.
        rtc.base_lse = now;
        rtc.init_requested = false;
        rtc.key_stage = 0;
        rtc.rsf = false;
        rtc.rsf_clear_lse = now;
        rtc.shadow_locked = false;
        return;
    }
    if (in_init_mode()) {
        rtc.base_lse = now;
        return;
    }
    const uint64_t step = prediv_a() + 1U;
    uint64_t ticks = now / step - rtc.base_lse / step;
    rtc.base_lse = now;
    if (ticks == 0) {
        return;
    }
    RtcState* s = rtc.state;
    const uint32_t days_before = s->seconds / 86400U;
    if (ticks <= s->ssr) {
        s->ssr -= (uint32_t)ticks;
        return;
    }
    ticks -= (uint64_t)s->ssr + 1U;
    const uint64_t period = prediv_s() + 1U;
    s->seconds += 1U + (uint32_t)(ticks / period);
    s->ssr = prediv_s() - (uint32_t)(ticks % period);
    const uint32_t days = s->seconds / 86400U - days_before;
    s->weekday = (s->weekday - 1U + days) % 7U + 1U;
}

uint32_t bcd(uint32_t value) {
    return ((value / 10U) << 4) | (value % 10U);
}

uint32_t from_bcd(uint32_t value) {
    return (value >> 4) * 10U + (value & 0xFU);
}

void latch_shadows() {
    const DateTime dt = datetime_timestamp_to_datetime((int64_t)(kEpoch2000 + rtc.state->seconds));
    rtc.shadow_tr = (bcd(dt.time.hour) << 16) | (bcd(dt.time.minute) << 8) | bcd(dt.time.second);
    rtc.shadow_dr = (bcd(dt.date.year % 100U) << 16) | (rtc.state->weekday << 13) |
                    (bcd(dt.date.month) << 8) | bcd(dt.date.dayofmonth);
    rtc.shadow_locked = true;
}

uint32_t icsr() {
    if (!rtc.rsf && !rtc.init_requested && lse_now() >= rtc.rsf_clear_lse + kSyncCycles) {
        rtc.rsf = true;
    }
    uint32_t value = 0;
    if (rtc.state->inits) {
        value |= MODEL_RTC_ICSR_INITS;
    }
    if (rtc.rsf) {
        value |= MODEL_RTC_ICSR_RSF;
    }
    if (rtc.init_requested) {
        value |= MODEL_RTC_ICSR_INIT;
    }
    if (in_init_mode()) {
        value |= MODEL_RTC_ICSR_INITF;
    }
    return value;
}

// Leaving initialisation mode: the calendar starts at the written values, at the full second.
void leave_init_mode() {
    RtcState* s = rtc.state;
    if (rtc.pending_time || rtc.pending_date) {
        latch_shadows();
        const uint32_t tr = rtc.pending_time ? rtc.pending_tr : rtc.shadow_tr;
        const uint32_t dr = rtc.pending_date ? rtc.pending_dr : rtc.shadow_dr;
        DateTime dt = {};
        dt.date.year = (uint16_t)(2000U + from_bcd((dr >> 16) & 0xFFU));
        dt.date.month = (uint8_t)from_bcd((dr >> 8) & 0x1FU);
        dt.date.dayofmonth = (uint8_t)from_bcd(dr & 0x3FU);
        dt.time.hour = (uint8_t)from_bcd((tr >> 16) & 0x3FU);
        dt.time.minute = (uint8_t)from_bcd((tr >> 8) & 0x7FU);
        dt.time.second = (uint8_t)from_bcd(tr & 0x7FU);
        s->seconds = (uint32_t)(datetime_datetime_to_timestamp(&dt) - kEpoch2000);
        s->weekday = (dr >> 13) & 0x7U;
        s->inits = ((dr >> 16) & 0xFFU) != 0;
    }
    s->ssr = prediv_s();
    rtc.pending_time = rtc.pending_date = false;
    rtc.init_requested = false;
    rtc.shadow_locked = false;
    rtc.rsf = false;
    rtc.base_lse = lse_now();
    rtc.rsf_clear_lse = rtc.base_lse;
}

} // namespace

uint32_t model_rtc_read(ModelRtcReg reg) {
    advance();
    switch (reg) {
    case ModelRtcRegTr:
        if (!rtc.shadow_locked) {
            latch_shadows();
        }
        return rtc.shadow_tr;
    case ModelRtcRegDr:
        if (!rtc.shadow_locked) {
            latch_shadows();
        }
        rtc.shadow_locked = false;
        return rtc.shadow_dr;
    case ModelRtcRegSsr:
        latch_shadows();
        return rtc.state->ssr;
    case ModelRtcRegIcsr:
        // Flag reads are polls: time moves on while a driver waits for one.
        sim_cpu_poll();
        return icsr();
    case ModelRtcRegPrer:
        return rtc.state->prer;
    default:
        return 0;
    }
}

void model_rtc_write(ModelRtcReg reg, uint32_t value) {
    advance();
    const bool unlocked = rtc.key_stage == 2;
    switch (reg) {
    case ModelRtcRegWpr:
        if (value == MODEL_RTC_WPR_KEY1) {
            rtc.key_stage = 1;
        } else if (value == MODEL_RTC_WPR_KEY2 && rtc.key_stage == 1) {
            rtc.key_stage = 2;
        } else {
            rtc.key_stage = 0;
        }
        break;
    case ModelRtcRegIcsr:
        if ((value & MODEL_RTC_ICSR_RSF) == 0 && rtc.rsf) {
            rtc.rsf = false;
            rtc.rsf_clear_lse = lse_now();
        }
        if (!unlocked) {
            break;
        }
        if ((value & MODEL_RTC_ICSR_INIT) && !rtc.init_requested) {
            rtc.init_requested = true;
            rtc.init_request_lse = lse_now();
        } else if (!(value & MODEL_RTC_ICSR_INIT) && rtc.init_requested) {
            leave_init_mode();
        }
        break;
    case ModelRtcRegTr:
        if (unlocked && in_init_mode()) {
            rtc.pending_tr = value & 0x007F7F7FU;
            rtc.pending_time = true;
        }
        break;
    case ModelRtcRegDr:
        if (unlocked && in_init_mode()) {
            rtc.pending_dr = value & 0x00FFFF3FU;
            rtc.pending_date = true;
        }
        break;
    case ModelRtcRegPrer:
        if (unlocked && in_init_mode()) {
            rtc.state->prer = value & 0x007F7FFFU;
        }
        break;
    case ModelRtcRegShiftr:
        if (unlocked && !rtc.init_requested) {
            if (value & MODEL_RTC_SHIFTR_ADD1S) {
                RtcState* st = rtc.state;
                const uint32_t days_before = st->seconds / 86400U;
                st->seconds += 1;
                st->weekday = (st->weekday - 1U + (st->seconds / 86400U - days_before)) % 7U + 1U;
            }
            rtc.state->ssr += value & 0x7FFFU;
        }
        break;
    default:
        break;
    }
}

uint32_t model_rtc_backup_read(uint32_t index) {
    attach();
    return index < MODEL_RTC_BACKUP_COUNT ? rtc.state->backup[index] : 0;
}

void model_rtc_backup_write(uint32_t index, uint32_t value) {
    attach();
    if (index < MODEL_RTC_BACKUP_COUNT) {
        rtc.state->backup[index] = value;
    }
}

void model_rtc_detach(void) {
    if (rtc.state) {
        advance();
        model_state_unmap(reinterpret_cast<uint8_t*>(rtc.state), 256);
        rtc.state = nullptr;
    }
}
