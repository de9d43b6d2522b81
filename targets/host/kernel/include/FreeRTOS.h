// Kernel base definitions: constants, static storage types, heap and application hooks.
#pragma once
#define INC_FREERTOS_H

#include <stddef.h>
#include <stdint.h>

#include "FreeRTOSConfig.h"
#include "portmacro.h"

#ifdef __cplusplus
extern "C" {
#endif

#define pdFALSE ((BaseType_t)0)
#define pdTRUE ((BaseType_t)1)
#define pdFAIL (pdFALSE)
#define pdPASS (pdTRUE)
#define errQUEUE_EMPTY ((BaseType_t)0)
#define errQUEUE_FULL ((BaseType_t)0)
#define errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY (-1)
#define errQUEUE_BLOCKED (-4)
#define errQUEUE_YIELD (-5)
#define pdMS_TO_TICKS(xTimeInMs)                                                                   \
    ((TickType_t)(((TickType_t)(xTimeInMs) * (TickType_t)configTICK_RATE_HZ) / (TickType_t)1000U))
#define pdTICKS_TO_MS(xTicks) ((TickType_t)(((uint64_t)(xTicks)*1000U) / configTICK_RATE_HZ))

#define PRIVILEGED_FUNCTION
#define PRIVILEGED_DATA

// Opaque storage for statically created objects. The address of the storage is the handle.
typedef struct xSTATIC_TCB {
    void* pvDummy[28];
} StaticTask_t;

typedef struct xSTATIC_QUEUE {
    void* pvDummy[24];
} StaticQueue_t;
typedef StaticQueue_t StaticSemaphore_t;

typedef struct xSTATIC_EVENT_GROUP {
    void* pvDummy[10];
} StaticEventGroup_t;

typedef struct xSTATIC_STREAM_BUFFER {
    void* pvDummy[12];
} StaticStreamBuffer_t;
typedef StaticStreamBuffer_t StaticMessageBuffer_t;

typedef struct xSTATIC_TIMER {
    void* pvDummy[14];
} StaticTimer_t;

// Heap of the system (the core runtime defines these; the kernel keeps weak host defaults).
void* pvPortMalloc(size_t xWantedSize);
void vPortFree(void* pv);
size_t xPortGetTotalHeapSize(void);
size_t xPortGetFreeHeapSize(void);
size_t xPortGetMinimumEverFreeHeapSize(void);

// Memory of the kernel's own tasks, provided by the application when the scheduler starts.
void vApplicationGetIdleTaskMemory(StaticTask_t** ppxIdleTaskTCBBuffer,
                                   StackType_t** ppxIdleTaskStackBuffer,
                                   uint32_t* pulIdleTaskStackSize);
void vApplicationGetTimerTaskMemory(StaticTask_t** ppxTimerTaskTCBBuffer,
                                    StackType_t** ppxTimerTaskStackBuffer,
                                    uint32_t* pulTimerTaskStackSize);

#ifdef __cplusplus
}
#endif
