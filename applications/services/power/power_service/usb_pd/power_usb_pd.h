// The USB Power Delivery sink on UCPD1: Type-C attachment and current, the source's capabilities,
// requests and their contracts, PPS keep-alive, hard resets and the fall-back to the Type-C
// current. Owned by the power service; its events are handled in the power service's thread.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <core/message_queue.h>

#ifdef __cplusplus
extern "C" {
#endif

#define POWER_USB_PD_CAP_MAX 7U

typedef struct {
    uint32_t voltage_min; // mV
    uint32_t voltage_max; // mV
    uint32_t current_max; // mA
    uint8_t pdo_id;       // position in the source's message, from 1
    bool is_fixed;
} PowerUsbPdCapabilityEntry;

typedef struct {
    uint32_t passive_mode_current; // mA: the Type-C current of the line
    uint32_t cap_number;           // valid entries
    uint8_t cc_line;               // 0 none, 1 CC1, 2 CC2
    uint8_t cap_id_current;        // position of the accepted request, 0 when none
    PowerUsbPdCapabilityEntry cap[POWER_USB_PD_CAP_MAX];
} PowerUsbPdCapability;

typedef struct PowerUsbPd PowerUsbPd;

// Creates the event queue (returned for the power service's event loop to watch), the timers,
// the transmit semaphore and the capability mutex. The hardware is not touched yet.
PowerUsbPd* power_usb_pd_alloc(VelaMessageQueue** pd_queue);

// Event-loop callback of the queue: handles one event. `object` must be the sink's queue and
// `context` the sink.
void power_usb_pd_msg_handler(void* object, void* context);

// Sets the peripheral up and looks for a source (once).
void power_usb_pd_start(PowerUsbPd* pd);

// Asks for `voltage_mv`; a current of 0 means as much as the chosen capability allows.
void power_usb_pd_request_power(PowerUsbPd* pd, uint32_t voltage_mv, uint32_t current_ma);

// A copy of what the source offers.
void power_usb_pd_get_capabilities(PowerUsbPd* pd, PowerUsbPdCapability* out);

#ifdef __cplusplus
}
#endif
