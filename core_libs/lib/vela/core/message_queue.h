// Fixed-size messages copied in and out, first in first out.
#pragma once

#include <core/base.h>
#include <core/event_loop_link.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VelaMessageQueue VelaMessageQueue;

VelaMessageQueue* vela_message_queue_alloc(uint32_t msg_count, uint32_t msg_size);

// From an interrupt or with interrupts masked only with timeout 0.
VelaStatus vela_message_queue_put(VelaMessageQueue* queue, const void* msg_ptr, uint32_t timeout);
VelaStatus vela_message_queue_get(VelaMessageQueue* queue, void* msg_ptr, uint32_t timeout);

uint32_t vela_message_queue_get_count(VelaMessageQueue* queue);
uint32_t vela_message_queue_get_space(VelaMessageQueue* queue);

// In: a message is waiting; Out: a slot is free.
extern const VelaEventLoopContract vela_message_queue_event_loop_contract;

#ifdef __cplusplus
}
#endif
