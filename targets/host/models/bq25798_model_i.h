// Inside the charger model: register numbers, the chip's state, and the split between the
// register file (bq25798_model.cpp) and the power path (bq25798_model_power.cpp).
#pragma once

#include <stdint.h>

#include "battery_model.h"
#include "bq25798_model.h"
#include "sim_cpu.h"

namespace bq25798_model {

enum Reg : uint8_t {
    RegVsysMin = 0x00,
    RegChargeVoltage = 0x01, // 16 bits, 10 mV
    RegChargeCurrent = 0x03, // 16 bits, 10 mA
    RegInputVoltage = 0x05,  // 100 mV
    RegInputCurrent = 0x06,  // 16 bits, 10 mA
    RegPrecharge = 0x08,
    RegTermination = 0x09,
    RegRecharge = 0x0A,
    RegControl0 = 0x0F,
    RegControl1 = 0x10,
    RegControl2 = 0x11,
    RegControl3 = 0x12,
    RegControl4 = 0x13,
    RegControl5 = 0x14,
    RegNtc0 = 0x17,
    RegNtc1 = 0x18,
    RegIcoLimit = 0x19, // 16 bits, read only
    RegStatus0 = 0x1B,
    RegStatus1 = 0x1C,
    RegStatus2 = 0x1D,
    RegStatus3 = 0x1E,
    RegStatus4 = 0x1F,
    RegFault0 = 0x20,
    RegFault1 = 0x21,
    RegFlag0 = 0x22,
    RegFlag1 = 0x23,
    RegFlag2 = 0x24,
    RegFlag3 = 0x25,
    RegFaultFlag0 = 0x26,
    RegFaultFlag1 = 0x27,
    RegMask0 = 0x28,
    RegMask1 = 0x29,
    RegMask2 = 0x2A,
    RegMask3 = 0x2B,
    RegFaultMask0 = 0x2C,
    RegFaultMask1 = 0x2D,
    RegAdcControl = 0x2E,
    RegAdcIbus = 0x31,
    RegAdcIbat = 0x33,
    RegAdcVbus = 0x35,
    RegAdcVac1 = 0x37,
    RegAdcVac2 = 0x39,
    RegAdcVbat = 0x3B,
    RegAdcVsys = 0x3D,
    RegAdcTs = 0x3F,
    RegAdcTdie = 0x41,
    RegPartInfo = 0x48,
};

// Bits used by the model.
constexpr uint8_t kRegRst = 1u << 6;     // 0x09
constexpr uint8_t kEnChg = 1u << 5;      // 0x0F
constexpr uint8_t kEnHiz = 1u << 2;      // 0x0F
constexpr uint8_t kEnTerm = 1u << 1;     // 0x0F
constexpr uint8_t kWdRst = 1u << 3;      // 0x10
constexpr uint8_t kWatchdogMask = 0x07;  // 0x10
constexpr uint8_t kAutoIndet = 1u << 6;  // 0x11
constexpr uint8_t kForceIndet = 1u << 7; // 0x11
constexpr uint8_t kSdrvCtrlShift = 1;    // 0x11, bits 2..1
constexpr uint8_t kSdrvDly = 1u << 0;    // 0x11
constexpr uint8_t kEnIbat = 1u << 5;     // 0x14
constexpr uint8_t kAdcEn = 1u << 7;      // 0x2E
constexpr uint8_t kAdcOneShot = 1u << 6; // 0x2E

struct Chip {
    bool powered;
    uint8_t reg[MODEL_BQ25798_REG_COUNT];
    uint8_t snapshot[MODEL_BQ25798_REG_COUNT]; // latched when a read begins
    uint8_t pointer;
    bool expect_pointer;

    ModelBq25798Config world;
    ModelBattery cell;

    // Power path, as of the last update.
    double ibat_ma, ibus_ma, vbat_mv, vsys_mv, tdie_c;
    bool terminated;
    bool adc_due; // a conversion pass completes at the next update
    uint64_t last_ns;
    uint64_t watchdog_left_ns;

    bool detected; // BC1.2 detection ran for the present input
    SimEventId update_event, detect_event, int_event, cut_event;
    uint8_t cut_pending; // SDRV mode waiting for the input to go, 0 none
    uint32_t int_count;
    uint32_t nack_reads;
    double ambient_c;
    ModelBq25798CutHandler cut_handler;
    void* cut_context;
};

extern Chip chip;

// Register file.
uint16_t reg16(uint8_t reg);
void set_reg16(uint8_t reg, uint16_t value);
void set_flags(uint8_t flag_reg, uint8_t bits);
void registers_default(void);

// Power path: integrates up to now, then recomputes status, ADC and flags.
void power_update(void);
void power_start(void);
void input_changed(void);
void schedule_cut(uint8_t mode);

} // namespace bq25798_model
