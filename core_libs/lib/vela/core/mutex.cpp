/*
 * Puts FreeRTOS normal and recursive mutexes behind one type, with the kernel's control structure
 * embedded in the heap block. The kind chosen at allocation is stored and decides which take and
 * give calls are used afterwards. A successful acquire notifies the event loop link with Out and a
 * successful release with In. Acquire and release report an error from an interrupt, while alloc
 * and free treat that as a check failure.
 */
#include <core/mutex.h>

#include <FreeRTOS.h>
#include <semphr.h>
#include <stdlib.h>

#include <core/check.h>
#include <core/event_loop_link.h>
#include <vela_hal_cortex.h>

struct VelaMutex {
    StaticSemaphore_t container;
    VelaEventLoopLink event_loop_link;
    // Must match the way the container was created, since the kernel has separate take and give
    // calls for recursive mutexes.
    VelaMutexType type;
};

static SemaphoreHandle_t vela_mutex_handle(VelaMutex* mutex) {
    return (SemaphoreHandle_t)&mutex->container;
}

VelaMutex* vela_mutex_alloc(VelaMutexType type) {
    vela_check(!vela_hal_cortex_is_isr());
    VelaMutex* mutex = (VelaMutex*)calloc(1, sizeof(VelaMutex));
    SemaphoreHandle_t handle = NULL;
    if (type == VelaMutexTypeNormal) {
        handle = xSemaphoreCreateMutexStatic(&mutex->container);
    } else if (type == VelaMutexTypeRecursive) {
        handle = xSemaphoreCreateRecursiveMutexStatic(&mutex->container);
    } else {
        vela_crash(VELA_CRASH_MESSAGE_NONE);
    }
    // The other functions recompute the handle from the container address, so creation has to
    // return exactly that address.
    vela_check(handle == vela_mutex_handle(mutex));
    mutex->type = type;
    return mutex;
}

void vela_mutex_free(VelaMutex* mutex) {
    vela_check(!vela_hal_cortex_is_isr());
    vela_check(mutex);
    // Nothing may still be linked to this mutex, or an event loop would be left pointing into
    // freed memory.
    vela_check(vela_event_loop_link_is_empty(&mutex->event_loop_link));
    // The kernel lets go of the semaphore first; its storage belongs to this block, which is freed
    // afterwards.
    vSemaphoreDelete(vela_mutex_handle(mutex));
    free(mutex);
}

VelaStatus vela_mutex_acquire(VelaMutex* mutex, uint32_t timeout) {
    vela_check(mutex);
    if (vela_hal_cortex_is_isr()) {
        return VelaStatusErrorISR;
    }
    BaseType_t taken = mutex->type == VelaMutexTypeRecursive
                           ? xSemaphoreTakeRecursive(vela_mutex_handle(mutex), timeout)
                           : xSemaphoreTake(vela_mutex_handle(mutex), timeout);
    if (taken != pdPASS) {
        return timeout ? VelaStatusErrorTimeout : VelaStatusErrorResource;
    }
    vela_event_loop_link_notify(&mutex->event_loop_link, VelaEventLoopEventOut);
    return VelaStatusOk;
}

VelaStatus vela_mutex_release(VelaMutex* mutex) {
    vela_check(mutex);
    if (vela_hal_cortex_is_isr()) {
        return VelaStatusErrorISR;
    }
    BaseType_t given = mutex->type == VelaMutexTypeRecursive
                           ? xSemaphoreGiveRecursive(vela_mutex_handle(mutex))
                           : xSemaphoreGive(vela_mutex_handle(mutex));
    // The give fails when the calling thread is not the holder, and then no event is sent.
    if (given != pdPASS) {
        return VelaStatusErrorResource;
    }
    vela_event_loop_link_notify(&mutex->event_loop_link, VelaEventLoopEventIn);
    return VelaStatusOk;
}

VelaThreadId vela_mutex_get_owner(VelaMutex* mutex) {
    vela_check(mutex);
    if (vela_hal_cortex_is_isr()) {
        return (VelaThreadId)xSemaphoreGetMutexHolderFromISR(vela_mutex_handle(mutex));
    }
    return (VelaThreadId)xSemaphoreGetMutexHolder(vela_mutex_handle(mutex));
}
