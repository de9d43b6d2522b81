// Software timers and deferred calls, run by the timer task from its command queue.
#include <cstring>

#include "queue.h"
#include "sim_internal.h"
#include "timers.h"

// Runs software timers against the simulated tick. Start, stop, period change, delete and deferred
// calls are packed into messages on one queue, and the timer task applies them in order, so their
// effect shows only once that task has run. Armed timers sit in a list sorted by 64-bit expiry
// tick; the task fires the first when it is due and otherwise sleeps until that tick or the next
// message. Creation, the ID and the reload mode bypass the queue and write the timer directly.
#define K sim_kernel

namespace {

// Set at creation and cleared by delete: get asserts on it, while process_command drops a message
// whose timer lacks it.
constexpr uint32_t kTimerMagic = 0x746d7272u;

struct SimTimer {
    uint32_t magic;
    bool is_static;
    bool auto_reload;
    bool active;
    // Only the pointer is kept, so the string must outlive the timer.
    const char* name;
    TickType_t period;
    void* id;
    TimerCallbackFunction_t callback;
    SimNode node; // in the active list, keyed by the expiry tick
};
// A SimTimer is built in place inside the caller's StaticTimer_t, so a new field must still fit
// there.
static_assert(sizeof(SimTimer) <= sizeof(StaticTimer_t), "StaticTimer_t too small");

// The sign of command tells which union member is valid: negative means call, anything else means
// timer.
struct TimerMessage {
    BaseType_t command;
    union {
        struct {
            TickType_t value;
            SimTimer* timer;
        } timer;
        struct {
            PendedFunction_t function;
            void* parameter1;
            uint32_t parameter2;
        } call;
    };
};

struct TimerService {
    bool queue_ready = false;
    StaticQueue_t queue_storage;
    uint8_t messages[configTIMER_QUEUE_LENGTH * sizeof(TimerMessage)];
    QueueHandle_t queue = nullptr;
    SimList active;
    TaskHandle_t task = nullptr;
};

TimerService T;

// Creating or commanding a timer may come before the timer task exists, so the first user builds
// the queue and list. Later calls must not repeat this, as it would drop queued messages and armed
// timers.
void ensure_queue() {
    if (!T.queue_ready) {
        T.queue = xQueueCreateStatic(configTIMER_QUEUE_LENGTH, sizeof(TimerMessage), T.messages,
                                     &T.queue_storage);
        sim_list_init(&T.active, true);
        T.queue_ready = true;
    }
}

SimTimer* get(TimerHandle_t handle) {
    configASSERT(handle != nullptr);
    SimTimer* timer = (SimTimer*)handle;
    configASSERT(timer->magic == kTimerMagic);
    return timer;
}

// The 64-bit tick of a 32-bit tick stamp taken at most one wrap ago.
uint64_t widen(TickType_t stamp) {
    // The unsigned 32-bit difference is the age of the stamp even across a wrap. With tick
    // 0x100000005 and stamp 0xFFFFFFFE the age is 7, which gives 0xFFFFFFFE in 64 bits.
    return K.tick - (TickType_t)((TickType_t)K.tick - stamp);
}

void insert(SimTimer* timer, uint64_t expiry) {
    sim_list_insert_sorted(&T.active, &timer->node, expiry);
}

// Starts the timer from `from`; a start that is already late fires at once.
void start_from(SimTimer* timer, uint64_t from) {
    // A running timer must leave its old place before it is inserted under a new key.
    sim_list_remove(&timer->node);
    timer->active = true;
    uint64_t expiry = from + timer->period;
    if (expiry > K.tick) {
        insert(timer, expiry);
        return;
    }
    // Each period already missed gets its own call. From 100 with period 10 at tick 135, the loop
    // calls for two of them, 140 is inserted, and the last line makes the third call, covering
    // 110, 120 and 130.
    if (timer->auto_reload) {
        uint64_t next = expiry + timer->period;
        while (next <= K.tick) {
            timer->callback((TimerHandle_t)timer);
            next += timer->period;
        }
        insert(timer, next);
    } else {
        // Cleared before the callback, so a one-shot timer already reads as inactive inside it.
        timer->active = false;
    }
    timer->callback((TimerHandle_t)timer);
}

void process_expired(SimTimer* timer) {
    // The next deadline counts from the tick that was due, not from now, so a late task causes no
    // drift. Due at 50 with period 20 and handled at 95, the timer is called three times and
    // re-armed for 110.
    uint64_t expired_at = timer->node.key;
    sim_list_remove(&timer->node);
    if (timer->auto_reload) {
        // Periods missed while the timer task could not run each call the callback.
        uint64_t next = expired_at + timer->period;
        while (next <= K.tick) {
            timer->callback((TimerHandle_t)timer);
            next += timer->period;
        }
        insert(timer, next);
    } else {
        timer->active = false;
    }
    timer->callback((TimerHandle_t)timer);
}

void process_command(const TimerMessage& message) {
    if (message.command < 0) {
        message.call.function(message.call.parameter1, message.call.parameter2);
        return;
    }
    SimTimer* timer = message.timer.timer;
    if (timer->magic != kTimerMagic) {
        return; // deleted meanwhile
    }
    switch (message.command) {
    case tmrCOMMAND_START:
    case tmrCOMMAND_START_FROM_ISR:
    case tmrCOMMAND_RESET:
    case tmrCOMMAND_RESET_FROM_ISR:
    case tmrCOMMAND_START_DONT_TRACE:
        // The value is the tick at which the start was requested, so time spent in the queue does
        // not lengthen the first period.
        start_from(timer, widen(message.timer.value));
        break;
    case tmrCOMMAND_STOP:
    case tmrCOMMAND_STOP_FROM_ISR:
        sim_list_remove(&timer->node);
        timer->active = false;
        break;
    case tmrCOMMAND_CHANGE_PERIOD:
    case tmrCOMMAND_CHANGE_PERIOD_FROM_ISR:
        // A zero period would keep the catch-up loops from ever moving past the current tick.
        configASSERT(message.timer.value > 0);
        timer->period = message.timer.value;
        // Here the value holds the new period rather than a stamp, so counting begins now. This
        // also starts a timer that was stopped.
        start_from(timer, K.tick);
        break;
    case tmrCOMMAND_DELETE:
        sim_list_remove(&timer->node);
        timer->active = false;
        timer->magic = 0;
        // Static storage belongs to the caller; only blocks from xTimerCreate go back to the heap.
        if (!timer->is_static) {
            vPortFree(timer);
        }
        break;
    default:
        break;
    }
}

void timer_task(void*) {
    for (;;) {
        SimNode* first = sim_list_first(&T.active);
        if (first != nullptr && first->key <= K.tick) {
            // At most one timer fires per pass, and the queue is drained before the next, so a
            // stop sent from a callback can still cancel another timer due at the same tick.
            process_expired((SimTimer*)first->owner);
        } else {
            TickType_t wait = portMAX_DELAY;
            if (first != nullptr) {
                uint64_t ticks = first->key - K.tick;
                // portMAX_DELAY would mean waiting without limit, so a very distant expiry is cut
                // to one tick less. Waking early does no harm, as the loop checks the list again.
                wait = ticks >= portMAX_DELAY ? portMAX_DELAY - 1 : (TickType_t)ticks;
            }
            // Peeking sleeps without taking the message, which stays for the drain loop below. On
            // a timeout that loop finds nothing and the next pass fires the timer.
            TimerMessage message;
            (void)xQueuePeek(T.queue, &message, wait);
        }
        TimerMessage message;
        while (xQueueReceive(T.queue, &message, 0) == pdPASS) {
            process_command(message);
        }
    }
}

} // namespace

void sim_timers_create_task(void) {
    ensure_queue();
    StaticTask_t* tcb = nullptr;
    StackType_t* stack = nullptr;
    uint32_t depth = 0;
    vApplicationGetTimerTaskMemory(&tcb, &stack, &depth);
    T.task = xTaskCreateStatic(timer_task, configTIMER_SERVICE_TASK_NAME, depth, nullptr,
                               configTIMER_TASK_PRIORITY, stack, tcb);
}

void sim_timers_reset(void) {
    // Makes the next ensure_queue build the queue afresh in the same storage.
    T.queue_ready = false;
    T.queue = nullptr;
    T.task = nullptr;
    sim_list_init(&T.active, true);
}

TimerHandle_t xTimerCreateStatic(const char* const pcTimerName,
                                 const TickType_t xTimerPeriodInTicks, const BaseType_t xAutoReload,
                                 void* const pvTimerID, TimerCallbackFunction_t pxCallbackFunction,
                                 StaticTimer_t* pxTimerBuffer) {
    sim_service();
    sim_assert_task_context();
    configASSERT(pxTimerBuffer != nullptr && xTimerPeriodInTicks > 0);
    ensure_queue();
    SimTimer* timer = (SimTimer*)pxTimerBuffer;
    // Whatever the buffer held is wiped, so the timer begins inactive and unlinked until a start
    // is processed.
    memset(pxTimerBuffer, 0, sizeof(*pxTimerBuffer));
    timer->magic = kTimerMagic;
    timer->is_static = true;
    timer->auto_reload = xAutoReload != pdFALSE;
    timer->name = pcTimerName;
    timer->period = xTimerPeriodInTicks;
    timer->id = pvTimerID;
    timer->callback = pxCallbackFunction;
    // Lets timer_task get from a list node back to its timer.
    timer->node.owner = timer;
    return (TimerHandle_t)timer;
}

TimerHandle_t xTimerCreate(const char* const pcTimerName, const TickType_t xTimerPeriodInTicks,
                           const BaseType_t xAutoReload, void* const pvTimerID,
                           TimerCallbackFunction_t pxCallbackFunction) {
    StaticTimer_t* block = (StaticTimer_t*)pvPortMalloc(sizeof(StaticTimer_t));
    if (block == nullptr) {
        return nullptr;
    }
    // The shared setup marks the timer static; the flag is then cleared so that delete frees the
    // block.
    TimerHandle_t handle = xTimerCreateStatic(pcTimerName, xTimerPeriodInTicks, xAutoReload,
                                              pvTimerID, pxCallbackFunction, block);
    ((SimTimer*)handle)->is_static = false;
    return handle;
}

// The result says only whether the command was queued, not that it has been carried out.
BaseType_t xTimerGenericCommand(TimerHandle_t xTimer, const BaseType_t xCommandID,
                                const TickType_t xOptionalValue,
                                BaseType_t* const pxHigherPriorityTaskWoken,
                                const TickType_t xTicksToWait) {
    get(xTimer);
    ensure_queue();
    TimerMessage message;
    message.command = xCommandID;
    message.timer.value = xOptionalValue;
    message.timer.timer = (SimTimer*)xTimer;
    if (xCommandID < tmrFIRST_FROM_ISR_COMMAND) {
        // A caller can block only while the scheduler runs; otherwise a full queue fails at once.
        TickType_t wait = xTaskGetSchedulerState() == taskSCHEDULER_RUNNING ? xTicksToWait : 0;
        return xQueueSendToBack(T.queue, &message, wait);
    }
    return xQueueSendToBackFromISR(T.queue, &message, pxHigherPriorityTaskWoken);
}

BaseType_t xTimerPendFunctionCall(PendedFunction_t xFunctionToPend, void* pvParameter1,
                                  uint32_t ulParameter2, TickType_t xTicksToWait) {
    configASSERT(xFunctionToPend != nullptr);
    // Unlike the ISR variant this does not build the queue, which must exist by now, as it does
    // after sim_timers_create_task.
    configASSERT(xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED);
    TimerMessage message;
    message.command = tmrCOMMAND_EXECUTE_CALLBACK;
    message.call.function = xFunctionToPend;
    message.call.parameter1 = pvParameter1;
    message.call.parameter2 = ulParameter2;
    return xQueueSendToBack(T.queue, &message, xTicksToWait);
}

BaseType_t xTimerPendFunctionCallFromISR(PendedFunction_t xFunctionToPend, void* pvParameter1,
                                         uint32_t ulParameter2,
                                         BaseType_t* pxHigherPriorityTaskWoken) {
    configASSERT(xFunctionToPend != nullptr);
    ensure_queue();
    TimerMessage message;
    message.command = tmrCOMMAND_EXECUTE_CALLBACK_FROM_ISR;
    message.call.function = xFunctionToPend;
    message.call.parameter1 = pvParameter1;
    message.call.parameter2 = ulParameter2;
    return xQueueSendToBackFromISR(T.queue, &message, pxHigherPriorityTaskWoken);
}

void* pvTimerGetTimerID(const TimerHandle_t xTimer) {
    sim_service();
    sim_assert_task_context();
    return get(xTimer)->id;
}

void vTimerSetTimerID(TimerHandle_t xTimer, void* pvNewID) {
    sim_service();
    sim_assert_task_context();
    get(xTimer)->id = pvNewID;
}

// A start or stop still waiting in the queue is not reflected yet.
BaseType_t xTimerIsTimerActive(TimerHandle_t xTimer) {
    sim_service();
    sim_assert_task_context();
    return get(xTimer)->active ? pdTRUE : pdFALSE;
}

TaskHandle_t xTimerGetTimerDaemonTaskHandle(void) {
    configASSERT(T.task != nullptr);
    return T.task;
}

const char* pcTimerGetName(TimerHandle_t xTimer) {
    return get(xTimer)->name;
}

// An armed deadline stays where it is; the new mode is read when the timer next expires.
void vTimerSetReloadMode(TimerHandle_t xTimer, const BaseType_t xAutoReload) {
    sim_service();
    sim_assert_task_context();
    get(xTimer)->auto_reload = xAutoReload != pdFALSE;
}

UBaseType_t uxTimerGetReloadMode(TimerHandle_t xTimer) {
    return get(xTimer)->auto_reload ? 1 : 0;
}

TickType_t xTimerGetPeriod(TimerHandle_t xTimer) {
    return get(xTimer)->period;
}

TickType_t xTimerGetExpiryTime(TimerHandle_t xTimer) {
    // Gives the low 32 bits of the 64-bit key, so the value wraps like the tick count.
    return (TickType_t)get(xTimer)->node.key;
}
