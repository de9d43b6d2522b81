// Software timers and deferred function calls, run by the timer task "TimersSrv".
#pragma once

#include "FreeRTOS.h"
#include "task.h"

#ifdef __cplusplus
extern "C" {
#endif

// Lets tasks and interrupts create software timers and hand work to one timer task through a
// command queue. The start, stop, reset, period and delete macros all expand to
// xTimerGenericCommand and differ in the command number, the value sent along and whether they may
// wait. A successful return means the command was queued, not that the timer task has carried it
// out. Callbacks and pended functions run in that task, one after another.
typedef struct tmrTimerControl* TimerHandle_t;
// Runs in the timer task, so a callback that blocks or runs long holds up the other timers and the
// queued commands.
typedef void (*TimerCallbackFunction_t)(TimerHandle_t xTimer);
// The call happens later, so whatever pvParameter1 points to must still be valid then; a local of
// the queuing function may be gone.
typedef void (*PendedFunction_t)(void* pvParameter1, uint32_t ulParameter2);

// Negative numbers keep the deferred function calls apart from the timer commands, which start at
// 0.
#define tmrCOMMAND_EXECUTE_CALLBACK_FROM_ISR ((BaseType_t)-2)
#define tmrCOMMAND_EXECUTE_CALLBACK ((BaseType_t)-1)
#define tmrCOMMAND_START_DONT_TRACE ((BaseType_t)0)
#define tmrCOMMAND_START ((BaseType_t)1)
#define tmrCOMMAND_RESET ((BaseType_t)2)
#define tmrCOMMAND_STOP ((BaseType_t)3)
#define tmrCOMMAND_CHANGE_PERIOD ((BaseType_t)4)
#define tmrCOMMAND_DELETE ((BaseType_t)5)
// Splits the range: task commands lie below 6, interrupt commands from 6 up. Each interrupt form
// is its task form plus 5, as with STOP, 3 and 8; DELETE has none.
#define tmrFIRST_FROM_ISR_COMMAND ((BaseType_t)6)
#define tmrCOMMAND_START_FROM_ISR ((BaseType_t)6)
#define tmrCOMMAND_RESET_FROM_ISR ((BaseType_t)7)
#define tmrCOMMAND_STOP_FROM_ISR ((BaseType_t)8)
#define tmrCOMMAND_CHANGE_PERIOD_FROM_ISR ((BaseType_t)9)

TimerHandle_t xTimerCreate(const char* const pcTimerName, const TickType_t xTimerPeriodInTicks,
                           const BaseType_t xAutoReload, void* const pvTimerID,
                           TimerCallbackFunction_t pxCallbackFunction);
// The timer lives in pxTimerBuffer, which must outlast it, so a buffer on the stack of a function
// that returns will not do.
TimerHandle_t xTimerCreateStatic(const char* const pcTimerName,
                                 const TickType_t xTimerPeriodInTicks, const BaseType_t xAutoReload,
                                 void* const pvTimerID, TimerCallbackFunction_t pxCallbackFunction,
                                 StaticTimer_t* pxTimerBuffer);

void* pvTimerGetTimerID(const TimerHandle_t xTimer);
void vTimerSetTimerID(TimerHandle_t xTimer, void* pvNewID);
// A start or stop still waiting in the queue does not show here yet.
BaseType_t xTimerIsTimerActive(TimerHandle_t xTimer);
TaskHandle_t xTimerGetTimerDaemonTaskHandle(void);
const char* pcTimerGetName(TimerHandle_t xTimer);
void vTimerSetReloadMode(TimerHandle_t xTimer, const BaseType_t xAutoReload);
UBaseType_t uxTimerGetReloadMode(TimerHandle_t xTimer);
TickType_t xTimerGetPeriod(TimerHandle_t xTimer);
TickType_t xTimerGetExpiryTime(TimerHandle_t xTimer);

// Queues a command for the timer task. From a task it waits up to xTicksToWait for room in the
// command queue (no wait before the scheduler runs); the FromISR commands never wait.
BaseType_t xTimerGenericCommand(TimerHandle_t xTimer, const BaseType_t xCommandID,
                                const TickType_t xOptionalValue,
                                BaseType_t* const pxHigherPriorityTaskWoken,
                                const TickType_t xTicksToWait);

// Sends the tick of the call, so time spent in the queue does not delay expiry: started at tick
// 100 with period 50 and handled at 103, the timer is due at 150.
#define xTimerStart(xTimer, xTicksToWait)                                                          \
    xTimerGenericCommand((xTimer), tmrCOMMAND_START, xTaskGetTickCount(), NULL, (xTicksToWait))
#define xTimerStop(xTimer, xTicksToWait)                                                           \
    xTimerGenericCommand((xTimer), tmrCOMMAND_STOP, 0U, NULL, (xTicksToWait))
// The value slot carries the new period in ticks here, not the time of the call.
#define xTimerChangePeriod(xTimer, xNewPeriod, xTicksToWait)                                       \
    xTimerGenericCommand((xTimer), tmrCOMMAND_CHANGE_PERIOD, (xNewPeriod), NULL, (xTicksToWait))
#define xTimerDelete(xTimer, xTicksToWait)                                                         \
    xTimerGenericCommand((xTimer), tmrCOMMAND_DELETE, 0U, NULL, (xTicksToWait))
#define xTimerReset(xTimer, xTicksToWait)                                                          \
    xTimerGenericCommand((xTimer), tmrCOMMAND_RESET, xTaskGetTickCount(), NULL, (xTicksToWait))
// Reads the tick with the interrupt-safe call and passes a wait of 0; check the result, since a
// full queue loses the command.
#define xTimerStartFromISR(xTimer, pxWoken)                                                        \
    xTimerGenericCommand((xTimer), tmrCOMMAND_START_FROM_ISR, xTaskGetTickCountFromISR(),          \
                         (pxWoken), 0U)
#define xTimerStopFromISR(xTimer, pxWoken)                                                         \
    xTimerGenericCommand((xTimer), tmrCOMMAND_STOP_FROM_ISR, 0, (pxWoken), 0U)
#define xTimerChangePeriodFromISR(xTimer, xNewPeriod, pxWoken)                                     \
    xTimerGenericCommand((xTimer), tmrCOMMAND_CHANGE_PERIOD_FROM_ISR, (xNewPeriod), (pxWoken), 0U)
#define xTimerResetFromISR(xTimer, pxWoken)                                                        \
    xTimerGenericCommand((xTimer), tmrCOMMAND_RESET_FROM_ISR, xTaskGetTickCountFromISR(),          \
                         (pxWoken), 0U)

// Runs xFunctionToPend(pvParameter1, ulParameter2) in the timer task.
BaseType_t xTimerPendFunctionCall(PendedFunction_t xFunctionToPend, void* pvParameter1,
                                  uint32_t ulParameter2, TickType_t xTicksToWait);
// Takes no wait time, so with a full queue it fails at once and the function will not run.
BaseType_t xTimerPendFunctionCallFromISR(PendedFunction_t xFunctionToPend, void* pvParameter1,
                                         uint32_t ulParameter2,
                                         BaseType_t* pxHigherPriorityTaskWoken);

#ifdef __cplusplus
}
#endif
