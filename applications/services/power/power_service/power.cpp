// The power service thread "PowerSrv": builds the record "power", brings the charger up and
// serves requests, charger interrupts, Power Delivery events and the once-a-second poll on one
// event loop.
#include "power_i.h"

#include <stdlib.h>
#include <string.h>

#include <core/check.h>
#include <core/event_loop_tick.h>
#include <core/log.h>
#include <core/record.h>
#include <vela_hal_gpio.h>
#include <vela_hal_i2c.h>
#include <vela_hal_resources.h>

// Allocates the service's state, ties the message queue, the Power Delivery queue, the tick and
// the interrupt semaphore to one event loop, and answers what other threads ask. The handlers run
// one after another on the thread that runs the loop, so they share the Power structure without a
// lock. power_alloc must come first, since it creates the queue, semaphore and event channel that
// power_run relies on. power_run takes the starting state from the charger before it offers the
// record. Requests then reach power_message_handler, which answers through the sender's pointers
// and releases a sender that waits.
#define TAG POWER_TAG

// Three flags and the charge take 4 bytes, nine 4-byte fields bring it to 40, and the 7 raw
// register bytes end at 47, padded to 48.
static_assert(sizeof(PowerInfo) == 48, "PowerInfo is copied out whole");
// The fields before the array take 16 bytes including one of padding, and seven capabilities of 16
// bytes add 112.
static_assert(sizeof(PowerPdInfo) == 128, "PowerPdInfo is copied out whole");
static_assert(sizeof(PowerEvent) == 1, "PowerEvent is one byte");

static void power_message_handler(void* object, void* context);

Power* power_alloc(void) {
    Power* power = (Power*)calloc(1, sizeof(Power));
    power->input_current_limit = POWER_INPUT_CURRENT_LIMIT_MA;
    power->charger_current_limit = POWER_CHARGE_CURRENT_LIMIT_MA;
    power->charger_enabled = true;
    power->battery_state = PowerBatteryStateNormal;
    power->bat_cal = power_get_crude_calibration();
    power->charge_last = -1.0f;
    power->settings.charge_limit = POWER_CHARGE_LIMIT_PCT;

    power->event_loop = vela_event_loop_alloc();
    // With a maximum count of one, interrupts that arrive before the loop gets to them merge into
    // a single wake-up.
    power->gpio_semaphore = vela_semaphore_alloc(1, 0);
    power->message_queue = vela_message_queue_alloc(POWER_MESSAGE_QUEUE_SIZE, sizeof(PowerMessage));
    vela_event_loop_subscribe_message_queue(power->event_loop, power->message_queue,
                                            VelaEventLoopEventIn, power_message_handler, power);

    VelaMessageQueue* pd_queue = NULL;
    power->usb_pd = power_usb_pd_alloc(&pd_queue);
    vela_event_loop_subscribe_message_queue(power->event_loop, pd_queue, VelaEventLoopEventIn,
                                            power_usb_pd_msg_handler, power->usb_pd);

    vela_event_loop_tick_set(power->event_loop, POWER_TICK_MS, power_update_info, power);
    // This merely queues a message, so the crude calibration serves until the loop runs and loads
    // the file. The put needs room in the queue, because nothing drains it yet.
    power_load_bat_cal(power, POWER_BAT_CAL_PATH);
    power->event_pubsub = vela_pubsub_alloc();
    return power;
}

// Interrupt context: the work is done by the loop.
static void power_charger_irq_callback(void* context) {
    vela_semaphore_release(((Power*)context)->gpio_semaphore);
}

void power_run(Power* power) {
    vela_check(power);

    VELA_LOG_I(TAG, "Configuring interrupt source");
    // The semaphore is subscribed before the interrupt is enabled, and an edge during the set-up
    // below stays pending in it until the loop runs.
    vela_event_loop_subscribe_semaphore(power->event_loop, power->gpio_semaphore,
                                        VelaEventLoopEventIn, power_charger_interrupt, power);
    vela_hal_gpio_init(&gpio_bq25798_irq, GpioModeInterruptFall, GpioPullNo, GpioSpeedLow);
    vela_hal_gpio_add_int_callback(&gpio_bq25798_irq, power_charger_irq_callback, power);

    VELA_LOG_I(TAG, "Initializing charger");
    VelaHalI2cBusHandle* bus = &vela_hal_i2c_handle_1;
    vela_hal_i2c_acquire(bus);
    power->state.charger_alive = bq25798_init(bus);
    if (power->state.charger_alive) {
        VELA_LOG_I(TAG, "Charger is ready");
        bq25798_reset(bus);
        bq25798_set_cfg(bus);
    } else {
        VELA_LOG_E(TAG, "Charger is absent");
    }

    // An absent charger reads as no input and no battery.
    Bq25798ChargerStatus status;
    memset(&status, 0, sizeof(status));
    if (power->state.charger_alive && !bq25798_get_charger_status(bus, &status)) {
        memset(&status, 0, sizeof(status));
    }
    // These first values are the baseline for later events: the poll compares battery_ready with
    // the charger's status, the interrupt handler usb_connected.
    power->state.usb_connected = status.vbus_present;
    if (status.vbat_present_stat) {
        power->state.battery_ready = true;
        power_publish(power, PowerEventBatteryPresent);
        VELA_LOG_I(TAG, "Battery is present");
    } else {
        power->state.battery_ready = false;
        power_publish(power, PowerEventBatteryNotPresent);
        VELA_LOG_I(TAG, "Battery is not present");
    }

    power->state.pd_initialized = false;
    power->info.voltage_battery = 0.0f;
    bq25798_set_charge_current_limit(bus, power->charger_current_limit);
    bq25798_set_charge_voltage_limit(bus, POWER_CHARGE_VOLTAGE_LIMIT_MV);
    vela_hal_i2c_release(bus);

    // The record comes after the first battery and USB state, so whoever opens it can ask for
    // both. Requests sent before the loop starts wait in the queue.
    vela_record_create(RECORD_POWER, power);
    VELA_LOG_I(TAG, "Running event loop");
    vela_event_loop_run(power->event_loop);
}

int32_t power_srv_app(void* context) {
    (void)context;
    Power* power = power_alloc();
    power_run(power);
    return 0;
}

// The event lives on this stack, so a subscriber must copy what it wants to keep after its
// callback.
void power_publish(Power* power, PowerEventType type) {
    PowerEvent event = {type};
    vela_pubsub_publish(power->event_pubsub, &event);
}

static void power_set_charge_current(Power* power, int32_t milliamps) {
    power->charger_current_limit = (uint32_t)milliamps;
    vela_hal_i2c_acquire(&vela_hal_i2c_handle_1);
    bq25798_set_charge_current_limit(&vela_hal_i2c_handle_1, power->charger_current_limit);
    vela_hal_i2c_release(&vela_hal_i2c_handle_1);
}

// Owns `path` and frees it on either outcome. If loading gives null, the calibration in use stays;
// otherwise the old one is freed only once its replacement exists, so the poll has one to work
// with.
static void power_load_calibration(Power* power, char* path) {
    PowerBatCalibration* loaded = power_load_bat_calibration(path);
    if (loaded) {
        power_free_bat_calibration(power->bat_cal);
        power->bat_cal = loaded;
    }
    free(path);
}

static void power_message_handler(void* object, void* context) {
    Power* power = (Power*)context;
    PowerMessage message;
    vela_check(vela_message_queue_get((VelaMessageQueue*)object, &message, 0) == VelaStatusOk);

    switch (message.type) {
    case PowerMessageTypeOff:
        power_handle_off(power);
        break;
    case PowerMessageTypeReboot:
        power_handle_reboot(power, message.reboot_mode);
        break;
    case PowerMessageTypeGetInfo:
        // The answer is written straight into the sender's memory, which stays valid because the
        // sender is blocked on the lock until the end of this handler.
        vela_check(message.power_info);
        *message.power_info = power->info;
        break;
    case PowerMessageTypeIsUsbConnected:
        vela_check(message.param_bool);
        *message.param_bool = power->state.usb_connected;
        break;
    case PowerMessageTypeIsBatteryReady:
        vela_check(message.param_bool);
        *message.param_bool = power->state.battery_ready;
        break;
    case PowerMessageTypeChargeEnable:
        vela_check(message.param_bool);
        power_set_charger_enable(power, *message.param_bool);
        break;
    case PowerMessageTypeSetChargeLimit:
        // The charge limit stays at 100 % in this firmware.
        break;
    case PowerMessageTypeSetChargeCurrent:
        vela_check(message.param_int);
        power_set_charge_current(power, *message.param_int);
        break;
    case PowerMessageTypePdGetInfo:
        vela_check(message.pd_info);
        *message.pd_info = power->pd_info;
        break;
    case PowerMessageTypePdRequest:
        vela_check(message.param_int);
        // Without a battery, or before the poll has started Power Delivery, the request is dropped
        // and the sender released as usual.
        if (power->state.battery_ready && power->state.pd_initialized) {
            power_usb_pd_request_power(power->usb_pd, (uint32_t)*message.param_int, 0);
        }
        break;
    case PowerMessageTypeLoadBatCal:
        vela_check(message.param_str_owned);
        power_load_calibration(power, message.param_str_owned);
        break;
    case PowerMessageTypeUsbPdUpdate:
        power_handle_usb_pd_update(power, message.pd_mode.voltage, message.pd_mode.current);
        break;
    default:
        vela_crash("Unknown power message");
    }
    // This has to stay the last step: once released, the sender may return, and the variable its
    // pointer refers to is gone.
    if (message.lock) {
        vela_api_lock_unlock(message.lock);
    }
}
