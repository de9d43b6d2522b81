// The update task: runs a whole update on its own thread "UpdateWorker" (preparation, firmware,
// SiWx917 images, resources) and reports every stage and progress change to one listener.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    UpdateExecutorTaskStageProgress = 0, // progress within the current stage
    UpdateExecutorTaskStageReadManifest = 1,
    UpdateExecutorTaskStageValidateDFUImage = 2,
    UpdateExecutorTaskStageFlashWrite = 3,
    UpdateExecutorTaskStageFlashValidate = 4,
    UpdateExecutorTaskStage917RadioWrite = 5,
    UpdateExecutorTaskStage917RadioInstall = 6,
    UpdateExecutorTaskStage917Write = 7,
    UpdateExecutorTaskStage917Install = 8,
    UpdateExecutorTaskStageResourcesFileCleanup = 9,
    UpdateExecutorTaskStageResourcesDirCleanup = 10,
    UpdateExecutorTaskStageResourcesFileUnpack = 11,
    UpdateExecutorTaskStageCompleted = 12,
    UpdateExecutorTaskStageError = 13,
    UpdateExecutorTaskStageMAX = 14,
} UpdateExecutorTaskStage;

// Bit set.
typedef enum : uint8_t {
    UpdateExecutorTaskStageGroupMisc = 0,
    UpdateExecutorTaskStageGroupPrepare = 2,
    UpdateExecutorTaskStageGroupFirmware = 4,
    UpdateExecutorTaskStageGroup917Radio = 8,
    UpdateExecutorTaskStageGroup917 = 16,
    UpdateExecutorTaskStageGroupResources = 32,
} UpdateExecutorTaskStageGroup;

typedef struct {
    UpdateExecutorTaskStage stage;
    uint8_t overall_progress; // 0 to 100
    uint8_t stage_progress;
    VelaString* status; // the text last reported
    uint8_t groups;     // UpdateExecutorTaskStageGroup bits
    uint32_t total_progress_points;
    uint32_t completed_stages_points;
} UpdateExecutorTaskState;

// Called on the worker thread; `status` stays valid until the next report.
typedef void (*UpdateExecutorTaskProgressCallback)(const char* status,
                                                   UpdateExecutorTaskStage stage,
                                                   uint8_t overall_progress, void* context);

typedef struct UpdateExecutorTask UpdateExecutorTask;

// Opens the record "storage"; the worker thread is made but not started.
UpdateExecutorTask* update_executor_task_alloc(void);
// Waits for the worker to end.
void update_executor_task_free(UpdateExecutorTask* task);

// Once; fatal while the worker runs. After a successful run the session file is deleted and the
// device is reset.
void update_executor_task_start(UpdateExecutorTask* task);
bool update_executor_task_is_running(UpdateExecutorTask* task);

void update_executor_task_set_progress_callback(UpdateExecutorTask* task,
                                                UpdateExecutorTaskProgressCallback callback,
                                                void* context);

UpdateExecutorTaskState* update_executor_task_get_state(UpdateExecutorTask* task);

// The one path of every stage and progress change; stage Progress keeps the current stage.
void update_executor_task_set_progress(UpdateExecutorTask* task, UpdateExecutorTaskStage stage,
                                       uint8_t progress);

// The error message for a failure in `stage` at `progress` ("Unknown error" when none fits).
const char* update_executor_task_error_message(UpdateExecutorTaskStage stage, uint8_t progress);

#ifdef __cplusplus
}
#endif
