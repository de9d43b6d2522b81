// The once-a-second poll of the charger, the battery state, the charge limit and the charger's
// interrupt.
#include "power_i.h"

#include <string.h>

#include <core/check.h>
#include <core/log.h>
#include <power/power_service/battery/battery_filter.h>
#include <vela_hal_i2c.h>

// Keeps the service's measurements in step with the charger and derives events from them. Each
// poll reads status, faults and ADC values in one hold of the bus, filters voltage and charge,
// publishes what changed, and ends with the battery state machine. A change of the charge also
// leads to the charge limit, which may switch the charger. The interrupt handler runs on the same
// loop between polls and reacts to USB input at once. Both compare with the stored state before
// publishing, so an unchanged reading causes no event.
#define TAG POWER_TAG

// The entry and exit thresholds lie apart so that a charge wavering around one value does not flip
// the state. Falling to 11 gives low, 15 is still low, and 19 is normal again.
#define POWER_LOW_MAX_PCT 11U
#define POWER_CRITICAL_MAX_PCT 1U
#define POWER_NORMAL_MIN_PCT 18U // above this the battery is normal again
#define POWER_LOW_FROM_CRITICAL_MIN_PCT 9U

// Termination is left out: a full battery on USB counts as not charging, and is_full_charged
// reports it instead.
static bool power_charge_stat_is_charging(uint8_t stat) {
    return stat == Bq25798ChargerStatusChargeStatTrickle ||
           stat == Bq25798ChargerStatusChargeStatPre ||
           stat == Bq25798ChargerStatusChargeStatFast ||
           stat == Bq25798ChargerStatusChargeStatTaper ||
           stat == Bq25798ChargerStatusChargeStatTopOff;
}

// Trickle and pre-charge do not qualify, while termination does, so a battery that is already full
// still gets Power Delivery started.
static bool power_charge_stat_starts_pd(uint8_t stat) {
    return stat == Bq25798ChargerStatusChargeStatFast ||
           stat == Bq25798ChargerStatusChargeStatTaper ||
           stat == Bq25798ChargerStatusChargeStatTopOff ||
           stat == Bq25798ChargerStatusChargeStatTermination;
}

void power_update_info(void* context) {
    Power* power = (Power*)context;
    // A charger that was absent at start is not polled: there is nothing to read.
    if (!power->state.charger_alive) {
        return;
    }
    VelaHalI2cBusHandle* bus = &vela_hal_i2c_handle_1;
    Bq25798ChargerStatus status;
    Bq25798ChargerFault fault;
    Bq25798AdcValues adc;
    vela_hal_i2c_acquire(bus);
    // The reads stop at the first failure, and one failure discards the whole poll, so values from
    // different polls are not mixed.
    const bool read = bq25798_get_charger_status(bus, &status) &&
                      bq25798_get_charger_fault(bus, &fault) && bq25798_get_adc_values(bus, &adc);
    if (read) {
        // The charger's own setting replaces the remembered one, which may no longer match it.
        power->charger_enabled = bq25798_is_charge_enabled(bus);
    }
    // Released before the events and the charge limit below, because power_set_charger_enable
    // takes the bus itself.
    vela_hal_i2c_release(bus);
    // A glitch on the bus keeps the last values until the next poll.
    if (!read) {
        VELA_LOG_E(TAG, "Charger read failed, keeping the last values");
        return;
    }
    static_assert(sizeof(status) == sizeof(power->info.debug.charger_status), "status size");
    static_assert(sizeof(fault) == sizeof(power->info.debug.charger_fault), "fault size");
    memcpy(power->info.debug.charger_status, &status, sizeof(status));
    memcpy(power->info.debug.charger_fault, &fault, sizeof(fault));

    if (!power->state.battery_ready && status.vbat_present_stat) {
        power->state.battery_ready = true;
        power_publish(power, PowerEventBatteryPresent);
        VELA_LOG_I(TAG, "Battery is ready");
    } else if (power->state.battery_ready && !status.vbat_present_stat) {
        power->state.battery_ready = false;
        power_publish(power, PowerEventBatteryNotPresent);
        VELA_LOG_I(TAG, "Battery is not present");
    }
    power->state.usb_connected = status.vbus_present;

    power->info.voltage_battery =
        power_battery_filter_voltage(power->info.voltage_battery, (float)adc.bat_v);

    const bool charging = power_charge_stat_is_charging(status.chg_stat);
    if (charging != power->info.is_charging) {
        power->info.is_charging = charging;
        power_publish(power, PowerEventChargingStateUpdate);
    }

    const uint8_t estimate = power_get_battery_charge(power->bat_cal, adc.bat_v, adc.bat_i);
    // The unrounded value is carried into the next poll; rounding is for the published percentage.
    power->charge_last = power_battery_filter_charge(power->charge_last, estimate, adc.bat_i);
    const uint8_t charge = power_battery_charge_round(power->charge_last);
    // The stored charge starts at 0, so a first result of 57 publishes an event and checks the
    // limit, while a first result of 0 does neither.
    if (charge != power->info.charge) {
        power->info.charge = charge;
        power_publish(power, PowerEventChargeAmountUpdate);
        power_limit_battery_charge(power);
    }

    // Clients get a consistent set although events went out above: their requests are answered on
    // this same thread, after the poll has finished.
    PowerInfo* info = &power->info;
    info->is_full_charged = status.chg_stat == Bq25798ChargerStatusChargeStatTermination;
    info->current_battery = adc.bat_i;
    info->current_usb = adc.usb_i;
    info->voltage_usb = (float)adc.usb_v;
    info->temperature_charger = adc.temp_charger;
    info->temperature_battery = adc.temp_bat_pct;
    info->is_charging = charging;
    info->charge_ilim_usb = power->input_current_limit;
    info->charge_ilim_battery = power->charger_current_limit;
    info->charge_enabled = power->charger_enabled;
    info->charge_level_limit = (uint32_t)power->settings.charge_limit;

    // Negotiation waits until the charger has reached fast charge.
    if (power_charge_stat_starts_pd(status.chg_stat) && !power->state.pd_initialized) {
        VELA_LOG_I(TAG, "Initializing USB PD");
        // The poll does not clear this flag, so later polls skip the start. It also opens the way
        // for requests in power_message_handler and power_handle_usb_pd_update.
        power->state.pd_initialized = true;
        power_usb_pd_start(power->usb_pd);
    }

    power_process_battery_state(power, info->charge, info->is_charging);
}

// Both tables are indexed by PowerBatteryState, so their order must stay normal, low, critical.
static const PowerEventType power_state_start_event[] = {
    PowerEventBatteryNormalStart, PowerEventBatteryLowStart, PowerEventBatteryCriticalStart};
static const PowerEventType power_state_stop_event[] = {
    PowerEventBatteryNormalStop, PowerEventBatteryLowStop, PowerEventBatteryCriticalStop};

static PowerBatteryState power_next_battery_state(PowerBatteryState state, uint8_t charge,
                                                  bool charging) {
    // Charging overrides the percentage: at 5 % on the charger the state is normal, and the first
    // poll after unplugging makes it low.
    if (charging) {
        return PowerBatteryStateNormal;
    }
    switch (state) {
    case PowerBatteryStateNormal:
        // Tested before the low threshold, because a charge of 1 satisfies both.
        if (charge <= POWER_CRITICAL_MAX_PCT) {
            return PowerBatteryStateCritical;
        }
        if (charge <= POWER_LOW_MAX_PCT) {
            return PowerBatteryStateLow;
        }
        break;
    case PowerBatteryStateLow:
        if (charge > POWER_NORMAL_MIN_PCT) {
            return PowerBatteryStateNormal;
        }
        if (charge <= POWER_CRITICAL_MAX_PCT) {
            return PowerBatteryStateCritical;
        }
        break;
    case PowerBatteryStateCritical:
        if (charge > POWER_NORMAL_MIN_PCT) {
            return PowerBatteryStateNormal;
        }
        // Leaving critical takes 9 % or more: 2 to 8 stay critical, 9 to 18 become low.
        if (charge >= POWER_LOW_FROM_CRITICAL_MIN_PCT) {
            return PowerBatteryStateLow;
        }
        break;
    }
    return state;
}

void power_process_battery_state(Power* power, uint8_t charge, bool charging) {
    // The old state is about to index the event tables, so it must be one of the three.
    vela_check(power && power->battery_state <= PowerBatteryStateCritical);
    const PowerBatteryState old_state = power->battery_state;
    const PowerBatteryState new_state = power_next_battery_state(old_state, charge, charging);
    if (new_state == old_state) {
        return;
    }
    VELA_LOG_D(TAG, "Battery state transition: %s -> %s", power_battery_state_text(old_state),
               power_battery_state_text(new_state));
    // The old state's stop event precedes the new state's start event; going from low to critical
    // gives low stop, then critical start.
    power_publish(power, power_state_stop_event[old_state]);
    power->battery_state = new_state;
    power_publish(power, power_state_start_event[new_state]);
}

void power_limit_battery_charge(Power* power) {
    // Runs when the rounded charge changes, with info.charge already updated. A verdict of keep
    // leaves the charger as it is.
    switch (power_battery_charge_limit(power->settings.charge_limit, power->info.charge)) {
    case PowerChargeLimitDisable:
        VELA_LOG_D(TAG, "Charge limit exceeded");
        power_set_charger_enable(power, false);
        break;
    case PowerChargeLimitEnable:
        VELA_LOG_D(TAG, "Discharge limit exceeded");
        power_set_charger_enable(power, true);
        break;
    case PowerChargeLimitKeep:
        break;
    }
}

// Must be called with the bus released. The remembered value holds until the next successful poll
// reads the setting back.
void power_set_charger_enable(Power* power, bool enable) {
    VELA_LOG_D(TAG, "Charger enable: %s", enable ? "true" : "false");
    power->charger_enabled = enable;
    vela_hal_i2c_acquire(&vela_hal_i2c_handle_1);
    bq25798_charge_enable(&vela_hal_i2c_handle_1, enable);
    vela_hal_i2c_release(&vela_hal_i2c_handle_1);
}

// The index is the bit number in the interrupt flags, and NULL marks bits that are not logged.
// Flags of 00000201 print the texts for bits 0 and 9.
static const char* const power_irq_flag_text[32] = {
    "\tVbus present",
    "\tAC1 present",
    "\tAC2 present",
    "\tPower good",
    "\tPoor source",
    "\tWatchdog",
    "\tVindpm Votg",
    "\tIindpm Iotg",
    "\tBC1.2 done",
    "\tVbat present",
    "\tThermal regulation",
    NULL,
    "\tVbus status",
    NULL,
    "\tICO status",
    "\tCharge status",
    "\tTop off timer",
    "\tPre charge timer",
    "\tTrickle charge timer",
    "\tFast charge timer",
    "\tVsys min regulation",
    "\tADC done",
    "\tDP DM done",
    NULL,
    "\tThermal shutdown",
    "\tThermal warm",
    "\tThermal cool",
    "\tThermal cold",
    "\tVbat OTG low",
    NULL,
    NULL,
    NULL,
};

void power_charger_interrupt(void* object, void* context) {
    Power* power = (Power*)context;
    // Taking the semaphore without waiting empties it, so the next edge can wake the loop again.
    vela_check(vela_semaphore_acquire((VelaSemaphore*)object, 0) == VelaStatusOk);
    VelaHalI2cBusHandle* bus = &vela_hal_i2c_handle_1;
    vela_hal_i2c_acquire(bus);

    uint32_t flags = 0;
    bq25798_get_charger_irq_flags(bus, &flags);
    VELA_LOG_D(TAG, "Charger Interrupt flags: %08lX", (unsigned long)flags);
    for (uint32_t bit = 0; bit < 32; bit++) {
        if ((flags & (1UL << bit)) && power_irq_flag_text[bit]) {
            VELA_LOG_D(TAG, "%s", power_irq_flag_text[bit]);
        }
    }

    Bq25798ChargerStatus status;
    const bool status_read = bq25798_get_charger_status(bus, &status);
    // The flag tells that USB input changed, the status which way, so both are needed.
    if (status_read && (flags & Bq25798ChargerFlagVbusPresent)) {
        const bool vbus = status.vbus_present;
        // On arrival the limit last agreed through Power Delivery is written again, or the initial
        // 500 mA if there was none.
        if (vbus) {
            bq25798_set_input_current_limit(bus, power->input_current_limit);
        }
        if (vbus != power->state.usb_connected) {
            power_publish(power, PowerEventUsbConnectionStateUpdate);
        }
        power->state.usb_connected = vbus;
    }

    // The poll takes its voltages and currents from the ADC, so it is switched on here even when
    // the status read failed.
    bq25798_adc_enable(bus, true);
    vela_hal_i2c_release(bus);
}
