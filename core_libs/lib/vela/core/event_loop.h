// The per-thread reactor: an owner thread subscribes queues, stream buffers and semaphores,
// adds timers and a tick, and runs every callback itself, one at a time.
#pragma once

#include <core/base.h>
#include <core/event_loop_link.h>
#include <core/message_queue.h>
#include <core/semaphore.h>
#include <core/stream_buffer.h>

#ifdef __cplusplus
extern "C" {
#endif

// Wake-up bits in task-notification slot 2 of the owner thread.
typedef enum : uint32_t {
    VelaEventLoopFlagEvent = 0x00000001U,
    VelaEventLoopFlagStop = 0x00000002U,
    VelaEventLoopFlagTimer = 0x00000004U,
    VelaEventLoopFlagPending = 0x00000008U,
    VelaEventLoopFlagCustom = 0x00000010U,
    VelaEventLoopFlagAll = 0x0000001FU,
} VelaEventLoopFlag;

typedef enum : uint8_t {
    VelaEventLoopStateStopped = 0,
    VelaEventLoopStateRunning = 1,
} VelaEventLoopState;

typedef enum : uint8_t {
    VelaEventLoopProcessStatusComplete = 0,
    VelaEventLoopProcessStatusIncomplete = 1,
    VelaEventLoopProcessStatusFreeLater = 2,
} VelaEventLoopProcessStatus;

// Signal numbers delivered through a thread's signal callback.
typedef enum : uint32_t {
    VelaSignalExit = 0,
    VelaSignalAboutToExit = 1,
    VelaSignalCustom = 100,
} VelaSignal;

typedef struct VelaEventLoop VelaEventLoop;

typedef void (*VelaEventLoopEventCallback)(void* object, void* context);
typedef void (*VelaEventLoopCustomCallback)(uint32_t events, void* context);
typedef void (*VelaEventLoopPendingCallback)(void* context);

// From a VelaThread, which becomes the owner. Installs the loop's signal callback when the
// thread has none, so VelaSignalExit stops the loop.
VelaEventLoop* vela_event_loop_alloc(void);
// Owner only; the loop must be stopped, with no active timer and no waiting subscription.
void vela_event_loop_free(VelaEventLoop* loop);

// Owner only; returns once the loop is stopped.
void vela_event_loop_run(VelaEventLoop* loop);
// Any thread or interrupt.
void vela_event_loop_stop(VelaEventLoop* loop);

// Owner only. `event` is one direction (In or Out) plus optional Edge and Once flags. An object
// is subscribed at most once per loop.
void vela_event_loop_subscribe_message_queue(VelaEventLoop* loop, VelaMessageQueue* queue,
                                             VelaEventLoopEvent event,
                                             VelaEventLoopEventCallback callback, void* context);
void vela_event_loop_subscribe_stream_buffer(VelaEventLoop* loop, VelaStreamBuffer* stream_buffer,
                                             VelaEventLoopEvent event,
                                             VelaEventLoopEventCallback callback, void* context);
void vela_event_loop_subscribe_semaphore(VelaEventLoop* loop, VelaSemaphore* semaphore,
                                         VelaEventLoopEvent event,
                                         VelaEventLoopEventCallback callback, void* context);
// Owner only; also from the object's own callback.
void vela_event_loop_unsubscribe(VelaEventLoop* loop, void* object);

// Owner only. Events set before the callback existed are delivered once it is set.
void vela_event_loop_set_custom_event_callback(VelaEventLoop* loop,
                                               VelaEventLoopCustomCallback callback, void* context);
// Any thread or interrupt; sets before the loop wakes arrive OR-ed in one call.
void vela_event_loop_set_custom_event(VelaEventLoop* loop, uint32_t events);

#ifdef __cplusplus
}
#endif
