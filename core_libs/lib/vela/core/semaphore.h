// Binary (max_count 1) and counting semaphores.
#pragma once

#include <core/base.h>
#include <core/event_loop_link.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VelaSemaphore VelaSemaphore;

VelaSemaphore* vela_semaphore_alloc(uint32_t max_count, uint32_t initial_count);
void vela_semaphore_free(VelaSemaphore* semaphore);

// From an interrupt only with timeout 0.
VelaStatus vela_semaphore_acquire(VelaSemaphore* semaphore, uint32_t timeout);
// VelaStatusErrorResource when already at max_count. ISR safe.
VelaStatus vela_semaphore_release(VelaSemaphore* semaphore);

uint32_t vela_semaphore_get_count(VelaSemaphore* semaphore);
uint32_t vela_semaphore_get_space(VelaSemaphore* semaphore);

// In: a token is available; Out: a release would succeed.
extern const VelaEventLoopContract vela_semaphore_event_loop_contract;

#ifdef __cplusplus
}
#endif
