/*
 * Wraps kernel tasks in VelaThread objects that own their stack, name and buffered output and can
 * be started again after they end. A start creates a static task in vela_thread_body, which runs
 * the callback, flushes the output and queues the thread. vela_thread_scrub, looping in a thread
 * of its own, deletes the queued task and marks the object Stopped, which is what join waits for.
 * Settings such as stack and priority can change only in that state. Thread flags live in a
 * task-notification slot. vela_thread_init makes the queue and must run before a thread can
 * finish.
 */
#include <core/thread.h>

#include <FreeRTOS.h>
#include <stdlib.h>
#include <string.h>
#include <task.h>

#include <core/check.h>
#include <core/kernel.h>
#include <core/log.h>
#include <core/memmgr.h>
#include <core/message_queue.h>
#include <core/string.h>
#include <vela_hal_cortex.h>
#include <vela_hal_memory.h>

#define TAG "VelaThread"

// Thread-local storage slot holding the running task's VelaThread.
#define VELA_THREAD_TLS_INDEX 1
// Task-notification slot carrying thread flags.
#define VELA_THREAD_NOTIFY_INDEX 1

#define VELA_THREAD_STACK_SIZE_MAX 0x3FFFCU
#define VELA_THREAD_PRIORITY_MAX 31U
#define VELA_THREAD_SCRUB_QUEUE_SIZE 8U
#define VELA_THREAD_JOIN_POLL_TICKS 2U
#define VELA_THREAD_HEAP_SETTLE_MS 33U

typedef struct {
    VelaThreadStdoutWriteCallback write_callback;
    VelaString* buffer;
    void* context;
} VelaThreadStdout;

typedef struct {
    size_t (*read_callback)(char* data, size_t size, uint32_t timeout, void* context);
    VelaString* unread_buffer;
    void* context;
} VelaThreadStdin;

struct VelaThread {
    // First, so that the kernel's task handle is the thread's address.
    StaticTask_t container;
    StackType_t* stack_buffer;

    // Volatile because vela_thread_join polls it while another thread writes it.
    volatile VelaThreadState state;
    int32_t ret;

    VelaThreadCallback callback;
    void* context;

    VelaThreadStateCallback state_callback;
    void* state_context;

    VelaThreadSignalCallback signal_callback;
    void* signal_context;

    char* name;
    char* appid;

    VelaThreadPriority priority;

    size_t stack_size;
    size_t heap_size;

    VelaThreadStdout output;
    VelaThreadStdin input;

    // A service takes its memory from the pool, so it can be neither freed nor given another
    // stack, and its callback must not return.
    bool is_service;
    bool heap_trace_enabled;
};

static VelaMessageQueue* vela_thread_scrub_message_queue = NULL;

void vela_thread_init(void) {
    vela_thread_scrub_message_queue =
        vela_message_queue_alloc(VELA_THREAD_SCRUB_QUEUE_SIZE, sizeof(VelaThread*));
}

// The callback runs in whichever thread makes the change and finds the new state already in the
// field.
static void vela_thread_set_state(VelaThread* thread, VelaThreadState state) {
    thread->state = state;
    if (thread->state_callback) {
        thread->state_callback(thread, state, thread->state_context);
    }
}

static bool vela_thread_is_kernel_started(void) {
    return xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED;
}

// Needs zeroed memory: vela_thread_set_appid checks for Stopped, the state with value 0, and frees
// the old appid pointer before storing the copy.
static void vela_thread_init_common(VelaThread* thread) {
    thread->output.buffer = vela_string_alloc();
    thread->input.unread_buffer = vela_string_alloc();

    if (!vela_thread_is_kernel_started()) {
        vela_thread_set_appid(thread, "driver");
    } else {
        // The appid is copied from the creating thread, so a later change there does not reach
        // this one. A kernel task as creator has no VelaThread and gives "unknown".
        VelaThread* parent = vela_thread_get_current();
        vela_thread_set_appid(thread, parent && parent->appid ? parent->appid : "unknown");
    }

    thread->priority = VelaThreadPriorityNormal;

    switch (vela_hal_memory_get_heap_track_mode()) {
    case VelaHalMemoryHeapTrackModeAll:
        thread->heap_trace_enabled = true;
        break;
    case VelaHalMemoryHeapTrackModeTree: {
        VelaThread* parent = vela_thread_is_kernel_started() ? vela_thread_get_current() : NULL;
        thread->heap_trace_enabled = parent ? parent->heap_trace_enabled : false;
        break;
    }
    default:
        thread->heap_trace_enabled = false;
        break;
    }
}

VelaThread* vela_thread_alloc(void) {
    VelaThread* thread = (VelaThread*)calloc(1, sizeof(VelaThread));
    vela_thread_init_common(thread);
    return thread;
}

VelaThread* vela_thread_alloc_ex(const char* name, size_t stack_size, VelaThreadCallback callback,
                                 void* context) {
    VelaThread* thread = vela_thread_alloc();
    vela_thread_set_name(thread, name);
    vela_thread_set_stack_size(thread, stack_size);
    vela_thread_set_callback(thread, callback);
    vela_thread_set_context(thread, context);
    return thread;
}

VelaThread* vela_thread_alloc_service(const char* name, size_t stack_size,
                                      VelaThreadCallback callback, void* context) {
    // The stack is assigned directly further down because vela_thread_set_stack_size would free
    // and allocate on the ordinary heap.
    VelaThread* thread = (VelaThread*)memmgr_alloc_from_pool(sizeof(VelaThread));
    vela_thread_init_common(thread);
    thread->stack_size = stack_size;
    thread->stack_buffer = (StackType_t*)memmgr_alloc_from_pool(stack_size);
    thread->is_service = true;
    vela_thread_set_name(thread, name);
    vela_thread_set_callback(thread, callback);
    vela_thread_set_context(thread, context);
    return thread;
}

void vela_thread_free(VelaThread* thread) {
    vela_check(thread);
    vela_check(!thread->is_service);
    // Stopped means the kernel is finished with the task or never had it; otherwise its control
    // block and stack, which are freed here, would still be in use.
    vela_check(thread->state == VelaThreadStateStopped);
    free(thread->name);
    free(thread->appid);
    free(thread->stack_buffer);
    vela_string_free(thread->output.buffer);
    vela_string_free(thread->input.unread_buffer);
    free(thread);
}

static void vela_thread_check_stopped(VelaThread* thread) {
    vela_check(thread);
    vela_check(thread->state == VelaThreadStateStopped);
}

static void vela_thread_replace_text(char** field, const char* text) {
    // The old text goes first, so text must not point into it.
    free(*field);
    *field = text ? strdup(text) : NULL;
}

void vela_thread_set_name(VelaThread* thread, const char* name) {
    vela_thread_check_stopped(thread);
    vela_thread_replace_text(&thread->name, name);
}

void vela_thread_set_appid(VelaThread* thread, const char* appid) {
    vela_thread_check_stopped(thread);
    vela_thread_replace_text(&thread->appid, appid);
}

void vela_thread_set_stack_size(VelaThread* thread, size_t stack_size) {
    vela_thread_check_stopped(thread);
    vela_check(stack_size != 0U);
    vela_check(stack_size <= VELA_THREAD_STACK_SIZE_MAX);
    vela_check(stack_size % sizeof(uint32_t) == 0U);
    vela_check(!thread->is_service);
    free(thread->stack_buffer);
    thread->stack_buffer = (StackType_t*)malloc(stack_size);
    thread->stack_size = stack_size;
}

void vela_thread_set_callback(VelaThread* thread, VelaThreadCallback callback) {
    vela_thread_check_stopped(thread);
    thread->callback = callback;
}

void vela_thread_set_context(VelaThread* thread, void* context) {
    vela_thread_check_stopped(thread);
    thread->context = context;
}

void vela_thread_set_state_callback(VelaThread* thread, VelaThreadStateCallback callback) {
    vela_thread_check_stopped(thread);
    thread->state_callback = callback;
}

void vela_thread_set_priority(VelaThread* thread, VelaThreadPriority priority) {
    vela_thread_check_stopped(thread);
    vela_check(priority <= VELA_THREAD_PRIORITY_MAX);
    thread->priority = priority;
}

void vela_thread_set_stdout_callback(VelaThread* thread, VelaThreadStdoutWriteCallback callback,
                                     void* context) {
    vela_thread_check_stopped(thread);
    thread->output.write_callback = callback;
    thread->output.context = context;
}

void vela_thread_set_current_priority(VelaThreadPriority priority) {
    vela_check(priority <= VELA_THREAD_PRIORITY_MAX);
    // NULL means the calling task. thread->priority keeps its value, so a restarted thread is back
    // at the priority it was configured with.
    vTaskPrioritySet(NULL, priority);
}

void vela_thread_set_signal_callback(VelaThread* thread, VelaThreadSignalCallback callback,
                                     void* context) {
    vela_check(thread);
    vela_check(thread->state == VelaThreadStateStopped || vela_thread_get_current() == thread);
    thread->signal_callback = callback;
    thread->signal_context = context;
}

VelaThreadSignalCallback vela_thread_get_signal_callback(VelaThread* thread) {
    vela_check(thread);
    return thread->signal_callback;
}

// The callback runs in the caller's context, not in the thread that is being signalled.
bool vela_thread_signal(VelaThread* thread, uint32_t signal, void* arg) {
    vela_check(thread);
    if (thread->signal_callback == NULL) {
        return false;
    }
    return thread->signal_callback(signal, arg, thread->signal_context);
}

VelaThreadState vela_thread_get_state(VelaThread* thread) {
    vela_check(thread);
    return thread->state;
}

int32_t vela_thread_get_return_code(VelaThread* thread) {
    vela_thread_check_stopped(thread);
    return thread->ret;
}

static void vela_thread_flush_stdout(VelaThread* thread) {
    VelaString* buffer = thread->output.buffer;
    const size_t size = vela_string_size(buffer);
    if (size == 0U) {
        return;
    }
    if (thread->output.write_callback) {
        thread->output.write_callback(vela_string_get_cstr(buffer), size, thread->output.context);
    } else {
        vela_log_tx((const uint8_t*)vela_string_get_cstr(buffer), size);
    }
    vela_string_reset(buffer);
}

// Bytes still charged to the thread are logged as an error, while a balance of 0 is logged as
// information. Tracing stays on until the balance has been read.
static void vela_thread_report_heap(VelaThread* thread) {
    // Let frees queued in other threads land before counting what is left.
    vela_delay_ms(VELA_THREAD_HEAP_SETTLE_MS);
    const VelaThreadId id = vela_thread_get_id(thread);
    thread->heap_size = memmgr_heap_get_thread_memory(id);
    vela_log_print_format(thread->heap_size ? VelaLogLevelError : VelaLogLevelInfo, TAG,
                          "%s allocation balance: %zu", thread->name ? thread->name : "Thread",
                          thread->heap_size);
    memmgr_heap_disable_thread_trace(id);
}

static void vela_thread_body(void* parameter) {
    VelaThread* thread = (VelaThread*)parameter;
    vela_check(thread);
    vela_check(pvTaskGetThreadLocalStoragePointer(NULL, VELA_THREAD_TLS_INDEX) == NULL);
    // Set before the first state callback, so that vela_thread_get_current already works inside
    // it.
    vTaskSetThreadLocalStoragePointer(NULL, VELA_THREAD_TLS_INDEX, thread);

    vela_check(thread->state == VelaThreadStateStarting);
    vela_thread_set_state(thread, VelaThreadStateRunning);

    if (thread->heap_trace_enabled) {
        memmgr_heap_enable_thread_trace(vela_thread_get_id(thread));
    }

    thread->ret = thread->callback(thread->context);

    if (thread->is_service) {
        vela_crash("Service threads MUST NOT return");
    }

    if (thread->heap_trace_enabled) {
        vela_thread_report_heap(thread);
    }

    vela_check(thread->state == VelaThreadStateRunning);
    vela_thread_flush_stdout(thread);

    // A task cannot delete itself here: the reclaim loop does it and reports Stopped.
    vela_thread_set_state(thread, VelaThreadStateStopping);
    // Stopping is reported before the put, because a reclaim loop of higher priority deletes this
    // task as soon as the pointer arrives. With eight threads already queued the put waits for
    // room.
    vela_check(vela_message_queue_put(vela_thread_scrub_message_queue, &thread, VelaWaitForever) ==
               VelaStatusOk);
    // A task function must not return; if the reclaim loop has not run yet, the task parks here
    // until it is deleted.
    vTaskSuspend(NULL);

    vela_crash("You are doing it wrong");
}

void vela_thread_start(VelaThread* thread) {
    vela_check(thread);
    vela_check(thread->callback);
    vela_check(thread->state == VelaThreadStateStopped);
    vela_check(thread->stack_size != 0U);

    // Must precede the creation: a new task that outranks the caller runs inside xTaskCreateStatic
    // and checks for Starting.
    vela_thread_set_state(thread, VelaThreadStateStarting);

    TaskHandle_t handle = xTaskCreateStatic(
        vela_thread_body, thread->name, (uint32_t)(thread->stack_size / sizeof(StackType_t)),
        thread, thread->priority, thread->stack_buffer, &thread->container);
    // Only addresses are compared, as the task may already have run and ended by now.
    vela_check(handle == (TaskHandle_t)thread);
}

// Polls, so it may notice the end up to two ticks late. A thread waiting for itself would never
// finish, and neither would a wait for a running service; both are refused.
bool vela_thread_join(VelaThread* thread) {
    vela_check(thread);
    vela_check(!thread->is_service);
    vela_check(vela_thread_get_current() != thread);
    while (thread->state != VelaThreadStateStopped) {
        vela_delay_tick(VELA_THREAD_JOIN_POLL_TICKS);
    }
    return true;
}

VelaThreadId vela_thread_get_id(VelaThread* thread) {
    vela_check(thread);
    return (VelaThreadId)&thread->container;
}

VelaThreadId vela_thread_get_current_id(void) {
    return (VelaThreadId)xTaskGetCurrentTaskHandle();
}

// NULL before the scheduler starts, and also for tasks the kernel created itself, whose slot is
// empty.
VelaThread* vela_thread_get_current(void) {
    if (!vela_thread_is_kernel_started() || xTaskGetCurrentTaskHandle() == NULL) {
        return NULL;
    }
    return (VelaThread*)pvTaskGetThreadLocalStoragePointer(NULL, VELA_THREAD_TLS_INDEX);
}

const char* vela_thread_get_appid(VelaThreadId thread_id) {
    if (vela_hal_cortex_is_isr() || thread_id == NULL) {
        return "system";
    }
    VelaThread* thread = (VelaThread*)pvTaskGetThreadLocalStoragePointer((TaskHandle_t)thread_id,
                                                                         VELA_THREAD_TLS_INDEX);
    if (thread == NULL) {
        return "system";
    }
    // The pointer is the thread's own copy and is valid only until the appid is replaced or the
    // thread is freed.
    return thread->appid;
}

void vela_thread_yield(void) {
    vela_check(!vela_hal_cortex_is_isr());
    taskYIELD();
}

// Only the calling thread appends to its buffer, so no lock is taken; the text leaves once the
// thread's callback has returned.
void vela_thread_stdout_write(const char* data, size_t size) {
    VelaThread* thread = vela_thread_get_current();
    vela_check(thread);
    vela_check(data || size == 0U);
    for (size_t i = 0; i < size; i++) {
        vela_string_push_back(thread->output.buffer, data[i]);
    }
}

uint32_t vela_thread_flags_set(VelaThreadId thread_id, uint32_t flags) {
    if (thread_id == NULL || (flags & VelaFlagError)) {
        return VelaFlagErrorParameter;
    }
    TaskHandle_t handle = (TaskHandle_t)thread_id;
    uint32_t rflags = 0;
    if (vela_hal_cortex_is_isr()) {
        BaseType_t woken = pdFALSE;
        xTaskNotifyIndexedFromISR(handle, VELA_THREAD_NOTIFY_INDEX, flags, eSetBits, &woken);
        // The second call changes no bits and hands back the value left by the first: with 0x1
        // pending, setting 0x4 gives 0x5.
        xTaskNotifyAndQueryIndexedFromISR(handle, VELA_THREAD_NOTIFY_INDEX, 0, eNoAction, &rflags,
                                          NULL);
        portYIELD_FROM_ISR(woken);
    } else {
        // No switch between the set and the read: a woken target could otherwise end, be
        // reclaimed and be freed before we read its flags.
        taskENTER_CRITICAL();
        xTaskNotifyIndexed(handle, VELA_THREAD_NOTIFY_INDEX, flags, eSetBits);
        xTaskNotifyAndQueryIndexed(handle, VELA_THREAD_NOTIFY_INDEX, 0, eNoAction, &rflags);
        taskEXIT_CRITICAL();
    }
    return rflags;
}

// With rflags 0x5 and flags 0x3 a wait for any bit is met and a wait for all is not. Flags of 0
// satisfy WaitAll at once and a plain wait never.
static bool vela_thread_flags_satisfied(uint32_t rflags, uint32_t flags, uint32_t options) {
    return (options & VelaFlagWaitAll) ? (rflags & flags) == flags : (rflags & flags) != 0U;
}

uint32_t vela_thread_flags_wait(uint32_t flags, uint32_t options, uint32_t timeout) {
    if (vela_hal_cortex_is_isr()) {
        return VelaFlagErrorISR;
    }
    if (flags & VelaFlagError) {
        return VelaFlagErrorParameter;
    }
    // Bits outside flags are not cleared even when they are returned, so a later wait can still
    // find them.
    const uint32_t clear = (options & VelaFlagNoClear) ? 0U : flags;
    const uint32_t start = xTaskGetTickCount();
    uint32_t remaining = timeout;
    uint32_t rflags = 0;
    for (;;) {
        // Bits that came with a notification an earlier wait already took do not wake a wait,
        // but they are set: look at them first.
        const uint32_t held = ulTaskNotifyValueClearIndexed(NULL, VELA_THREAD_NOTIFY_INDEX, 0);
        // Bits taken in earlier rounds were cleared from the notification value and survive just
        // in rflags, so both sources are joined before testing.
        if (vela_thread_flags_satisfied((rflags & flags) | held, flags, options)) {
            ulTaskNotifyValueClearIndexed(NULL, VELA_THREAD_NOTIFY_INDEX, clear);
            return (rflags & flags) | held;
        }
        uint32_t value = 0;
        // value receives the bits as they were before clear is applied. After a timeout nothing is
        // cleared.
        if (xTaskNotifyWaitIndexed(VELA_THREAD_NOTIFY_INDEX, 0, clear, &value, remaining) !=
            pdTRUE) {
            return timeout ? VelaFlagErrorTimeout : VelaFlagErrorResource;
        }
        // Keep the awaited bits that came with earlier notifications.
        rflags = (rflags & flags) | value;
        if (vela_thread_flags_satisfied(rflags, flags, options)) {
            return rflags;
        }
        // A poll can get a notification whose bits an earlier wait already took through held: set
        // 0x4, take it, poll again, and value is 0. That is reported like having no notification
        // at all.
        if (timeout == 0U) {
            return VelaFlagErrorResource;
        }
        if (timeout != VelaWaitForever) {
            // The unsigned difference holds when the tick wraps: from 0xFFFFFFFE to 3 is 5, which
            // leaves 3 of a timeout of 8. When the time is used up, 0 makes one last poll.
            const uint32_t elapsed = xTaskGetTickCount() - start;
            remaining = elapsed < timeout ? timeout - elapsed : 0U;
        }
    }
}

void vela_thread_scrub(void) {
    for (;;) {
        VelaThread* thread = NULL;
        vela_check(vela_message_queue_get(vela_thread_scrub_message_queue, &thread,
                                          VelaWaitForever) == VelaStatusOk);
        TaskHandle_t handle = (TaskHandle_t)vela_thread_get_id(thread);
        // The task's control block is part of VelaThread, so its storage slot can still be read
        // after the deletion.
        vTaskDelete(handle);
        vela_check(pvTaskGetThreadLocalStoragePointer(handle, VELA_THREAD_TLS_INDEX) == thread);
        vTaskSetThreadLocalStoragePointer(handle, VELA_THREAD_TLS_INDEX, NULL);
        // Last, because a joining thread may free or restart the object as soon as it sees
        // Stopped.
        vela_thread_set_state(thread, VelaThreadStateStopped);
    }
}
