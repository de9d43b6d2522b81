// Mutexes with priority inheritance, normal or recursive.
#pragma once

#include <core/base.h>
#include <core/thread.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    VelaMutexTypeNormal = 0,
    VelaMutexTypeRecursive = 1,
} VelaMutexType;

typedef struct VelaMutex VelaMutex;

VelaMutex* vela_mutex_alloc(VelaMutexType type);
void vela_mutex_free(VelaMutex* mutex);

// Ok, VelaStatusErrorTimeout (timeout > 0), VelaStatusErrorResource (timeout 0) or
// VelaStatusErrorISR.
VelaStatus vela_mutex_acquire(VelaMutex* mutex, uint32_t timeout);
// Ok, VelaStatusErrorResource when not held by the caller, or VelaStatusErrorISR.
VelaStatus vela_mutex_release(VelaMutex* mutex);

// The holder or null. ISR safe.
VelaThreadId vela_mutex_get_owner(VelaMutex* mutex);

#ifdef __cplusplus
}
#endif
