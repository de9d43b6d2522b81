// The serial control: a thread that owns the six handles and the log's UART. Callers send one
// message each and wait for its completion flag, so every change of ownership is serialised.
#include <vela_hal_serial_control.h>

#include "vela_hal_serial_i.h"

#include <stdlib.h>

#include <core/api_lock.h>
#include <core/check.h>
#include <core/log.h>
#include <core/message_queue.h>
#include <core/thread.h>

// Lends out the UARTs to one owner at a time and lets the log use one of them while nobody has
// acquired it. A public call packs its arguments into a message, queues it and blocks until the
// control thread has run the matching handler and written the answer into the caller's variable.
// Handlers run one after another on that thread, so the handle table needs no lock of its own. A
// handler must not make such a call itself: the thread would wait for an answer that only it can
// give.
#define SERIAL_CONTROL_QUEUE_SIZE 8U
#define SERIAL_CONTROL_STACK_SIZE 768U
#define SERIAL_CONTROL_LOG_BAUD_MIN 9600U
#define SERIAL_CONTROL_LOG_BAUD_MAX 4000000U

// The values index the handlers table below, so a new type needs an entry at the same position
// there. The last enumerator sizes that table and bounds the check in the thread.
typedef enum : uint8_t {
    VelaHalSerialControlMessageTypeStop = 0,
    VelaHalSerialControlMessageTypeAcquire = 1,
    VelaHalSerialControlMessageTypeRelease = 2,
    VelaHalSerialControlMessageTypeIsBusy = 3,
    VelaHalSerialControlMessageTypeLogging = 4,
    VelaHalSerialControlMessageTypeCount,
} VelaHalSerialControlMessageType;

typedef struct {
    VelaHalSerialControlMessageType type;
    // Allocated and freed by the sender; the control thread only unlocks it.
    VelaApiLock api_lock;
    const void* input; // the caller's arguments, alive while it waits
    void* output;      // where the answer goes
} VelaHalSerialControlMessage;

typedef struct {
    VelaHalSerialId id;
    uint32_t baud;
} VelaHalSerialControlLogging;

typedef struct {
    VelaHalSerialHandle handles[VelaHalSerialIdMax];
    VelaMessageQueue* queue;
    VelaThread* thread;
    // The UART chosen for the log, remembered even while another owner holds it so that a release
    // can give it back. VelaHalSerialIdMax means the log has no UART.
    VelaHalSerialId log_id;
    uint32_t log_baud;
    // Kept because removal needs the same callback and context that were added.
    VelaLogHandler log_handler;
    VelaHalSerialHandle* log_handle; // the UART the log is attached to, or null
} VelaHalSerialControl;

static VelaHalSerialControl* vela_hal_serial_control;

// Only forgets the pointer: it frees nothing and joins no thread. Afterwards init passes its null
// check again.
void vela_hal_serial_control_reset(void) {
    vela_hal_serial_control = NULL;
}

static void vela_hal_serial_control_log_callback(const uint8_t* data, size_t size, void* context) {
    // The log hands over empty pieces (an empty message); the UART layer refuses those.
    if (size != 0) {
        vela_hal_serial_tx((VelaHalSerialHandle*)context, data, size, VelaWaitForever);
    }
}

// Moves the log to another UART, or detaches it when handle is null. It leaves in_use alone, so a
// UART that serves the log still counts as free and can be acquired. Passing the current handle
// again restarts it at the baud rate now in log_baud.
static void vela_hal_serial_control_log_set_handle(VelaHalSerialControl* control,
                                                   VelaHalSerialHandle* handle) {
    if (control->log_handle != NULL) {
        // Removing takes the log's lock, so a line in progress is finished first.
        vela_log_remove_handler(control->log_handler);
        // Comes after the handler is removed, since the log callback sends on this handle and an
        // uninitialised one is fatal there.
        vela_hal_serial_deinit(control->log_handle);
        control->log_handle = NULL;
    }
    if (handle != NULL) {
        // The UART must be running before the handler is added, because a log line may arrive at
        // once.
        vela_hal_serial_init(handle, control->log_baud);
        control->log_handler =
            (VelaLogHandler){vela_hal_serial_control_log_callback, (void*)handle};
        control->log_handle = handle;
        vela_log_add_handler(control->log_handler);
    }
}

static VelaHalSerialHandle* serial_control_handle(VelaHalSerialControl* control,
                                                  VelaHalSerialId id) {
    vela_check(id < VelaHalSerialIdMax);
    return &control->handles[id];
}

static bool handle_stop(VelaHalSerialControl* control, VelaHalSerialControlMessage* message) {
    (void)control;
    (void)message;
    // False ends the thread's loop; the other handlers return true.
    return false;
}

// Answers with null when the UART already has an owner; it does not wait for a release.
static bool handle_acquire(VelaHalSerialControl* control, VelaHalSerialControlMessage* message) {
    VelaHalSerialHandle* handle =
        serial_control_handle(control, *(const VelaHalSerialId*)message->input);
    VelaHalSerialHandle** output = (VelaHalSerialHandle**)message->output;
    if (handle->in_use) {
        *output = NULL;
        return true;
    }
    // The log gives way to the new owner. Detaching also shuts the UART down, so the owner
    // receives it uninitialised, and log_id still names it for the later release.
    if (handle == control->log_handle) {
        vela_hal_serial_control_log_set_handle(control, NULL);
    }
    handle->in_use = true;
    *output = handle;
    return true;
}

static bool handle_release(VelaHalSerialControl* control, VelaHalSerialControlMessage* message) {
    VelaHalSerialHandle* handle = (VelaHalSerialHandle*)message->input;
    // The handle must be the table's own entry for its id; a copy of the struct has another
    // address and fails here.
    vela_check(handle == serial_control_handle(control, handle->id));
    vela_check(handle->in_use);
    vela_hal_serial_deinit(handle);
    handle->in_use = false;
    // Hands the UART back to the log at log_baud. This also covers a logging change made while the
    // UART was held: that change stored the id and rate, and they take effect here.
    if (handle->id == control->log_id) {
        vela_hal_serial_control_log_set_handle(control, handle);
    }
    return true;
}

static bool handle_is_busy(VelaHalSerialControl* control, VelaHalSerialControlMessage* message) {
    VelaHalSerialHandle* handle =
        serial_control_handle(control, *(const VelaHalSerialId*)message->input);
    *(bool*)message->output = handle->in_use;
    return true;
}

// Stores the setting first and attaches only if the UART is free. With a UART in use, or with
// VelaHalSerialIdMax, handle stays null and the log is detached from its former UART.
static bool handle_logging(VelaHalSerialControl* control, VelaHalSerialControlMessage* message) {
    const VelaHalSerialControlLogging* logging = (const VelaHalSerialControlLogging*)message->input;
    control->log_id = logging->id;
    control->log_baud = logging->baud;
    VelaHalSerialHandle* handle = NULL;
    if (logging->id < VelaHalSerialIdMax && !control->handles[logging->id].in_use) {
        handle = &control->handles[logging->id];
    }
    vela_hal_serial_control_log_set_handle(control, handle);
    return true;
}

typedef bool (*VelaHalSerialControlHandler)(VelaHalSerialControl* control,
                                            VelaHalSerialControlMessage* message);

// In the order of the message types: acquire is 1 and finds handle_acquire at index 1.
static const VelaHalSerialControlHandler handlers[VelaHalSerialControlMessageTypeCount] = {
    handle_stop, handle_acquire, handle_release, handle_is_busy, handle_logging,
};

static int32_t vela_hal_serial_control_thread(void* context) {
    VelaHalSerialControl* control = (VelaHalSerialControl*)context;
    bool running = true;
    // After a stop, what is already queued is still handled.
    while (running || vela_message_queue_get_count(control->queue) != 0) {
        VelaHalSerialControlMessage message;
        vela_check(vela_message_queue_get(control->queue, &message, VelaWaitForever) ==
                   VelaStatusOk);
        vela_check(message.type < VelaHalSerialControlMessageTypeCount);
        if (!handlers[message.type](control, &message)) {
            running = false;
        }
        // Must be the last step for a message. Once unlocked, the caller frees the lock and may
        // leave the function whose locals input and output point to.
        if (message.api_lock != NULL) {
            vela_api_lock_unlock(message.api_lock);
        }
    }
    return 0;
}

// Sends one message and returns when it has been handled. Pointers to the caller's locals are fine
// as input and output because this wait outlasts their use. If the queue is full, the put blocks
// until there is room.
static void serial_control_call(VelaHalSerialControlMessageType type, const void* input,
                                void* output) {
    vela_check(vela_hal_serial_control != NULL);
    VelaHalSerialControlMessage message = {type, vela_api_lock_alloc(), input, output};
    vela_check(vela_message_queue_put(vela_hal_serial_control->queue, &message, VelaWaitForever) ==
               VelaStatusOk);
    vela_api_lock_wait_unlock_and_free(message.api_lock);
}

void vela_hal_serial_control_init(void) {
    vela_check(vela_hal_serial_control == NULL);
    VelaHalSerialControl* control = (VelaHalSerialControl*)calloc(1, sizeof(VelaHalSerialControl));
    for (uint32_t i = 0; i < VelaHalSerialIdMax; i++) {
        control->handles[i].id = (VelaHalSerialId)i;
        control->handles[i].in_use = false;
    }
    control->queue =
        vela_message_queue_alloc(SERIAL_CONTROL_QUEUE_SIZE, sizeof(VelaHalSerialControlMessage));
    control->thread = vela_thread_alloc_ex("SerialControlDriver", SERIAL_CONTROL_STACK_SIZE,
                                           vela_hal_serial_control_thread, control);
    vela_thread_set_priority(control->thread, VelaThreadPriorityHighest);
    // The zeroed memory would otherwise name UART 0 as the log's, and releasing that UART would
    // attach the log to it.
    control->log_id = VelaHalSerialIdMax;
    control->log_handle = NULL;
    // Set before the logging call below, which returns without doing anything while this pointer
    // is null. The thread must be running by then too, as the call waits for its answer.
    vela_hal_serial_control = control;
    vela_thread_start(control->thread);
    vela_hal_serial_control_set_logging_config(VELA_HAL_SERIAL_CONTROL_LOG_ID,
                                               VELA_HAL_SERIAL_CONTROL_LOG_BAUD);
}

void vela_hal_serial_control_deinit(void) {
    VelaHalSerialControl* control = vela_hal_serial_control;
    vela_check(control != NULL);
    serial_control_call(VelaHalSerialControlMessageTypeStop, NULL, NULL);
    vela_thread_join(control->thread);
    vela_thread_free(control->thread);
    // The thread has been joined, so touching the log's handle from this thread cannot collide
    // with a handler.
    vela_hal_serial_control_log_set_handle(control, NULL);
    vela_hal_serial_control = NULL;
    free(control);
}

// Returns null if the UART is taken, so callers must test the result. An id out of range fails the
// check here, in the caller's own thread.
VelaHalSerialHandle* vela_hal_serial_control_acquire(VelaHalSerialId id) {
    vela_check(id < VelaHalSerialIdMax);
    VelaHalSerialHandle* handle = NULL;
    serial_control_call(VelaHalSerialControlMessageTypeAcquire, &id, &handle);
    return handle;
}

void vela_hal_serial_control_release(VelaHalSerialHandle* handle) {
    vela_check(handle != NULL);
    serial_control_call(VelaHalSerialControlMessageTypeRelease, handle, NULL);
}

bool vela_hal_serial_control_is_busy(VelaHalSerialId id) {
    vela_check(id < VelaHalSerialIdMax);
    bool busy = false;
    serial_control_call(VelaHalSerialControlMessageTypeIsBusy, &id, &busy);
    return busy;
}

// VelaHalSerialIdMax is accepted and turns the log's UART off, but the baud rate must still lie
// within 9600 to 4000000. Both checks also apply before init, when the call then has no effect.
void vela_hal_serial_control_set_logging_config(VelaHalSerialId id, uint32_t baud) {
    vela_check(id <= VelaHalSerialIdMax);
    vela_check(baud >= SERIAL_CONTROL_LOG_BAUD_MIN && baud <= SERIAL_CONTROL_LOG_BAUD_MAX);
    if (vela_hal_serial_control == NULL) {
        return;
    }
    VelaHalSerialControlLogging logging = {id, baud};
    serial_control_call(VelaHalSerialControlMessageTypeLogging, &logging, NULL);
}
