// Task notifications: configTASK_NOTIFICATION_ARRAY_ENTRIES slots per task.
#include "sim_internal.h"

// A slot pairs a value with a state, and the state is how senders and waiters meet. Senders go
// through apply, which marks the slot received, performs the action on the value and reports the
// earlier state, so the task is woken only if it was waiting on this slot. The two waiting calls
// work on the current task: they mark the slot as waiting, block at most once, read the outcome
// from the slot and leave its state at none.
#define K sim_kernel

namespace {

// Applies the action; false when eSetValueWithoutOverwrite found a value still pending.
bool apply(SimTask* task, UBaseType_t index, uint32_t value, eNotifyAction action,
           uint32_t* previous, uint8_t* state_before) {
    configASSERT(index < configTASK_NOTIFICATION_ARRAY_ENTRIES);
    if (previous != nullptr) {
        *previous = task->notify_value[index];
    }
    *state_before = task->notify_state[index];
    // Set even when the action is then refused: eSetValueWithoutOverwrite is refused only if the
    // state was received already, so a refusal changes nothing.
    task->notify_state[index] = SIM_NOTIFY_RECEIVED;
    switch (action) {
    case eSetBits:
        task->notify_value[index] |= value;
        break;
    case eIncrement:
        task->notify_value[index]++;
        break;
    case eSetValueWithOverwrite:
        task->notify_value[index] = value;
        break;
    case eSetValueWithoutOverwrite:
        if (*state_before == SIM_NOTIFY_RECEIVED) {
            return false;
        }
        task->notify_value[index] = value;
        break;
    case eNoAction:
        break;
    default:
        configASSERT(false);
    }
    return true;
}

uint64_t wait_deadline(TickType_t ticks) {
    return sim_deadline(ticks);
}

} // namespace

BaseType_t xTaskGenericNotify(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                              uint32_t ulValue, eNotifyAction eAction,
                              uint32_t* pulPreviousNotificationValue) {
    sim_service();
    sim_assert_task_context();
    configASSERT(xTaskToNotify != nullptr);
    SimTask* task = sim_task_from_handle(xTaskToNotify);
    uint8_t before;
    if (!apply(task, uxIndexToNotify, ulValue, eAction, pulPreviousNotificationValue, &before)) {
        return pdFAIL;
    }
    // apply has already replaced the waiting state, so the woken task finds received and can tell
    // a notification from a timeout.
    if (before == SIM_NOTIFY_WAITING && sim_wake_task(task)) {
        sim_yield_in_api();
    }
    return pdPASS;
}

BaseType_t xTaskGenericNotifyFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                                     uint32_t ulValue, eNotifyAction eAction,
                                     uint32_t* pulPreviousNotificationValue,
                                     BaseType_t* pxHigherPriorityTaskWoken) {
    sim_service();
    sim_assert_isr_priority_valid();
    configASSERT(xTaskToNotify != nullptr);
    SimTask* task = sim_task_from_handle(xTaskToNotify);
    uint8_t before;
    if (!apply(task, uxIndexToNotify, ulValue, eAction, pulPreviousNotificationValue, &before)) {
        return pdFAIL;
    }
    // The wake comes before the pointer test, so a null pointer loses only the hint to switch, not
    // the wake. The flag is never set to false here.
    if (before == SIM_NOTIFY_WAITING && sim_wake_task(task) &&
        pxHigherPriorityTaskWoken != nullptr) {
        *pxHigherPriorityTaskWoken = pdTRUE;
    }
    return pdPASS;
}

// The result can be dropped because eIncrement is never refused; that action also ignores the
// value 0.
void vTaskGenericNotifyGiveFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                                   BaseType_t* pxHigherPriorityTaskWoken) {
    (void)xTaskGenericNotifyFromISR(xTaskToNotify, uxIndexToNotify, 0, eIncrement, nullptr,
                                    pxHigherPriorityTaskWoken);
}

BaseType_t xTaskGenericNotifyWait(UBaseType_t uxIndexToWaitOn, uint32_t ulBitsToClearOnEntry,
                                  uint32_t ulBitsToClearOnExit, uint32_t* pulNotificationValue,
                                  TickType_t xTicksToWait) {
    sim_service();
    sim_assert_task_context();
    configASSERT(uxIndexToWaitOn < configTASK_NOTIFICATION_ARRAY_ENTRIES);
    SimTask* task = K.current;
    // A notification already pending skips both the entry clear and the block, so its bits survive
    // to be read.
    if (task->notify_state[uxIndexToWaitOn] != SIM_NOTIFY_RECEIVED) {
        task->notify_value[uxIndexToWaitOn] &= ~ulBitsToClearOnEntry;
        task->notify_state[uxIndexToWaitOn] = SIM_NOTIFY_WAITING;
        if (xTicksToWait > 0) {
            sim_block_current(nullptr, wait_deadline(xTicksToWait));
        }
    }
    if (pulNotificationValue != nullptr) {
        *pulNotificationValue = task->notify_value[uxIndexToWaitOn];
    }
    // A state still at waiting means nothing arrived in time, and the exit bits are then kept.
    // With value 5 and exit mask 1, a notified caller reads 5 and leaves 4.
    BaseType_t received = task->notify_state[uxIndexToWaitOn] == SIM_NOTIFY_RECEIVED;
    if (received) {
        task->notify_value[uxIndexToWaitOn] &= ~ulBitsToClearOnExit;
    }
    task->notify_state[uxIndexToWaitOn] = SIM_NOTIFY_NONE;
    return received ? pdTRUE : pdFALSE;
}

uint32_t ulTaskGenericNotifyTake(UBaseType_t uxIndexToWaitOn, BaseType_t xClearCountOnExit,
                                 TickType_t xTicksToWait) {
    sim_service();
    sim_assert_task_context();
    configASSERT(uxIndexToWaitOn < configTASK_NOTIFICATION_ARRAY_ENTRIES);
    SimTask* task = K.current;
    // Tests the value, not the state, so a count left over from earlier gives is taken without
    // waiting.
    if (task->notify_value[uxIndexToWaitOn] == 0) {
        task->notify_state[uxIndexToWaitOn] = SIM_NOTIFY_WAITING;
        if (xTicksToWait > 0) {
            sim_block_current(nullptr, wait_deadline(xTicksToWait));
        }
    }
    // There is no second wait: a notification that leaves the value at 0 also ends the block, and
    // the call returns 0.
    uint32_t value = task->notify_value[uxIndexToWaitOn];
    if (value != 0) {
        // From a value of 3, a counting take returns 3 and leaves 2; a clearing take returns 3 and
        // leaves 0.
        task->notify_value[uxIndexToWaitOn] = xClearCountOnExit != pdFALSE ? 0 : value - 1;
    }
    task->notify_state[uxIndexToWaitOn] = SIM_NOTIFY_NONE;
    return value;
}

BaseType_t xTaskGenericNotifyStateClear(TaskHandle_t xTask, UBaseType_t uxIndexToClear) {
    sim_service();
    sim_assert_task_context();
    configASSERT(uxIndexToClear < configTASK_NOTIFICATION_ARRAY_ENTRIES);
    SimTask* task = sim_task_from_handle(xTask);
    // A waiting state is left alone, since a sender that did not find it would not wake the task.
    if (task->notify_state[uxIndexToClear] != SIM_NOTIFY_RECEIVED) {
        return pdFAIL;
    }
    task->notify_state[uxIndexToClear] = SIM_NOTIFY_NONE;
    return pdPASS;
}

uint32_t ulTaskGenericNotifyValueClear(TaskHandle_t xTask, UBaseType_t uxIndexToClear,
                                       uint32_t ulBitsToClear) {
    sim_service();
    sim_assert_task_context();
    configASSERT(uxIndexToClear < configTASK_NOTIFICATION_ARRAY_ENTRIES);
    SimTask* task = sim_task_from_handle(xTask);
    // Read before the bits go, so the caller gets the old value. The state is untouched: a pending
    // notification stays pending.
    uint32_t value = task->notify_value[uxIndexToClear];
    task->notify_value[uxIndexToClear] &= ~ulBitsToClear;
    return value;
}
