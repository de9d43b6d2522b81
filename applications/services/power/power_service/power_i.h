// The power service's record and its steps, shared by its sources and its tests.
#pragma once

#include <power/power_service/power.h>

#include <core/api_lock.h>
#include <core/event_loop.h>
#include <core/message_queue.h>
#include <core/semaphore.h>
#include <drivers/bq25798/bq25798.h>
#include <power/power_service/battery/battery.h>
#include <power/power_service/usb_pd/power_usb_pd.h>

#ifdef __cplusplus
extern "C" {
#endif

#define POWER_TAG "Power"
#define POWER_MESSAGE_QUEUE_SIZE 4U
#define POWER_TICK_MS 1000U
#define POWER_INPUT_CURRENT_LIMIT_MA 500U
#define POWER_CHARGE_CURRENT_LIMIT_MA 1500U
#define POWER_CHARGE_VOLTAGE_LIMIT_MV 4200U
#define POWER_CHARGE_LIMIT_PCT 100
#define POWER_PD_REQUEST_MV 9000U
#define POWER_HARDWARE_RESET_WAIT_MS 100U

typedef enum : uint8_t {
    PowerMessageTypeOff = 0,
    PowerMessageTypeReboot = 1,
    PowerMessageTypeGetInfo = 2,
    PowerMessageTypeIsUsbConnected = 3,
    PowerMessageTypeIsBatteryReady = 4,
    PowerMessageTypeChargeEnable = 5,
    PowerMessageTypeSetChargeLimit = 6,
    PowerMessageTypeSetChargeCurrent = 7,
    PowerMessageTypePdGetInfo = 8,
    PowerMessageTypePdRequest = 9,
    PowerMessageTypeLoadBatCal = 10,
    PowerMessageTypeUsbPdUpdate = 11,
} PowerMessageType;

typedef struct {
    PowerMessageType type;
    VelaApiLock lock; // null: the sender does not wait
    union {
        PowerRebootMode reboot_mode;
        struct {
            uint32_t voltage; // mV
            uint32_t current; // mA
        } pd_mode;
        PowerInfo* power_info;
        PowerPdInfo* pd_info;
        bool* param_bool;
        int32_t* param_int;
        char* param_str_owned; // freed by the service
    };
} PowerMessage;

typedef struct {
    bool charger_alive;
    bool battery_ready;
    bool usb_connected;
    bool pd_initialized;
} PowerState;

typedef struct {
    int charge_limit; // percent
} PowerSettings;

struct Power {
    VelaEventLoop* event_loop;
    VelaMessageQueue* message_queue;
    VelaSemaphore* gpio_semaphore;
    PowerUsbPd* usb_pd;
    VelaPubSub* event_pubsub;
    PowerState state;
    PowerInfo info;
    PowerPdInfo pd_info;
    uint32_t input_current_limit;   // mA
    uint32_t charger_current_limit; // mA
    bool charger_enabled;
    PowerBatteryState battery_state;
    PowerBatCalibration* bat_cal;
    float charge_last; // percent; negative until the first poll
    PowerSettings settings;
};

Power* power_alloc(void);
void power_run(Power* power);
int32_t power_srv_app(void* context);

// Puts a message (waits for room; a failed put is fatal).
void power_message_send(Power* power, const PowerMessage* message);

void power_publish(Power* power, PowerEventType type);

// power_update.cpp: the once-a-second poll and what follows from it.
void power_update_info(void* context);
void power_process_battery_state(Power* power, uint8_t charge, bool charging);
void power_limit_battery_charge(Power* power);
void power_set_charger_enable(Power* power, bool enable);
void power_charger_interrupt(void* object, void* context);

// power_control.cpp: Power Delivery updates, power-off and reboot.
void power_handle_usb_pd_update(Power* power, uint32_t voltage_mv, uint32_t current_ma);
void power_handle_off(Power* power);
void power_handle_reboot(Power* power, PowerRebootMode mode);

#ifdef __cplusplus
}
#endif
