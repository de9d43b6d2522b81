// BQ25798 power path: input, system, battery, charge phases, watchdog, detection and ADC.
//
// Figures (datasheet-like; the model's own where the part's depend on the board):
//   update period (and ADC pass)          100 ms
//   BC1.2 input detection                 300 ms after the input appears
//   converter efficiency                  90 %
//   VBUS present / power good             above 3.4 V / 3.6 V .. 14 V
//   trickle below 2.2 V at 100 mA; pre-charge below VBAT_LOWV (71.4 % of VREG) at IPRECHG
//   system voltage                        max(VSYSMIN, VBAT) + 50 mV on input, VBAT on battery
//                                         (its power is taken at the battery's resting voltage)
//   die temperature                       ambient (30 C) + 20 C per W lost in the converter
//   thermistor                            56.4 % of REGN (25 C with the board's network)
//   ship FET action                       after 10 s, or 1 ms with SDRV_DLY (power is cut then;
//                                         ship and shutdown wait for the input to go away)
// Watchdog expiry sets WD_STAT with its flag and returns ICHG and IINDPM to their defaults.
// Without a battery VBAT reads 0; without input or battery VSYS reads 0.
#include <cmath>

#include "bq25798_model_i.h"

namespace bq25798_model {

namespace {

constexpr uint64_t kUpdateNs = 100'000'000;
constexpr uint64_t kDetectNs = 300'000'000;
constexpr uint64_t kShipDelayNs = 10'000'000'000ULL;
constexpr uint64_t kMinCutNs = 1'000'000;
constexpr double kEfficiency = 0.90;
constexpr double kVbusPresentMv = 3400, kPowerGoodMinMv = 3600, kPowerGoodMaxMv = 14000;
constexpr double kTrickleMv = 2200, kTrickleMa = 100;
constexpr double kTsPercent = 56.4;
constexpr uint64_t kWatchdogNs[8] = {0,
                                     500'000'000,
                                     1'000'000'000,
                                     2'000'000'000,
                                     20'000'000'000ULL,
                                     40'000'000'000ULL,
                                     80'000'000'000ULL,
                                     160'000'000'000ULL};

// Status bit -> flag bit, for fields whose change raises a flag.
struct Watch {
    uint8_t status_reg;
    uint8_t status_mask;
    uint8_t flag_reg;
    uint8_t flag_bit;
};
constexpr Watch kWatches[] = {
    {RegStatus0, 0x01, RegFlag0, 0x01}, // VBUS present
    {RegStatus0, 0x02, RegFlag0, 0x02}, // AC1 present
    {RegStatus0, 0x04, RegFlag0, 0x04}, // AC2 present
    {RegStatus0, 0x08, RegFlag0, 0x08}, // power good
    {RegStatus0, 0x40, RegFlag0, 0x40}, // VINDPM
    {RegStatus0, 0x80, RegFlag0, 0x80}, // IINDPM
    {RegStatus1, 0x01, RegFlag1, 0x01}, // BC1.2 done
    {RegStatus1, 0x1E, RegFlag1, 0x10}, // VBUS_STAT
    {RegStatus1, 0xE0, RegFlag1, 0x80}, // CHG_STAT
    {RegStatus2, 0x01, RegFlag1, 0x02}, // VBAT present
    {RegStatus3, 0x10, RegFlag2, 0x10}, // VSYSMIN regulation
};

uint32_t generation;

double vreg_mv(void) {
    return reg16(RegChargeVoltage) * 10.0;
}

double ichg_ma(void) {
    return reg16(RegChargeCurrent) * 10.0;
}

double iindpm_ma(void) {
    double v = reg16(RegInputCurrent) * 10.0;
    return v < 100 ? 100 : (v > 3300 ? 3300 : v);
}

double vsysmin_mv(void) {
    return 2500.0 + 250.0 * (chip.reg[RegVsysMin] & 0x3F);
}

double iprechg_ma(void) {
    return 40.0 * (chip.reg[RegPrecharge] & 0x3F);
}

double vbat_lowv_mv(void) {
    static const double fraction[4] = {0.15, 0.622, 0.667, 0.714};
    return vreg_mv() * fraction[chip.reg[RegPrecharge] >> 6];
}

double iterm_ma(void) {
    return 40.0 * (chip.reg[RegTermination] & 0x1F);
}

double vrechg_mv(void) {
    return 50.0 * ((chip.reg[RegRecharge] & 0x0F) + 1);
}

double detected_limit_ma(ModelBq25798UsbType type) {
    switch (type) {
    case ModelBq25798UsbSdp:
    case ModelBq25798UsbUnknown:
        return 500;
    case ModelBq25798UsbCdp:
        return 1500;
    case ModelBq25798UsbDcp:
        return 3250;
    case ModelBq25798UsbNonStandard:
        return 1000;
    }
    return 500;
}

void* token(void) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(generation));
}

bool current(void* context) {
    return reinterpret_cast<uintptr_t>(context) == generation && chip.powered;
}

// ---- One update -----------------------------------------------------------------------------

enum Phase : uint8_t {
    PhaseNone = 0,
    PhaseTrickle = 1,
    PhasePre = 2,
    PhaseFast = 3,
    PhaseTaper = 4
};

struct Path {
    bool vbus_present, power_good, input_ok, battery, vindpm, iindpm;
    uint8_t chg_stat;
    double vbus, ibus, ibat, vbat, vsys, loss_w;
};

Path solve(void) {
    Path p{};
    const ModelBq25798Config& w = chip.world;
    p.vbus = w.usb_attached ? w.usb_voltage_mv : 0.0;
    p.vbus_present = p.vbus > kVbusPresentMv;
    p.power_good = p.vbus_present && p.vbus >= kPowerGoodMinMv && p.vbus <= kPowerGoodMaxMv;
    p.input_ok = p.power_good && !(chip.reg[RegControl0] & kEnHiz);
    p.battery = w.battery_present;
    const double ocv = p.battery ? model_battery_ocv_mv(&chip.cell) : 0.0;

    if (!p.input_ok) {
        chip.terminated = false;
    } else if (chip.terminated && ocv < vreg_mv() - vrechg_mv()) {
        chip.terminated = false; // recharge
    }

    // The system's power at the resting voltage; the reported VSYS follows the current below.
    const double vsys_rest = p.input_ok ? std::fmax(vsysmin_mv(), ocv) + 50.0 : ocv;
    const double psys_w = vsys_rest * w.system_load_ma / 1e6;

    Phase phase = PhaseNone;
    double target = 0;
    bool may_charge = p.input_ok && p.battery && (chip.reg[RegControl0] & kEnChg) &&
                      !chip.terminated && chip.reg[RegFault0] == 0;
    if (may_charge) {
        if (ocv < kTrickleMv) {
            phase = PhaseTrickle;
            target = kTrickleMa;
        } else if (ocv < vbat_lowv_mv()) {
            phase = PhasePre;
            target = iprechg_ma();
        } else {
            phase = PhaseFast;
            target = ichg_ma();
            double cv = model_battery_current_for_mv(&chip.cell, vreg_mv());
            if (cv < target) {
                phase = PhaseTaper;
                target = cv;
            }
        }
    }

    if (p.input_ok) {
        double in_max_ma = std::fmin(iindpm_ma(), (double)w.usb_current_max_ma);
        double pin_max_w = p.vbus * in_max_ma / 1e6 * kEfficiency;
        double spare_w = pin_max_w - psys_w;
        double vb = p.battery ? std::fmax(ocv, 1.0) : 1.0;
        if (spare_w < 0 && p.battery) {
            p.ibat = spare_w * 1e6 / vb; // the battery supplements the input
        } else {
            p.ibat = std::fmin(target, std::fmax(spare_w, 0.0) * 1e6 / vb);
        }
        double pin_w = (psys_w + std::fmax(p.ibat, 0.0) * vb / 1e6) / kEfficiency;
        p.ibus = std::fmin(pin_w * 1e6 / p.vbus, in_max_ma);
        bool limited = p.ibus >= in_max_ma - 0.5;
        p.iindpm = limited && iindpm_ma() <= w.usb_current_max_ma;
        p.vindpm = limited && !p.iindpm;
        p.loss_w = pin_w * (1.0 - kEfficiency);
        if (phase == PhaseTaper && p.ibat < iterm_ma() && (chip.reg[RegControl0] & kEnTerm) &&
            !p.iindpm && !p.vindpm) {
            chip.terminated = true;
            p.ibat = 0;
        }
    } else if (p.battery) {
        p.ibat = -psys_w * 1e6 / std::fmax(ocv, 1.0);
    }
    p.chg_stat = chip.terminated ? 7 : (phase != PhaseNone && p.ibat > 0 ? phase : 0);
    p.vbat = p.battery ? model_battery_terminal_mv(&chip.cell, p.ibat) : 0.0;
    if (p.input_ok) {
        p.vsys = std::fmax(vsysmin_mv(), p.vbat) + 50.0; // the BATFET's drop above the battery
    } else {
        p.vsys = p.vbat;
    }
    return p;
}

void watchdog(uint64_t elapsed_ns) {
    uint64_t period = kWatchdogNs[chip.reg[RegControl1] & kWatchdogMask];
    if (period == 0) {
        chip.watchdog_left_ns = 0;
        return;
    }
    if (chip.watchdog_left_ns == 0) {
        chip.watchdog_left_ns = period;
        return;
    }
    if (elapsed_ns < chip.watchdog_left_ns) {
        chip.watchdog_left_ns -= elapsed_ns;
        return;
    }
    chip.watchdog_left_ns = period;
    chip.reg[RegStatus0] |= 1u << 5;
    set_flags(RegFlag0, 1u << 5);
    chip.reg[RegChargeCurrent] = 0x00;
    chip.reg[RegChargeCurrent + 1] = 0x64;
    chip.reg[RegInputCurrent] = 0x01;
    chip.reg[RegInputCurrent + 1] = 0x2C;
}

void write_adc(const Path& p) {
    int32_t ibat = (int32_t)std::lround(p.ibat);
    if (ibat < 0 && !(chip.reg[RegControl5] & kEnIbat)) {
        ibat = 0; // discharge current is sensed only with EN_IBAT
    }
    set_reg16(RegAdcIbus, (uint16_t)(int16_t)std::lround(p.ibus));
    set_reg16(RegAdcIbat, (uint16_t)(int16_t)ibat);
    set_reg16(RegAdcVbus, (uint16_t)std::lround(p.vbus));
    set_reg16(RegAdcVac1, (uint16_t)std::lround(p.vbus));
    set_reg16(RegAdcVac2, 0);
    set_reg16(RegAdcVbat, (uint16_t)std::lround(p.vbat));
    set_reg16(RegAdcVsys, (uint16_t)std::lround(p.vsys));
    set_reg16(RegAdcTs, (uint16_t)std::lround(kTsPercent / 0.0976563));
    set_reg16(RegAdcTdie, (uint16_t)(int16_t)std::lround(chip.tdie_c / 0.5));
}

void adc(const Path& p) {
    bool due = chip.adc_due;
    chip.adc_due = false;
    if (!due || !(chip.reg[RegAdcControl] & kAdcEn)) {
        return;
    }
    write_adc(p);
    if (chip.reg[RegAdcControl] & kAdcOneShot) {
        chip.reg[RegAdcControl] &= ~kAdcEn;
        chip.reg[RegStatus3] |= 1u << 5;
        set_flags(RegFlag2, 1u << 5);
    }
}

void status(const Path& p) {
    uint8_t old[5];
    for (int i = 0; i < 5; i++) {
        old[i] = chip.reg[RegStatus0 + i];
    }
    uint8_t s0 = chip.reg[RegStatus0] & (1u << 5); // WD_STAT stays until reset
    s0 |= p.vbus_present ? 0x03 : 0;               // VAC1 is wired to VBUS
    s0 |= p.power_good ? 0x08 : 0;
    s0 |= p.vindpm ? 0x40 : 0;
    s0 |= p.iindpm ? 0x80 : 0;
    uint8_t vbus_stat = 0;
    if (p.vbus_present) {
        vbus_stat = chip.detected ? (uint8_t)chip.world.usb_type : 11; // powered from VBUS
    }
    uint8_t s1 = (uint8_t)(p.chg_stat << 5) | (uint8_t)(vbus_stat << 1);
    s1 |= (p.vbus_present && chip.detected) ? 0x01 : 0;
    uint8_t s2 = p.battery ? 0x01 : 0;
    uint8_t s3 = chip.reg[RegStatus3] & (1u << 5); // ADC_DONE
    s3 |= (p.input_ok && p.vsys <= vsysmin_mv() + 50.0 && p.battery) ? 0x10 : 0;
    chip.reg[RegStatus0] = s0;
    chip.reg[RegStatus1] = s1;
    chip.reg[RegStatus2] = s2;
    chip.reg[RegStatus3] = s3;
    chip.reg[RegStatus4] = 0; // thermistor in the normal range
    for (const Watch& w : kWatches) {
        if ((old[w.status_reg - RegStatus0] ^ chip.reg[w.status_reg]) & w.status_mask) {
            set_flags(w.flag_reg, w.flag_bit);
        }
    }
}

void on_update(void* context);

void arm_update(void) {
    chip.update_event = sim_event_after_ns(kUpdateNs, on_update, token());
}

void on_update(void* context) {
    if (!current(context)) {
        return;
    }
    chip.update_event = 0;
    chip.adc_due = true;
    power_update();
    arm_update();
}

void on_detect(void* context) {
    if (!current(context)) {
        return;
    }
    chip.detect_event = 0;
    power_update();
    if (chip.world.usb_attached && (chip.reg[RegControl2] & kAutoIndet)) {
        chip.detected = true;
        set_reg16(RegInputCurrent, (uint16_t)(detected_limit_ma(chip.world.usb_type) / 10));
    }
    power_update();
}

void on_cut(void* context) {
    if (!current(context)) {
        return;
    }
    chip.cut_event = 0;
    uint8_t mode = (chip.reg[RegControl2] >> kSdrvCtrlShift) & 3u;
    chip.reg[RegControl2] &= (uint8_t) ~(3u << kSdrvCtrlShift);
    if (mode != 0) {
        chip.cut_handler(static_cast<ModelBq25798Cut>(mode), chip.cut_context);
    }
}

} // namespace

void power_update(void) {
    if (!chip.powered) {
        return;
    }
    uint64_t now = sim_time_ns();
    uint64_t elapsed = now - chip.last_ns;
    chip.last_ns = now;
    model_battery_flow(&chip.cell, chip.world.battery_present ? chip.ibat_ma : 0.0,
                       (double)elapsed / 1e9);
    watchdog(elapsed);
    Path p = solve();
    chip.ibat_ma = p.ibat;
    chip.ibus_ma = p.ibus;
    chip.vbat_mv = p.vbat;
    chip.vsys_mv = p.vsys;
    chip.tdie_c = chip.ambient_c + 20.0 * p.loss_w;
    status(p);
    adc(p);
    if (chip.cut_pending && !p.vbus_present) {
        uint8_t mode = chip.cut_pending;
        chip.cut_pending = 0;
        schedule_cut(mode);
    }
}

void power_start(void) {
    generation++;
    chip.last_ns = sim_time_ns();
    input_changed();
    power_update();
    arm_update();
}

void input_changed(void) {
    if (chip.world.usb_attached && !chip.detected && !chip.detect_event) {
        chip.detect_event = sim_event_after_ns(kDetectNs, on_detect, token());
    }
}

void schedule_cut(uint8_t mode) {
    if (mode == 0) {
        chip.cut_pending = 0; // back to idle before the delay ran out
        if (chip.cut_event) {
            sim_event_cancel(chip.cut_event);
            chip.cut_event = 0;
        }
        return;
    }
    if (mode != ModelBq25798CutSystemReset && chip.world.usb_attached) {
        chip.cut_pending = mode; // ship and shutdown wait until the input goes away
        return;
    }
    uint64_t delay = (chip.reg[RegControl2] & kSdrvDly) ? kMinCutNs : kShipDelayNs;
    if (!chip.cut_event) {
        chip.cut_event = sim_event_after_ns(delay, on_cut, token());
    }
}

} // namespace bq25798_model
