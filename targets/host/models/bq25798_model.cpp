// BQ25798 register file, its I2C target and its interrupt line.
//
// Defaults are those of a one-cell configuration: VSYSMIN 3.5 V, VREG 4.2 V, ICHG 1 A, VINDPM
// 3.6 V, IINDPM 3 A, ITERM 200 mA, VRECHG 200 mV below VREG, charging and termination on, the
// watchdog at 40 s, automatic input detection on, ADC off, nothing masked.
//
// Bus behaviour: the first byte of a write sets the register pointer (an address past 0x48 is
// not acknowledged), later bytes write successive registers; reads return successive registers
// from the pointer. A read transaction sees the registers as they were when it began, so a
// multi-byte value is never torn by an update; flag registers clear the bits that were read.
// The interrupt line goes low for 256 us (the part's tINT) when an unmasked flag is set.
#include <cstdio>
#include <cstring>

#include "bq25798_model_i.h"
#include "i2c_model.h"
#include "model_gpio.h"

namespace bq25798_model {

Chip chip;

namespace {

constexpr uint64_t kIntPulseNs = 256'000;
constexpr uint8_t kIntPin = 6; // PC6

// One-cell defaults of the writable registers; other registers start at 0.
constexpr struct {
    uint8_t reg;
    uint8_t value;
} kDefaults[] = {
    {0x00, 0x04}, {0x01, 0x01}, {0x02, 0xA4}, {0x03, 0x00}, {0x04, 0x64}, {0x05, 0x24},
    {0x06, 0x01}, {0x07, 0x2C}, {0x08, 0xC3}, {0x09, 0x05}, {0x0A, 0x23}, {0x0B, 0x00},
    {0x0C, 0xDC}, {0x0D, 0x4B}, {0x0E, 0x3D}, {0x0F, 0xA2}, {0x10, 0x85}, {0x11, 0x40},
    {0x12, 0x00}, {0x13, 0x00}, {0x14, 0x16}, {0x15, 0xAA}, {0x16, 0xC0}, {0x17, 0x7A},
    {0x18, 0x54}, {0x2E, 0x30},
};

// Decides both which registers a write may change and which ones registers_default resets.
bool writable(uint8_t reg) {
    return reg <= 0x18 || (reg >= RegMask0 && reg <= 0x30) || reg == 0x47;
}

bool clears_on_read(uint8_t reg) {
    return reg >= RegFlag0 && reg <= RegFaultFlag1;
}

void int_release(void*) {
    // Clearing the event marks the line as released; until then int_pulse starts no new pulse.
    chip.int_event = 0;
    model_gpio_drive(&model_gpio_port_c, kIntPin, true);
}

void int_pulse(void) {
    if (chip.int_event) {
        return; // already low
    }
    chip.int_count++;
    model_gpio_drive(&model_gpio_port_c, kIntPin, false);
    chip.int_event = sim_event_after_ns(kIntPulseNs, int_release, nullptr);
}

// Bus writes and model_bq25798_poke both end up here. Command bits act first and power_update
// comes last, so that it works with the new register contents.
void register_write(uint8_t reg, uint8_t value) {
    if (!writable(reg)) {
        return;
    }
    if (reg == RegTermination && (value & kRegRst)) {
        registers_default();
        input_changed(); // detection runs again, as after power-on
        power_update();
        // Returns without storing the value, which would otherwise overwrite the default just
        // loaded into this register.
        return;
    }
    if (reg == RegControl1) {
        if (value & kWdRst) {
            chip.watchdog_left_ns = 0; // restarts at the next update
            chip.reg[RegStatus0] &= ~(1u << 5);
        }
        // This bit is a command, so it is removed before storing and does not read back as set.
        value &= ~kWdRst;
    }
    // The old value is kept to detect changes: writing the enable bit again while it is already
    // set does not clear the ADC status bit.
    uint8_t old = chip.reg[reg];
    chip.reg[reg] = value;
    if (reg == RegAdcControl && (value & kAdcEn) && !(old & kAdcEn)) {
        chip.reg[RegStatus3] &= ~(1u << 5); // a new conversion: ADC_DONE clears
    }
    if (reg == RegControl1 && (old & kWatchdogMask) != (value & kWatchdogMask)) {
        chip.watchdog_left_ns = 0;
    }
    if (reg == RegControl2) {
        if (value & kForceIndet) {
            // The bit clears itself, so software reads it back as 0. Detection is marked as undone
            // before input_changed is called.
            chip.reg[reg] &= ~kForceIndet;
            chip.detected = false;
            input_changed();
        }
        uint8_t mode = (value >> kSdrvCtrlShift) & 3u;
        // Only a change of mode calls schedule_cut; writing the register again with the same mode
        // does not.
        if (mode != ((old >> kSdrvCtrlShift) & 3u)) {
            schedule_cut(mode);
        }
    }
    power_update();
}

// ---- I2C target ---------------------------------------------------------------------------------

bool target_start(void*, bool read) {
    if (!chip.powered) {
        return false;
    }
    if (read) {
        // Each refused read uses up one count: with 2 set, the next two read starts fail and the
        // third is answered.
        if (chip.nack_reads) {
            chip.nack_reads--;
            return false;
        }
        // Has to come before the copy, so that the snapshot includes what the update changes.
        power_update();
        memcpy(chip.snapshot, chip.reg, sizeof(chip.reg));
    } else {
        chip.expect_pointer = true;
    }
    return true;
}

bool target_write(void*, uint8_t byte) {
    if (chip.expect_pointer) {
        chip.expect_pointer = false;
        if (byte >= MODEL_BQ25798_REG_COUNT) {
            return false;
        }
        chip.pointer = byte;
        return true;
    }
    // The pointer stops after the last register and does not wrap. Further bytes are acknowledged
    // but dropped.
    if (chip.pointer < MODEL_BQ25798_REG_COUNT) {
        register_write(chip.pointer++, byte);
    }
    return true;
}

uint8_t target_read(void*) {
    if (chip.pointer >= MODEL_BQ25798_REG_COUNT) {
        return 0;
    }
    uint8_t reg = chip.pointer++;
    uint8_t value = chip.snapshot[reg];
    if (clears_on_read(reg)) {
        // Clears only the bits the reader was given. If the snapshot held 0x01 and 0x02 was set
        // during the transaction, 0x02 stays for the next read.
        chip.reg[reg] &= ~value;
    }
    return value;
}

void target_stop(void*) {
    // The register pointer itself survives the stop, so a later read continues from it.
    chip.expect_pointer = false;
}

const ModelI2cTargetOps kTargetOps = {target_start, target_write, target_read, target_stop};

void default_cut(ModelBq25798Cut cut, void*) {
    static const char* const names[] = {"", "shutdown mode", "ship mode", "system power reset"};
    fprintf(stderr, "bq25798 model: %s cuts the system's power\n", names[cut & 3u]);
    sim_exit(SimExitReset);
}

} // namespace

uint16_t reg16(uint8_t reg) {
    // The high byte is at the lower address: 0x0B followed by 0xB8 reads as 3000.
    return (uint16_t)((chip.reg[reg] << 8) | chip.reg[reg + 1]);
}

void set_reg16(uint8_t reg, uint16_t value) {
    chip.reg[reg] = (uint8_t)(value >> 8);
    chip.reg[reg + 1] = (uint8_t)value;
}

void set_flags(uint8_t flag_reg, uint8_t bits) {
    if (!bits) {
        return;
    }
    chip.reg[flag_reg] |= bits;
    // Mask registers lie in the same order as their flag registers, so the offset from the first
    // flag register finds the partner.
    uint8_t mask_reg = flag_reg <= RegFlag3 ? RegMask0 + (flag_reg - RegFlag0)
                                            : RegFaultMask0 + (flag_reg - RegFaultFlag0);
    // A masked flag is still recorded and just makes no pulse. Bits 0x03 with mask 0x01 leave 0x02
    // unmasked, so the line pulses.
    if (bits & ~chip.reg[mask_reg]) {
        int_pulse();
    }
}

// The writable registers only: status, faults, flags and ADC results show the chip's state.
void registers_default(void) {
    // Zeroes first and applies the table second, so a writable register without a table entry ends
    // at 0.
    for (uint8_t reg = 0; reg < MODEL_BQ25798_REG_COUNT; reg++) {
        if (writable(reg)) {
            chip.reg[reg] = 0;
        }
    }
    for (const auto& d : kDefaults) {
        chip.reg[d.reg] = d.value;
    }
    chip.watchdog_left_ns = 0;
    chip.terminated = false;
    chip.adc_due = false;
    chip.detected = false;
    schedule_cut(0);
}

} // namespace bq25798_model

using namespace bq25798_model;

void model_bq25798_config_default(ModelBq25798Config* config) {
    config->battery_present = true;
    config->battery_level_pct = 50.0;
    config->usb_attached = true;
    config->usb_voltage_mv = 5000;
    config->usb_current_max_ma = 3000;
    config->usb_type = ModelBq25798UsbDcp;
    config->system_load_ma = 200;
}

void model_bq25798_power_on(const ModelBq25798Config* config) {
    // Saved before the whole chip is wiped, so a handler installed before power-on stays in force.
    ModelBq25798CutHandler handler = chip.cut_handler ? chip.cut_handler : default_cut;
    void* context = chip.cut_handler ? chip.cut_context : nullptr;
    chip = Chip{};
    chip.cut_handler = handler;
    chip.cut_context = context;
    chip.ambient_c = 30.0;
    if (config) {
        chip.world = *config;
    } else {
        model_bq25798_config_default(&chip.world);
    }
    model_battery_init(&chip.cell, chip.world.battery_level_pct / 100.0);
    chip.reg[RegPartInfo] = 0x19;
    registers_default();
    chip.powered = true;
    model_i2c_attach(&model_i2c_1, MODEL_BQ25798_ADDRESS, &kTargetOps, nullptr);
    model_gpio_drive(&model_gpio_port_c, 6, true);
    power_start();
}

void model_bq25798_remove(void) {
    power_update();
    chip.powered = false;
    // Cancelled so that the update, detection and cut events do not fire for a chip that is gone.
    if (chip.update_event) {
        sim_event_cancel(chip.update_event);
    }
    if (chip.detect_event) {
        sim_event_cancel(chip.detect_event);
    }
    if (chip.cut_event) {
        sim_event_cancel(chip.cut_event);
    }
    chip.update_event = chip.detect_event = chip.cut_event = 0;
    model_i2c_attach(&model_i2c_1, MODEL_BQ25798_ADDRESS, nullptr, nullptr);
}

void model_bq25798_set_usb_attached(bool attached) {
    // The update before the change runs with the old conditions and the one after it with the new
    // ones. The source, battery, load and ambient setters below keep the same order.
    power_update();
    chip.world.usb_attached = attached;
    chip.detected = false;
    input_changed();
    power_update();
}

void model_bq25798_set_usb_source(uint32_t voltage_mv, uint32_t current_max_ma) {
    power_update();
    chip.world.usb_voltage_mv = voltage_mv;
    chip.world.usb_current_max_ma = current_max_ma;
    power_update();
}

void model_bq25798_set_battery_present(bool present) {
    power_update();
    chip.world.battery_present = present;
    chip.terminated = false;
    power_update();
}

void model_bq25798_set_battery_level(double percent) {
    power_update();
    // The cell stores a fraction, so 40 becomes 0.4; values outside 0 to 100 end at 0 or 1.0.
    chip.cell.level = percent < 0 ? 0 : (percent > 100 ? 1.0 : percent / 100.0);
    power_update();
}

void model_bq25798_set_system_load(uint32_t milliamps) {
    power_update();
    chip.world.system_load_ma = milliamps;
    power_update();
}

void model_bq25798_set_faults(uint16_t faults) {
    power_update();
    // Only newly appearing faults raise flags, so this is worked out before the registers are
    // overwritten. With 0x01 active, setting 0x03 flags just 0x02, and a fault that goes away
    // flags nothing.
    uint8_t rise0 = (uint8_t)faults & ~chip.reg[RegFault0];
    uint8_t rise1 = (uint8_t)(faults >> 8) & ~chip.reg[RegFault1];
    chip.reg[RegFault0] = (uint8_t)faults;
    chip.reg[RegFault1] = (uint8_t)(faults >> 8);
    set_flags(RegFaultFlag0, rise0);
    set_flags(RegFaultFlag1, rise1);
}

void model_bq25798_set_part_info(uint8_t value) {
    chip.reg[RegPartInfo] = value;
}

void model_bq25798_set_ambient(double celsius) {
    power_update();
    chip.ambient_c = celsius;
    power_update();
}

void model_bq25798_nack_reads(uint32_t count) {
    // Replaces what is left of an earlier count; 0 makes reads answer again.
    chip.nack_reads = count;
}

void model_bq25798_set_cut_handler(ModelBq25798CutHandler handler, void* context) {
    // Null brings back default_cut, which ends the simulation with SimExitReset.
    chip.cut_handler = handler ? handler : default_cut;
    chip.cut_context = context;
}

// Unlike a bus read this returns the live register, clears no flags and leaves the pointer alone.
uint8_t model_bq25798_peek(uint8_t reg) {
    power_update();
    return reg < MODEL_BQ25798_REG_COUNT ? chip.reg[reg] : 0;
}

void model_bq25798_poke(uint8_t reg, uint8_t value) {
    if (reg < MODEL_BQ25798_REG_COUNT) {
        // Takes the same path as a bus write: side effects happen and read-only registers stay
        // unchanged.
        register_write(reg, value);
    }
}

double model_bq25798_battery_level(void) {
    // Updates first, as the three getters below do, so the result belongs to the moment of the
    // call.
    power_update();
    return chip.cell.level * 100.0;
}

double model_bq25798_battery_current_ma(void) {
    power_update();
    return chip.ibat_ma;
}

double model_bq25798_battery_voltage_mv(void) {
    power_update();
    return chip.vbat_mv;
}

double model_bq25798_input_current_ma(void) {
    power_update();
    return chip.ibus_ma;
}

// Counts pulses, not flags: several flags raised while the line is low add nothing.
uint32_t model_bq25798_interrupt_count(void) {
    return chip.int_count;
}
