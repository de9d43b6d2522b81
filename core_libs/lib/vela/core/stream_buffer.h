// A byte pipe for one writer and one reader.
#pragma once

#include <core/base.h>
#include <core/event_loop_link.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VelaStreamBuffer VelaStreamBuffer;

// Holds `size` bytes; a blocked reader waits for `trigger_level` bytes.
VelaStreamBuffer* vela_stream_buffer_alloc(size_t size, size_t trigger_level);
void vela_stream_buffer_free(VelaStreamBuffer* stream_buffer);

// Both return the number of bytes moved; from an interrupt they never wait.
size_t vela_stream_buffer_send(VelaStreamBuffer* stream_buffer, const void* data, size_t length,
                               uint32_t timeout);
size_t vela_stream_buffer_receive(VelaStreamBuffer* stream_buffer, void* data, size_t length,
                                  uint32_t timeout);

size_t vela_stream_buffer_bytes_available(VelaStreamBuffer* stream_buffer);

// In: bytes are available; Out: there is room.
extern const VelaEventLoopContract vela_stream_buffer_event_loop_contract;

#ifdef __cplusplus
}
#endif
