// Power Delivery updates from the sink, power-off and the reboot modes.
#include "power_i.h"

#include <core/check.h>
#include <core/kernel.h>
#include <core/log.h>
#include <vela_hal_cortex.h>
#include <vela_hal_i2c.h>
#include <vela_hal_init.h>
#include <vela_hal_power917.h>

// Carries out the three requests that change how the device is supplied or whether it runs at all.
// A Power Delivery update is logged, copied into the state that clients read, and turned into an
// input current limit for the charger. Power-off and reboot first let subscribers finish through
// the shutdown event, then act on the charger, the microcontroller or the co-processor. The
// handlers are called from the service's message loop and take the I2C bus themselves, so the
// caller must not hold it.
#define TAG POWER_TAG

#define POWER_PD_DEFAULT_MV 5000U

void power_handle_usb_pd_update(Power* power, uint32_t voltage_mv, uint32_t current_ma) {
    VELA_LOG_I(TAG, "USB PD Mode: %.3fV %.3fA", (double)voltage_mv / 1000.0,
               (double)current_ma / 1000.0);

    PowerUsbPdCapability caps;
    power_usb_pd_get_capabilities(power->usb_pd, &caps);
    // The count bounds the copy into pd_info, which has room for seven entries.
    vela_check(caps.cap_number <= POWER_PD_CAP_MAX);
    VELA_LOG_I(TAG, "PD Capabilities: %u (default %.3fA)", (unsigned)caps.cap_number,
               (double)caps.passive_mode_current / 1000.0);
    for (uint32_t i = 0; i < caps.cap_number; i++) {
        const PowerUsbPdCapabilityEntry* entry = &caps.cap[i];
        if (entry->is_fixed) {
            VELA_LOG_I(TAG, "[%u] fixed %.3fV %.3fA", (unsigned)entry->pdo_id,
                       (double)entry->voltage_max / 1000.0, (double)entry->current_max / 1000.0);
        } else {
            VELA_LOG_I(TAG, "[%u] PPS %.3f-%.3fV %.3fA", (unsigned)entry->pdo_id,
                       (double)entry->voltage_min / 1000.0, (double)entry->voltage_max / 1000.0,
                       (double)entry->current_max / 1000.0);
        }
    }

    PowerPdInfo* pd = &power->pd_info;
    pd->voltage_set = voltage_mv;
    pd->current_max = current_ma;
    pd->cc_line = caps.cc_line;
    pd->cap_id = caps.cap_id_current;
    pd->passive_mode_current = caps.passive_mode_current;
    pd->cap_number = (uint8_t)caps.cap_number;
    // The loop covers the whole array so that entries of an earlier source vanish: if five were
    // stored and the new source offers two, entries 2 to 6 become zero.
    for (uint32_t i = 0; i < POWER_PD_CAP_MAX; i++) {
        const PowerUsbPdCapabilityEntry* entry = &caps.cap[i];
        pd->cap[i].voltage_min = i < caps.cap_number ? entry->voltage_min : 0;
        pd->cap[i].voltage_max = i < caps.cap_number ? entry->voltage_max : 0;
        pd->cap[i].current_max = i < caps.cap_number ? entry->current_max : 0;
        pd->cap[i].pdo_id = i < caps.cap_number ? entry->pdo_id : 0;
        pd->cap[i].is_fixed = i < caps.cap_number ? entry->is_fixed : false;
    }

    // A source still at 5 V that lists more than one capability is asked for 9 V. When that is
    // agreed, the next update arrives with 9000 mV and this condition is false, so no further
    // request follows.
    if (voltage_mv == POWER_PD_DEFAULT_MV && caps.cap_number > 1 && power->state.pd_initialized) {
        power_usb_pd_request_power(power->usb_pd, POWER_PD_REQUEST_MV, 0);
    }

    vela_hal_i2c_acquire(&vela_hal_i2c_handle_1);
    // The limit is kept as well as written, because power_charger_interrupt applies it again when
    // USB input appears.
    power->input_current_limit = current_ma;
    bq25798_set_input_current_limit(&vela_hal_i2c_handle_1, power->input_current_limit);
    vela_hal_i2c_release(&vela_hal_i2c_handle_1);
    VELA_LOG_I(TAG, "Input current limit: %lumA", (unsigned long)power->input_current_limit);
}

static void power_switch(Bq25798PowerSwitch mode) {
    vela_hal_i2c_acquire(&vela_hal_i2c_handle_1);
    bq25798_power_switch(&vela_hal_i2c_handle_1, mode);
    vela_hal_i2c_release(&vela_hal_i2c_handle_1);
}

void power_handle_off(Power* power) {
    // Subscribers run to completion here: the storage has flushed before the power goes.
    power_publish(power, PowerEventShutdown);
    power_switch(Bq25798PowerOff);
}

void power_handle_reboot(Power* power, PowerRebootMode mode) {
    switch (mode) {
    case PowerRebootHardware:
        power_publish(power, PowerEventShutdown);
        power_switch(Bq25798PowerReset);
        // Gives the charger time to cut the supply; code that still runs after 100 ms means the
        // reset did not happen.
        vela_delay_ms(POWER_HARDWARE_RESET_WAIT_MS);
        vela_crash("Should never happen");
    case PowerRebootNormal:
        power_publish(power, PowerEventShutdown);
        // The co-processor goes first, as nothing after the microcontroller's own reset would run.
        // The case has no break and relies on that reset not returning.
        vela_hal_power_reset_917(false);
        vela_hal_cortex_system_reset();
    case PowerRebootNormalU5:
        power_publish(power, PowerEventShutdown);
        vela_hal_cortex_system_reset();
    case PowerRebootNormal917:
        // Only the co-processor restarts, so control returns to the message handler, which
        // releases the waiting sender.
        vela_hal_power_reset_917(false);
        break;
    case PowerRebootDfuU5:
        power_publish(power, PowerEventShutdown);
        vela_hal_deinit_early();
        vela_hal_cortex_jump(VelaHalCortexJumpDFU);
    case PowerRebootDfu917:
        // The microcontroller keeps running: a shutdown event would leave the storage service
        // refusing every request until the next reset.
        vela_hal_power_reset_917(true);
        break;
    default:
        vela_crash("Unknown reboot mode");
    }
}
