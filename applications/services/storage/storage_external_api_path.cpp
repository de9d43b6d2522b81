// The storage client's path operations: stat, remove, mkdir and the helpers built on them.
#include <storage/storage.h>

#include <string.h>

#include <core/check.h>
#include <storage/storage_i.h>

// Sends requests that name a path instead of an open handle, and builds existence checks,
// directory creation and free-name search on their answers. The error comes back in the answer
// union, as there is no handle to hold it. Remove and mkdir share one sender, while stat has a
// record of its own for its output. Helpers that need several messages are not atomic: other
// threads' requests can be served in between, so a name found free may be taken by the time it is
// used.
static FS_Error storage_path_call(Storage* storage, StorageCommand command, const char* path) {
    vela_check(storage);
    SAData data;
    SAReturn answer;
    memset(&data, 0, sizeof(data));
    memset(&answer, 0, sizeof(answer));
    data.path.path = path;
    data.path.thread_id = vela_thread_get_current_id();
    storage_message_send(storage, command, &data, &answer);
    return answer.error_value;
}

FS_Error storage_common_stat(Storage* storage, const char* path, FileInfo* fileinfo) {
    vela_check(storage);
    SAData data;
    SAReturn answer;
    memset(&data, 0, sizeof(data));
    memset(&answer, 0, sizeof(answer));
    data.cstat.path = path;
    data.cstat.fileinfo = fileinfo;
    data.cstat.thread_id = vela_thread_get_current_id();
    storage_message_send(storage, StorageCommandCommonStat, &data, &answer);
    return answer.error_value;
}

FS_Error storage_common_remove(Storage* storage, const char* path) {
    return storage_path_call(storage, StorageCommandCommonRemove, path);
}

FS_Error storage_common_mkdir(Storage* storage, const char* path) {
    return storage_path_call(storage, StorageCommandCommonMkDir, path);
}

bool storage_file_exists(Storage* storage, const char* path) {
    FileInfo info;
    // `info` is not initialised, so the order matters: its flags are read only after stat has
    // succeeded.
    return storage_common_stat(storage, path, &info) == FSE_OK && !file_info_is_dir(&info);
}

bool storage_simply_mkdir(Storage* storage, const char* path) {
    const FS_Error error = storage_common_mkdir(storage, path);
    return error == FSE_OK || error == FSE_EXIST;
}

bool storage_simply_mkpath(Storage* storage, const char* path) {
    vela_check(storage);
    vela_check(path);
    // Trying the full path first settles it in one message when at most the last level is missing.
    if (storage_simply_mkdir(storage, path)) {
        return true;
    }
    // Every prefix ending before a "/", from the volume root on; a trailing "/" adds nothing.
    VelaString* prefix = vela_string_alloc();
    const size_t length = strlen(path);
    bool result = true;
    // Starts past the leading "/", which would otherwise give an empty first prefix. For
    // "/ext/a/b" the ends are 4, 6 and 8, giving "/ext", "/ext/a" and "/ext/a/b".
    size_t position = 1;
    while (position < length) {
        const char* slash = strchr(path + position, '/');
        const size_t end = slash ? (size_t)(slash - path) : length;
        vela_string_set_strn(prefix, path, end);
        if (!storage_simply_mkdir(storage, vela_string_get_cstr(prefix))) {
            // Levels created before the failure stay in place.
            result = false;
            break;
        }
        // After the last part this is length + 1, which ends the loop.
        position = end + 1;
    }
    vela_string_free(prefix);
    return result;
}

void storage_get_next_filename(Storage* storage, const char* dirname, const char* filename,
                               const char* fileextension, VelaString* nextfilename,
                               uint8_t max_len) {
    vela_check(storage);
    vela_check(dirname && filename && fileextension && nextfilename);
    VelaString* candidate = vela_string_alloc_printf("%s/%s%s", dirname, filename, fileextension);
    int n = 0;
    // Only existence matters, so no FileInfo is requested, and a directory of that name counts as
    // taken. Any status other than FSE_OK ends the search.
    while (storage_common_stat(storage, vela_string_get_cstr(candidate), NULL) == FSE_OK) {
        n++;
        // With shot.txt and shot1.txt present, the third candidate shot2.txt is free, n is 2 and
        // the result is "shot2".
        vela_string_printf(candidate, "%s/%s%d%s", dirname, filename, n, fileextension);
    }
    if (n > 0 && strlen(filename) < max_len) {
        vela_string_printf(nextfilename, "%s%d", filename, n);
    } else {
        vela_string_printf(nextfilename, "%s", filename);
    }
    vela_string_free(candidate);
}

void storage_common_shutdown(Storage* storage) {
    vela_check(storage);
    SAData data;
    SAReturn answer;
    memset(&data, 0, sizeof(data));
    memset(&answer, 0, sizeof(answer));
    storage_message_send(storage, StorageCommandCommonShutdown, &data, &answer);
}
