// Stream buffers: one writer, one reader, blocking through notification slot 0.
#include <cstring>

#include "sim_internal.h"
#include "stream_buffer.h"

// Implements a byte stream as a ring over storage from the caller or the heap: sends copy bytes in
// at `head`, receives copy them out at `tail`. A task that finds no room, or no data, stores its
// handle in the buffer and sleeps on its notification slot. The opposite side, a task or an
// interrupt, moves its bytes first, then clears that handle and notifies the task, which looks at
// the buffer again. There is one handle for each direction, so two tasks cannot wait for the same
// thing at once.
#define K sim_kernel

namespace {

constexpr uint32_t kStreamMagic = 0x73747262u;
constexpr UBaseType_t kNotifyIndex = tskDEFAULT_INDEX_TO_NOTIFY;

struct SimStreamBuffer {
    uint32_t magic;
    bool is_static;
    uint8_t* storage;
    size_t length; // storage bytes; one stays free to tell full from empty
    size_t head;   // next write
    size_t tail;   // next read
    // Bytes that must be buffered before a send wakes the reader; at least 1, since creation and
    // xStreamBufferSetTriggerLevel store 0 as 1.
    size_t trigger;
    TaskHandle_t waiting_receive;
    TaskHandle_t waiting_send;
};
static_assert(sizeof(SimStreamBuffer) <= sizeof(StaticStreamBuffer_t),
              "StaticStreamBuffer_t too small");

SimStreamBuffer* get(StreamBufferHandle_t handle) {
    configASSERT(handle != nullptr);
    SimStreamBuffer* buffer = (SimStreamBuffer*)handle;
    configASSERT(buffer->magic == kStreamMagic);
    return buffer;
}

// With length 8, tail 6 and head 2 the data has wrapped: 8 - 6 + 2 = 4 bytes, at 6, 7, 0 and 1.
// Equal positions mean empty.
size_t used(const SimStreamBuffer* buffer) {
    return buffer->head >= buffer->tail ? buffer->head - buffer->tail
                                        : buffer->length - buffer->tail + buffer->head;
}

size_t space(const SimStreamBuffer* buffer) {
    return buffer->length - 1 - used(buffer);
}

size_t write_bytes(SimStreamBuffer* buffer, const uint8_t* data, size_t length) {
    // The count is fixed before the loop, because `head` moves with each byte and the free space
    // shrinks. With length 8, head 6 and tail 3, five bytes offered give 4 copied, to 6, 7, 0 and
    // 1, and head ends at 2.
    size_t count = length < space(buffer) ? length : space(buffer);
    for (size_t i = 0; i < count; i++) {
        buffer->storage[buffer->head] = data[i];
        buffer->head = (buffer->head + 1) % buffer->length;
    }
    return count;
}

size_t read_bytes(SimStreamBuffer* buffer, uint8_t* data, size_t length) {
    size_t count = length < used(buffer) ? length : used(buffer);
    for (size_t i = 0; i < count; i++) {
        data[i] = buffer->storage[buffer->tail];
        buffer->tail = (buffer->tail + 1) % buffer->length;
    }
    return count;
}

// Records the running task as the waiter and drops a stale notification, without a kernel call
// (which could run interrupts) between the caller's check of the buffer and this.
void register_waiter(TaskHandle_t* waiting) {
    configASSERT(*waiting == nullptr && K.current != nullptr);
    SimTask* self = K.current;
    if (self->notify_state[kNotifyIndex] == SIM_NOTIFY_RECEIVED) {
        self->notify_state[kNotifyIndex] = SIM_NOTIFY_NONE;
    }
    *waiting = sim_task_handle(self);
}

void send_completed(SimStreamBuffer* buffer) {
    if (buffer->waiting_receive != nullptr) {
        TaskHandle_t task = buffer->waiting_receive;
        // Cleared before the notification, which may switch to the reader at once; clearing
        // afterwards could wipe out a handle the reader has just registered again.
        buffer->waiting_receive = nullptr;
        (void)xTaskNotifyIndexed(task, kNotifyIndex, 0, eNoAction);
    }
}

// Runs after a read of one byte or more, with no trigger level: the writer checks for itself
// whether the room is enough and otherwise waits on.
void receive_completed(SimStreamBuffer* buffer) {
    if (buffer->waiting_send != nullptr) {
        TaskHandle_t task = buffer->waiting_send;
        buffer->waiting_send = nullptr;
        (void)xTaskNotifyIndexed(task, kNotifyIndex, 0, eNoAction);
    }
}

void notify_from_isr(TaskHandle_t* waiting, BaseType_t* woken) {
    if (*waiting != nullptr) {
        TaskHandle_t task = *waiting;
        *waiting = nullptr;
        (void)xTaskNotifyIndexedFromISR(task, kNotifyIndex, 0, eNoAction, woken);
    }
}

} // namespace

StreamBufferHandle_t xStreamBufferGenericCreateStatic(
    size_t xBufferSizeBytes, size_t xTriggerLevelBytes, BaseType_t xIsMessageBuffer,
    uint8_t* const pucStreamBufferStorageArea, StaticStreamBuffer_t* const pxStaticStreamBuffer) {
    sim_service();
    sim_assert_task_context();
    configASSERT(xIsMessageBuffer == pdFALSE); // message buffers are not used by this system
    configASSERT(pucStreamBufferStorageArea != nullptr && pxStaticStreamBuffer != nullptr);
    // One byte stays free, so a size of 1 could hold nothing.
    configASSERT(xBufferSizeBytes > 1 && xTriggerLevelBytes <= xBufferSizeBytes);
    SimStreamBuffer* buffer = (SimStreamBuffer*)pxStaticStreamBuffer;
    // Zeroing also sets head, tail and both waiters to their empty state, so it has to come before
    // the fields are filled in.
    memset(pxStaticStreamBuffer, 0, sizeof(*pxStaticStreamBuffer));
    buffer->magic = kStreamMagic;
    buffer->is_static = true;
    buffer->storage = pucStreamBufferStorageArea;
    buffer->length = xBufferSizeBytes;
    buffer->trigger = xTriggerLevelBytes == 0 ? 1 : xTriggerLevelBytes;
    return (StreamBufferHandle_t)buffer;
}

StreamBufferHandle_t xStreamBufferGenericCreate(size_t xBufferSizeBytes, size_t xTriggerLevelBytes,
                                                BaseType_t xIsMessageBuffer) {
    sim_assert_task_context();
    configASSERT(xBufferSizeBytes > 0);
    // One byte more, so that the size asked for fits.
    size_t storage = xBufferSizeBytes + 1;
    // Control block and storage share one allocation, control block first, so freeing the handle
    // frees both. Asking for 10 bytes gives a ring of 11.
    uint8_t* block = (uint8_t*)pvPortMalloc(sizeof(StaticStreamBuffer_t) + storage);
    if (block == nullptr) {
        return nullptr;
    }
    StreamBufferHandle_t handle = xStreamBufferGenericCreateStatic(
        storage, xTriggerLevelBytes, xIsMessageBuffer, block + sizeof(StaticStreamBuffer_t),
        (StaticStreamBuffer_t*)block);
    ((SimStreamBuffer*)handle)->is_static = false;
    return handle;
}

void vStreamBufferDelete(StreamBufferHandle_t xStreamBuffer) {
    sim_service();
    sim_assert_task_context();
    SimStreamBuffer* buffer = get(xStreamBuffer);
    buffer->magic = 0;
    if (!buffer->is_static) {
        vPortFree(buffer);
    }
}

size_t xStreamBufferSend(StreamBufferHandle_t xStreamBuffer, const void* pvTxData,
                         size_t xDataLengthBytes, TickType_t xTicksToWait) {
    sim_service();
    sim_assert_task_context();
    SimStreamBuffer* buffer = get(xStreamBuffer);
    configASSERT(pvTxData != nullptr || xDataLengthBytes == 0);
    // Waiting for more room than the buffer can ever offer would only run into the timeout.
    size_t required = xDataLengthBytes;
    // A ring of 11 holds 10 bytes: a send of 15 waits until it is empty, then writes 10 and
    // returns 10.
    if (required > buffer->length - 1) {
        required = buffer->length - 1;
    }
    if (xTicksToWait != 0) {
        TimeOut_t timeout;
        // The start time is taken before the loop and xTaskCheckForTimeOut lowers `remaining`
        // after each wake, so early wakes do not stretch the total wait.
        vTaskSetTimeOutState(&timeout);
        TickType_t remaining = xTicksToWait;
        do {
            // Check and registration in one step: an interrupt that frees room after it sees
            // the waiter and notifies it, and the wait then returns at once.
            if (space(buffer) >= required) {
                break;
            }
            register_waiter(&buffer->waiting_send);
            (void)xTaskNotifyWaitIndexed(kNotifyIndex, 0, 0, nullptr, remaining);
            // After a timeout the handle is still there. Left behind, it would trip the assertion
            // in the next registration and draw notifications to a task that no longer waits.
            buffer->waiting_send = nullptr;
        } while (xTaskCheckForTimeOut(&timeout, &remaining) == pdFALSE);
    }
    size_t written = write_bytes(buffer, (const uint8_t*)pvTxData, xDataLengthBytes);
    // The level is compared with the bytes now buffered, not with this send alone: at a trigger of
    // 4, a send of 3 into an empty buffer leaves the reader asleep and one more byte wakes it.
    if (written > 0 && used(buffer) >= buffer->trigger) {
        send_completed(buffer);
    }
    return written;
}

size_t xStreamBufferSendFromISR(StreamBufferHandle_t xStreamBuffer, const void* pvTxData,
                                size_t xDataLengthBytes,
                                BaseType_t* const pxHigherPriorityTaskWoken) {
    sim_service();
    sim_assert_isr_priority_valid();
    SimStreamBuffer* buffer = get(xStreamBuffer);
    configASSERT(pvTxData != nullptr || xDataLengthBytes == 0);
    size_t written = write_bytes(buffer, (const uint8_t*)pvTxData, xDataLengthBytes);
    if (written > 0 && used(buffer) >= buffer->trigger) {
        notify_from_isr(&buffer->waiting_receive, pxHigherPriorityTaskWoken);
    }
    return written;
}

size_t xStreamBufferReceive(StreamBufferHandle_t xStreamBuffer, void* pvRxData,
                            size_t xBufferLengthBytes, TickType_t xTicksToWait) {
    sim_service();
    sim_assert_task_context();
    SimStreamBuffer* buffer = get(xStreamBuffer);
    configASSERT(pvRxData != nullptr);
    // A reader blocks only on an empty buffer, and a writer wakes it once the trigger level is
    // reached; whatever is there after the wait (or its timeout) is returned.
    if (xTicksToWait != 0 && used(buffer) == 0) {
        // A single wait without a loop: another notification to slot 0 can end it early, and the
        // call then returns 0 if nothing has arrived.
        register_waiter(&buffer->waiting_receive);
        (void)xTaskNotifyWaitIndexed(kNotifyIndex, 0, 0, nullptr, xTicksToWait);
        buffer->waiting_receive = nullptr;
    }
    size_t count = read_bytes(buffer, (uint8_t*)pvRxData, xBufferLengthBytes);
    if (count > 0) {
        receive_completed(buffer);
    }
    return count;
}

size_t xStreamBufferReceiveFromISR(StreamBufferHandle_t xStreamBuffer, void* pvRxData,
                                   size_t xBufferLengthBytes,
                                   BaseType_t* const pxHigherPriorityTaskWoken) {
    sim_service();
    sim_assert_isr_priority_valid();
    SimStreamBuffer* buffer = get(xStreamBuffer);
    configASSERT(pvRxData != nullptr);
    size_t count = read_bytes(buffer, (uint8_t*)pvRxData, xBufferLengthBytes);
    if (count > 0) {
        notify_from_isr(&buffer->waiting_send, pxHigherPriorityTaskWoken);
    }
    return count;
}

// The queries skip sim_service, so they run no due interrupt and report the buffer as it stands.
size_t xStreamBufferBytesAvailable(StreamBufferHandle_t xStreamBuffer) {
    return used(get(xStreamBuffer));
}

size_t xStreamBufferSpacesAvailable(StreamBufferHandle_t xStreamBuffer) {
    return space(get(xStreamBuffer));
}

BaseType_t xStreamBufferIsFull(StreamBufferHandle_t xStreamBuffer) {
    return space(get(xStreamBuffer)) == 0 ? pdTRUE : pdFALSE;
}

BaseType_t xStreamBufferIsEmpty(StreamBufferHandle_t xStreamBuffer) {
    return used(get(xStreamBuffer)) == 0 ? pdTRUE : pdFALSE;
}

BaseType_t xStreamBufferReset(StreamBufferHandle_t xStreamBuffer) {
    sim_service();
    sim_assert_task_context();
    SimStreamBuffer* buffer = get(xStreamBuffer);
    if (buffer->waiting_receive != nullptr || buffer->waiting_send != nullptr) {
        return pdFAIL;
    }
    buffer->head = buffer->tail = 0;
    return pdPASS;
}

BaseType_t xStreamBufferSetTriggerLevel(StreamBufferHandle_t xStreamBuffer, size_t xTriggerLevel) {
    SimStreamBuffer* buffer = get(xStreamBuffer);
    if (xTriggerLevel == 0) {
        xTriggerLevel = 1;
    }
    // The ring holds length - 1 bytes at most, so a higher level could not be reached: length 11
    // accepts 10 and refuses 11.
    if (xTriggerLevel >= buffer->length) {
        return pdFAIL;
    }
    buffer->trigger = xTriggerLevel;
    return pdPASS;
}
