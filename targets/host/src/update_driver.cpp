#include "update_driver.h"

#include <core/kernel.h>
#include <core/log.h>
#include <core/thread.h>
#include <update_executor_task.h>

#define TAG "SimUpdate"

static void sim_update_report(const char* status, UpdateExecutorTaskStage stage,
                              uint8_t overall_progress, void* context) {
    (void)context;
    vela_log_print_format(VelaLogLevelInfo, TAG, "stage %d, %u%%: %s", (int)stage,
                          (unsigned)overall_progress, status);
}

static int32_t sim_update_driver(void* context) {
    (void)context;
    // Opens "storage", which blocks until the storage service has come up.
    UpdateExecutorTask* task = update_executor_task_alloc();
    update_executor_task_set_progress_callback(task, sim_update_report, NULL);
    update_executor_task_start(task);
    while (update_executor_task_is_running(task)) {
        vela_delay_ms(100);
    }
    // After a success the worker's end resets the device; a failure leaves it up.
    if (update_executor_task_get_state(task)->stage != UpdateExecutorTaskStageCompleted) {
        vela_log_print_format(VelaLogLevelError, TAG, "The update failed; the device stays up");
    }
    update_executor_task_free(task);
    return 0;
}

void sim_update_driver_start(void) {
    VelaThread* thread = vela_thread_alloc_ex("SimUpdate", 2048, sim_update_driver, NULL);
    // Below the services, so they are all up before the update starts.
    vela_thread_set_priority(thread, VelaThreadPriorityLow);
    vela_thread_start(thread);
}
