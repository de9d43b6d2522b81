// Paths of the storage service: which storage a path names, the application aliases "/data" and
// "/assets", and the path handed to the volume layer.
#include <storage/storage_i.h>

#include <string.h>

#include <core/check.h>
#include <storage/storage_processing.h>

// Turns the path a caller sends into a storage and a path its volume understands. storage_resolve
// copies the path into app->path_aliased, rewrites a leading "/data" or "/assets" to the calling
// application's folder under "/ext", then picks the storage from the first four characters.
// storage_resolved_volume_path later reads that same string and builds the volume path in
// app->path_storage. Both strings belong to the app and hold one path at a time, so the next
// resolve overwrites the last.
#define STORAGE_APPS_DATA "/ext/apps_data"
#define STORAGE_APPS_ASSETS "/ext/apps_assets"

StorageType storage_get_type_by_path(VelaString* path) {
    vela_check(path);
    const char* text = vela_string_get_cstr(path);
    const size_t size = vela_string_size(path);
    // A prefix counts when it is the whole path or is followed by a slash: "/ext" and "/ext/a"
    // pass, while "/ext2" has '2' at index 4 and yields ST_MAX. The length test also keeps the
    // four-byte compares inside the string.
    if (size < 4 || (size > 4 && text[4] != '/')) {
        return ST_MAX;
    }
    if (memcmp(text, STORAGE_EXT_PATH_PREFIX, 4) == 0) {
        return ST_EXT;
    }
    if (memcmp(text, STORAGE_BKP_PATH_PREFIX, 4) == 0) {
        return ST_BKP;
    }
    return ST_MAX;
}

FS_Error storage_get_data(Storage* app, StorageType type, StorageData** storage) {
    vela_check(app);
    vela_check(storage);
    // ST_MAX, the result for an unknown prefix, is refused before it can index the array. On
    // either failure *storage stays unwritten.
    if (type >= ST_MAX) {
        return FSE_INVALID_NAME;
    }
    if (app->storage[type].status != StorageStatusOK) {
        return FSE_NOT_READY;
    }
    *storage = &app->storage[type];
    return FSE_OK;
}

void storage_volume_path(StorageData* storage, const char* path, VelaString* out) {
    vela_check(storage && path && out);
    // path + 4 must not pass the terminator: "/ext" gives the bare prefix, "/ext/a.txt" the prefix
    // plus "/a.txt".
    vela_check(strlen(path) >= 4);
    vela_string_set_str(out, storage->fs_api->storage.prefix(storage));
    vela_string_cat_str(out, path + 4);
}

const char* cstr_storage_path(Storage* app, StorageType type, VelaString* path) {
    vela_check(app);
    vela_check(path);
    if (type >= ST_MAX) {
        vela_crash("Invalid storage type");
    }
    // The returned pointer looks into app->path_storage, so it holds until the next call rewrites
    // that string.
    storage_volume_path(&app->storage[type], vela_string_get_cstr(path), app->path_storage);
    return vela_string_get_cstr(app->path_storage);
}

// The application's data folder and its parent, when missing; results are ignored.
static void storage_create_app_data_folders(Storage* app, const char* appid) {
    StorageData* ext;
    if (storage_get_data(app, ST_EXT, &ext) != FSE_OK) {
        return;
    }
    VelaString* folder = vela_string_alloc_printf(STORAGE_APPS_DATA "/%s", appid);
    VelaString* volume_path = vela_string_alloc();
    storage_volume_path(ext, vela_string_get_cstr(folder), volume_path);
    if (ext->fs_api->common.stat(ext, vela_string_get_cstr(volume_path), NULL) != FSE_OK) {
        // FatFs creates one directory level per call, so the shared parent must come before the
        // application's folder.
        storage_volume_path(ext, STORAGE_APPS_DATA, volume_path);
        storage_process_mkdir(ext, vela_string_get_cstr(volume_path));
        storage_volume_path(ext, vela_string_get_cstr(folder), volume_path);
        storage_process_mkdir(ext, vela_string_get_cstr(volume_path));
    }
    vela_string_free(volume_path);
    vela_string_free(folder);
}

void storage_process_alias(Storage* app, VelaString* path, VelaThreadId thread_id,
                           bool create_folders) {
    vela_check(app);
    vela_check(path);
    const char* appid = vela_thread_get_appid(thread_id);
    if (!appid) {
        appid = "system";
    }
    // For appid "notes", "/data/a.txt" becomes "/ext/apps_data/notes/a.txt"; the rest of the path
    // is kept.
    if (vela_string_start_with_str(path, STORAGE_APP_DATA_PATH_PREFIX)) {
        VelaString* replacement = vela_string_alloc_printf(STORAGE_APPS_DATA "/%s", appid);
        vela_string_replace_at(path, 0, strlen(STORAGE_APP_DATA_PATH_PREFIX),
                               vela_string_get_cstr(replacement));
        vela_string_free(replacement);
        if (create_folders) {
            storage_create_app_data_folders(app, appid);
        }
    } else if (vela_string_start_with_str(path, STORAGE_APP_ASSETS_PATH_PREFIX)) {
        VelaString* replacement = vela_string_alloc_printf(STORAGE_APPS_ASSETS "/%s", appid);
        vela_string_replace_at(path, 0, strlen(STORAGE_APP_ASSETS_PATH_PREFIX),
                               vela_string_get_cstr(replacement));
        vela_string_free(replacement);
    }
}

FS_Error storage_resolve(Storage* app, const char* path, VelaThreadId thread_id,
                         bool create_folders, StorageData** storage) {
    vela_check(path);
    vela_string_set_str(app->path_aliased, path);
    storage_process_alias(app, app->path_aliased, thread_id, create_folders);
    return storage_get_data(app, storage_get_type_by_path(app->path_aliased), storage);
}

const char* storage_resolved_volume_path(Storage* app) {
    return cstr_storage_path(app, storage_get_type_by_path(app->path_aliased), app->path_aliased);
}
