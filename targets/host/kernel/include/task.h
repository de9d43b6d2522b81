// Tasks, scheduler control, tick count, notifications and thread-local storage.
#pragma once

#include "FreeRTOS.h"

#ifdef __cplusplus
extern "C" {
#endif

// Declares the task side of the FreeRTOS API for the host kernel: an opaque handle, the functions
// that create, delay, suspend and notify tasks, and the macros that give callers the usual short
// names. The control block is only forward-declared, so users hold handles without depending on
// its layout. The notification macros funnel into a small set of generic functions that take an
// explicit slot index: indexed forms forward the caller's slot, the others pass slot 0.
// Critical-section macros forward to the port layer, and the functions have C linkage so that C
// and C++ sources share them.
typedef struct tskTaskControlBlock* TaskHandle_t;
// The argument is the pvParameters pointer given at creation. Under FreeRTOS rules a task function
// must not return; a task that is finished deletes itself.
typedef void (*TaskFunction_t)(void*);

typedef enum { eRunning = 0, eReady, eBlocked, eSuspended, eDeleted, eInvalid } eTaskState;

// Says how ulValue is combined with the receiver's slot value. With a slot holding 5, eSetBits
// with 2 gives 7, eIncrement gives 6 whatever ulValue is, and the two set actions aim to store 2.
typedef enum {
    eNoAction = 0,
    eSetBits,
    eIncrement,
    eSetValueWithOverwrite,
    // The one action that can be refused: if the slot already has an unread notification, the
    // value stays and the notify call returns pdFAIL.
    eSetValueWithoutOverwrite
} eNotifyAction;

// Start of a wait, filled by vTaskSetTimeOutState and read by xTaskCheckForTimeOut. The overflow
// count is kept beside the tick so that a wait across a counter wrap can be measured: with 32-bit
// ticks, entering at 0xFFFFFFF0 and checking at 0x10 means 0x20 ticks have passed.
typedef struct xTIME_OUT {
    BaseType_t xOverflowCount;
    TickType_t xTimeOnEntering;
} TimeOut_t;

#define tskIDLE_PRIORITY ((UBaseType_t)0U)
#define tskDEFAULT_INDEX_TO_NOTIFY (0)

// Suspended is zero and not-started is nonzero, so compare a state with these names; testing it as
// a boolean does not tell whether the scheduler runs.
#define taskSCHEDULER_SUSPENDED ((BaseType_t)0)
#define taskSCHEDULER_NOT_STARTED ((BaseType_t)1)
#define taskSCHEDULER_RUNNING ((BaseType_t)2)

#define taskYIELD() portYIELD()
#define taskENTER_CRITICAL() portENTER_CRITICAL()
#define taskEXIT_CRITICAL() portEXIT_CRITICAL()
// Yields the previous mask, which must be handed to taskEXIT_CRITICAL_FROM_ISR so that nested
// sections restore the outer level instead of unmasking early.
#define taskENTER_CRITICAL_FROM_ISR() portSET_INTERRUPT_MASK_FROM_ISR()
#define taskEXIT_CRITICAL_FROM_ISR(x) portCLEAR_INTERRUPT_MASK_FROM_ISR(x)
#define taskDISABLE_INTERRUPTS() portDISABLE_INTERRUPTS()
#define taskENABLE_INTERRUPTS() portENABLE_INTERRUPTS()

// Creation and deletion.
BaseType_t xTaskCreate(TaskFunction_t pxTaskCode, const char* const pcName,
                       const configSTACK_DEPTH_TYPE usStackDepth, void* const pvParameters,
                       UBaseType_t uxPriority, TaskHandle_t* const pxCreatedTask);
// The caller owns both buffers and must keep them alive as long as the task exists. The depth
// counts StackType_t elements, not bytes.
TaskHandle_t xTaskCreateStatic(TaskFunction_t pxTaskCode, const char* const pcName,
                               const uint32_t ulStackDepth, void* const pvParameters,
                               UBaseType_t uxPriority, StackType_t* const puxStackBuffer,
                               StaticTask_t* const pxTaskBuffer);
void vTaskDelete(TaskHandle_t xTaskToDelete);

// Delays.
void vTaskDelay(const TickType_t xTicksToDelay);
// Periodic wait measured from the last wake time, not from now, so the work done in between causes
// no drift. With a previous wake of 100 and an increment of 10 the task wakes at 110 and the
// stored time becomes 110. pdFALSE means that moment had already passed.
BaseType_t xTaskDelayUntil(TickType_t* const pxPreviousWakeTime, const TickType_t xTimeIncrement);
// Drops the result, so a caller that must notice a missed period has to use xTaskDelayUntil
// itself.
#define vTaskDelayUntil(pxPreviousWakeTime, xTimeIncrement)                                        \
    ((void)xTaskDelayUntil((pxPreviousWakeTime), (xTimeIncrement)))
void vTaskSetTimeOutState(TimeOut_t* const pxTimeOut);
// Also rewrites *pxTicksToWait to what is left, so a retry loop can block again with the same
// variable: 50 ticks wanted with 20 gone leaves 30.
BaseType_t xTaskCheckForTimeOut(TimeOut_t* const pxTimeOut, TickType_t* const pxTicksToWait);

// Priorities and state.
UBaseType_t uxTaskPriorityGet(const TaskHandle_t xTask);
UBaseType_t uxTaskPriorityGetFromISR(const TaskHandle_t xTask);
void vTaskPrioritySet(TaskHandle_t xTask, UBaseType_t uxNewPriority);
eTaskState eTaskGetState(TaskHandle_t xTask);
void vTaskSuspend(TaskHandle_t xTaskToSuspend);
void vTaskResume(TaskHandle_t xTaskToResume);
BaseType_t xTaskResumeFromISR(TaskHandle_t xTaskToResume);

// Scheduler. vTaskEndScheduler ends every task and makes vTaskStartScheduler return.
void vTaskStartScheduler(void);
void vTaskEndScheduler(void);
void vTaskSuspendAll(void);
// Calls to vTaskSuspendAll nest, and each needs its own resume. pdTRUE means that resuming already
// caused a switch, so the caller need not yield again.
BaseType_t xTaskResumeAll(void);
BaseType_t xTaskGetSchedulerState(void);

// Queries.
TickType_t xTaskGetTickCount(void);
TickType_t xTaskGetTickCountFromISR(void);
UBaseType_t uxTaskGetNumberOfTasks(void);
char* pcTaskGetName(TaskHandle_t xTaskToQuery);
UBaseType_t uxTaskGetStackHighWaterMark(TaskHandle_t xTask);
TaskHandle_t xTaskGetCurrentTaskHandle(void);
TaskHandle_t xTaskGetIdleTaskHandle(void);

// Thread-local storage (configNUM_THREAD_LOCAL_STORAGE_POINTERS slots). Kept in the task's
// storage, so it stays readable after the task is deleted.
void vTaskSetThreadLocalStoragePointer(TaskHandle_t xTaskToSet, BaseType_t xIndex, void* pvValue);
void* pvTaskGetThreadLocalStoragePointer(TaskHandle_t xTaskToQuery, BaseType_t xIndex);

// Notifications (configTASK_NOTIFICATION_ARRAY_ENTRIES slots; stream buffers use slot 0).
BaseType_t xTaskGenericNotify(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                              uint32_t ulValue, eNotifyAction eAction,
                              uint32_t* pulPreviousNotificationValue);
// *pxHigherPriorityTaskWoken is only ever raised to pdTRUE, so the interrupt handler sets it to
// pdFALSE first and can share it between several calls.
BaseType_t xTaskGenericNotifyFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                                     uint32_t ulValue, eNotifyAction eAction,
                                     uint32_t* pulPreviousNotificationValue,
                                     BaseType_t* pxHigherPriorityTaskWoken);
// The entry mask is applied only if no notification is pending yet. The value is reported before
// the exit mask is applied, so the caller still sees the bits being cleared.
BaseType_t xTaskGenericNotifyWait(UBaseType_t uxIndexToWaitOn, uint32_t ulBitsToClearOnEntry,
                                  uint32_t ulBitsToClearOnExit, uint32_t* pulNotificationValue,
                                  TickType_t xTicksToWait);
void vTaskGenericNotifyGiveFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                                   BaseType_t* pxHigherPriorityTaskWoken);
// Returns the count from before it is changed. With a count of 3, pdTRUE returns 3 and leaves 0,
// like a binary semaphore; pdFALSE returns 3 and leaves 2, like a counting one.
uint32_t ulTaskGenericNotifyTake(UBaseType_t uxIndexToWaitOn, BaseType_t xClearCountOnExit,
                                 TickType_t xTicksToWait);
BaseType_t xTaskGenericNotifyStateClear(TaskHandle_t xTask, UBaseType_t uxIndexToClear);
// Returns the value from before the bits were cleared; the pending state is a separate matter,
// handled by xTaskGenericNotifyStateClear.
uint32_t ulTaskGenericNotifyValueClear(TaskHandle_t xTask, UBaseType_t uxIndexToClear,
                                       uint32_t ulBitsToClear);

// NULL means the previous value is not wanted; the AndQuery forms pass a pointer there instead.
#define xTaskNotifyIndexed(xTaskToNotify, uxIndexToNotify, ulValue, eAction)                       \
    xTaskGenericNotify((xTaskToNotify), (uxIndexToNotify), (ulValue), (eAction), NULL)
#define xTaskNotify(xTaskToNotify, ulValue, eAction)                                               \
    xTaskGenericNotify((xTaskToNotify), tskDEFAULT_INDEX_TO_NOTIFY, (ulValue), (eAction), NULL)
#define xTaskNotifyAndQueryIndexed(xTaskToNotify, uxIndexToNotify, ulValue, eAction, pulPrevious)  \
    xTaskGenericNotify((xTaskToNotify), (uxIndexToNotify), (ulValue), (eAction), (pulPrevious))
#define xTaskNotifyAndQuery(xTaskToNotify, ulValue, eAction, pulPrevious)                          \
    xTaskGenericNotify((xTaskToNotify), tskDEFAULT_INDEX_TO_NOTIFY, (ulValue), (eAction),          \
                       (pulPrevious))
#define xTaskNotifyIndexedFromISR(xTaskToNotify, uxIndexToNotify, ulValue, eAction, pxWoken)       \
    xTaskGenericNotifyFromISR((xTaskToNotify), (uxIndexToNotify), (ulValue), (eAction), NULL,      \
                              (pxWoken))
#define xTaskNotifyFromISR(xTaskToNotify, ulValue, eAction, pxWoken)                               \
    xTaskGenericNotifyFromISR((xTaskToNotify), tskDEFAULT_INDEX_TO_NOTIFY, (ulValue), (eAction),   \
                              NULL, (pxWoken))
#define xTaskNotifyAndQueryIndexedFromISR(xTaskToNotify, uxIndexToNotify, ulValue, eAction,        \
                                          pulPrevious, pxWoken)                                    \
    xTaskGenericNotifyFromISR((xTaskToNotify), (uxIndexToNotify), (ulValue), (eAction),            \
                              (pulPrevious), (pxWoken))
#define xTaskNotifyWaitIndexed(uxIndexToWaitOn, ulBitsToClearOnEntry, ulBitsToClearOnExit,         \
                               pulNotificationValue, xTicksToWait)                                 \
    xTaskGenericNotifyWait((uxIndexToWaitOn), (ulBitsToClearOnEntry), (ulBitsToClearOnExit),       \
                           (pulNotificationValue), (xTicksToWait))
#define xTaskNotifyWait(ulBitsToClearOnEntry, ulBitsToClearOnExit, pulNotificationValue,           \
                        xTicksToWait)                                                              \
    xTaskGenericNotifyWait(tskDEFAULT_INDEX_TO_NOTIFY, (ulBitsToClearOnEntry),                     \
                           (ulBitsToClearOnExit), (pulNotificationValue), (xTicksToWait))
// A give is a notify with eIncrement. The 0 is only a filler, since that action ignores ulValue.
#define xTaskNotifyGiveIndexed(xTaskToNotify, uxIndexToNotify)                                     \
    xTaskGenericNotify((xTaskToNotify), (uxIndexToNotify), 0, eIncrement, NULL)
#define xTaskNotifyGive(xTaskToNotify)                                                             \
    xTaskGenericNotify((xTaskToNotify), tskDEFAULT_INDEX_TO_NOTIFY, 0, eIncrement, NULL)
// Goes to its own function, not to xTaskGenericNotifyFromISR, and yields no result.
#define vTaskNotifyGiveIndexedFromISR(xTaskToNotify, uxIndexToNotify, pxWoken)                     \
    vTaskGenericNotifyGiveFromISR((xTaskToNotify), (uxIndexToNotify), (pxWoken))
#define vTaskNotifyGiveFromISR(xTaskToNotify, pxWoken)                                             \
    vTaskGenericNotifyGiveFromISR((xTaskToNotify), tskDEFAULT_INDEX_TO_NOTIFY, (pxWoken))
#define ulTaskNotifyTakeIndexed(uxIndexToWaitOn, xClearCountOnExit, xTicksToWait)                  \
    ulTaskGenericNotifyTake((uxIndexToWaitOn), (xClearCountOnExit), (xTicksToWait))
#define ulTaskNotifyTake(xClearCountOnExit, xTicksToWait)                                          \
    ulTaskGenericNotifyTake(tskDEFAULT_INDEX_TO_NOTIFY, (xClearCountOnExit), (xTicksToWait))
#define xTaskNotifyStateClearIndexed(xTask, uxIndexToClear)                                        \
    xTaskGenericNotifyStateClear((xTask), (uxIndexToClear))
#define xTaskNotifyStateClear(xTask)                                                               \
    xTaskGenericNotifyStateClear((xTask), tskDEFAULT_INDEX_TO_NOTIFY)
#define ulTaskNotifyValueClearIndexed(xTask, uxIndexToClear, ulBitsToClear)                        \
    ulTaskGenericNotifyValueClear((xTask), (uxIndexToClear), (ulBitsToClear))
#define ulTaskNotifyValueClear(xTask, ulBitsToClear)                                               \
    ulTaskGenericNotifyValueClear((xTask), tskDEFAULT_INDEX_TO_NOTIFY, (ulBitsToClear))

#ifdef __cplusplus
}
#endif
