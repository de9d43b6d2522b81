/*
 * Translates charger operations into I2C register transfers, and raw register bytes into status,
 * fault, flag and ADC values. Single fields are changed through one read-modify-write helper,
 * while whole registers and the 16-bit limits are written outright. Block reads land in a local
 * buffer first and reach the caller's output only once the transfer has succeeded. A reset undoes
 * the configuration, so bq25798_set_cfg() has to follow it, and an input limit other than its 500
 * mA has to be set after that.
 */
#include <drivers/bq25798/bq25798.h>

#include <string.h>

#include <core/check.h>
#include <core/log.h>

#define TAG "bq25798"

#define REG_CHARGE_VOLTAGE 0x01U
#define REG_CHARGE_CURRENT 0x03U
#define REG_INPUT_CURRENT 0x06U
#define REG_TERMINATION 0x09U
#define REG_CONTROL_0 0x0FU
#define REG_CONTROL_1 0x10U
#define REG_CONTROL_2 0x11U
#define REG_CONTROL_3 0x12U
#define REG_CONTROL_5 0x14U
#define REG_NTC_0 0x17U
#define REG_NTC_1 0x18U
#define REG_STATUS_0 0x1BU
#define REG_FAULT_0 0x20U
#define REG_FLAG_0 0x22U
#define REG_MASK_0 0x28U
#define REG_MASK_1 0x29U
#define REG_MASK_2 0x2AU
#define REG_MASK_3 0x2BU
#define REG_ADC_CONTROL 0x2EU
#define REG_ADC_IBUS 0x31U
#define REG_ADC_VBAT 0x3BU
#define REG_PART_INFO 0x48U

#define TERMINATION_REG_RST (1U << 6)
#define CONTROL_0_EN_CHG (1U << 5)
#define CONTROL_1_WD_RST (1U << 3)
#define CONTROL_1_WATCHDOG_MASK 0x07U
#define CONTROL_2_SDRV_DLY (1U << 0)
#define CONTROL_2_SDRV_CTRL_SHIFT 1U
// Covers the delay bit and the two-bit mode above it, so one update replaces both and leaves bits
// 3 to 7 alone.
#define CONTROL_2_SDRV_MASK 0x07U
#define CONTROL_3_PFM_FWD_DIS (1U << 4)
#define CONTROL_5_EN_EXTILIM (1U << 1)
#define CONTROL_5_EN_IBAT (1U << 5)
#define CONTROL_5_SFET_PRESENT (1U << 7)
#define ADC_CONTROL_ADC_EN (1U << 7)

#define PART_NUMBER_BQ25798 3U
#define START_INPUT_CURRENT_MA 500U

// 100 % spread over 1024 steps: a raw 578 gives about 56.4 %.
#define TS_PERCENT_PER_LSB 0.0976563f
#define TDIE_CELSIUS_PER_LSB 0.5f

// The getters copy register bytes straight onto these bit-field structs and use their size as the
// read length, so a padded struct would read too many registers.
static_assert(sizeof(Bq25798ChargerStatus) == 5, "five status registers");
static_assert(sizeof(Bq25798ChargerFault) == 2, "two fault registers");

// ---- Bus ----------------------------------------------------------------------------------------

bool bq25798_read_mem(VelaHalI2cBusHandle* handle, uint8_t reg, uint8_t* data, size_t size) {
    vela_check(handle && data);
    return vela_hal_i2c_read_mem(handle, BQ25798_ADDRESS, reg, data, size, BQ25798_TIMEOUT_MS);
}

bool bq25798_read_reg_8(VelaHalI2cBusHandle* handle, uint8_t reg, uint8_t* data) {
    vela_check(handle && data);
    return vela_hal_i2c_read_reg_8(handle, BQ25798_ADDRESS, reg, data, BQ25798_TIMEOUT_MS);
}

bool bq25798_write_reg_8(VelaHalI2cBusHandle* handle, uint8_t reg, uint8_t data) {
    vela_check(handle);
    return vela_hal_i2c_write_reg_8(handle, BQ25798_ADDRESS, reg, data, BQ25798_TIMEOUT_MS);
}

bool bq25798_write_reg_16(VelaHalI2cBusHandle* handle, uint8_t reg, uint16_t data) {
    vela_check(handle);
    return vela_hal_i2c_write_reg_16(handle, BQ25798_ADDRESS, reg, data, BQ25798_TIMEOUT_MS);
}

// Read-modify-write. A register that could not be read is not written: writing back a value
// never read would change every other field of it.
static void bq25798_update_reg_8(VelaHalI2cBusHandle* handle, uint8_t reg, uint8_t clear,
                                 uint8_t set) {
    uint8_t value = 0;
    if (bq25798_read_reg_8(handle, reg, &value)) {
        // Clearing comes before setting, so a bit named in both ends up set.
        bq25798_write_reg_8(handle, reg, (uint8_t)((value & ~clear) | set));
    }
}

static uint16_t be16(const uint8_t* bytes) {
    // 0x01 0x2C gives 300. The bytes widen to int before the shift, so the high one isn't lost.
    return (uint16_t)((bytes[0] << 8) | bytes[1]);
}

// ---- Operations ---------------------------------------------------------------------------------

bool bq25798_init(VelaHalI2cBusHandle* handle) {
    vela_check(handle);
    uint8_t part = 0;
    bool ret = bq25798_read_reg_8(handle, REG_PART_INFO, &part);
    // 0x19 splits into part 3, revision 1. A failed read leaves the byte at 0, is logged as part 0
    // and returns false.
    unsigned pn = (part >> 3) & 0x07U;
    unsigned rev = part & 0x07U;
    VELA_LOG_I(TAG, "ret: %u pn: %u rev: %u", (unsigned)ret, pn, rev);
    return ret && pn == PART_NUMBER_BQ25798;
}

void bq25798_reset(VelaHalI2cBusHandle* handle) {
    vela_check(handle);
    // No read first: the reset replaces the other fields of this register anyway.
    bq25798_write_reg_8(handle, REG_TERMINATION, TERMINATION_REG_RST);
}

bool bq25798_set_cfg(VelaHalI2cBusHandle* handle) {
    vela_check(handle);
    // Zeroing the low three bits stops the watchdog, and its reset bit goes out in the same write:
    // 0x85 becomes 0x88.
    bq25798_update_reg_8(handle, REG_CONTROL_1, CONTROL_1_WATCHDOG_MASK, CONTROL_1_WD_RST);
    bq25798_write_reg_8(handle, REG_MASK_0, 0xFE); // only VBUS present interrupts
    bq25798_write_reg_8(handle, REG_MASK_1, 0xFF);
    bq25798_write_reg_8(handle, REG_MASK_2, 0xFF);
    bq25798_write_reg_8(handle, REG_MASK_3, 0xFF);
    bq25798_write_reg_8(handle, REG_ADC_CONTROL, ADC_CONTROL_ADC_EN);
    // No input detection, no high-voltage DCP or 9 V / 12 V requests, ship-FET driver idle.
    bq25798_write_reg_8(handle, REG_CONTROL_2, 0x00);
    bq25798_update_reg_8(handle, REG_CONTROL_3, 0, CONTROL_3_PFM_FWD_DIS);
    // With 0x16 in the register this writes 0xB4: bit 1 cleared, bits 5 and 7 set, the rest kept.
    bq25798_update_reg_8(handle, REG_CONTROL_5, CONTROL_5_EN_EXTILIM,
                         CONTROL_5_EN_IBAT | CONTROL_5_SFET_PRESENT);
    // JEITA_VSET 3, JEITA_ISETH 2, JEITA_ISETC 1.
    bq25798_write_reg_8(handle, REG_NTC_0, 0x72);
    // TS_COOL 5 C, TS_WARM 55 C, BHOT 60 C, BCOLD -10 C, thermistor not ignored.
    bq25798_write_reg_8(handle, REG_NTC_1, 0x34);
    bq25798_set_input_current_limit(handle, START_INPUT_CURRENT_MA);
    return true;
}

void bq25798_adc_enable(VelaHalI2cBusHandle* handle, bool enable) {
    vela_check(handle);
    // Continuous conversion, 15-bit samples, no averaging.
    bq25798_write_reg_8(handle, REG_ADC_CONTROL, enable ? ADC_CONTROL_ADC_EN : 0);
}

bool bq25798_get_charger_status(VelaHalI2cBusHandle* handle, Bq25798ChargerStatus* status) {
    vela_check(handle && status);
    uint8_t bytes[sizeof(Bq25798ChargerStatus)];
    bool ok = bq25798_read_mem(handle, REG_STATUS_0, bytes, sizeof(bytes));
    if (ok) {
        memcpy(status, bytes, sizeof(bytes));
    }
    return ok;
}

bool bq25798_get_charger_fault(VelaHalI2cBusHandle* handle, Bq25798ChargerFault* fault) {
    vela_check(handle && fault);
    uint8_t bytes[sizeof(Bq25798ChargerFault)];
    bool ok = bq25798_read_mem(handle, REG_FAULT_0, bytes, sizeof(bytes));
    if (ok) {
        memcpy(fault, bytes, sizeof(bytes));
    }
    return ok;
}

bool bq25798_get_charger_irq_flags(VelaHalI2cBusHandle* handle, uint32_t* flags) {
    vela_check(handle && flags);
    // One transfer fetches all four registers. Since that also clears them in the chip, the caller
    // has to deal with every flag it gets; the next call won't repeat them.
    uint8_t bytes[4];
    bool ok = bq25798_read_mem(handle, REG_FLAG_0, bytes, sizeof(bytes));
    if (ok) {
        *flags = (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
                 ((uint32_t)bytes[3] << 24);
    }
    return ok;
}

bool bq25798_get_adc_values(VelaHalI2cBusHandle* handle, Bq25798AdcValues* values) {
    vela_check(handle && values);
    // Registers 0x31 to 0x36: input current, battery current and input voltage, two bytes each. If
    // the second block fails, these three fields are already updated although the result is false.
    uint8_t bus[6];
    bool ok = bq25798_read_mem(handle, REG_ADC_IBUS, bus, sizeof(bus));
    if (!ok) {
        return false;
    }
    values->usb_i = be16(bus);
    // Signed, since battery current runs both ways: 0xFF38 is -200 mA, a discharge.
    values->bat_i = (int16_t)be16(bus + 2);
    values->usb_v = be16(bus + 4);

    // Registers 0x3B to 0x42: battery voltage, system voltage, thermistor and die temperature.
    // They don't adjoin the first block, hence a second transfer.
    uint8_t bat[8];
    ok = bq25798_read_mem(handle, REG_ADC_VBAT, bat, sizeof(bat));
    if (ok) {
        values->bat_v = be16(bat);
        values->sys_v = be16(bat + 2);
        values->temp_bat_pct = (float)be16(bat + 4) * TS_PERCENT_PER_LSB;
        // Two's complement on the chip: below 0 C stays below 0.
        values->temp_charger = (float)(int16_t)be16(bat + 6) * TDIE_CELSIUS_PER_LSB;
    }
    return ok;
}

bool bq25798_set_input_current_limit(VelaHalI2cBusHandle* handle, uint32_t milliamps) {
    vela_check(handle && milliamps <= BQ25798_INPUT_CURRENT_MAX_MA);
    // 1234 mA is written as 123, meaning 1230 mA, and anything below 10 becomes 0. The check above
    // keeps the quotient at 330 or less.
    bq25798_write_reg_16(handle, REG_INPUT_CURRENT, (uint16_t)(milliamps / 10U));
    return true;
}

void bq25798_set_charge_current_limit(VelaHalI2cBusHandle* handle, uint32_t milliamps) {
    vela_check(handle && milliamps <= BQ25798_CHARGE_CURRENT_MAX_MA);
    bq25798_write_reg_16(handle, REG_CHARGE_CURRENT, (uint16_t)(milliamps / 10U));
}

void bq25798_set_charge_voltage_limit(VelaHalI2cBusHandle* handle, uint32_t millivolts) {
    vela_check(handle && millivolts <= BQ25798_CHARGE_VOLTAGE_MAX_MV);
    bq25798_write_reg_16(handle, REG_CHARGE_VOLTAGE, (uint16_t)(millivolts / 10U));
}

void bq25798_charge_enable(VelaHalI2cBusHandle* handle, bool enable) {
    vela_check(handle);
    bq25798_update_reg_8(handle, REG_CONTROL_0, CONTROL_0_EN_CHG, enable ? CONTROL_0_EN_CHG : 0);
}

bool bq25798_is_charge_enabled(VelaHalI2cBusHandle* handle) {
    vela_check(handle);
    uint8_t value = 0;
    return bq25798_read_reg_8(handle, REG_CONTROL_0, &value) && (value & CONTROL_0_EN_CHG) != 0;
}

void bq25798_power_switch(VelaHalI2cBusHandle* handle, Bq25798PowerSwitch mode) {
    // The upper bound protects the neighbouring bits: mode 4 shifted left by one would be 0x08,
    // outside the three-bit mask.
    vela_check(handle && mode <= Bq25798PowerReset);
    // Ship mode, 2, gives 1 | 2 << 1 = 5 for the low three bits.
    bq25798_update_reg_8(handle, REG_CONTROL_2, CONTROL_2_SDRV_MASK,
                         (uint8_t)(CONTROL_2_SDRV_DLY | (mode << CONTROL_2_SDRV_CTRL_SHIFT)));
}
