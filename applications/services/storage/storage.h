// The storage client: every file and directory access in the system. Each call is a message to
// the storage service's thread, which answers one message at a time; the calling thread blocks
// until the answer (there is no time-out). Paths begin with "/ext" (main volume) or "/bkp"
// (backup volume, read-only after start); "/data" and "/assets" are the calling application's
// own folders under "/ext/apps_data" and "/ext/apps_assets".
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <core/pubsub.h>
#include <core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_STORAGE "storage"

#define STORAGE_EXT_PATH_PREFIX "/ext"
#define STORAGE_BKP_PATH_PREFIX "/bkp"
#define STORAGE_APP_DATA_PATH_PREFIX "/data"
#define STORAGE_APP_ASSETS_PATH_PREFIX "/assets"

typedef struct Storage Storage;

typedef enum : uint8_t {
    FileTypeClosed = 0,
    FileTypeOpenDir = 1,
    FileTypeOpenFile = 2,
} FileType;

typedef enum : uint8_t {
    FSE_OK = 0,
    FSE_NOT_READY = 1,
    FSE_EXIST = 2,
    FSE_NOT_EXIST = 3,
    FSE_INVALID_PARAMETER = 4,
    FSE_DENIED = 5,
    FSE_INVALID_NAME = 6,
    FSE_INTERNAL = 7,
    FSE_NOT_IMPLEMENTED = 8,
    FSE_ALREADY_OPEN = 9,
} FS_Error;

// A bit set.
typedef enum : uint8_t {
    FSAM_READ = 1,
    FSAM_WRITE = 2,
    FSAM_READ_WRITE = 3,
} FS_AccessMode;

// One of the first five, optionally with FSOM_NONBLOCKING.
typedef enum : uint8_t {
    FSOM_OPEN_EXISTING = 1,
    FSOM_OPEN_ALWAYS = 2,
    FSOM_OPEN_APPEND = 4, // as FSOM_OPEN_ALWAYS, positioned at the end
    FSOM_CREATE_NEW = 8,
    FSOM_CREATE_ALWAYS = 16,
    FSOM_NONBLOCKING = 32, // do not wait while the path is open elsewhere
} FS_OpenMode;

#define FSF_DIRECTORY 1U

typedef struct {
    uint8_t flags; // FSF_DIRECTORY
    uint64_t size;
} FileInfo;

// A handle for one file or directory; owned by the caller, used by one thread at a time.
typedef struct {
    uint32_t file_id;          // registry identity, written by the service on open
    FileType type;             // set by the client when an open is sent, by the service on close
    FS_Error error_id;         // result of the last operation
    int32_t internal_error_id; // the volume layer's own code for it
    Storage* storage;
} File;

typedef enum : uint8_t {
    StorageEventTypeCardMount = 0,
    StorageEventTypeCardUnmount = 1,
    StorageEventTypeCardMountError = 2,
    StorageEventTypeFileClose = 3,
    StorageEventTypeDirClose = 4,
} StorageEventType;

// Published on storage_get_pubsub's channel, from the service thread.
typedef struct {
    StorageEventType type;
} StorageEvent;

// The bit that a waiting open's event flag gets on every close.
#define StorageEventFlagFileClose 1U

// ---- Handles (local, no message) ----------------------------------------------------------------

File* storage_file_alloc(Storage* storage);
// Closes an open handle first.
void storage_file_free(File* file);
// True from the moment an open was sent, even when it then failed.
bool storage_file_is_open(File* file);
bool storage_file_is_dir(File* file);
FS_Error storage_file_get_error(File* file);

const char* storage_error_get_desc(FS_Error error_id);
const char* filesystem_api_error_get_desc(FS_Error error_id);
bool file_info_is_dir(const FileInfo* file_info);

VelaPubSub* storage_get_pubsub(Storage* storage);

// ---- Files --------------------------------------------------------------------------------------

// Without FSOM_NONBLOCKING a path open elsewhere in a conflicting way is waited for: the open is
// tried again after every close anywhere.
bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode,
                       FS_OpenMode open_mode);
bool storage_file_close(File* file);
// Sent in messages of at most 65535 bytes; stops at the first short answer or error.
size_t storage_file_read(File* file, void* buff, size_t bytes_to_read);
size_t storage_file_write(File* file, const void* buff, size_t bytes_to_write);
// From the start, or forward from the current position.
bool storage_file_seek(File* file, uint32_t offset, bool from_start);
uint64_t storage_file_tell(File* file);
// Cuts the file at the current position.
bool storage_file_truncate(File* file);
uint64_t storage_file_size(File* file);
bool storage_file_eof(File* file);
// A file (not a directory) is there.
bool storage_file_exists(Storage* storage, const char* path);

// ---- Directories --------------------------------------------------------------------------------

// Waits like a file open while the path is open elsewhere.
bool storage_dir_open(File* file, const char* path);
bool storage_dir_close(File* file);
// The next entry; false with FSE_NOT_EXIST after the last one. Both outputs are optional.
bool storage_dir_read(File* file, FileInfo* fileinfo, char* name, uint16_t name_length);

// ---- Paths --------------------------------------------------------------------------------------

FS_Error storage_common_stat(Storage* storage, const char* path, FileInfo* fileinfo);
// A file or an empty directory.
FS_Error storage_common_remove(Storage* storage, const char* path);
// One directory level.
FS_Error storage_common_mkdir(Storage* storage, const char* path);
// True when the directory is there afterwards (made now or before).
bool storage_simply_mkdir(Storage* storage, const char* path);
// Every missing directory of the path.
bool storage_simply_mkpath(Storage* storage, const char* path);
// `nextfilename` = `filename` with the lowest number n (none for 0) for which
// dirname/filename<n><fileextension> does not exist yet; the extension is not part of it.
void storage_get_next_filename(Storage* storage, const char* dirname, const char* filename,
                               const char* fileextension, VelaString* nextfilename,
                               uint8_t max_len);

// Flushes every file open for writing; the service then takes no more messages (later calls
// never return).
void storage_common_shutdown(Storage* storage);

#ifdef __cplusplus
}
#endif
