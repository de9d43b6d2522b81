// The front display service: keeps the last frame and hands it to the LED driver whenever the
// driver is idle and the panel is powered; follows the power line; fades when blanking; starts
// the panel once the power service has seen a battery.
#include "front_display_i.h"

#include <stdlib.h>
#include <string.h>

#include <core/check.h>
#include <core/kernel.h>
#include <core/log.h>
#include <core/record.h>
#include <vela_hal_display_power.h>

uint8_t front_display_get_brightness(FrontDisplaySrv* srv) {
    vela_check(srv);
    return srv->is_blanked ? srv->brightness_current : srv->brightness_override;
}

// Used from interrupts and callbacks, which must not block, hence the zero timeout. A full queue
// is fatal because a lost DrawEnd would leave send_in_progress set and stop all later frames. The
// zeroed message has no api_lock, so nobody is woken after it is handled.
void front_display_post(FrontDisplaySrv* srv, FrontDisplayMessageType type) {
    FrontDisplayMessage message = {};
    message.type = type;
    if (vela_message_queue_put(srv->message_queue, &message, 0) != VelaStatusOk) {
        vela_crash("FrontDisplaySrv: message queue is full");
    }
}

// Blocks until front_display_queue_callback has handled the message and released the lock. It must
// not be called on the service's own thread, which would then wait for itself.
void front_display_send(FrontDisplaySrv* srv, const FrontDisplayMessage* message) {
    FrontDisplayMessage copy = *message;
    copy.api_lock = vela_api_lock_alloc();
    vela_check(vela_message_queue_put(srv->message_queue, &copy, VelaWaitForever) == VelaStatusOk);
    vela_api_lock_wait_unlock_and_free(copy.api_lock);
}

// Only the pointer is queued, not the pixels. That works because the caller stays blocked until
// the service has copied the frame, so the buffer has to remain valid just for the length of this
// call.
void front_display_draw(FrontDisplaySrv* srv, const uint8_t* frame_buffer) {
    vela_check(srv);
    vela_check(frame_buffer);
    FrontDisplayMessage message = {};
    message.type = FrontDisplayMessageTypeDraw;
    message.frame_buffer = frame_buffer;
    front_display_send(srv, &message);
}

// Runs inside the driver's DMA interrupt, so it only posts; the state flags are changed on the
// service thread.
static void front_display_transfer_done(void* context) {
    front_display_post((FrontDisplaySrv*)context, FrontDisplayMessageTypeDrawEnd);
}

// The pin is read at the time of the interrupt: high posts On, low posts Off.
static void front_display_power_line_isr(void* context) {
    front_display_post((FrontDisplaySrv*)context, vela_hal_display_power_pin_read()
                                                      ? FrontDisplayMessageTypeOn
                                                      : FrontDisplayMessageTypeOff);
}

// Passes the event on as a message so that unsubscribing and the slow panel start happen on the
// service thread.
static void front_display_power_event(const void* message, void* context) {
    const PowerEvent* event = (const PowerEvent*)message;
    if (event->type == PowerEventBatteryPresent) {
        front_display_post((FrontDisplaySrv*)context, FrontDisplayMessageTypeBatteryReady);
    }
}

// The order matters. front_display_driver_init clears the whole driver state, so the callback has
// to be set after it. The scan must be running before front_display_driver_start, whose loop waits
// for transfers that only the line timer's interrupt sets going. The closing delay gives the last
// blank frame time to finish.
static void front_display_panel_start(FrontDisplaySrv* srv) {
    front_display_scan_init();
    front_display_driver_init(front_display_get_brightness(srv));
    front_display_driver_set_update_callback(front_display_transfer_done, srv);
    front_display_scan_start();
    front_display_driver_start();
    vela_delay_ms(FRONT_DISPLAY_START_SETTLE_MS);
}

// The scan goes first because its interrupt starts transfers on the DMA channel that the driver
// then gives up.
static void front_display_panel_stop(void) {
    front_display_scan_deinit();
    front_display_driver_deinit();
}

// The pin interrupt is off during the power cycle; otherwise the deliberate drop would queue an
// Off message that stops the panel just being started.
static void front_display_power_reset(void) {
    vela_hal_display_power_pin_interrupt_disable();
    vela_hal_display_power_disable();
    vela_delay_ms(FRONT_DISPLAY_POWER_SETTLE_MS);
    vela_hal_display_power_enable();
    vela_delay_ms(FRONT_DISPLAY_POWER_SETTLE_MS);
    vela_hal_display_power_pin_interrupt_enable();
}

// Both On and BatteryReady lead here, so the second to arrive must do nothing. Setting need_update
// makes the queue callback send the last frame as soon as the panel is up.
static void front_display_turn_on(FrontDisplaySrv* srv) {
    if (srv->enabled) {
        return;
    }
    front_display_power_reset();
    front_display_panel_start(srv);
    srv->enabled = true;
    srv->need_update = true;
}

// need_update is cleared at the start, so a change that arrives during the transfer sets it again
// and causes one more frame. The driver encodes last_frame into its own buffer before returning,
// which leaves last_frame free to be overwritten.
static void front_display_send_frame(FrontDisplaySrv* srv) {
    srv->need_update = false;
    srv->send_in_progress = true;
    front_display_driver_send_frame(srv->last_frame);
}

static void front_display_handle(FrontDisplaySrv* srv, const FrontDisplayMessage* message) {
    switch (message->type) {
    case FrontDisplayMessageTypeDraw:
        vela_check(message->frame_buffer);
        // Frames are dropped while blanked, so the picture that fades out stays in last_frame.
        if (srv->is_blanked) {
            break;
        }
        memcpy(srv->last_frame, message->frame_buffer, FRONT_DISPLAY_FRAME_BYTES);
        if (srv->enabled && !srv->send_in_progress) {
            front_display_send_frame(srv);
        } else {
            // With a transfer under way only the newest frame survives: of three draws in that
            // time, the third is the one sent.
            srv->need_update = true;
        }
        break;
    case FrontDisplayMessageTypeDrawEnd:
        srv->send_in_progress = false;
        // A sleep request cuts the power here, on a DrawEnd, rather than at once.
        if (srv->power_off_pending) {
            vela_hal_display_power_disable();
            srv->power_off_pending = false;
        }
        break;
    case FrontDisplayMessageTypeBrightness:
        srv->brightness_override = message->brightness;
        front_display_driver_set_brightness(front_display_get_brightness(srv));
        // Brightness acts through the gamma table during encoding, so the same frame has to be
        // encoded and sent again to show it.
        srv->need_update = true;
        break;
    case FrontDisplayMessageTypeBlanking:
        // A repeated request is ignored. With no fade running, the start value is the full
        // brightness for fading out or 0 for fading in. With one running, the current value is
        // kept and the next tick simply moves the other way.
        if (message->bool_param != srv->is_blanked) {
            srv->is_blanked = message->bool_param;
            if (!vela_event_loop_timer_is_running(srv->transition_timer)) {
                srv->brightness_current = srv->is_blanked ? srv->brightness_override : 0;
                vela_event_loop_timer_start(srv->transition_timer, FRONT_DISPLAY_TRANSITION_MS);
            }
        }
        break;
    case FrontDisplayMessageTypeSleep:
        if (message->bool_param) {
            if (srv->enabled) {
                memset(srv->last_frame, 0, sizeof(srv->last_frame));
                srv->need_update = true;
                front_display_scan_output_enable(false);
                srv->power_off_pending = true;
            }
        } else {
            // Supply alone does not start the panel; that is done by the On message.
            vela_hal_display_power_enable();
            srv->power_off_pending = false;
        }
        break;
    case FrontDisplayMessageTypeOn:
        front_display_turn_on(srv);
        break;
    case FrontDisplayMessageTypeOff:
        front_display_panel_stop();
        srv->enabled = false;
        // The stopped driver will not report the end of a transfer it has dropped, so the flag is
        // cleared here to let frames flow after the next start.
        srv->send_in_progress = false;
        break;
    case FrontDisplayMessageTypeBatteryReady:
        // The null check covers a second battery event that was queued before the unsubscribe.
        if (srv->power_subscription) {
            vela_pubsub_unsubscribe(power_get_pubsub(srv->power), srv->power_subscription);
            srv->power_subscription = NULL;
        }
        front_display_turn_on(srv);
        break;
    }
}

// Takes one message per call. The sender is released straight after handling, then any outstanding
// update is sent, which covers every message type that set need_update, and DrawEnd, which frees
// the driver for a waiting frame.
static void front_display_queue_callback(void* object, void* context) {
    (void)object;
    FrontDisplaySrv* srv = (FrontDisplaySrv*)context;
    FrontDisplayMessage message;
    if (vela_message_queue_get(srv->message_queue, &message, 0) != VelaStatusOk) {
        vela_crash("FrontDisplaySrv: Failed to get message from queue");
    }
    front_display_handle(srv, &message);
    if (message.api_lock) {
        vela_api_lock_unlock(message.api_lock);
    }
    if (srv->enabled && !srv->send_in_progress && srv->need_update) {
        front_display_send_frame(srv);
    }
}

static void front_display_transition(void* context) {
    FrontDisplaySrv* srv = (FrontDisplaySrv*)context;
    bool reached = srv->is_blanked ? srv->brightness_current == 0
                                   : srv->brightness_current >= srv->brightness_override;
    if (reached) {
        vela_event_loop_timer_stop(srv->transition_timer);
        return;
    }
    // At brightness 50 the step is 50 / 12 = 4: fading out passes 46, 42 and so on to 2, then -2
    // is clamped to 0 on the thirteenth tick, and the next tick stops the timer. The minimum of 1
    // keeps values below 12 moving. The sum is signed so that going below zero can be seen.
    int32_t step = srv->brightness_override / 12;
    if (step < 1) {
        step = 1;
    }
    int32_t value = srv->brightness_current + (srv->is_blanked ? -step : step);
    srv->brightness_current = (uint8_t)(value < 0 ? 0 : value > 100 ? 100 : value);
    front_display_driver_set_brightness(srv->brightness_current);
    srv->need_update = true;
    if (srv->enabled && !srv->send_in_progress) {
        front_display_send_frame(srv);
    }
}

FrontDisplaySrv* front_display_alloc(void) {
    FrontDisplaySrv* srv = (FrontDisplaySrv*)malloc(sizeof(FrontDisplaySrv));
    srv->brightness_override = FRONT_DISPLAY_BRIGHTNESS_DEFAULT;
    srv->event_loop = vela_event_loop_alloc();
    srv->transition_timer = vela_event_loop_timer_alloc(srv->event_loop, front_display_transition,
                                                        VelaEventLoopTimerTypePeriodic, srv);
    srv->message_queue =
        vela_message_queue_alloc(FRONT_DISPLAY_QUEUE_LENGTH, sizeof(FrontDisplayMessage));
    vela_event_loop_subscribe_message_queue(srv->event_loop, srv->message_queue,
                                            VelaEventLoopEventIn, front_display_queue_callback,
                                            srv);
    srv->power = (Power*)vela_record_open(RECORD_POWER);

    vela_hal_display_power_pin_init();
    vela_hal_display_power_enable();
    // The interrupt posts to the message queue, so the queue has to exist by now.
    vela_hal_display_power_pin_attach_callback(front_display_power_line_isr, srv);
    vela_delay_ms(FRONT_DISPLAY_POWER_SETTLE_MS);

    // Subscribing before asking whether the battery is ready leaves no gap in which the event
    // could be missed. If it arrives in between as well, its message finds the subscription
    // already null and the panel enabled, and changes nothing.
    srv->power_subscription =
        vela_pubsub_subscribe(power_get_pubsub(srv->power), front_display_power_event, srv);
    if (power_is_battery_ready(srv->power)) {
        // Power was switched on and given time to settle above, so the panel starts without the
        // power cycle of front_display_turn_on.
        front_display_panel_start(srv);
        srv->enabled = true;
        vela_pubsub_unsubscribe(power_get_pubsub(srv->power), srv->power_subscription);
        srv->power_subscription = NULL;
    }
    // Published last, so clients can open the record only once the service is set up.
    vela_record_create(RECORD_FRONT_DISPLAY, srv);
    return srv;
}

int32_t front_display_srv(void* arg) {
    (void)arg;
    FrontDisplaySrv* srv = front_display_alloc();
    VELA_LOG_I(FRONT_DISPLAY_TAG, "Front Display Service started");
    vela_event_loop_run(srv->event_loop);
    return 0;
}
