// The storage service's answer to path, card and service commands.
#include <storage/storage_i.h>

#include <core/check.h>
#include <core/log.h>
#include <storage/storage_processing.h>
#include <storage/storages/storage_ext.h>

// Answers the commands that name a path, the card or the service as a whole instead of an open
// handle. Most follow one route: storage_resolve leaves the path without aliases in
// app->path_aliased and yields the storage, storage_resolved_volume_path turns that string into a
// volume path, and the storage's function table does the work. The resolve must succeed before the
// volume path is asked for, since an unknown storage type there is a crash. Removing, creating
// directories, partitioning and the card commands test read_only before they reach the volume.
#define TAG "StorageProcessing"

// Shared by the MkDir command and the creation of application data folders, so both obey the
// read-only flag. The timestamp moves before the volume answers, also when the directory already
// exists.
FS_Error storage_process_mkdir(StorageData* storage, const char* volume_path) {
    if (storage->read_only) {
        return FSE_DENIED;
    }
    storage_touch(storage);
    return storage->fs_api->common.mkdir(storage, volume_path);
}

// Compares two paths after trimming and alias replacement, using strings of its own because
// app->path_aliased has room for one path. The service paths are compared, not volume paths. An
// unknown prefix, an unmounted storage or two different storages give false.
static bool storage_process_equivalent_path(Storage* app, SADataCEquivPath* data) {
    VelaString* path1 = vela_string_alloc_set_str(data->path1);
    VelaString* path2 = vela_string_alloc_set_str(data->path2);
    VelaString* paths[2] = {path1, path2};
    for (size_t i = 0; i < 2; i++) {
        size_t size = vela_string_size(paths[i]);
        // Trailing slashes go first so that "/ext/a/" and "/ext/a" compare equal. A path made of
        // slashes alone ends up empty and matches no storage.
        while (size > 0 && vela_string_get_char(paths[i], size - 1) == '/') {
            size--;
        }
        vela_string_left(paths[i], size);
        storage_process_alias(app, paths[i], data->thread_id, false);
    }
    if (data->check_subdir) {
        // Whether path2 lies inside path1.
        vela_string_push_back(path1, '/');
        vela_string_push_back(path2, '/');
        // The added slashes keep the comparison on whole names. For path1 "/ext/a", path2
        // "/ext/a/b" is cut to seven characters, "/ext/a/", and matches; "/ext/ab" is cut to
        // "/ext/ab" and does not. A path2 shorter than path1 stays as it is and cannot match.
        if (vela_string_size(path2) > vela_string_size(path1)) {
            vela_string_left(path2, vela_string_size(path1));
        }
    }
    const StorageType type1 = storage_get_type_by_path(path1);
    const StorageType type2 = storage_get_type_by_path(path2);
    bool result = false;
    StorageData* storage;
    if (type1 == type2 && storage_get_data(app, type1, &storage) == FSE_OK) {
        result = storage->fs_api->common.equivalent_path(vela_string_get_cstr(path1),
                                                         vela_string_get_cstr(path2));
    }
    vela_string_free(path1);
    vela_string_free(path2);
    return result;
}

// Flushes every file open for writing, then closes the gate for good.
static void storage_process_shutdown(Storage* app) {
    for (size_t i = 0; i < ST_MAX; i++) {
        StorageData* storage = &app->storage[i];
        if (storage->read_only) {
            continue;
        }
        for (StorageFile* entry = storage->files; entry; entry = entry->next) {
            // Entries of directories and read handles have nothing to flush. The result of each
            // sync ends up in its own handle and does not stop the loop.
            if (entry->access_mode & FSAM_WRITE) {
                storage_touch(storage);
                storage->fs_api->file.sync(storage, entry->file);
            }
        }
    }
    // The flag is cleared after the loops, so a cleared flag means that every sync has been
    // attempted.
    vela_event_flag_clear(app->shutdown_gate, STORAGE_SHUTDOWN_GATE_BIT);
    VELA_LOG_I(TAG, "Storage shutdown done");
}

static FS_Error storage_process_make_partitions(Storage* app, SADataPath* data) {
    vela_string_set_str(app->path_aliased, data->path);
    storage_process_alias(app, app->path_aliased, data->thread_id, false);
    // Partitioning concerns the whole card, so the command takes just the root path "/" and no
    // path inside a storage.
    if (vela_string_cmp_str(app->path_aliased, "/") != 0) {
        return FSE_INVALID_NAME;
    }
    // Both volumes are rewritten, so one read-only storage is enough to refuse.
    if (app->storage[ST_BKP].read_only || app->storage[ST_EXT].read_only) {
        return FSE_DENIED;
    }
    const FS_Error error = storage_ext_mk_partititons();
    // Both timestamps move whatever the result, since a failed run may already have changed the
    // card.
    storage_touch(&app->storage[ST_BKP]);
    storage_touch(&app->storage[ST_EXT]);
    return error;
}

// The card commands that act on one mounted, writable storage.
static FS_Error storage_process_card(Storage* app, StorageMessage* message) {
    StorageData* storage;
    FS_Error error = storage_resolve(app, message->data->path.path, message->data->path.thread_id,
                                     false, &storage);
    if (error != FSE_OK) {
        return error;
    }
    if (storage->read_only) {
        return FSE_DENIED;
    }
    if (message->command == StorageCommandSDFormat) {
        error = storage->fs_api->storage.format(storage);
    } else if (message->command == StorageCommandSDMount) {
        error = storage->fs_api->storage.mount(storage);
    } else {
        error = storage->fs_api->storage.unmount(storage);
    }
    // The timestamp moves after success and failure alike, so anyone comparing timestamps sees
    // that the volume may have changed.
    storage_touch(storage);
    return error;
}

void storage_process_path_message(Storage* app, StorageMessage* message) {
    SAData* data = message->data;
    SAReturn* answer = message->return_data;
    StorageData* storage;
    FS_Error error;
    switch (message->command) {
    case StorageCommandCommonTimestamp:
        error = storage_resolve(app, data->ctimestamp.path, data->ctimestamp.thread_id, false,
                                &storage);
        // The caller may pass no timestamp pointer and still learn from the error whether the
        // storage is mounted.
        if (error == FSE_OK && data->ctimestamp.timestamp) {
            *data->ctimestamp.timestamp = storage->timestamp;
        }
        answer->error_value = error;
        break;
    case StorageCommandCommonStat:
        error = storage_resolve(app, data->cstat.path, data->cstat.thread_id, false, &storage);
        if (error == FSE_OK) {
            error = storage->fs_api->common.stat(storage, storage_resolved_volume_path(app),
                                                 data->cstat.fileinfo);
        }
        answer->error_value = error;
        break;
    case StorageCommandCommonRemove:
        error = storage_resolve(app, data->path.path, data->path.thread_id, false, &storage);
        if (error == FSE_OK) {
            // The open check comes before the read-only check, so an open path on a read-only
            // storage is answered with FSE_ALREADY_OPEN. A refused remove leaves the timestamp
            // alone.
            if (storage_path_already_open(app->path_aliased, (FS_AccessMode)0, storage)) {
                error = FSE_ALREADY_OPEN;
            } else if (storage->read_only) {
                error = FSE_DENIED;
            } else {
                storage_touch(storage);
                error = storage->fs_api->common.remove(storage, storage_resolved_volume_path(app));
            }
        }
        answer->error_value = error;
        break;
    case StorageCommandCommonMkDir:
        // Folders are created here because the volume makes one level at a time: for "/data/saves"
        // the application's data folder has to exist before "saves" can be made.
        error = storage_resolve(app, data->path.path, data->path.thread_id, true, &storage);
        if (error == FSE_OK) {
            error = storage_process_mkdir(storage, storage_resolved_volume_path(app));
        }
        answer->error_value = error;
        break;
    case StorageCommandCommonFSInfo:
        error =
            storage_resolve(app, data->cfsinfo.fs_path, data->cfsinfo.thread_id, false, &storage);
        if (error == FSE_OK) {
            // The flag comes from the service's own state and is filled in before the volume is
            // asked, so it is valid even if fs_info fails.
            if (data->cfsinfo.is_read_only) {
                *data->cfsinfo.is_read_only = storage->read_only;
            }
            error = storage->fs_api->common.fs_info(storage, storage_resolved_volume_path(app),
                                                    data->cfsinfo.total_space,
                                                    data->cfsinfo.free_space);
        }
        answer->error_value = error;
        break;
    case StorageCommandSDFormat:
    case StorageCommandSDMount:
    case StorageCommandSDUnmount:
        answer->error_value = storage_process_card(app, message);
        break;
    case StorageCommandSDInfo:
        error = storage_resolve(app, data->sdinfo.path, data->sdinfo.thread_id, false, &storage);
        if (error == FSE_OK) {
            vela_check(data->sdinfo.info);
            error = storage->fs_api->storage.info(storage, data->sdinfo.info);
            storage_touch(storage);
        }
        answer->error_value = error;
        break;
    case StorageCommandSDStatus:
        // The resolve result is itself the status: FSE_OK when mounted, FSE_NOT_READY when not,
        // FSE_INVALID_NAME when the path names no storage.
        answer->error_value =
            storage_resolve(app, data->path.path, data->path.thread_id, false, &storage);
        break;
    case StorageCommandSDMakePartitions:
        answer->error_value = storage_process_make_partitions(app, &data->path);
        break;
    case StorageCommandCommonResolvePath:
        vela_check(data->cresolvepath.path);
        // The sender's string is rewritten in place, and a "/data" path also gets its folders
        // created. No error is reported.
        storage_process_alias(app, data->cresolvepath.path, data->cresolvepath.thread_id, true);
        break;
    case StorageCommandCommonEquivalentPath:
        answer->bool_value = storage_process_equivalent_path(app, &data->cequivpath);
        break;
    case StorageCommandBackupReadOnly:
        // This affects later commands: handles that are already open are refused at their next
        // write, truncate or sync.
        app->storage[ST_BKP].read_only = data->readonly.readonly;
        answer->bool_value = true;
        break;
    case StorageCommandCommonShutdown:
        storage_process_shutdown(app);
        break;
    default:
        // Unknown commands are answered with the zeroed answer.
        break;
    }
}
