/*
 * Wraps a single event flag bit as a completion signal: the service sets the bit, the requester
 * blocks on it, and an unlock that comes before the wait still counts.
 */
#include <core/api_lock.h>

#include <core/check.h>

VelaApiLock vela_api_lock_alloc(void) {
    return vela_event_flag_alloc();
}

void vela_api_lock_free(VelaApiLock lock) {
    vela_event_flag_free(lock);
}

void vela_api_lock_unlock(VelaApiLock lock) {
    vela_event_flag_set(lock, VELA_API_LOCK_EVENT);
}

void vela_api_lock_wait_unlock(VelaApiLock lock) {
    const uint32_t flags =
        vela_event_flag_wait(lock, VELA_API_LOCK_EVENT, VelaFlagWaitAny, VelaWaitForever);
    // Error results have bit 31 set, so a failed wait crashes here and is not taken for a finished
    // request.
    vela_check((flags & VelaFlagError) == 0U);
}

void vela_api_lock_wait_unlock_and_free(VelaApiLock lock) {
    vela_api_lock_wait_unlock(lock);
    vela_api_lock_free(lock);
}
