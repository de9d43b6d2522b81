/*
 * Wraps the kernel's stream buffer in one heap block that holds the control block, the event loop
 * link and the byte storage. Send and receive choose the interrupt or the thread form of the
 * kernel call, then notify the link according to what was moved. The contract lets an event loop
 * find that link and ask whether there are bytes to read or room to write.
 */
#include <core/stream_buffer.h>

#include <FreeRTOS.h>
#include <stream_buffer.h>
#include <stdlib.h>

#include <core/check.h>
#include <vela_hal_cortex.h>

struct VelaStreamBuffer {
    StaticStreamBuffer_t container;
    VelaEventLoopLink event_loop_link;
    size_t trigger_level;
    // The storage follows the header in the same allocation, so a single free releases both.
    uint8_t buffer[];
};

static StreamBufferHandle_t vela_stream_buffer_handle(VelaStreamBuffer* stream_buffer) {
    return (StreamBufferHandle_t)&stream_buffer->container;
}

VelaStreamBuffer* vela_stream_buffer_alloc(size_t size, size_t trigger_level) {
    vela_check(size != 0U);
    // Bounds header, storage and the extra byte together to at most 0x7FFFFFFF, so the size sum
    // below cannot wrap.
    vela_check(size < 0x7FFFFFFFU - sizeof(VelaStreamBuffer));
    // The kernel keeps one byte of its storage free to tell full from empty.
    VelaStreamBuffer* stream_buffer =
        (VelaStreamBuffer*)calloc(1, sizeof(VelaStreamBuffer) + size + 1U);
    // For a size of 16 the kernel is given 17 bytes, of which 16 can be filled.
    StreamBufferHandle_t handle = xStreamBufferCreateStatic(
        size + 1U, trigger_level, stream_buffer->buffer, &stream_buffer->container);
    vela_check(handle == vela_stream_buffer_handle(stream_buffer));
    stream_buffer->trigger_level = trigger_level;
    return stream_buffer;
}

void vela_stream_buffer_free(VelaStreamBuffer* stream_buffer) {
    vela_check(stream_buffer);
    // The link is inside the block about to be freed, so it must be empty by now.
    vela_check(vela_event_loop_link_is_empty(&stream_buffer->event_loop_link));
    vStreamBufferDelete(vela_stream_buffer_handle(stream_buffer));
    free(stream_buffer);
}

size_t vela_stream_buffer_send(VelaStreamBuffer* stream_buffer, const void* data, size_t length,
                               uint32_t timeout) {
    vela_check(stream_buffer);
    StreamBufferHandle_t handle = vela_stream_buffer_handle(stream_buffer);
    size_t sent;
    if (vela_hal_cortex_is_isr()) {
        BaseType_t woken = pdFALSE;
        // The timeout is ignored here. When room is short, fewer bytes than `length` may be taken,
        // and the result tells how many.
        sent = xStreamBufferSendFromISR(handle, data, length, &woken);
        portYIELD_FROM_ISR(woken);
    } else {
        sent = xStreamBufferSend(handle, data, length, timeout);
    }
    // Readers are notified once the fill reaches the trigger level. With a level of 4, a send that
    // leaves 3 bytes is silent and the next byte notifies. The fill is read after the send, so
    // bytes a reader has already taken do not count.
    if (sent > 0U &&
        vela_stream_buffer_bytes_available(stream_buffer) >= stream_buffer->trigger_level) {
        vela_event_loop_link_notify(&stream_buffer->event_loop_link, VelaEventLoopEventIn);
    }
    return sent;
}

size_t vela_stream_buffer_receive(VelaStreamBuffer* stream_buffer, void* data, size_t length,
                                  uint32_t timeout) {
    vela_check(stream_buffer);
    StreamBufferHandle_t handle = vela_stream_buffer_handle(stream_buffer);
    size_t received;
    if (vela_hal_cortex_is_isr()) {
        BaseType_t woken = pdFALSE;
        received = xStreamBufferReceiveFromISR(handle, data, length, &woken);
        portYIELD_FROM_ISR(woken);
    } else {
        received = xStreamBufferReceive(handle, data, length, timeout);
    }
    // Taking even one byte makes room, so there is no threshold on this side.
    if (received > 0U) {
        vela_event_loop_link_notify(&stream_buffer->event_loop_link, VelaEventLoopEventOut);
    }
    return received;
}

size_t vela_stream_buffer_bytes_available(VelaStreamBuffer* stream_buffer) {
    vela_check(stream_buffer);
    return xStreamBufferBytesAvailable(vela_stream_buffer_handle(stream_buffer));
}

static VelaEventLoopLink* vela_stream_buffer_get_link(void* object) {
    return &((VelaStreamBuffer*)object)->event_loop_link;
}

static bool vela_stream_buffer_get_level(void* object, VelaEventLoopEvent event) {
    StreamBufferHandle_t handle = vela_stream_buffer_handle((VelaStreamBuffer*)object);
    if (event == VelaEventLoopEventIn) {
        return xStreamBufferBytesAvailable(handle) > 0U;
    }
    if (event == VelaEventLoopEventOut) {
        return xStreamBufferSpacesAvailable(handle) > 0U;
    }
    // Reached for a value that is neither exactly In nor exactly Out.
    vela_crash(VELA_CRASH_MESSAGE_NONE);
}

const VelaEventLoopContract vela_stream_buffer_event_loop_contract = {
    .get_link = vela_stream_buffer_get_link,
    .get_level = vela_stream_buffer_get_level,
};
