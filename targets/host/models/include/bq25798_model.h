// The TI BQ25798 buck-boost charger on I2C1 (7-bit address 0x6B) with its battery and its USB
// input, as the charger driver sees it: the register map (part information, defaults and reset,
// control registers, masks, status, faults, clear-on-read flags, ADC results), and the
// interrupt line on PC6 (open drain with the board's pull-up; pulled low for 256 us when an
// unmasked flag is set).
//
// The charger follows its input and battery over virtual time: every 100 ms it draws the
// system load and the charge current from the USB input within the input current limit and the
// source's ability, or from the battery when there is no input; it charges in trickle,
// pre-charge, fast (constant current) and taper (constant voltage) phases up to termination,
// recharges when the battery falls back, and refreshes the ADC results while the ADC is on.
//
// Host only: tests and corvina-sim set the outside world through this API at any time.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MODEL_BQ25798_ADDRESS 0x6BU
#define MODEL_BQ25798_REG_COUNT 0x49U

// What the input's BC1.2 detection finds (the VBUS_STAT codes).
typedef enum : uint8_t {
    ModelBq25798UsbSdp = 1,         // 500 mA
    ModelBq25798UsbCdp = 2,         // 1.5 A
    ModelBq25798UsbDcp = 3,         // 3.25 A
    ModelBq25798UsbUnknown = 5,     // 500 mA
    ModelBq25798UsbNonStandard = 6, // 1 A
} ModelBq25798UsbType;

typedef struct {
    bool battery_present;         // default true
    double battery_level_pct;     // default 50
    bool usb_attached;            // default true
    uint32_t usb_voltage_mv;      // default 5000
    uint32_t usb_current_max_ma;  // what the source can give; default 3000
    ModelBq25798UsbType usb_type; // default DCP
    uint32_t system_load_ma;      // drawn from VSYS; default 200
} ModelBq25798Config;

void model_bq25798_config_default(ModelBq25798Config* config);

// Command-line options of a simulator program: "--battery PCT", "--no-battery", "--usb",
// "--no-usb", "--usb-current MA", "--load MA". apply takes one option (with its value where it
// has one) and returns null, or a message for the user.
bool model_bq25798_is_option(const char* option);
bool model_bq25798_option_takes_value(const char* option);
const char* model_bq25798_apply_option(ModelBq25798Config* config, const char* option,
                                       const char* value);
// Help lines for these options.
extern const char* const model_bq25798_options_help;

// Power-on with `config` (null: the defaults): registers at their defaults, the chip on I2C1,
// the interrupt line high, the periodic update running. Call after the simulated processor's
// reset and the pin model's.
void model_bq25798_power_on(const ModelBq25798Config* config);
// The chip leaves the bus (absent charger: every access is unacknowledged) and stops updating.
void model_bq25798_remove(void);

// ---- Outside world ------------------------------------------------------------------------------

void model_bq25798_set_usb_attached(bool attached);
void model_bq25798_set_usb_source(uint32_t voltage_mv, uint32_t current_max_ma);
void model_bq25798_set_battery_present(bool present);
void model_bq25798_set_battery_level(double percent);
void model_bq25798_set_system_load(uint32_t milliamps);
// Fault status bits in the driver's order (0x20 in bits 0..7, 0x21 in 8..15); newly set ones
// raise their fault flags.
void model_bq25798_set_faults(uint16_t faults);
// The part-information register 0x48 (0x19 on a BQ25798 revision 1).
void model_bq25798_set_part_info(uint8_t value);
// Temperature around the chip (default 30 C); the die runs warmer by its losses.
void model_bq25798_set_ambient(double celsius);
// Test hook: the next `count` read transactions are not acknowledged (a glitch on the bus).
void model_bq25798_nack_reads(uint32_t count);

// What happens when the chip cuts the system's power (ship or shutdown mode without input,
// system power reset). The default ends the run as a reset: the next run is the next boot.
typedef enum : uint8_t {
    ModelBq25798CutShutdown = 1,
    ModelBq25798CutShip = 2,
    ModelBq25798CutSystemReset = 3,
} ModelBq25798Cut;
typedef void (*ModelBq25798CutHandler)(ModelBq25798Cut cut, void* context);
void model_bq25798_set_cut_handler(ModelBq25798CutHandler handler, void* context);

// ---- Observation --------------------------------------------------------------------------------

// A register as the bus would read it, without clearing flags.
uint8_t model_bq25798_peek(uint8_t reg);
// A write as over the bus (read-only registers keep their value).
void model_bq25798_poke(uint8_t reg, uint8_t value);
double model_bq25798_battery_level(void); // percent
double model_bq25798_battery_current_ma(void);
double model_bq25798_battery_voltage_mv(void);
double model_bq25798_input_current_ma(void);
// Interrupt pulses since power-on.
uint32_t model_bq25798_interrupt_count(void);

#ifdef __cplusplus
}
#endif
