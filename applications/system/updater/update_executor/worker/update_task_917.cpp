// The SiWx917 groups: one image sent to the co-processor's boot loader, up to three attempts at
// falling baud rates.
#include <core/log.h>
#include <sl_updater.h>

#include "update_executor_task_i.h"

// Sends one image to the SiWx917 and maps the updater's phases onto a pair of stages, write and
// install. update_task_write_917 picks the stages, path and timeout for the image and runs the
// updater until it succeeds, finds no file or has used its attempts. Meanwhile the callback passes
// percentages on to the task, whose current stage decides when to move from write to install.
#define TAG "UpdExecTask"
#define UPDATE_TASK_917_ATTEMPTS 3

// Lives on the stack of update_task_write_917 and is used by the callback during sl_updater_run.
typedef struct {
    UpdateExecutorTask* task;
    UpdateExecutorTaskStage write_stage;
    UpdateExecutorTaskStage install_stage;
} UpdateTask917Progress;

static void update_task_sl_updater_progress_callback(SlUpdaterProgressPhase phase, uint8_t percent,
                                                     void* context) {
    UpdateTask917Progress* p = (UpdateTask917Progress*)context;
    // The stage test makes the switch happen once; otherwise each report in this phase would set
    // the install percentage back to 0.
    if (phase == SlUpdaterProgressPhaseAwaitingInstall && p->task->state.stage == p->write_stage) {
        update_executor_task_set_progress(p->task, p->install_stage, 0);
    }
    if (phase == SlUpdaterProgressPhaseUploading ||
        phase == SlUpdaterProgressPhaseAwaitingInstall) {
        update_executor_task_set_progress(p->task, UpdateExecutorTaskStageProgress, percent);
    }
}

bool update_task_write_917(UpdateExecutorTask* task, bool use_stack_image) {
    const char* kind = use_stack_image ? "917 NWP" : "917 FW";
    UpdateTask917Progress progress = {
        .task = task,
        .write_stage = use_stack_image ? UpdateExecutorTaskStage917RadioWrite
                                       : UpdateExecutorTaskStage917Write,
        .install_stage = use_stack_image ? UpdateExecutorTaskStage917RadioInstall
                                         : UpdateExecutorTaskStage917Install,
    };
    // Passed to sl_updater_run; the network-processor image gets twice the value.
    const uint8_t install_timeout = use_stack_image ? 30 : 15;
    UpdateManifest* manifest = update_config_get_manifest(task->config);
    const char* path = vela_string_get_cstr(updater_manifest_get_path(
        manifest, use_stack_image ? UpdateManifestPath917Radio : UpdateManifestPath917));

    VELA_LOG_I(TAG, "Starting %s update from: %s", kind, path);
    // Must precede the first run, because the callback moves to the install stage only from
    // write_stage.
    update_executor_task_set_progress(task, progress.write_stage, 0);

    SlUpdater* updater = sl_updater_alloc();
    sl_updater_set_progress_callback(updater, update_task_sl_updater_progress_callback, &progress);
    bool ok = false;
    // The attempt number is also the baud throttle ratio: 0, 1, then 2.
    for (uint8_t attempt = 0; attempt < UPDATE_TASK_917_ATTEMPTS; attempt++) {
        VELA_LOG_I(TAG, "Attempt %d/%d for %s update (baud_throttle_ratio: %d)", attempt + 1,
                   UPDATE_TASK_917_ATTEMPTS, kind, attempt);
        SlUpdaterStatus status =
            sl_updater_run(updater, path, use_stack_image, install_timeout, attempt);
        if (status == SlUpdaterStatusOk) {
            VELA_LOG_I(TAG, "%s flashed", kind);
            ok = true;
            break;
        }
        // Another attempt at a lower speed would not bring a missing file, so the loop ends with
        // `ok` still false.
        if (status == SlUpdaterStatusFileNotFound) {
            break;
        }
        VELA_LOG_W(TAG, "%s update attempt %d failed", kind, attempt + 1);
        if (attempt + 1 == UPDATE_TASK_917_ATTEMPTS) {
            VELA_LOG_E(TAG, "%s update failed after all retries", kind);
        }
    }
    sl_updater_free(updater);
    // Counts the whole pair as done: for the radio image alone, 149 + 52 = 201 of 201 points. A
    // failure leaves the stage as it was, so the message names write or install.
    if (ok) {
        update_executor_task_set_progress(task, progress.install_stage, 100);
    }
    return ok;
}
