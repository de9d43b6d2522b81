// The resources group: the files and folders of the old index are removed, then the archive is
// unpacked into "/ext" (it brings the new index with it).
#include <core/log.h>
#include <toolbox/path/path.h>
#include <toolbox/tar/tar_archive.h>
#include <toolbox/update_lib/resource_index.h>

#include "update_executor_task_i.h"

// Replaces the resources in "/ext" with the contents of an archive. The archive is opened and
// walked through once before anything is removed; then the old index drives the cleanup and the
// archive is unpacked. Cleanup failures are logged and do not stop the update, while a bad archive
// or a failed unpack does. Percentages go to the task under the stage set last, so each stage is
// set before its loop.
#define TAG "UpdExecTask"

// Carries the archive as well as the task, because the unpack callback has to ask it how far
// reading has come.
typedef struct {
    UpdateExecutorTask* task;
    TarArchive* archive;
} UpdateTaskUnpackContext;

// `path` is a buffer the caller lends, reused for each entry. An error is not returned, so the
// cleanup goes on to the next entry.
static void update_task_remove(UpdateExecutorTask* task, const char* name, VelaString* path) {
    path_concat(UPDATE_TASK_RESOURCES_PATH, name, path);
    FS_Error error = storage_common_remove(task->storage, vela_string_get_cstr(path));
    if (error != FSE_OK && error != FSE_EXIST) {
        VELA_LOG_E(TAG, "%s remove failed, cause %s", vela_string_get_cstr(path),
                   storage_error_get_desc(error));
    }
}

void update_task_cleanup_resources(UpdateExecutorTask* task) {
    VELA_LOG_D(TAG, "Cleaning up old manifest");
    ResourceManifestReader* reader = resource_manifest_reader_alloc(task->storage);
    // Without an old index nothing is removed, and the caller still unpacks the new archive.
    if (!resource_manifest_reader_open(reader, UPDATE_TASK_RESOURCE_INDEX_PATH)) {
        VELA_LOG_W(TAG, "No existing manifest");
        resource_manifest_reader_free(reader);
        return;
    }

    // A first pass counts the entries, since the percentages below need the totals.
    uint32_t n_dirs = 0, n_files = 0;
    ResourceManifestEntry* entry;
    while ((entry = resource_manifest_reader_next(reader)) != NULL) {
        if (entry->type == ResourceManifestEntryTypeDirectory) {
            n_dirs++;
        } else if (entry->type == ResourceManifestEntryTypeFile) {
            n_files++;
        }
    }
    // Counting has read to the end, so the removal pass would otherwise find nothing.
    resource_manifest_rewind(reader);

    VelaString* path = vela_string_alloc();
    update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileCleanup, 0);
    uint32_t done = 0;
    while ((entry = resource_manifest_reader_next(reader)) != NULL) {
        if (entry->type != ResourceManifestEntryTypeFile) {
            continue;
        }
        // With four files this reports 0, 20, 40 and 60, the share done before the current
        // removal.
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress,
                                          (uint8_t)(done * 100 / (n_files + 1)));
        VELA_LOG_D(TAG, "Removing %s", vela_string_get_cstr(entry->name));
        update_task_remove(task, vela_string_get_cstr(entry->name), path);
        done++;
    }

    // Backwards, so nested folders go before their parents.
    update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesDirCleanup, 0);
    done = 0;
    // Starts from the end that the file loop has just reached, so there must be no rewind between
    // the two loops.
    while ((entry = resource_manifest_reader_previous(reader)) != NULL) {
        if (entry->type != ResourceManifestEntryTypeDirectory) {
            continue;
        }
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress,
                                          (uint8_t)(done * 100 / (n_dirs + 1)));
        VELA_LOG_D(TAG, "Removing folder %s", vela_string_get_cstr(entry->name));
        update_task_remove(task, vela_string_get_cstr(entry->name), path);
        done++;
    }
    vela_string_free(path);
    resource_manifest_reader_free(reader);
}

bool update_task_resource_unpack_cb(const char* name, bool is_directory, void* context) {
    UpdateTaskUnpackContext* ctx = (UpdateTaskUnpackContext*)context;
    int32_t processed = 0, total = 0;
    tar_archive_get_read_progress(ctx->archive, &processed, &total);
    // Worked out in 64 bits because processed * 100 overflows 32 bits above 21,474,836. The added
    // 1 avoids dividing by zero when the total is 0: 500 of 999 gives 50.
    const int64_t percent = (int64_t)processed * 100 / ((int64_t)total + 1);
    update_executor_task_set_progress(ctx->task, UpdateExecutorTaskStageProgress,
                                      (uint8_t)(percent < 0 ? 0 : percent));
    return true;
}

// Walks every entry of the archive without writing anything, so that a damaged archive, or one
// the unpack would refuse, is found before the old resources are removed.
static bool update_task_resources_check_archive(UpdateExecutorTask* task, const char* path) {
    // A separate archive object, so this walk does not move the one the caller has open for
    // unpacking.
    TarArchive* archive = tar_archive_alloc(task->storage);
    bool ok = tar_archive_open(archive, path, TarOpenModeRead);
    if (ok) {
        ok = tar_archive_check(archive, NULL);
    }
    tar_archive_free(archive);
    return ok;
}

bool update_task_handle_resources(UpdateExecutorTask* task) {
    TarArchive* archive = tar_archive_alloc(task->storage);
    // With the group not selected there is nothing to do, which counts as success.
    if (!(task->state.groups & UpdateExecutorTaskStageGroupResources)) {
        tar_archive_free(archive);
        return true;
    }
    UpdateManifest* manifest = update_config_get_manifest(task->config);
    const char* path =
        vela_string_get_cstr(updater_manifest_get_path(manifest, UpdateManifestPathResources));
    if (!tar_archive_open(archive, path, TarOpenModeRead)) {
        VELA_LOG_E(TAG, "Cannot open resources archive %s", path);
        tar_archive_free(archive);
        return false;
    }
    if (!update_task_resources_check_archive(task, path)) {
        VELA_LOG_E(TAG, "Resources archive %s is damaged, old resources kept", path);
        tar_archive_free(archive);
        // Moves to the unpack stage so that the failure reads "SD unpack error" with "#[11-0]"
        // instead of being put down to an earlier stage.
        update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileUnpack, 0);
        return false;
    }
    update_task_cleanup_resources(task);

    UpdateTaskUnpackContext context = {task, archive};
    // Cleanup counts as done here even if there was no old index: with resources alone, 21 + 14 =
    // 35 of 108 points, or 32 percent.
    update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileUnpack, 0);
    // `context` is on this stack frame, so the unpack must finish before the function returns.
    tar_archive_set_file_callback(archive, update_task_resource_unpack_cb, &context);
    const bool ok = tar_archive_unpack_to(archive, UPDATE_TASK_RESOURCES_PATH, NULL);
    tar_archive_free(archive);
    return ok;
}
