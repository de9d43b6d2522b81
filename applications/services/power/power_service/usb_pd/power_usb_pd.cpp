// The sink's state machine: events from the interrupt handler, the timers and the power service,
// handled one at a time in the power service's thread.
#include "power_usb_pd_i.h"

#include <stdlib.h>

#include <core/check.h>
#include <core/log.h>
#include <core/record.h>

static_assert(sizeof(PdMessage) == 40);
static_assert(sizeof(PowerUsbPdCapability) == 124);

// Blocks while the queue is full, until the handler takes a message out, so an event is delayed
// rather than dropped.
void pd_post(PowerUsbPd* pd, const PdMessage* msg) {
    vela_check(vela_message_queue_put(pd->message_queue, msg, VelaWaitForever) == VelaStatusOk);
}

void pd_report(PowerUsbPd* pd, uint32_t voltage_mv, uint32_t current_ma) {
    (void)pd;
    Power* power = (Power*)vela_record_open(RECORD_POWER);
    power_on_usb_pd_update(power, voltage_mv, current_ma);
    vela_record_close(RECORD_POWER);
}

static void pd_post_event(PowerUsbPd* pd, PdEventId event) {
    PdMessage msg = {};
    msg.event = event;
    pd_post(pd, &msg);
}

// Only posts: the state is changed in the power service's thread, so most fields need no lock.
static void pd_cc_poll_callback(void* context) {
    vela_check(context);
    pd_post_event((PowerUsbPd*)context, PdEventIdCCPoll);
}

// The timer fires once per start, so each expiry leads to one repeated request.
static void pd_pps_keep_alive_callback(void* context) {
    vela_check(context);
    pd_post_event((PowerUsbPd*)context, PdEventIdPpsKeepAlive);
}

// Touches no hardware; that waits for the start event. The caller gets the queue to watch, with
// power_usb_pd_msg_handler() as its handler and the returned object as context. The zeroed memory
// means not started and no CC line attached.
PowerUsbPd* power_usb_pd_alloc(VelaMessageQueue** pd_queue) {
    vela_check(pd_queue);
    PowerUsbPd* pd = (PowerUsbPd*)calloc(1, sizeof(PowerUsbPd));
    pd->message_queue = vela_message_queue_alloc(PD_QUEUE_LENGTH, sizeof(PdMessage));
    pd->cc_poll_timer = vela_timer_alloc(pd_cc_poll_callback, VelaTimerTypePeriodic, pd);
    pd->pps_keep_alive_timer = vela_timer_alloc(pd_pps_keep_alive_callback, VelaTimerTypeOnce, pd);
    // Created available, so the first transmission need not wait for an earlier one to end.
    pd->tx_idle_sem = vela_semaphore_alloc(1, 1);
    pd->cap_mutex = vela_mutex_alloc(VelaMutexTypeNormal);
    pd->req_voltage = PD_SAFE_VOLTAGE_MV;
    pd->caps.passive_mode_current = PdCClineCurrentUsb500ma;
    pd->src_rev_id = PdRevision30;
    *pd_queue = pd->message_queue;
    return pd;
}

// Queues the start and returns before it has happened. Post it once per object: pd_start() checks
// that it has not run before.
void power_usb_pd_start(PowerUsbPd* pd) {
    vela_check(pd);
    pd_post_event(pd, PdEventIdStart);
}

// Returns before the request is sent, so the caller learns nothing here about its outcome.
void power_usb_pd_request_power(PowerUsbPd* pd, uint32_t voltage_mv, uint32_t current_ma) {
    vela_check(pd);
    PdMessage msg = {};
    msg.event = PdEventIdRequest;
    msg.request_power.voltage_mv = voltage_mv;
    msg.request_power.current_ma = current_ma;
    pd_post(pd, &msg);
}

// Copies under the mutex, so a reader in another thread never sees capabilities half updated by
// pd_caps_reset().
void power_usb_pd_get_capabilities(PowerUsbPd* pd, PowerUsbPdCapability* out) {
    vela_check(pd);
    vela_check(out);
    vela_check(vela_mutex_acquire(pd->cap_mutex, VelaWaitForever) == VelaStatusOk);
    *out = pd->caps;
    vela_check(vela_mutex_release(pd->cap_mutex) == VelaStatusOk);
}

static uint32_t pd_level_current(uint8_t level) {
    switch (level) {
    case PdCClineLevel1500ma:
        return PdCClineCurrent1500ma;
    case PdCClineLevel3000ma:
        return PdCClineCurrent3000ma;
    default:
        return PdCClineCurrentUsb500ma;
    }
}

// Exactly one line with a level is an attachment; both or neither is none.
static void pd_cc_pick(uint8_t cc1, uint8_t cc2, uint8_t* line, uint8_t* level) {
    if (cc1 != 0 && cc2 == 0) {
        *line = 1;
        *level = cc1;
    } else if (cc1 == 0 && cc2 != 0) {
        *line = 2;
        *level = cc2;
    } else {
        *line = 0;
        *level = PdCClineLevelNC;
    }
}

// Sets the count to zero without wiping the old entries, so readers must go by cap_number.
static void pd_caps_reset(PowerUsbPd* pd, uint32_t passive_current) {
    vela_check(vela_mutex_acquire(pd->cap_mutex, VelaWaitForever) == VelaStatusOk);
    pd->caps.cc_line = pd->cc_line;
    pd->caps.passive_mode_current = passive_current;
    pd->caps.cap_number = 0;
    pd->caps.cap_id_current = 0;
    vela_check(vela_mutex_release(pd->cap_mutex) == VelaStatusOk);
}

// Expects cc_line and cc_line_level to be set already. A new attachment starts with fresh message
// numbering, since the partner may be another one.
static void pd_cc_line_change(PowerUsbPd* pd) {
    uint32_t current = PdCClineCurrentUsb500ma;
    if (pd->cc_line != 0) {
        pd->tx_msg_id = 0;
        pd->src_rev_id = PdRevision30; // until the source says otherwise
        ucpd_receiver_route(pd, pd->cc_line);
        current = pd_level_current(pd->cc_line_level);
    } else {
        ucpd_receiver_route(pd, 0);
    }
    // Reset before the report, so that whoever reacts to the report finds no stale capabilities.
    pd_caps_reset(pd, current);
    pd_report(pd, PD_SAFE_VOLTAGE_MV, current);
}

// Power Delivery stays off until the next CC change; the line's Type-C current is what is left.
static void pd_fallback(PowerUsbPd* pd) {
    // cc_line keeps its value, so later polls that find the same line return early in
    // pd_cc_state() and do not switch the receiver on again.
    ucpd_receiver_route(pd, 0);
    uint32_t current = pd_level_current(pd->cc_line_level);
    pd_caps_reset(pd, current);
    pd_report(pd, PD_SAFE_VOLTAGE_MV, current);
}

// Reads the CC lines directly, so a source that was plugged in before the start is handled without
// waiting for the first poll.
static void pd_start(PowerUsbPd* pd) {
    vela_check(!pd->started);
    ucpd_init(pd);

    // The source restarts on a Hard Reset and sends its capabilities again.
    uint8_t cc1, cc2;
    ucpd_read_cc(&cc1, &cc2);
    pd_cc_pick(cc1, cc2, &pd->cc_line, &pd->cc_line_level);
    pd_cc_line_change(pd);
    if (pd->cc_line != 0) {
        ucpd_transmit_hard_reset();
        ucpd_receiver_enable();
    }

    // The detectors rest between polls; the periodic timer's event turns them on again.
    ucpd_cc_detectors_enable(false);
    vela_check(vela_timer_start(pd->cc_poll_timer, PD_CC_POLL_MS) == VelaStatusOk);
    pd->req_voltage = PD_SAFE_VOLTAGE_MV;
    pd->req_current = 0;
    pd->started = true;
}

static void pd_cc_state(PowerUsbPd* pd, uint8_t cc1, uint8_t cc2) {
    uint8_t line, level;
    pd_cc_pick(cc1, cc2, &line, &level);
    if (line == pd->cc_line) {
        return;
    }
    // Stored first, because pd_cc_line_change() takes the line and its level from these fields.
    pd->cc_line = line;
    pd->cc_line_level = level;
    vela_log_print_format(VelaLogLevelDebug, USB_PD_TAG, "CC change line:%u level:%u", line, level);
    pd->pps_keep_alive = false;
    pd->hrst_count = 0;
    pd->req_voltage = PD_SAFE_VOLTAGE_MV;
    pd->req_current = 0;
    pd_cc_line_change(pd);
    // Enabled last, when the state left from the previous source has been cleared.
    if (line != 0) {
        ucpd_receiver_enable();
    }
}

// Forgets the contract but keeps the count of offers. Repeated resets are counted, and the one
// that reaches the limit ends in the fallback, which also restarts the count.
static void pd_hard_reset(PowerUsbPd* pd) {
    pd->req_voltage = PD_SAFE_VOLTAGE_MV;
    pd->req_current = 0;
    pd->pps_keep_alive = false;
    // Otherwise the timer could later repeat a request that belongs to the lost contract.
    vela_check(vela_timer_stop(pd->pps_keep_alive_timer) == VelaStatusOk);
    vela_check(vela_mutex_acquire(pd->cap_mutex, VelaWaitForever) == VelaStatusOk);
    pd->caps.cap_id_current = 0;
    vela_check(vela_mutex_release(pd->cap_mutex) == VelaStatusOk);
    vela_log_print_format(VelaLogLevelWarn, USB_PD_TAG, "HRST");
    pd->hrst_count++;
    if (pd->hrst_count >= PD_HARD_RESETS_BEFORE_FALLBACK) {
        pd->hrst_count = 0;
        pd_fallback(pd);
        vela_log_print_format(VelaLogLevelWarn, USB_PD_TAG, "Fallback to passive mode");
    }
}

// Takes one message per call and does not wait, so it must be called only when the queue holds
// one; an empty queue fails the check.
void power_usb_pd_msg_handler(void* object, void* context) {
    vela_check(context);
    PowerUsbPd* pd = (PowerUsbPd*)context;
    vela_check(object == pd->message_queue);
    PdMessage msg;
    vela_check(vela_message_queue_get(pd->message_queue, &msg, 0) == VelaStatusOk);

    switch (msg.event) {
    case PdEventIdCCState:
        pd_cc_state(pd, msg.cc_state.cc1, msg.cc_state.cc2);
        break;
    case PdEventIdRxDone:
        // A frame may have been queued before the cable was pulled; it no longer has a partner.
        if (pd->cc_line == 0) {
            break;
        }
        if (msg.rx_done.ord_set_type != PdOrdSetSOP0) {
            vela_log_print_format(VelaLogLevelWarn, USB_PD_TAG, "Unknown Ordered Set type %u",
                                  msg.rx_done.ord_set_type);
            break;
        }
        pd_msg_parse_sop0(pd, msg.rx_done.data);
        break;
    case PdEventIdRxError:
        vela_log_print_format(VelaLogLevelWarn, USB_PD_TAG, "Rx error");
        break;
    case PdEventIdHrst:
        pd_hard_reset(pd);
        break;
    // Only switches the detectors on; the reading is handled separately, as a CC state event.
    case PdEventIdCCPoll:
        ucpd_cc_detectors_enable(true);
        break;
    case PdEventIdStart:
        pd_start(pd);
        break;
    case PdEventIdRequest:
        (void)pd_send_request(pd, msg.request_power.voltage_mv, msg.request_power.current_ma);
        break;
    // A programmable supply gives up the contract if the sink stays silent too long, so the last
    // request is sent again unchanged.
    case PdEventIdPpsKeepAlive:
        pd->pps_keep_alive = true;
        (void)pd_send_request(pd, pd->req_voltage, pd->req_current);
        break;
    default:
        vela_crash(VELA_CRASH_MESSAGE_CHECK);
    }
}
