// A one-shot completion signal between a requester and a service thread: the requester allocates
// it, sends it with its request and waits; the service unlocks it when the request is done.
#pragma once

#include <core/event_flag.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef VelaEventFlag* VelaApiLock;

#define VELA_API_LOCK_EVENT (1U << 0)

VelaApiLock vela_api_lock_alloc(void);
void vela_api_lock_free(VelaApiLock lock);

// Service side.
void vela_api_lock_unlock(VelaApiLock lock);

// Requester side: waits forever for the unlock.
void vela_api_lock_wait_unlock(VelaApiLock lock);
void vela_api_lock_wait_unlock_and_free(VelaApiLock lock);

#ifdef __cplusplus
}
#endif
