// The library's OS port over the kernel's API (for tests on the simulated kernel): tasks,
// non-recursive mutexes, and one-shot syncs made of a waiter record, a pending bit and a task
// notification, the way the device's port is built.
#include "osal/lv_os.h"

#include "FreeRTOS.h"
#include "semphr.h"
#include "task.h"

namespace {

// The library's five priorities on the kernel's scale (lowest .. highest = 14 .. 18).
UBaseType_t kernel_priority(lv_thread_prio_t prio) {
    return (UBaseType_t)(14 + (int)prio);
}

// Tasks this port made, for tests that look at them.
TaskHandle_t made[8];
int made_cnt;

void thread_entry(void* arg) {
    lv_thread_t* t = static_cast<lv_thread_t*>(arg);
    t->callback(t->user_data);
    // A task function must not return to the kernel, so the task deletes itself once the callback
    // is done.
    vTaskDelete(nullptr);
}

} // namespace

// Searches in creation order and returns the first match, or nullptr. The kernel stores names cut
// to configMAX_TASK_NAME_LEN, so a longer one does not match.
TaskHandle_t lv_freertos_os_find_thread(const char* name) {
    for (int i = 0; i < made_cnt; i++) {
        const char* n = pcTaskGetName(made[i]);
        if (n != nullptr && __builtin_strcmp(n, name) == 0) {
            return made[i];
        }
    }
    return nullptr;
}

extern "C" {

lv_result_t lv_thread_init(lv_thread_t* thread, const char* const name, lv_thread_prio_t prio,
                           void (*callback)(void*), size_t stack_size, void* user_data) {
    // Both fields are stored before xTaskCreate because the new task may run at once and
    // thread_entry reads them from this record.
    thread->callback = callback;
    thread->user_data = user_data;
    TaskHandle_t handle = nullptr;
    // The kernel counts stack depth in words, so 8192 bytes are passed as 2048.
    BaseType_t ok = xTaskCreate(thread_entry, name, (configSTACK_DEPTH_TYPE)(stack_size / 4),
                                thread, kernel_priority(prio), &handle);
    thread->handle = handle;
    // Tasks past the eighth still run; they are just not found by name.
    if (ok == pdPASS && made_cnt < 8) {
        made[made_cnt++] = handle;
    }
    return ok == pdPASS ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_result_t lv_thread_delete(lv_thread_t* thread) {
    (void)thread;
    return LV_RESULT_INVALID;
}

lv_result_t lv_mutex_init(lv_mutex_t* mutex) {
    mutex->handle = xSemaphoreCreateMutex();
    return mutex->handle != nullptr ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_result_t lv_mutex_lock(lv_mutex_t* mutex) {
    // Waits without a timeout; a task that already holds the mutex would block on itself.
    return xSemaphoreTake((SemaphoreHandle_t)mutex->handle, portMAX_DELAY) == pdTRUE
               ? LV_RESULT_OK
               : LV_RESULT_INVALID;
}

lv_result_t lv_mutex_lock_isr(lv_mutex_t* mutex) {
    return xSemaphoreTakeFromISR((SemaphoreHandle_t)mutex->handle, nullptr) == pdTRUE
               ? LV_RESULT_OK
               : LV_RESULT_INVALID;
}

lv_result_t lv_mutex_unlock(lv_mutex_t* mutex) {
    return xSemaphoreGive((SemaphoreHandle_t)mutex->handle) == pdTRUE ? LV_RESULT_OK
                                                                      : LV_RESULT_INVALID;
}

lv_result_t lv_mutex_delete(lv_mutex_t* mutex) {
    vSemaphoreDelete((SemaphoreHandle_t)mutex->handle);
    mutex->handle = nullptr;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync) {
    sync->handle = nullptr;
    sync->waiter = nullptr;
    sync->pending = false;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync) {
    // The check of pending and the storing of the waiter form one critical section. A signal
    // falling between them would find no waiter, set pending and leave this task asleep.
    taskENTER_CRITICAL();
    if (sync->pending) {
        sync->pending = false;
        taskEXIT_CRITICAL();
        return LV_RESULT_OK;
    }
    sync->waiter = xTaskGetCurrentTaskHandle();
    taskEXIT_CRITICAL();
    // A signal that comes after the critical section is not lost: the notification count stays set
    // and this call returns at once. pdTRUE then clears the count to zero.
    ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync) {
    taskENTER_CRITICAL();
    TaskHandle_t waiter = (TaskHandle_t)sync->waiter;
    // Taking the record out means one wait gets one notification; a further signal goes to pending
    // instead.
    sync->waiter = nullptr;
    if (waiter == nullptr) {
        // A bit, not a count: three signals without a waiter let just one later wait through.
        sync->pending = true;
    }
    taskEXIT_CRITICAL();
    if (waiter != nullptr) {
        xTaskNotifyGive(waiter);
    }
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_signal_isr(lv_thread_sync_t* sync) {
    TaskHandle_t waiter = (TaskHandle_t)sync->waiter;
    sync->waiter = nullptr;
    if (waiter == nullptr) {
        sync->pending = true;
        return LV_RESULT_OK;
    }
    vTaskNotifyGiveFromISR(waiter, nullptr);
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_delete(lv_thread_sync_t* sync) {
    (void)sync;
    return LV_RESULT_OK;
}

} // extern "C"
