// TI BQ25798 battery charger on the shared I2C bus: part detection, reset and start-up
// configuration, status, faults, interrupt flags, ADC readings, limits, charge enable and the
// ship-FET power switch. The driver holds no state; callers hold the bus (vela_hal_i2c_acquire /
// vela_hal_i2c_release) around each group of calls. A null handle or output, and limits above
// the stated maxima, are fatal check failures.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <vela_hal_i2c.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BQ25798_ADDRESS 0xD6U // 8-bit form of 0x6B
#define BQ25798_TIMEOUT_MS 50U

#define BQ25798_INPUT_CURRENT_MAX_MA 3300U
#define BQ25798_CHARGE_CURRENT_MAX_MA 5000U
#define BQ25798_CHARGE_VOLTAGE_MAX_MV 4200U

typedef enum : uint8_t {
    Bq25798ChargerStatusChargeStatNot = 0,
    Bq25798ChargerStatusChargeStatTrickle = 1,
    Bq25798ChargerStatusChargeStatPre = 2,
    Bq25798ChargerStatusChargeStatFast = 3,
    Bq25798ChargerStatusChargeStatTaper = 4,
    Bq25798ChargerStatusChargeStatTopOff = 6,
    Bq25798ChargerStatusChargeStatTermination = 7,
} Bq25798ChargerStatusChargeStat;

typedef enum : uint8_t {
    Bq25798ChargerStatusVbusStatNoInput = 0,
    Bq25798ChargerStatusVbusStatSdp = 1,
    Bq25798ChargerStatusVbusStatCdp = 2,
    Bq25798ChargerStatusVbusStatDcp = 3,
    Bq25798ChargerStatusVbusStatHVDCP = 4,
    Bq25798ChargerStatusVbusStatUnknown = 5,
    Bq25798ChargerStatusVbusStatNonStandard = 6,
    Bq25798ChargerStatusVbusStatOtg = 7,
    Bq25798ChargerStatusVbusStatNotQualified = 8,
    Bq25798ChargerStatusVbusStatVbus = 11,
    Bq25798ChargerStatusVbusStatBackup = 12,
} Bq25798ChargerStatusVbusStat;

typedef enum : uint8_t {
    Bq25798ChargerStatusIcoDisabled = 0,
    Bq25798ChargerStatusIcoOptimisation = 1,
    Bq25798ChargerStatusIcoMaximum = 2,
} Bq25798ChargerStatusIco;

// Registers 0x1B..0x1F as read: bit n of the set is bit n % 8 of register 0x1B + n / 8.
typedef struct {
    uint8_t vbus_present : 1;
    uint8_t ac1_present : 1;
    uint8_t ac2_present : 1;
    uint8_t power_good : 1;
    uint8_t : 1;
    uint8_t wd : 1;
    uint8_t vindpm_votg : 1;
    uint8_t iindpm_iotg : 1;

    uint8_t bc1_2_done_stat : 1;
    uint8_t vbus_stat : 4; // Bq25798ChargerStatusVbusStat
    uint8_t chg_stat : 3;  // Bq25798ChargerStatusChargeStat

    uint8_t vbat_present_stat : 1;
    uint8_t dpdm_stat : 1;
    uint8_t treg_stat : 1;
    uint8_t : 3;
    uint8_t ico_stat : 2; // Bq25798ChargerStatusIco

    uint8_t : 1;
    uint8_t prechg_timer_stat : 1;
    uint8_t trichg_timer_stat : 1;
    uint8_t chg_timer_stat : 1;
    uint8_t vsys_stat : 1;
    uint8_t adc_done_stat : 1;
    uint8_t acrb1_stat : 1;
    uint8_t acrb2_stat : 1;

    uint8_t ts_hot_stat : 1;
    uint8_t ts_warm_stat : 1;
    uint8_t ts_cool_stat : 1;
    uint8_t ts_cold_stat : 1;
    uint8_t vbat_otg_low_stat : 1;
    uint8_t : 3;
} Bq25798ChargerStatus;

// Registers 0x20..0x21 as read.
typedef struct {
    uint8_t vac1_ovp : 1;
    uint8_t vac2_ovp : 1;
    uint8_t conv_ocp : 1;
    uint8_t ibat_ocp : 1;
    uint8_t ibus_ocp : 1;
    uint8_t vbat_ovp : 1;
    uint8_t vbus_ovp : 1;
    uint8_t ibat_reg : 1;

    uint8_t : 2;
    uint8_t therm_shut : 1;
    uint8_t : 1;
    uint8_t otg_uvp : 1;
    uint8_t otg_ovp : 1;
    uint8_t vsys_ovp : 1;
    uint8_t vsys_short : 1;
} Bq25798ChargerFault;

// Interrupt flags, registers 0x22..0x25 (0x22 in bits 0..7); reading clears them in the chip.
typedef enum : uint32_t {
    Bq25798ChargerFlagVbusPresent = 1UL << 0,
    Bq25798ChargerFlagAC1Present = 1UL << 1,
    Bq25798ChargerFlagAC2Present = 1UL << 2,
    Bq25798ChargerFlagPowerGood = 1UL << 3,
    Bq25798ChargerFlagPoorSrc = 1UL << 4,
    Bq25798ChargerFlagWd = 1UL << 5,
    Bq25798ChargerFlagVindpmVotg = 1UL << 6,
    Bq25798ChargerFlagIindpmIotg = 1UL << 7,
    Bq25798ChargerFlagBC12Done = 1UL << 8,
    Bq25798ChargerFlagVbatPresent = 1UL << 9,
    Bq25798ChargerFlagThermReg = 1UL << 10,
    Bq25798ChargerFlagVbusStatus = 1UL << 12,
    Bq25798ChargerFlagICOStatus = 1UL << 14,
    Bq25798ChargerFlagChargeStatus = 1UL << 15,
    Bq25798ChargerFlagTopOffTmr = 1UL << 16,
    Bq25798ChargerFlagPreChgTmr = 1UL << 17,
    Bq25798ChargerFlagTrickleChgTmr = 1UL << 18,
    Bq25798ChargerFlagFastChgTmr = 1UL << 19,
    Bq25798ChargerFlagVsysMinReg = 1UL << 20,
    Bq25798ChargerFlagAdcDone = 1UL << 21,
    Bq25798ChargerFlagDpDmDone = 1UL << 22,
    Bq25798ChargerFlagTsHot = 1UL << 24,
    Bq25798ChargerFlagTsWarm = 1UL << 25,
    Bq25798ChargerFlagTsCool = 1UL << 26,
    Bq25798ChargerFlagTsCold = 1UL << 27,
    Bq25798ChargerFlagVbatOtgLow = 1UL << 28,
} Bq25798ChargerFlag;

typedef struct {
    uint16_t bat_v;     // mV
    int16_t bat_i;      // mA, positive while charging
    uint16_t usb_v;     // mV
    uint16_t usb_i;     // mA
    uint16_t sys_v;     // mV
    float temp_bat_pct; // thermistor, percent of REGN
    float temp_charger; // die temperature, degrees C
} Bq25798AdcValues;

typedef enum : uint8_t {
    Bq25798PowerIdle = 0,
    Bq25798PowerShutdown = 1,
    Bq25798PowerOff = 2,   // ship mode
    Bq25798PowerReset = 3, // system power reset
} Bq25798PowerSwitch;

// Bus access with the driver's address and timeout; true when the transfer succeeded.
// Multi-byte registers are big-endian.
bool bq25798_read_mem(VelaHalI2cBusHandle* handle, uint8_t reg, uint8_t* data, size_t size);
bool bq25798_read_reg_8(VelaHalI2cBusHandle* handle, uint8_t reg, uint8_t* data);
bool bq25798_write_reg_8(VelaHalI2cBusHandle* handle, uint8_t reg, uint8_t data);
bool bq25798_write_reg_16(VelaHalI2cBusHandle* handle, uint8_t reg, uint16_t data);

// Reads the part information and logs it; true for a BQ25798 (part number 3).
bool bq25798_init(VelaHalI2cBusHandle* handle);
// Every register back to its default.
void bq25798_reset(VelaHalI2cBusHandle* handle);
// Watchdog off, only the VBUS-present interrupt unmasked, ADC on, no input detection, JEITA and
// thermistor thresholds, 500 mA input limit. Always true.
bool bq25798_set_cfg(VelaHalI2cBusHandle* handle);
void bq25798_adc_enable(VelaHalI2cBusHandle* handle, bool enable);

bool bq25798_get_charger_status(VelaHalI2cBusHandle* handle, Bq25798ChargerStatus* status);
bool bq25798_get_charger_fault(VelaHalI2cBusHandle* handle, Bq25798ChargerFault* fault);
// The four flag registers, 0x22 in the low byte.
bool bq25798_get_charger_irq_flags(VelaHalI2cBusHandle* handle, uint32_t* flags);
bool bq25798_get_adc_values(VelaHalI2cBusHandle* handle, Bq25798AdcValues* values);

// 10 mA / 10 mV steps, truncated. Always true.
bool bq25798_set_input_current_limit(VelaHalI2cBusHandle* handle, uint32_t milliamps);
void bq25798_set_charge_current_limit(VelaHalI2cBusHandle* handle, uint32_t milliamps);
void bq25798_set_charge_voltage_limit(VelaHalI2cBusHandle* handle, uint32_t millivolts);

// Read-modify-write of EN_CHG; the other bits of the register are kept.
void bq25798_charge_enable(VelaHalI2cBusHandle* handle, bool enable);
// False also when the register cannot be read.
bool bq25798_is_charge_enabled(VelaHalI2cBusHandle* handle);

// Ship-FET driver mode, without the 10 s delay.
void bq25798_power_switch(VelaHalI2cBusHandle* handle, Bq25798PowerSwitch mode);

#ifdef __cplusplus
}
#endif
