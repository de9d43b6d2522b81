// Inside the front display service.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <core/api_lock.h>
#include <core/event_loop.h>
#include <core/event_loop_timer.h>
#include <core/message_queue.h>
#include <core/pubsub.h>
#include <power/power_service/power.h>

#include "front_display.h"
#include "front_display_driver.h"

#define FRONT_DISPLAY_TAG "FrontDisplaySrv"
#define FRONT_DISPLAY_QUEUE_LENGTH 8U
// At one fade step per period, the 13 steps the tests expect from brightness 100 take 208 ms,
// inside their 400 ms waits.
#define FRONT_DISPLAY_TRANSITION_MS 16U
#define FRONT_DISPLAY_POWER_SETTLE_MS 50U
#define FRONT_DISPLAY_START_SETTLE_MS 5U
#define FRONT_DISPLAY_BRIGHTNESS_DEFAULT 100U

typedef enum : uint8_t {
    FrontDisplayMessageTypeDraw = 0,
    FrontDisplayMessageTypeDrawEnd = 1,
    FrontDisplayMessageTypeBrightness = 2,
    FrontDisplayMessageTypeBlanking = 3,
    FrontDisplayMessageTypeSleep = 4,
    FrontDisplayMessageTypeOn = 5,
    FrontDisplayMessageTypeOff = 6,
    FrontDisplayMessageTypeBatteryReady = 7,
} FrontDisplayMessageType;

// The type decides which union member is valid. The members share storage, so fill in the one that
// belongs to the type and leave the others alone.
typedef struct {
    VelaApiLock api_lock; // null when the sender does not wait
    FrontDisplayMessageType type;
    union {
        // Carries an address, not pixels: the buffer has to stay valid until the message has been
        // handled, which is what waiting on api_lock gives the sender.
        const uint8_t* frame_buffer;
        uint8_t brightness;
        bool bool_param;
    };
} FrontDisplayMessage;

struct FrontDisplaySrv {
    Power* power;
    VelaEventLoop* event_loop;
    VelaEventLoopTimer* transition_timer;
    VelaMessageQueue* message_queue;
    VelaPubSubSubscription* power_subscription;
    bool enabled;
    bool send_in_progress;
    bool need_update;
    bool is_blanked;
    bool power_off_pending;
    // A whole frame held by value, so these pixels do not depend on the lifetime of a caller's
    // buffer.
    uint8_t last_frame[FRONT_DISPLAY_FRAME_BYTES];
    uint8_t brightness_override;
    uint8_t brightness_current;
};

FrontDisplaySrv* front_display_alloc(void);

// Posts without waiting; a full queue is fatal (also from interrupts).
void front_display_post(FrontDisplaySrv* srv, FrontDisplayMessageType type);
// Posts and waits until the service has handled the message.
void front_display_send(FrontDisplaySrv* srv, const FrontDisplayMessage* message);
