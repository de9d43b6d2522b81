// The update task: its state, the progress path, preparation and the worker thread.
#include <stdlib.h>

#include <core/check.h>
#include <core/kernel.h>
#include <core/log.h>
#include <core/record.h>
#include <vela_hal_cortex.h>
#include <vela_hal_power917.h>
#include <vela_hal_version.h>

#include "update_executor_task_i.h"

// Runs an update on a worker thread and turns its steps into a status text and an overall
// percentage. The thread first reads the manifest, which settles the groups of work, then runs the
// selected groups in stage order and stops at the first failure. Steps report through
// update_executor_task_set_progress, which updates task->state and calls the listener. The stage
// and percentage standing at a failure pick the error message, so a step has to report before it
// tries something. After a successful run the thread-state callback deletes the session file and
// resets the device; after a failed run it does neither.
#define TAG "UpdExecWorker"
#define UPDATE_TASK_THREAD_NAME "UpdateWorker"
#define UPDATE_TASK_THREAD_STACK 5120U
// Pause between deleting the session file and the reset in update_task_worker_thread_cb.
#define UPDATE_TASK_RESET_DELAY_MS 10U

// Group and weight of each stage for the overall percentage. Only weights of selected groups are
// summed: with all four working groups the total is 28 + 201 + 73 + 108 = 410 points. Misc is 0
// and so matches no mask, which keeps Progress, Completed and Error out of the sums. The sums also
// rely on the enum order being the order in which the stages run.
const UpdateTaskStageGroupMap update_task_stage_progress[UpdateExecutorTaskStageMAX] = {
    [UpdateExecutorTaskStageProgress] = {UpdateExecutorTaskStageGroupMisc, 0},
    [UpdateExecutorTaskStageReadManifest] = {UpdateExecutorTaskStageGroupPrepare, 0},
    [UpdateExecutorTaskStageValidateDFUImage] = {UpdateExecutorTaskStageGroupFirmware, 13},
    [UpdateExecutorTaskStageFlashWrite] = {UpdateExecutorTaskStageGroupFirmware, 8},
    [UpdateExecutorTaskStageFlashValidate] = {UpdateExecutorTaskStageGroupFirmware, 7},
    [UpdateExecutorTaskStage917RadioWrite] = {UpdateExecutorTaskStageGroup917Radio, 149},
    [UpdateExecutorTaskStage917RadioInstall] = {UpdateExecutorTaskStageGroup917Radio, 52},
    [UpdateExecutorTaskStage917Write] = {UpdateExecutorTaskStageGroup917, 54},
    [UpdateExecutorTaskStage917Install] = {UpdateExecutorTaskStageGroup917, 19},
    [UpdateExecutorTaskStageResourcesFileCleanup] = {UpdateExecutorTaskStageGroupResources, 21},
    [UpdateExecutorTaskStageResourcesDirCleanup] = {UpdateExecutorTaskStageGroupResources, 14},
    [UpdateExecutorTaskStageResourcesFileUnpack] = {UpdateExecutorTaskStageGroupResources, 73},
    [UpdateExecutorTaskStageCompleted] = {UpdateExecutorTaskStageGroupMisc, 1},
    [UpdateExecutorTaskStageError] = {UpdateExecutorTaskStageGroupMisc, 1},
};

// Texts for a change to a stage up to Completed. The text for Error is built from the failing
// stage instead, in update_executor_task_set_progress.
static const char* const update_task_stage_status[UpdateExecutorTaskStageMAX] = {
    [UpdateExecutorTaskStageProgress] = "...",
    [UpdateExecutorTaskStageReadManifest] = "Loading update manifest",
    [UpdateExecutorTaskStageValidateDFUImage] = "Checking DFU file",
    [UpdateExecutorTaskStageFlashWrite] = "Writing flash",
    [UpdateExecutorTaskStageFlashValidate] = "Validating flash",
    [UpdateExecutorTaskStage917RadioWrite] = "Writing 917 Radio FW",
    [UpdateExecutorTaskStage917RadioInstall] = "Installing 917 Radio FW",
    [UpdateExecutorTaskStage917Write] = "Writing 917 FW",
    [UpdateExecutorTaskStage917Install] = "Installing 917 FW",
    [UpdateExecutorTaskStageResourcesFileCleanup] = "Cleaning up files",
    [UpdateExecutorTaskStageResourcesDirCleanup] = "Cleaning up folders",
    [UpdateExecutorTaskStageResourcesFileUnpack] = "Extracting resources",
    [UpdateExecutorTaskStageCompleted] = "Restarting...",
    [UpdateExecutorTaskStageError] = "Error",
};

// Both ends of a range are inclusive. The ReadManifest ranges enclose the percentages that
// update_executor_task_parse_manifest reports before its checks (5, 15, 25, 35, 55, 65, 75, 90),
// so moving one of those numbers can change the message. Nothing covers 45 to 54, which gives
// "Unknown error".
static const UpdateTaskErrorDetail update_task_error_detail[] = {
    {UpdateExecutorTaskStageReadManifest, 0, 9, "HW version mismatch"},
    {UpdateExecutorTaskStageReadManifest, 10, 19, "Manifest pointer error"},
    {UpdateExecutorTaskStageReadManifest, 20, 34, "Manifest load error"},
    {UpdateExecutorTaskStageReadManifest, 35, 44, "Invalid manifest"},
    {UpdateExecutorTaskStageReadManifest, 55, 64, "No DFU file"},
    {UpdateExecutorTaskStageReadManifest, 65, 74, "No 917 FW file"},
    {UpdateExecutorTaskStageReadManifest, 75, 84, "No NWP FW file"},
    {UpdateExecutorTaskStageReadManifest, 85, 100, "No Resources file"},
    {UpdateExecutorTaskStage917Write, 0, 100, "917 FW write error"},
    {UpdateExecutorTaskStage917Install, 0, 100, "917 FW install error"},
    {UpdateExecutorTaskStage917RadioWrite, 0, 100, "NWP write error"},
    {UpdateExecutorTaskStage917RadioInstall, 0, 100, "NWP install error"},
    {UpdateExecutorTaskStageValidateDFUImage, 0, 0, "Failed to open DFU file"},
    {UpdateExecutorTaskStageValidateDFUImage, 1, 97, "DFU file read error"},
    {UpdateExecutorTaskStageValidateDFUImage, 98, 100, "DFU file CRC mismatch"},
    {UpdateExecutorTaskStageFlashWrite, 0, 100, "Flash write error"},
    {UpdateExecutorTaskStageFlashValidate, 0, 100, "Flash compare error"},
    {UpdateExecutorTaskStageResourcesFileCleanup, 0, 100, "SD cleanup error"},
    {UpdateExecutorTaskStageResourcesDirCleanup, 0, 100, "SD rmdir error"},
    {UpdateExecutorTaskStageResourcesFileUnpack, 0, 100, "SD unpack error"},
};

// Takes the first row that fits: ReadManifest at 90 falls in 85 to 100 and gives "No Resources
// file". The result is a string constant, so the caller must not free it.
const char* update_executor_task_error_message(UpdateExecutorTaskStage stage, uint8_t progress) {
    for (size_t i = 0; i < sizeof(update_task_error_detail) / sizeof(update_task_error_detail[0]);
         i++) {
        const UpdateTaskErrorDetail* row = &update_task_error_detail[i];
        if (row->stage == stage && progress >= row->percent_min && progress <= row->percent_max) {
            return row->descr;
        }
    }
    return "Unknown error";
}

UpdateExecutorTask* update_executor_task_alloc(void) {
    // Zeroed memory means no listener, no groups and zero points until they are set.
    UpdateExecutorTask* task = (UpdateExecutorTask*)calloc(1, sizeof(UpdateExecutorTask));
    task->state.stage = UpdateExecutorTaskStageProgress;
    task->state.status = vela_string_alloc();
    task->config = update_config_alloc();
    task->storage = (Storage*)vela_record_open(RECORD_STORAGE);
    task->file = storage_file_alloc(task->storage);
    task->thread = vela_thread_alloc_ex(UPDATE_TASK_THREAD_NAME, UPDATE_TASK_THREAD_STACK,
                                        update_executor_task_worker_general, task);
    // Registered before the thread can start, so the stop of the run cannot be missed.
    vela_thread_set_state_callback(task->thread, update_task_worker_thread_cb);
    return task;
}

void update_executor_task_free(UpdateExecutorTask* task) {
    vela_check(task);
    // The worker uses everything released below, so it must have ended first. The file handle goes
    // before the storage record it was allocated from.
    vela_thread_join(task->thread);
    vela_thread_free(task->thread);
    update_task_close_file(task);
    storage_file_free(task->file);
    update_config_free(task->config);
    vela_record_close(RECORD_STORAGE);
    vela_string_free(task->state.status);
    free(task);
}

void update_executor_task_start(UpdateExecutorTask* task) {
    vela_check(task);
    vela_check(vela_thread_get_state(task->thread) == VelaThreadStateStopped);
    vela_thread_start(task->thread);
}

bool update_executor_task_is_running(UpdateExecutorTask* task) {
    vela_check(task);
    return vela_thread_get_state(task->thread) == VelaThreadStateRunning;
}

// Replaces the earlier listener; NULL turns reporting off. Register before the start, because the
// worker reads both fields when it reports.
void update_executor_task_set_progress_callback(UpdateExecutorTask* task,
                                                UpdateExecutorTaskProgressCallback callback,
                                                void* context) {
    vela_check(task);
    task->status_change_callback = callback;
    task->status_change_context = context;
}

// Returns the live state, not a copy: its fields keep changing while the worker runs, and it goes
// away with the task.
UpdateExecutorTaskState* update_executor_task_get_state(UpdateExecutorTask* task) {
    vela_check(task);
    return &task->state;
}

// Sums the weights of the selected stages that come before `stage`, which is itself left out. With
// Prepare and Firmware selected, FlashValidate gives 0 + 13 + 8 = 21, and Completed as the bound
// gives the whole total, 28.
static uint32_t update_task_points_below(uint8_t groups, UpdateExecutorTaskStage stage) {
    uint32_t points = 0;
    for (int s = UpdateExecutorTaskStageReadManifest; s < stage; s++) {
        if (update_task_stage_progress[s].group & groups) {
            points += update_task_stage_progress[s].weight;
        }
    }
    return points;
}

// Handles three kinds of report. Progress changes just the percentage, a stage up to Completed
// sets a new text and percentage, and Error keeps the failing percentage while building its text.
// The listener is then called on the calling thread.
void update_executor_task_set_progress(UpdateExecutorTask* task, UpdateExecutorTaskStage stage,
                                       uint8_t progress) {
    vela_check(task);
    vela_check(stage < UpdateExecutorTaskStageMAX);
    UpdateExecutorTaskState* state = &task->state;

    if (stage == UpdateExecutorTaskStageProgress) {
        state->stage_progress = progress;
    } else {
        VELA_LOG_I(TAG, "Stage %d, progress %d", stage, progress);
        // The check above excludes MAX, so this can only be Error.
        if (stage > UpdateExecutorTaskStageCompleted) {
            // Only the first failure is reported: later ones would hide where it happened.
            if (state->stage == UpdateExecutorTaskStageError) {
                return;
            }
            // state->stage and stage_progress still describe the failing step here, so the text
            // must be built before the stage is overwritten. A failure in ReadManifest at 5 gives
            // "HW version mismatch" with "#[1-5]" on the next line.
            vela_string_printf(
                state->status, "%s\n#[%d-%d]",
                update_executor_task_error_message(state->stage, state->stage_progress),
                state->stage, state->stage_progress);
        } else {
            vela_string_set_str(state->status, update_task_stage_status[stage]);
        }
        state->stage = stage;
        // Recomputed from the groups at each stage change rather than added up, so stages that
        // were skipped but belong to a selected group still count as done.
        if (stage < UpdateExecutorTaskStageCompleted) {
            state->completed_stages_points = update_task_points_below(state->groups, stage);
        }
        // Error leaves the percentage alone, so the state still shows how far the failing stage
        // had come.
        if (stage <= UpdateExecutorTaskStageCompleted) {
            state->stage_progress = progress;
        }
    }

    // The total is 0 until the manifest has been read, and stays 0 when no working group is
    // selected. This branch avoids dividing by it and shows 1.
    if (state->total_progress_points == 0) {
        state->overall_progress = 1;
    } else if (state->stage != UpdateExecutorTaskStageCompleted &&
               state->stage != UpdateExecutorTaskStageError) {
        // With all groups selected, 917RadioWrite at 50 gives 28 + 149 * 50 / 100 = 102 points,
        // and 102 * 100 / 410 = 24 percent. Completed and Error skip this and keep the last
        // overall value.
        uint32_t points =
            state->completed_stages_points +
            update_task_stage_progress[state->stage].weight * state->stage_progress / 100;
        uint32_t overall = points * 100 / state->total_progress_points;
        // Limited before the cast, since a larger value could wrap in eight bits.
        state->overall_progress = overall > 100 ? 100 : (uint8_t)overall;
    }

    if (task->status_change_callback) {
        task->status_change_callback(vela_string_get_cstr(state->status), state->stage,
                                     state->overall_progress, task->status_change_context);
    }
}

// The task has one file handle, so a file left open by an earlier step is closed first. False
// means the open failed; the file must already exist.
bool update_executor_task_open_file(UpdateExecutorTask* task, VelaString* path) {
    update_task_close_file(task);
    VELA_LOG_I(TAG, "Opening file: %s", vela_string_get_cstr(path));
    return storage_file_open(task->file, vela_string_get_cstr(path), FSAM_READ, FSOM_OPEN_EXISTING);
}

// Does nothing when no file is open, so it can be called on any exit path.
void update_task_close_file(UpdateExecutorTask* task) {
    if (storage_file_is_open(task->file)) {
        storage_file_close(task->file);
    }
}

bool update_task_check_file_exists(UpdateExecutorTask* task, VelaString* path) {
    return storage_file_exists(task->storage, vela_string_get_cstr(path));
}

// False also when no manifest is loaded, which keeps update_task_get_task_groups from selecting
// anything beyond Prepare.
static bool update_task_path_set(UpdateExecutorTask* task, UpdateManifestPath which) {
    UpdateManifest* manifest = update_config_get_manifest(task->config);
    return manifest && !vela_string_empty(updater_manifest_get_path(manifest, which));
}

// A group needs both the session's flag and a path in the manifest. A flag without a path drops
// the group instead of failing the update. Firmware and resources together give 2 | 4 | 32 = 38.
uint8_t update_task_get_task_groups(UpdateExecutorTask* task) {
    const UpdaterSessionConfig* session = &task->session_config;
    uint8_t groups = UpdateExecutorTaskStageGroupPrepare;
    if (session->do_update_u5_firmware && update_task_path_set(task, UpdateManifestPathDfu)) {
        groups |= UpdateExecutorTaskStageGroupFirmware;
    }
    if (session->do_update_917_firmware && update_task_path_set(task, UpdateManifestPath917)) {
        groups |= UpdateExecutorTaskStageGroup917;
    }
    if (session->do_update_917_radio_stack &&
        update_task_path_set(task, UpdateManifestPath917Radio)) {
        groups |= UpdateExecutorTaskStageGroup917Radio;
    }
    if (session->do_update_resources && update_task_path_set(task, UpdateManifestPathResources)) {
        groups |= UpdateExecutorTaskStageGroupResources;
    }
    return groups;
}

// Reports a fixed percentage before each check, so that a false return leaves the number that
// picks the error message. On success state->groups and total_progress_points are set for the rest
// of the run.
bool update_executor_task_parse_manifest(UpdateExecutorTask* task) {
    UpdateExecutorTaskState* state = &task->state;
    // Cleared before the first report, which would otherwise be worked out from an earlier run's
    // totals.
    state->stage_progress = 0;
    state->overall_progress = 0;
    state->total_progress_points = 0;
    state->completed_stages_points = 0;
    state->groups = 0;
    update_executor_task_set_progress(task, UpdateExecutorTaskStageReadManifest, 0);

    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, 5);
    if (!vela_hal_version_check_target_match()) {
        VELA_LOG_E(TAG, "Hardware target is not %u", UPDATE_TASK_TARGET);
        return false;
    }

    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, 15);
    VelaString* manifest_path = vela_string_alloc();
    bool ok = update_config_read_pointer_file(task->storage, manifest_path);
    if (!ok) {
        VELA_LOG_E(TAG, "Cannot read %s", UPDATE_POINTER_FILE_PATH);
    } else {
        // The flags must be loaded before update_task_get_task_groups reads them below.
        updater_session_config_load(&task->session_config);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, 25);
        ok = update_config_load(task->config, vela_string_get_cstr(manifest_path)) ==
             UpdateConfigValidationOK;
    }
    // Freed ahead of the return, so both outcomes release it.
    vela_string_free(manifest_path);
    if (!ok) {
        return false;
    }

    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, 35);
    UpdateManifest* manifest = update_config_get_manifest(task->config);
    if (!manifest) {
        return false;
    }

    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, 45);
    // The total is summed from the groups, so they have to be set first.
    state->groups = update_task_get_task_groups(task);
    state->total_progress_points =
        update_task_points_below(state->groups, UpdateExecutorTaskStageCompleted);

    // Files that must exist for the selected groups. Each percentage lies in the matching row of
    // update_task_error_detail: 65 gives "No 917 FW file" and 90 "No Resources file".
    static const struct {
        UpdateExecutorTaskStageGroup group;
        UpdateManifestPath path;
        uint8_t progress;
    } required[] = {
        {UpdateExecutorTaskStageGroupFirmware, UpdateManifestPathDfu, 55},
        {UpdateExecutorTaskStageGroup917, UpdateManifestPath917, 65},
        {UpdateExecutorTaskStageGroup917Radio, UpdateManifestPath917Radio, 75},
        {UpdateExecutorTaskStageGroupResources, UpdateManifestPathResources, 90},
    };
    for (size_t i = 0; i < sizeof(required) / sizeof(required[0]); i++) {
        // A file named in the manifest but belonging to an unselected group may be missing.
        if (!(state->groups & required[i].group)) {
            continue;
        }
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress,
                                          required[i].progress);
        VelaString* path = updater_manifest_get_path(manifest, required[i].path);
        if (!update_task_check_file_exists(task, path)) {
            VELA_LOG_E(TAG, "Missing file %s", vela_string_get_cstr(path));
            return false;
        }
    }

    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, 100);
    return true;
}

// `ok` gates each step, so the first failure skips the remaining groups. The radio image comes
// before the application image, as in the stage enum; swapping them would make the overall
// percentage jump back.
int32_t update_executor_task_worker_general(void* context) {
    UpdateExecutorTask* task = (UpdateExecutorTask*)context;
    bool ok = update_executor_task_parse_manifest(task);
    const uint8_t groups = task->state.groups;
    if (ok && (groups & UpdateExecutorTaskStageGroupFirmware)) {
        ok = update_task_write_dfu(task);
    }
    if (ok && (groups & UpdateExecutorTaskStageGroup917Radio)) {
        ok = update_task_write_917(task, true);
    }
    if (ok && (groups & UpdateExecutorTaskStageGroup917)) {
        ok = update_task_write_917(task, false);
    }
    if (ok && (groups & UpdateExecutorTaskStageGroupResources)) {
        ok = update_task_handle_resources(task);
    }
    // update_task_write_dfu returns with its file still open, and this closes it on success and
    // failure alike.
    update_task_close_file(task);
    if (ok) {
        update_executor_task_set_progress(task, UpdateExecutorTaskStageCompleted, 100);
    }
    // Runs on both outcomes, before a failure is reported.
    vela_hal_power_reset_917(false);
    if (!ok) {
        // The 0 is not stored: Error keeps the percentage of the failing stage. The return code of
        // -1 then stops update_task_worker_thread_cb from resetting the device.
        update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
        return -1;
    }
    return 0;
}

// Acts on the final stop of a run that returned 0. Other state changes and failed runs leave the
// session file in place and the device running.
void update_task_worker_thread_cb(VelaThread* thread, VelaThreadState state, void* context) {
    if (state != VelaThreadStateStopped || vela_thread_get_return_code(thread) != 0) {
        return;
    }
    // Has to come before the reset, after which nothing here runs.
    updater_session_config_delete();
    vela_delay_ms(UPDATE_TASK_RESET_DELAY_MS);
    vela_hal_cortex_system_reset();
}
