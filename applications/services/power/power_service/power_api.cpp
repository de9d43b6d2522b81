// The calls other threads make to the power service: each is one message.
#include "power_i.h"

#include <string.h>

#include <core/check.h>

// Turns calls from other threads into messages for the service, so that the shared state is
// touched on the service's thread. A caller fills a zeroed message and either sends it and goes
// on, or attaches a lock and sleeps until the handler has released it. Even a call that does not
// wait for the result can block here while the queue is full. The event channel and the state
// names are the exceptions, returned directly without a message.
void power_message_send(Power* power, const PowerMessage* message) {
    vela_check(vela_message_queue_put(power->message_queue, message, VelaWaitForever) ==
               VelaStatusOk);
}

// Sends `message` with a fresh lock and waits until the service has handled it.
static void power_message_send_wait(Power* power, PowerMessage* message) {
    // Must not be reached from the service's own thread, for instance from an event subscriber:
    // the loop that should release the lock would itself be waiting for it.
    message->lock = vela_api_lock_alloc();
    power_message_send(power, message);
    vela_api_lock_wait_unlock_and_free(message->lock);
}

VelaPubSub* power_get_pubsub(Power* power) {
    vela_check(power);
    // No message is needed, as the pointer is set in power_alloc and not changed afterwards.
    return power->event_pubsub;
}

static bool power_ask_bool(Power* power, PowerMessageType type) {
    vela_check(power);
    bool answer = false;
    PowerMessage message;
    memset(&message, 0, sizeof(message));
    message.type = type;
    message.param_bool = &answer;
    power_message_send_wait(power, &message);
    return answer;
}

bool power_is_battery_ready(Power* power) {
    return power_ask_bool(power, PowerMessageTypeIsBatteryReady);
}

bool power_is_usb_connected(Power* power) {
    return power_ask_bool(power, PowerMessageTypeIsUsbConnected);
}

void power_get_info(Power* power, PowerInfo* info) {
    vela_check(power && info);
    PowerMessage message;
    memset(&message, 0, sizeof(message));
    message.type = PowerMessageTypeGetInfo;
    message.power_info = info;
    power_message_send_wait(power, &message);
}

void power_get_pd_info(Power* power, PowerPdInfo* info) {
    vela_check(power && info);
    PowerMessage message;
    memset(&message, 0, sizeof(message));
    message.type = PowerMessageTypePdGetInfo;
    message.pd_info = info;
    power_message_send_wait(power, &message);
}

void power_load_bat_cal(Power* power, const char* path) {
    vela_check(power && path);
    PowerMessage message;
    memset(&message, 0, sizeof(message));
    message.type = PowerMessageTypeLoadBatCal;
    // The caller may release its string as soon as this returns, so the service gets a copy, which
    // it frees after loading.
    message.param_str_owned = strdup(path);
    power_message_send(power, &message);
}

void power_on_usb_pd_update(Power* power, uint32_t voltage_mv, uint32_t current_ma) {
    vela_check(power);
    PowerMessage message;
    memset(&message, 0, sizeof(message));
    message.type = PowerMessageTypeUsbPdUpdate;
    message.pd_mode.voltage = voltage_mv;
    message.pd_mode.current = current_ma;
    power_message_send(power, &message);
}

void power_off(Power* power) {
    vela_check(power);
    PowerMessage message;
    memset(&message, 0, sizeof(message));
    message.type = PowerMessageTypeOff;
    power_message_send_wait(power, &message);
}

void power_reboot(Power* power, PowerRebootMode mode) {
    // A mode out of range stops the calling thread here, where the mistake was made, and does not
    // reach the service.
    vela_check(power && mode <= PowerRebootDfu917);
    PowerMessage message;
    memset(&message, 0, sizeof(message));
    message.type = PowerMessageTypeReboot;
    message.reboot_mode = mode;
    power_message_send_wait(power, &message);
}

const char* power_battery_state_text(PowerBatteryState state) {
    switch (state) {
    case PowerBatteryStateNormal:
        return "Normal";
    case PowerBatteryStateLow:
        return "Low";
    case PowerBatteryStateCritical:
        return "Critical";
    }
    // Reached for a value outside the enumeration, since the switch has no default.
    return "Unknown";
}
