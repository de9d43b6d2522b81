// The storage client: every call packs its request on the caller's stack, sends it to the
// service's queue and blocks on its own lock until the service has answered.
#include <storage/storage.h>

#include <stdlib.h>
#include <string.h>

#include <core/check.h>
#include <core/log.h>
#include <storage/storage_i.h>
#include <vela_hal_memory.h>

// Turns each call on a file or directory handle into messages for the service thread. Open marks
// the handle's type, then tries once or keeps trying, woken by the close events on the storage's
// event channel. Read and write split the caller's buffer over several messages, while the other
// handle requests take one round trip. Results come back in two places: the answer union, and the
// handle itself, whose error_id and file_id are read after the round trip.
#define TAG "StorageApi"

// Largest transfer of one message: its length field is 16 bits.
#define STORAGE_CHUNK_MAX 65535U

// Pointers are logged as distances from the start of RAM, so logs do not depend on where the
// heap happens to be.
static unsigned long storage_ram_offset(const void* pointer) {
    const uintptr_t base = (uintptr_t)vela_hal_memory_get_region(VelaHalMemoryRegionIdHeap)->start;
    // With the heap region starting at 0x20000000, a pointer 0x20000140 is logged as 140.
    return (unsigned long)((uintptr_t)pointer - base);
}

// `data` and `return_data` travel as bare pointers, so both must stay valid until the answer; the
// wait at the end ensures this for stack records. The service thread must not call this: it would
// wait for an answer that only it can give.
void storage_message_send(Storage* storage, StorageCommand command, SAData* data,
                          SAReturn* return_data) {
    vela_check(storage);
    // A lock for each call, so that callers waiting at the same time wake only for their own
    // answer.
    VelaApiLock lock = vela_api_lock_alloc();
    StorageMessage message = {lock, command, data, return_data};
    vela_check(vela_message_queue_put(storage->message_queue, &message, VelaWaitForever) ==
               VelaStatusOk);
    // This also frees the lock, so nothing may use it afterwards.
    vela_api_lock_wait_unlock_and_free(lock);
}

// Halts on a null handle or one without a storage, before any message is sent. The open functions
// call it for these checks alone.
static Storage* storage_of(File* file) {
    vela_check(file);
    vela_check(file->storage);
    return file->storage;
}

// A request about one handle only.
static SAReturn storage_file_call(File* file, StorageCommand command) {
    SAData data;
    SAReturn answer;
    memset(&data, 0, sizeof(data));
    // Zeroed so that an answer the service leaves unset reads as false or 0.
    memset(&answer, 0, sizeof(answer));
    data.file.file = file;
    storage_message_send(storage_of(file), command, &data, &answer);
    return answer;
}

// ---- Handles ------------------------------------------------------------------------------------

File* storage_file_alloc(Storage* storage) {
    vela_check(storage);
    // Zero-filling gives file_id 0, which the registry takes as "no entry", and error_id FSE_OK.
    File* file = (File*)calloc(1, sizeof(File));
    file->type = FileTypeClosed;
    file->storage = storage;
    VELA_LOG_T(TAG, "File/Dir %lx alloc", storage_ram_offset(file));
    return file;
}

void storage_file_free(File* file) {
    vela_check(file);
    // The type stays set after a failed open, so a close is sent for such a handle too. The type
    // also selects which close command is used.
    if (storage_file_is_open(file)) {
        if (storage_file_is_dir(file)) {
            storage_dir_close(file);
        } else {
            storage_file_close(file);
        }
    }
    VELA_LOG_T(TAG, "File/Dir %lx free", storage_ram_offset(file));
    free(file);
}

bool storage_file_is_open(File* file) {
    vela_check(file);
    return file->type != FileTypeClosed;
}

bool storage_file_is_dir(File* file) {
    vela_check(file);
    return file->type == FileTypeOpenDir;
}

FS_Error storage_file_get_error(File* file) {
    vela_check(file);
    return file->error_id;
}

const char* storage_error_get_desc(FS_Error error_id) {
    switch (error_id) {
    case FSE_OK:
        return "OK";
    case FSE_NOT_READY:
        return "filesystem not ready";
    case FSE_EXIST:
        return "file/dir already exist";
    case FSE_NOT_EXIST:
        return "file/dir not exist";
    case FSE_INVALID_PARAMETER:
        return "invalid parameter";
    case FSE_DENIED:
        return "access denied";
    case FSE_INVALID_NAME:
        return "invalid name/path";
    case FSE_INTERNAL:
        return "internal error";
    case FSE_NOT_IMPLEMENTED:
        return "function not implemented";
    case FSE_ALREADY_OPEN:
        return "file is already open";
    // Reached by values outside the enum, such as 10. The texts are literals and must not be
    // freed.
    default:
        return "unknown error";
    }
}

const char* filesystem_api_error_get_desc(FS_Error error_id) {
    return storage_error_get_desc(error_id);
}

bool file_info_is_dir(const FileInfo* file_info) {
    vela_check(file_info);
    return (file_info->flags & FSF_DIRECTORY) != 0;
}

VelaPubSub* storage_get_pubsub(Storage* storage) {
    vela_check(storage);
    return storage->pubsub;
}

// ---- Opening ------------------------------------------------------------------------------------

static void storage_file_close_callback(const void* message, void* context) {
    vela_check(context);
    const StorageEvent* event = (const StorageEvent*)message;
    // Card events are ignored. Directory closes count as well as file closes, since either can
    // release the path. The callback only sets a flag and leaves the retry to the waiting thread:
    // events are published from the service thread, which a storage call would have to wait for.
    if (event->type == StorageEventTypeFileClose || event->type == StorageEventTypeDirClose) {
        vela_event_flag_set((VelaEventFlag*)context, StorageEventFlagFileClose);
    }
}

static bool storage_open_once(File* file, StorageCommand command, const char* path,
                              FS_AccessMode access_mode, FS_OpenMode open_mode) {
    SAData data;
    SAReturn answer;
    memset(&data, 0, sizeof(data));
    memset(&answer, 0, sizeof(answer));
    if (command == StorageCommandFileOpen) {
        data.fopen.file = file;
        data.fopen.path = path;
        data.fopen.access_mode = access_mode;
        data.fopen.open_mode = open_mode;
        // The request is handled on another thread, so the caller's id goes along: "/data" and
        // "/assets" depend on who is calling.
        data.fopen.thread_id = vela_thread_get_current_id();
    } else {
        // The directory record has no mode fields, so both mode arguments are ignored here.
        data.dopen.file = file;
        data.dopen.path = path;
        data.dopen.thread_id = vela_thread_get_current_id();
    }
    storage_message_send(storage_of(file), command, &data, &answer);
    return answer.bool_value;
}

// Tries again after every close anywhere while the path is open in a conflicting way.
static bool storage_open_waiting(File* file, StorageCommand command, const char* path,
                                 FS_AccessMode access_mode, FS_OpenMode open_mode) {
    Storage* storage = storage_of(file);
    VelaEventFlag* flag = vela_event_flag_alloc();
    // Subscribed before the first try. A close that falls between a refused try and the wait has
    // then already set the flag; subscribing later could miss it and leave the thread waiting.
    VelaPubSubSubscription* subscription =
        vela_pubsub_subscribe(storage->pubsub, storage_file_close_callback, flag);
    bool result;
    while (true) {
        result = storage_open_once(file, command, path, access_mode, open_mode);
        // Only FSE_ALREADY_OPEN can be cured by waiting. The reason is read from the handle,
        // because the answer holds just a bool.
        if (result || file->error_id != FSE_ALREADY_OPEN) {
            break;
        }
        // Waking means that something was closed, not necessarily this path, hence the loop. A
        // thread that itself holds the path open in a conflicting way would wait here for its own
        // close.
        vela_event_flag_wait(flag, StorageEventFlagFileClose, VelaFlagWaitAny, VelaWaitForever);
    }
    // Unsubscribe first, so that the callback can't set a flag that has been freed.
    vela_pubsub_unsubscribe(storage->pubsub, subscription);
    vela_event_flag_free(flag);
    return result;
}

bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode,
                       FS_OpenMode open_mode) {
    storage_of(file);
    // Set before sending, whatever the outcome, so storage_file_free knows which close to send.
    file->type = FileTypeOpenFile;
    bool result;
    // A bit test, as the flag is combined with a mode: FSOM_OPEN_EXISTING with it is 33, and 33 &
    // 32 is not zero. The mode is passed on with the bit still in it.
    if (open_mode & FSOM_NONBLOCKING) {
        result = storage_open_once(file, StorageCommandFileOpen, path, access_mode, open_mode);
    } else {
        result = storage_open_waiting(file, StorageCommandFileOpen, path, access_mode, open_mode);
    }
    VELA_LOG_T(TAG, "File %lx - %lx open (%s)", storage_ram_offset(file),
               (unsigned long)file->file_id, path);
    return result;
}

bool storage_dir_open(File* file, const char* path) {
    storage_of(file);
    file->type = FileTypeOpenDir;
    const bool result =
        storage_open_waiting(file, StorageCommandDirOpen, path, (FS_AccessMode)0, (FS_OpenMode)0);
    VELA_LOG_T(TAG, "Dir %lx - %lx open (%s)", storage_ram_offset(file),
               (unsigned long)file->file_id, path);
    return result;
}

bool storage_file_close(File* file) {
    // Saved before the call because removing the registry entry sets file_id to 0, and the log
    // line needs the old value. The null test only postpones a null handle to the check in
    // storage_of.
    const uint32_t file_id = file ? file->file_id : 0;
    const bool result = storage_file_call(file, StorageCommandFileClose).bool_value;
    VELA_LOG_T(TAG, "File %lx - %lx closed", storage_ram_offset(file), (unsigned long)file_id);
    return result;
}

bool storage_dir_close(File* file) {
    // Read early for the same reason as in storage_file_close.
    const uint32_t file_id = file ? file->file_id : 0;
    const bool result = storage_file_call(file, StorageCommandDirClose).bool_value;
    VELA_LOG_T(TAG, "Dir %lx - %lx closed", storage_ram_offset(file), (unsigned long)file_id);
    return result;
}

// ---- Files --------------------------------------------------------------------------------------

size_t storage_file_read(File* file, void* buff, size_t bytes_to_read) {
    Storage* storage = storage_of(file);
    size_t done = 0;
    // A request for 150000 bytes goes out as 65535, 65535 and 18930. A request for 0 bytes sends
    // nothing and leaves error_id as it was.
    while (done < bytes_to_read) {
        const size_t left = bytes_to_read - done;
        const uint16_t chunk = (uint16_t)(left < STORAGE_CHUNK_MAX ? left : STORAGE_CHUNK_MAX);
        SAData data;
        SAReturn answer;
        memset(&data, 0, sizeof(data));
        memset(&answer, 0, sizeof(answer));
        data.fread.file = file;
        data.fread.buff = (uint8_t*)buff + done;
        data.fread.bytes_to_read = chunk;
        storage_message_send(storage, StorageCommandFileRead, &data, &answer);
        // Counted before the error test, so bytes delivered along with an error are still
        // reported.
        done += answer.uint16_value;
        // A short answer ends the loop without an error of its own. If the data ends exactly at a
        // chunk boundary, one more message is needed to find that out.
        if (file->error_id != FSE_OK || answer.uint16_value < chunk) {
            break;
        }
    }
    return done;
}

// Cuts the buffer as storage_file_read does. The result can be less than `bytes_to_write`, so
// callers must compare the two; the bytes counted before a failure are not undone.
size_t storage_file_write(File* file, const void* buff, size_t bytes_to_write) {
    Storage* storage = storage_of(file);
    size_t done = 0;
    while (done < bytes_to_write) {
        const size_t left = bytes_to_write - done;
        const uint16_t chunk = (uint16_t)(left < STORAGE_CHUNK_MAX ? left : STORAGE_CHUNK_MAX);
        SAData data;
        SAReturn answer;
        memset(&data, 0, sizeof(data));
        memset(&answer, 0, sizeof(answer));
        data.fwrite.file = file;
        data.fwrite.buff = (const uint8_t*)buff + done;
        data.fwrite.bytes_to_write = chunk;
        storage_message_send(storage, StorageCommandFileWrite, &data, &answer);
        done += answer.uint16_value;
        if (file->error_id != FSE_OK || answer.uint16_value < chunk) {
            break;
        }
    }
    return done;
}

bool storage_file_seek(File* file, uint32_t offset, bool from_start) {
    SAData data;
    SAReturn answer;
    memset(&data, 0, sizeof(data));
    memset(&answer, 0, sizeof(answer));
    data.fseek.file = file;
    // Unsigned, so a relative seek can't go backwards; to go back, seek from the start.
    data.fseek.offset = offset;
    data.fseek.from_start = from_start;
    storage_message_send(storage_of(file), StorageCommandFileSeek, &data, &answer);
    return answer.bool_value;
}

uint64_t storage_file_tell(File* file) {
    // 0 is also a valid position, so a failure shows only in storage_file_get_error.
    return storage_file_call(file, StorageCommandFileTell).uint64_value;
}

bool storage_file_truncate(File* file) {
    return storage_file_call(file, StorageCommandFileTruncate).bool_value;
}

uint64_t storage_file_size(File* file) {
    return storage_file_call(file, StorageCommandFileSize).uint64_value;
}

bool storage_file_eof(File* file) {
    return storage_file_call(file, StorageCommandFileEof).bool_value;
}

bool storage_dir_read(File* file, FileInfo* fileinfo, char* name, uint16_t name_length) {
    SAData data;
    SAReturn answer;
    memset(&data, 0, sizeof(data));
    memset(&answer, 0, sizeof(answer));
    data.dread.file = file;
    // The service writes straight into the caller's `fileinfo` and `name`, which is sound because
    // the caller is blocked meanwhile. `name_length` has to match the buffer behind `name`.
    data.dread.fileinfo = fileinfo;
    data.dread.name = name;
    data.dread.name_length = name_length;
    storage_message_send(storage_of(file), StorageCommandDirRead, &data, &answer);
    return answer.bool_value;
}
