// The storage service's answer to each message: handle commands here, path, card and service
// commands in storage_processing_path.cpp.
#include <storage/storage_i.h>

#include <core/check.h>
#include <storage/storage_processing.h>
#include <vela_hal_rtc.h>

// Carries out one storage message at a time and writes its answer into the message. An open
// resolves the path, registers the handle with the storage it belongs to and passes it to the
// volume's function table; later commands carry just the handle, and storage_by_file finds the
// storage again from that registration until a close removes it. Operations that change a volume
// first go through storage_writable. The function results go to return_data, the reason for a
// failure to the handle's error_id. storage_process_message unlocks the message's lock as its last
// step.
void storage_touch(StorageData* storage) {
    storage->timestamp = (uint32_t)vela_hal_rtc_get_timestamp();
}

// Searches the storages for the one that has this handle registered. A handle that was not opened,
// or is already closed, belongs to none: the result is NULL and error_id tells the caller why.
static StorageData* storage_by_file(Storage* app, File* file) {
    vela_check(file);
    for (size_t i = 0; i < ST_MAX; i++) {
        if (storage_has_file(file, &app->storage[i])) {
            return &app->storage[i];
        }
    }
    file->error_id = FSE_INVALID_PARAMETER;
    return NULL;
}

// Refuses a change on a read-only storage and otherwise moves its timestamp. The timestamp moves
// before the volume acts, so it also advances when the operation then fails.
static bool storage_writable(StorageData* storage, File* file) {
    if (storage->read_only) {
        file->error_id = FSE_DENIED;
        return false;
    }
    storage_touch(storage);
    return true;
}

static bool storage_process_file_open(Storage* app, SADataFOpen* data) {
    File* file = data->file;
    vela_check(file);
    StorageData* storage;
    // With create_folders set, opening "/data/a.txt" makes the application's data folder first if
    // it is missing, whatever the access mode.
    const FS_Error error = storage_resolve(app, data->path, data->thread_id, true, &storage);
    if (error != FSE_OK) {
        file->error_id = error;
        return false;
    }
    // The check uses the path after alias replacement, so a file opened through "/data" and
    // through its full "/ext/apps_data" path is compared under one name.
    if (storage_path_already_open(app->path_aliased, data->access_mode, storage)) {
        file->error_id = FSE_ALREADY_OPEN;
        return false;
    }
    // Creating or truncating changes the volume even through a read-only handle.
    const bool may_change = (data->access_mode & FSAM_WRITE) ||
                            (data->open_mode & ~FSOM_NONBLOCKING) != FSOM_OPEN_EXISTING;
    // FSAM_READ with FSOM_OPEN_EXISTING, with or without FSOM_NONBLOCKING, skips the check and
    // works on a read-only storage. FSAM_READ with FSOM_OPEN_ALWAYS could create the file, so
    // there it ends in FSE_DENIED.
    if (may_change && !storage_writable(storage, file)) {
        return false;
    }
    // The entry stays until the handle is closed, also when the volume refuses the open.
    storage_push_storage_file(file, app->path_aliased, data->access_mode, storage);
    return storage->fs_api->file.open(storage, file, storage_resolved_volume_path(app),
                                      data->access_mode, data->open_mode);
}

static bool storage_process_dir_open(Storage* app, SADataDOpen* data) {
    File* file = data->file;
    vela_check(file);
    StorageData* storage;
    const FS_Error error = storage_resolve(app, data->path, data->thread_id, true, &storage);
    if (error != FSE_OK) {
        file->error_id = error;
        return false;
    }
    // A directory has no access mode, so 0 stands in for it here and in its entry. Shutdown, which
    // looks for FSAM_WRITE, therefore passes directories over.
    if (storage_path_already_open(app->path_aliased, (FS_AccessMode)0, storage)) {
        file->error_id = FSE_ALREADY_OPEN;
        return false;
    }
    storage_push_storage_file(file, app->path_aliased, (FS_AccessMode)0, storage);
    return storage->fs_api->dir.open(storage, file, storage_resolved_volume_path(app));
}

static bool storage_process_close(Storage* app, File* file) {
    StorageData* storage = storage_by_file(app, file);
    if (!storage) {
        return false;
    }
    StorageEvent event;
    bool result;
    // The type recorded in the handle picks the close function, not the command, so FileClose and
    // DirClose behave alike. Any other type is refused and its entry stays registered.
    if (file->type == FileTypeOpenDir) {
        result = storage->fs_api->dir.close(storage, file);
        event.type = StorageEventTypeDirClose;
    } else if (file->type == FileTypeOpenFile) {
        result = storage->fs_api->file.close(storage, file);
        event.type = StorageEventTypeFileClose;
    } else {
        file->error_id = FSE_INVALID_PARAMETER;
        return false;
    }
    // The entry goes after the volume's close, which still needs the FIL or DIR attached to it. It
    // goes even if that close failed, so the handle cannot be used again and result is the one
    // trace of the failure.
    storage_pop_storage_file(file, storage);
    vela_pubsub_publish(app->pubsub, &event);
    file->type = FileTypeClosed;
    return result;
}

static void storage_process_file_message(Storage* app, StorageMessage* message) {
    SAData* data = message->data;
    SAReturn* answer = message->return_data;
    File* file = data->file.file;
    StorageData* storage;
    switch (message->command) {
    case StorageCommandFileRead:
        // Each case looks up the storage first; when none is found the answer is left as it came
        // and error_id holds FSE_INVALID_PARAMETER.
        if ((storage = storage_by_file(app, file))) {
            answer->uint16_value = storage->fs_api->file.read(storage, file, data->fread.buff,
                                                              data->fread.bytes_to_read);
        }
        break;
    case StorageCommandFileWrite:
        // The order of the two tests matters: storage_writable dereferences the storage, so the
        // lookup must have succeeded.
        if ((storage = storage_by_file(app, file)) && storage_writable(storage, file)) {
            answer->uint16_value = storage->fs_api->file.write(storage, file, data->fwrite.buff,
                                                               data->fwrite.bytes_to_write);
        }
        break;
    case StorageCommandFileSeek:
        if ((storage = storage_by_file(app, file))) {
            answer->bool_value = storage->fs_api->file.seek(storage, file, data->fseek.offset,
                                                            data->fseek.from_start);
        }
        break;
    case StorageCommandFileTell:
        if ((storage = storage_by_file(app, file))) {
            answer->uint64_value = storage->fs_api->file.tell(storage, file);
        }
        break;
    case StorageCommandFileSize:
        if ((storage = storage_by_file(app, file))) {
            answer->uint64_value = storage->fs_api->file.size(storage, file);
        }
        break;
    case StorageCommandFileEof:
        if ((storage = storage_by_file(app, file))) {
            answer->bool_value = storage->fs_api->file.eof(storage, file);
        }
        break;
    case StorageCommandFileTruncate:
        if ((storage = storage_by_file(app, file)) && storage_writable(storage, file)) {
            answer->bool_value = storage->fs_api->file.truncate(storage, file);
        }
        break;
    case StorageCommandFileSync:
        // A sync counts as a change: it is refused on a read-only storage and moves the timestamp.
        if ((storage = storage_by_file(app, file)) && storage_writable(storage, file)) {
            answer->bool_value = storage->fs_api->file.sync(storage, file);
        }
        break;
    case StorageCommandDirRead:
        if ((storage = storage_by_file(app, file))) {
            answer->bool_value = storage->fs_api->dir.read(
                storage, file, data->dread.fileinfo, data->dread.name, data->dread.name_length);
        }
        break;
    case StorageCommandDirRewind:
        if ((storage = storage_by_file(app, file))) {
            answer->bool_value = storage->fs_api->dir.rewind(storage, file);
        }
        break;
    default:
        break;
    }
}

void storage_process_message(Storage* app, StorageMessage* message) {
    vela_check(app);
    vela_check(message);
    switch (message->command) {
    case StorageCommandFileOpen:
        message->return_data->bool_value = storage_process_file_open(app, &message->data->fopen);
        break;
    case StorageCommandDirOpen:
        message->return_data->bool_value = storage_process_dir_open(app, &message->data->dopen);
        break;
    case StorageCommandFileClose:
    case StorageCommandDirClose:
        message->return_data->bool_value = storage_process_close(app, message->data->file.file);
        break;
    case StorageCommandFileRead:
    case StorageCommandFileWrite:
    case StorageCommandFileSeek:
    case StorageCommandFileTell:
    case StorageCommandFileTruncate:
    case StorageCommandFileSize:
    case StorageCommandFileSync:
    case StorageCommandFileEof:
    case StorageCommandDirRead:
    case StorageCommandDirRewind:
        storage_process_file_message(app, message);
        break;
    // Commands that carry no open handle are answered in the path part, which also takes care of
    // unknown ones.
    default:
        storage_process_path_message(app, message);
        break;
    }
    vela_string_set_str(app->path_aliased, "");
    vela_string_set_str(app->path_storage, "");
    // The unlock must come last: it tells the sender that the answer is complete, so nothing may
    // be written to the message after it.
    vela_api_lock_unlock(message->lock);
}
