// Queues, and the semaphores and mutexes built on them (an item size of 0 counts tokens).
#include <cstring>

#include "queue.h"
#include "sim_internal.h"

// One structure serves as a ring buffer of items or, with item size 0, as a plain token count; a
// mutex is a single token with a holder. Blocking calls share one loop: try the operation, give up
// if the time is over, otherwise sleep on one of the two wait lists and try again. Sending wakes
// the first waiting receiver, and taking something out wakes the first waiting sender. The
// interrupt variants use the same copy helpers but return at once instead of sleeping, and report
// a needed switch through a flag. Creation must come first, because get asserts on the magic value
// that init writes.
#define K sim_kernel

namespace {

// Written by init, checked by get and zeroed by vQueueDelete, so a deleted static queue trips the
// assertion while its memory is not reused.
constexpr uint32_t kQueueMagic = 0x71756575u;

// Lives inside the caller's StaticQueue_t or at the start of a heap block. The items occupy
// `count` slots from `head` onwards, wrapping at `length`. With item size 0 `storage` is null and
// only `count` matters.
struct SimQueue {
    uint32_t magic;
    uint8_t type;
    bool is_static;
    UBaseType_t length;
    UBaseType_t item_size;
    UBaseType_t count;
    UBaseType_t head; // index of the front item
    uint8_t* storage;
    SimTask* holder; // mutexes only
    UBaseType_t recursion;
    SimList waiting_send;
    SimList waiting_receive;
};
// The handle points at StaticQueue_t memory that is used as a SimQueue, so the fields have to fit
// in it.
static_assert(sizeof(SimQueue) <= sizeof(StaticQueue_t), "StaticQueue_t too small");

SimQueue* get(QueueHandle_t handle) {
    configASSERT(handle != nullptr);
    SimQueue* queue = (SimQueue*)handle;
    configASSERT(queue->magic == kQueueMagic);
    return queue;
}

bool is_mutex(const SimQueue* queue) {
    return queue->type == queueQUEUE_TYPE_MUTEX || queue->type == queueQUEUE_TYPE_RECURSIVE_MUTEX;
}

void init(SimQueue* queue, UBaseType_t length, UBaseType_t item_size, uint8_t* storage,
          uint8_t type, bool is_static) {
    // Clears the whole public structure, which also gives an empty queue with head 0, no holder
    // and no recursion.
    memset(queue, 0, sizeof(StaticQueue_t));
    queue->magic = kQueueMagic;
    queue->type = type;
    queue->is_static = is_static;
    queue->length = length;
    queue->item_size = item_size;
    queue->storage = storage;
    sim_list_init(&queue->waiting_send, true);
    sim_list_init(&queue->waiting_receive, true);
}

uint8_t* slot(SimQueue* queue, UBaseType_t index) {
    // Accepts an index past the end, so callers can pass head + count: with length 4 and 8-byte
    // items, index 5 wraps to slot 1, at byte 8.
    return queue->storage + (index % queue->length) * queue->item_size;
}

// Returns true when giving back a mutex dropped an inherited priority.
bool copy_in(SimQueue* queue, const void* item, BaseType_t position) {
    // Does not check for room; the senders do that first. Only the mutex branch can make the
    // result true.
    bool yield = false;
    if (queue->item_size == 0 || item == nullptr) {
        if (is_mutex(queue)) {
            // The holder is needed to undo the inheritance, so it is cleared only afterwards.
            yield = sim_priority_disinherit(queue->holder);
            queue->holder = nullptr;
        }
        queue->count++;
        return yield;
    }
    // Replaces the single item in place and leaves the count at 1. On an empty queue an overwrite
    // falls through and is stored like a send to the back.
    if (position == queueOVERWRITE && queue->count == 1) {
        memcpy(slot(queue, queue->head), item, queue->item_size);
        return false;
    }
    if (position == queueSEND_TO_FRONT) {
        // Adding the length before subtracting keeps the unsigned index from going below zero:
        // with length 4, head 0 becomes 3.
        queue->head = (queue->head + queue->length - 1) % queue->length;
        memcpy(slot(queue, queue->head), item, queue->item_size);
    } else {
        // With length 4, head 3 and count 2, the index 5 wraps to slot 1, the first free one.
        memcpy(slot(queue, queue->head + queue->count), item, queue->item_size);
    }
    queue->count++;
    return false;
}

void copy_out(SimQueue* queue, void* buffer) {
    if (queue->item_size != 0) {
        memcpy(buffer, slot(queue, queue->head), queue->item_size);
    }
}

void remove_front(SimQueue* queue) {
    // Length is never 0, which creation asserts, so the modulo is defined for token queues too,
    // where the head has no meaning.
    queue->head = (queue->head + 1) % queue->length;
    queue->count--;
}

bool timed_out(TickType_t ticks, uint64_t deadline) {
    // A wait of 0 ticks is over at once, whatever the deadline says; a wait forever never is.
    return ticks == 0 || (deadline != SIM_WAIT_FOREVER && K.tick >= deadline);
}

void check_may_block(TickType_t ticks) {
    sim_assert_task_context();
    // With the scheduler suspended only a call that cannot wait is allowed, so a wait of 0 ticks
    // passes.
    configASSERT(!(xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED && ticks != 0));
}

UBaseType_t highest_waiting_priority(SimQueue* queue) {
    // Looks at the first waiter only, so it relies on the list being ordered with the most urgent
    // task in front. With no waiter the idle priority stands for "no demand".
    SimNode* first = sim_list_first(&queue->waiting_receive);
    return first == nullptr ? tskIDLE_PRIORITY : ((SimTask*)first->owner)->priority;
}

} // namespace

// ---- Creation -----------------------------------------------------------------------------------

QueueHandle_t xQueueGenericCreateStatic(const UBaseType_t uxQueueLength,
                                        const UBaseType_t uxItemSize, uint8_t* pucQueueStorage,
                                        StaticQueue_t* pxStaticQueue, const uint8_t ucQueueType) {
    sim_service();
    sim_assert_task_context();
    configASSERT(uxQueueLength > 0 && pxStaticQueue != nullptr);
    // Storage and item size go together: both present for items, both absent for tokens.
    configASSERT(!(pucQueueStorage != nullptr && uxItemSize == 0));
    configASSERT(!(pucQueueStorage == nullptr && uxItemSize != 0));
    SimQueue* queue = (SimQueue*)pxStaticQueue;
    init(queue, uxQueueLength, uxItemSize, pucQueueStorage, ucQueueType, true);
    return (QueueHandle_t)queue;
}

QueueHandle_t xQueueGenericCreate(const UBaseType_t uxQueueLength, const UBaseType_t uxItemSize,
                                  const uint8_t ucQueueType) {
    sim_assert_task_context();
    configASSERT(uxQueueLength > 0);
    // Header and item storage share one block with the header first, so freeing the queue pointer
    // releases both.
    uint8_t* block = (uint8_t*)pvPortMalloc(sizeof(StaticQueue_t) + uxQueueLength * uxItemSize);
    if (block == nullptr) {
        return nullptr;
    }
    uint8_t* storage = uxItemSize == 0 ? nullptr : block + sizeof(StaticQueue_t);
    // The static path marks the queue as static; the flag is then turned back so that vQueueDelete
    // frees the block.
    QueueHandle_t handle = xQueueGenericCreateStatic(uxQueueLength, uxItemSize, storage,
                                                     (StaticQueue_t*)block, ucQueueType);
    ((SimQueue*)handle)->is_static = false;
    return handle;
}

// A mutex starts with its one token present, which means free; taking it brings the count to 0.
QueueHandle_t xQueueCreateMutexStatic(const uint8_t ucQueueType, StaticQueue_t* pxStaticQueue) {
    QueueHandle_t handle = xQueueGenericCreateStatic(1, 0, nullptr, pxStaticQueue, ucQueueType);
    get(handle)->count = 1;
    return handle;
}

QueueHandle_t xQueueCreateMutex(const uint8_t ucQueueType) {
    QueueHandle_t handle = xQueueGenericCreate(1, 0, ucQueueType);
    if (handle != nullptr) {
        get(handle)->count = 1;
    }
    return handle;
}

QueueHandle_t xQueueCreateCountingSemaphoreStatic(const UBaseType_t uxMaxCount,
                                                  const UBaseType_t uxInitialCount,
                                                  StaticQueue_t* pxStaticQueue) {
    // The maximum becomes the queue length, so gives fail once it is reached: with maximum 5 and
    // initial count 2, three more gives fit.
    configASSERT(uxMaxCount != 0 && uxInitialCount <= uxMaxCount);
    QueueHandle_t handle = xQueueGenericCreateStatic(uxMaxCount, 0, nullptr, pxStaticQueue,
                                                     queueQUEUE_TYPE_COUNTING_SEMAPHORE);
    get(handle)->count = uxInitialCount;
    return handle;
}

QueueHandle_t xQueueCreateCountingSemaphore(const UBaseType_t uxMaxCount,
                                            const UBaseType_t uxInitialCount) {
    configASSERT(uxMaxCount != 0 && uxInitialCount <= uxMaxCount);
    QueueHandle_t handle = xQueueGenericCreate(uxMaxCount, 0, queueQUEUE_TYPE_COUNTING_SEMAPHORE);
    // A failed allocation is passed on as a null handle, which get would assert on.
    if (handle != nullptr) {
        get(handle)->count = uxInitialCount;
    }
    return handle;
}

void vQueueDelete(QueueHandle_t xQueue) {
    sim_service();
    sim_assert_task_context();
    SimQueue* queue = get(xQueue);
    // Waiting tasks are linked into lists inside this memory, so none may remain when it goes
    // away.
    configASSERT(queue->waiting_send.count == 0 && queue->waiting_receive.count == 0);
    queue->magic = 0;
    if (!queue->is_static) {
        vPortFree(queue);
    }
}

BaseType_t xQueueGenericReset(QueueHandle_t xQueue, BaseType_t xNewQueue) {
    sim_service();
    sim_assert_task_context();
    SimQueue* queue = get(xQueue);
    queue->count = 0;
    queue->head = 0;
    // A new queue gets fresh lists, which forgets anyone linked in them. A plain reset keeps the
    // waiters and wakes one sender, as there is room now; receivers stay asleep because the queue
    // is empty.
    if (xNewQueue != pdFALSE) {
        sim_list_init(&queue->waiting_send, true);
        sim_list_init(&queue->waiting_receive, true);
    } else if (sim_wake_first(&queue->waiting_send)) {
        sim_yield_in_api();
    }
    return pdPASS;
}

// ---- Send and receive ---------------------------------------------------------------------------

BaseType_t xQueueGenericSend(QueueHandle_t xQueue, const void* const pvItemToQueue,
                             TickType_t xTicksToWait, const BaseType_t xCopyPosition) {
    sim_service();
    SimQueue* queue = get(xQueue);
    configASSERT(!(pvItemToQueue == nullptr && queue->item_size != 0));
    configASSERT(!(xCopyPosition == queueOVERWRITE && queue->length != 1));
    check_may_block(xTicksToWait);
    // A count of 0 means the mutex is taken. With a count of 1 it is free, and the send goes on to
    // find the queue full.
    if (is_mutex(queue) && queue->count == 0) {
        configASSERT(queue->holder == K.current); // only the holder gives a mutex back
    }
    // Computed once, before the loop, so being woken and having to sleep again does not extend the
    // total wait.
    uint64_t deadline = sim_deadline(xTicksToWait);
    for (;;) {
        if (queue->count < queue->length || xCopyPosition == queueOVERWRITE) {
            bool yield = copy_in(queue, pvItemToQueue, xCopyPosition);
            // `|=` does not short-circuit, so a receiver is woken even if the dropped priority
            // already asks for a switch.
            yield |= sim_wake_first(&queue->waiting_receive);
            if (yield) {
                sim_yield_in_api();
            }
            return pdPASS;
        }
        // Checked after looking for room, so a sender that resumes right at its deadline still
        // succeeds if a slot has become free.
        if (timed_out(xTicksToWait, deadline)) {
            return errQUEUE_FULL;
        }
        sim_block_current(&queue->waiting_send, deadline);
    }
}

BaseType_t xQueueReceive(QueueHandle_t xQueue, void* const pvBuffer, TickType_t xTicksToWait) {
    sim_service();
    SimQueue* queue = get(xQueue);
    configASSERT(!(pvBuffer == nullptr && queue->item_size != 0));
    check_may_block(xTicksToWait);
    uint64_t deadline = sim_deadline(xTicksToWait);
    for (;;) {
        if (queue->count > 0) {
            // The copy has to come before remove_front, which moves the head to the next item.
            copy_out(queue, pvBuffer);
            remove_front(queue);
            if (sim_wake_first(&queue->waiting_send)) {
                sim_yield_in_api();
            }
            return pdPASS;
        }
        if (timed_out(xTicksToWait, deadline)) {
            return errQUEUE_EMPTY;
        }
        // Waking up does not reserve an item: another task may have taken it first, so the loop
        // looks at the count again.
        sim_block_current(&queue->waiting_receive, deadline);
    }
}

BaseType_t xQueuePeek(QueueHandle_t xQueue, void* const pvBuffer, TickType_t xTicksToWait) {
    sim_service();
    SimQueue* queue = get(xQueue);
    // Tokens have no content to look at, so semaphores and mutexes are refused here.
    configASSERT(pvBuffer != nullptr && queue->item_size != 0);
    check_may_block(xTicksToWait);
    uint64_t deadline = sim_deadline(xTicksToWait);
    for (;;) {
        if (queue->count > 0) {
            copy_out(queue, pvBuffer);
            // The item stays, so another reader may take it.
            if (sim_wake_first(&queue->waiting_receive)) {
                sim_yield_in_api();
            }
            return pdPASS;
        }
        if (timed_out(xTicksToWait, deadline)) {
            return errQUEUE_EMPTY;
        }
        sim_block_current(&queue->waiting_receive, deadline);
    }
}

BaseType_t xQueueSemaphoreTake(QueueHandle_t xQueue, TickType_t xTicksToWait) {
    sim_service();
    SimQueue* queue = get(xQueue);
    configASSERT(queue->item_size == 0);
    check_may_block(xTicksToWait);
    uint64_t deadline = sim_deadline(xTicksToWait);
    bool inherited = false;
    for (;;) {
        if (queue->count > 0) {
            // Tokens have no position, so the count alone changes and the head stays.
            queue->count--;
            if (is_mutex(queue)) {
                // Before the scheduler starts there is no current task: main holds it.
                queue->holder = K.current;
                if (K.current != nullptr) {
                    K.current->mutexes_held++;
                }
            }
            // Reached for token queues when a give is waiting because the count was at its
            // maximum.
            if (sim_wake_first(&queue->waiting_send)) {
                sim_yield_in_api();
            }
            return pdPASS;
        }
        if (timed_out(xTicksToWait, deadline)) {
            // Only a call that raised the holder takes the raise back, and only as far as the
            // tasks still in the wait list allow.
            if (inherited) {
                sim_priority_disinherit_after_timeout(queue->holder,
                                                      highest_waiting_priority(queue));
            }
            return errQUEUE_EMPTY;
        }
        if (is_mutex(queue)) {
            // Repeated on every round, because another task may have become the holder since the
            // last sleep. It comes before blocking so that the holder runs at the raised priority
            // while this task sleeps.
            inherited |= sim_priority_inherit(queue->holder);
        }
        sim_block_current(&queue->waiting_receive, deadline);
    }
}

BaseType_t xQueueTakeMutexRecursive(QueueHandle_t xMutex, TickType_t xTicksToWait) {
    sim_service();
    SimQueue* queue = get(xMutex);
    configASSERT(queue->type == queueQUEUE_TYPE_RECURSIVE_MUTEX);
    sim_assert_task_context();
    // A null holder means main (before the scheduler) when the mutex is taken.
    if (queue->holder == K.current && queue->count == 0) {
        queue->recursion++;
        return pdPASS;
    }
    // Only the outermost take goes through the semaphore path; nested ones just count. Three takes
    // give recursion 3, and the third give releases the mutex.
    BaseType_t taken = xQueueSemaphoreTake(xMutex, xTicksToWait);
    if (taken == pdPASS) {
        queue->recursion++;
    }
    return taken;
}

BaseType_t xQueueGiveMutexRecursive(QueueHandle_t xMutex) {
    sim_service();
    SimQueue* queue = get(xMutex);
    configASSERT(queue->type == queueQUEUE_TYPE_RECURSIVE_MUTEX);
    sim_assert_task_context();
    // The count is tested as well because a free mutex has a null holder, which equals the current
    // task before the scheduler starts.
    if (queue->holder != K.current || queue->count != 0) {
        return pdFAIL;
    }
    queue->recursion--;
    // The send cannot find the queue full, since the count is 0 and the length 1, so a wait of 0
    // ticks is enough.
    if (queue->recursion == 0) {
        (void)xQueueGenericSend(xMutex, nullptr, 0, queueSEND_TO_BACK);
    }
    return pdPASS;
}

TaskHandle_t xQueueGetMutexHolder(QueueHandle_t xSemaphore) {
    sim_service();
    sim_assert_task_context();
    SimQueue* queue = get(xSemaphore);
    // Other queue types have no holder and yield null instead of an assertion.
    return is_mutex(queue) ? sim_task_handle(queue->holder) : nullptr;
}

TaskHandle_t xQueueGetMutexHolderFromISR(QueueHandle_t xSemaphore) {
    SimQueue* queue = get(xSemaphore);
    return is_mutex(queue) ? sim_task_handle(queue->holder) : nullptr;
}

// ---- From interrupts ----------------------------------------------------------------------------

BaseType_t xQueueGenericSendFromISR(QueueHandle_t xQueue, const void* const pvItemToQueue,
                                    BaseType_t* const pxHigherPriorityTaskWoken,
                                    const BaseType_t xCopyPosition) {
    sim_service();
    sim_assert_isr_priority_valid();
    SimQueue* queue = get(xQueue);
    configASSERT(!(pvItemToQueue == nullptr && queue->item_size != 0));
    configASSERT(!(xCopyPosition == queueOVERWRITE && queue->length != 1));
    // With mutexes excluded, copy_in cannot return true, so its result can be ignored below.
    configASSERT(!is_mutex(queue));
    if (queue->count >= queue->length && xCopyPosition != queueOVERWRITE) {
        return errQUEUE_FULL;
    }
    copy_in(queue, pvItemToQueue, xCopyPosition);
    // The wake happens even with a null pointer. The flag is only ever raised, so a handler can
    // share one flag across several calls if it starts it at pdFALSE.
    if (sim_wake_first(&queue->waiting_receive) && pxHigherPriorityTaskWoken != nullptr) {
        *pxHigherPriorityTaskWoken = pdTRUE;
    }
    return pdPASS;
}

BaseType_t xQueueGiveFromISR(QueueHandle_t xQueue, BaseType_t* const pxHigherPriorityTaskWoken) {
    sim_service();
    SimQueue* queue = get(xQueue);
    configASSERT(queue->item_size == 0);
    // Mutexes also have item size 0 and pass the check above; the forwarded call asserts on them.
    return xQueueGenericSendFromISR(xQueue, nullptr, pxHigherPriorityTaskWoken, queueSEND_TO_BACK);
}

BaseType_t xQueueReceiveFromISR(QueueHandle_t xQueue, void* const pvBuffer,
                                BaseType_t* const pxHigherPriorityTaskWoken) {
    sim_service();
    sim_assert_isr_priority_valid();
    SimQueue* queue = get(xQueue);
    configASSERT(!(pvBuffer == nullptr && queue->item_size != 0));
    // An interrupt cannot sleep, so an empty queue fails at once and the buffer stays untouched.
    if (queue->count == 0) {
        return pdFAIL;
    }
    copy_out(queue, pvBuffer);
    remove_front(queue);
    if (sim_wake_first(&queue->waiting_send) && pxHigherPriorityTaskWoken != nullptr) {
        *pxHigherPriorityTaskWoken = pdTRUE;
    }
    return pdPASS;
}

BaseType_t xQueuePeekFromISR(QueueHandle_t xQueue, void* const pvBuffer) {
    sim_service();
    sim_assert_isr_priority_valid();
    SimQueue* queue = get(xQueue);
    configASSERT(pvBuffer != nullptr && queue->item_size != 0);
    if (queue->count == 0) {
        return pdFAIL;
    }
    // Unlike xQueuePeek, this does not pass the wake on to another waiting reader.
    copy_out(queue, pvBuffer);
    return pdPASS;
}

// ---- Queries ------------------------------------------------------------------------------------

UBaseType_t uxQueueMessagesWaiting(const QueueHandle_t xQueue) {
    sim_service();
    sim_assert_task_context();
    // For a semaphore this is the number of tokens; for a mutex, 1 means free and 0 taken.
    return get(xQueue)->count;
}

UBaseType_t uxQueueMessagesWaitingFromISR(const QueueHandle_t xQueue) {
    return get(xQueue)->count;
}

UBaseType_t uxQueueSpacesAvailable(const QueueHandle_t xQueue) {
    sim_service();
    sim_assert_task_context();
    SimQueue* queue = get(xQueue);
    // For a counting semaphore this is how many more gives fit: maximum 5 with count 3 leaves 2.
    return queue->length - queue->count;
}

BaseType_t xQueueIsQueueEmptyFromISR(const QueueHandle_t xQueue) {
    return get(xQueue)->count == 0 ? pdTRUE : pdFALSE;
}

BaseType_t xQueueIsQueueFullFromISR(const QueueHandle_t xQueue) {
    SimQueue* queue = get(xQueue);
    // A free mutex or an available binary semaphore counts as full, as its one token is present.
    return queue->count == queue->length ? pdTRUE : pdFALSE;
}
