/*
 * Wraps a FreeRTOS static queue in a single heap block that holds the kernel's control structure,
 * an event loop link and the message storage. Put and get pick the interrupt or the thread form of
 * the kernel call from the current context, then notify the link, so a put signals In and a get
 * signals Out. The contract at the end lets an event loop reach that link and ask for the current
 * level, which is worked out from the live message counts.
 */
#include <core/message_queue.h>

#include <FreeRTOS.h>
#include <queue.h>
#include <stdlib.h>

#include <core/check.h>
#include <core/kernel.h>

struct VelaMessageQueue {
    StaticQueue_t container;
    VelaEventLoopLink event_loop_link;
    uint32_t msg_count; // the kernel offers no interrupt-safe query of free slots
    // Message storage, msg_count * msg_size bytes, allocated together with the struct so that both
    // share one lifetime.
    uint8_t buffer[];
};

// With static creation the kernel's handle is the address of the container, so no separate handle
// is stored; alloc checks that this holds.
static QueueHandle_t vela_message_queue_handle(VelaMessageQueue* queue) {
    return (QueueHandle_t)&queue->container;
}

VelaMessageQueue* vela_message_queue_alloc(uint32_t msg_count, uint32_t msg_size) {
    vela_check(!vela_kernel_is_irq_or_masked());
    vela_check(msg_count > 0U && msg_size > 0U);
    // Multiplied in 64 bits because a 32-bit product could wrap: 65536 messages of 65536 bytes
    // would come out as 0 and pass the limit below.
    const uint64_t storage = (uint64_t)msg_count * msg_size;
    vela_check(storage <= 0x7FFFFFFFU - sizeof(VelaMessageQueue));
    // calloc also zeroes the event loop link, which gets no other set-up here. The heap never
    // returns null, so the result is used unchecked.
    VelaMessageQueue* queue =
        (VelaMessageQueue*)calloc(1, sizeof(VelaMessageQueue) + (size_t)storage);
    QueueHandle_t handle =
        xQueueCreateStatic(msg_count, msg_size, queue->buffer, &queue->container);
    vela_check(handle == vela_message_queue_handle(queue));
    queue->msg_count = msg_count;
    return queue;
}

VelaStatus vela_message_queue_put(VelaMessageQueue* queue, const void* msg_ptr, uint32_t timeout) {
    vela_check(queue);
    if (msg_ptr == NULL) {
        return VelaStatusErrorParameter;
    }
    QueueHandle_t handle = vela_message_queue_handle(queue);
    if (vela_kernel_is_irq_or_masked()) {
        // Interrupt code cannot block, so a wait is refused before the queue is touched.
        if (timeout != 0U) {
            return VelaStatusErrorParameter;
        }
        BaseType_t woken = pdFALSE;
        if (xQueueSendToBackFromISR(handle, msg_ptr, &woken) != pdTRUE) {
            return VelaStatusErrorResource;
        }
        // Notified after the message is stored, so a level query made in response can already
        // count it. The yield comes last, once all work on the queue is done.
        vela_event_loop_link_notify(&queue->event_loop_link, VelaEventLoopEventIn);
        portYIELD_FROM_ISR(woken);
        return VelaStatusOk;
    }
    if (xQueueSendToBack(handle, msg_ptr, timeout) != pdPASS) {
        // A full queue gives Resource when the caller chose not to wait and Timeout when the wait
        // ran out.
        return timeout ? VelaStatusErrorTimeout : VelaStatusErrorResource;
    }
    vela_event_loop_link_notify(&queue->event_loop_link, VelaEventLoopEventIn);
    return VelaStatusOk;
}

VelaStatus vela_message_queue_get(VelaMessageQueue* queue, void* msg_ptr, uint32_t timeout) {
    vela_check(queue);
    if (msg_ptr == NULL) {
        return VelaStatusErrorParameter;
    }
    QueueHandle_t handle = vela_message_queue_handle(queue);
    if (vela_kernel_is_irq_or_masked()) {
        if (timeout != 0U) {
            return VelaStatusErrorParameter;
        }
        BaseType_t woken = pdFALSE;
        if (xQueueReceiveFromISR(handle, msg_ptr, &woken) != pdPASS) {
            return VelaStatusErrorResource;
        }
        // Taking a message frees a slot, which is what writers waiting for Out need to hear.
        vela_event_loop_link_notify(&queue->event_loop_link, VelaEventLoopEventOut);
        portYIELD_FROM_ISR(woken);
        return VelaStatusOk;
    }
    if (xQueueReceive(handle, msg_ptr, timeout) != pdPASS) {
        return timeout ? VelaStatusErrorTimeout : VelaStatusErrorResource;
    }
    vela_event_loop_link_notify(&queue->event_loop_link, VelaEventLoopEventOut);
    return VelaStatusOk;
}

uint32_t vela_message_queue_get_count(VelaMessageQueue* queue) {
    vela_check(queue);
    QueueHandle_t handle = vela_message_queue_handle(queue);
    if (vela_kernel_is_irq_or_masked()) {
        return (uint32_t)uxQueueMessagesWaitingFromISR(handle);
    }
    return (uint32_t)uxQueueMessagesWaiting(handle);
}

uint32_t vela_message_queue_get_space(VelaMessageQueue* queue) {
    vela_check(queue);
    QueueHandle_t handle = vela_message_queue_handle(queue);
    if (vela_kernel_is_irq_or_masked()) {
        // Derived from the capacity kept at allocation: 8 slots with 3 messages waiting leave 5.
        return queue->msg_count - (uint32_t)uxQueueMessagesWaitingFromISR(handle);
    }
    return (uint32_t)uxQueueSpacesAvailable(handle);
}

static VelaEventLoopLink* vela_message_queue_get_link(void* object) {
    return &((VelaMessageQueue*)object)->event_loop_link;
}

// Answers from the counts at the moment of the call and keeps no state; an event other than In or
// Out is a programming error and crashes.
static bool vela_message_queue_get_level(void* object, VelaEventLoopEvent event) {
    VelaMessageQueue* queue = (VelaMessageQueue*)object;
    if (event == VelaEventLoopEventIn) {
        return vela_message_queue_get_count(queue) > 0U;
    }
    if (event == VelaEventLoopEventOut) {
        return vela_message_queue_get_space(queue) > 0U;
    }
    vela_crash(VELA_CRASH_MESSAGE_NONE);
}

const VelaEventLoopContract vela_message_queue_event_loop_contract = {
    .get_link = vela_message_queue_get_link,
    .get_level = vela_message_queue_get_level,
};
