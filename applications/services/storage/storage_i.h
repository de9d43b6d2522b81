// The storage service's own state: the storages, their open-file registries and the volume
// layer's table of functions. Only the service thread touches it (the client only reaches the
// queue and the event channel).
#pragma once

#include <core/event_flag.h>
#include <core/message_queue.h>
#include <core/pubsub.h>
#include <core/string.h>
#include <storage/storage.h>
#include <storage/storage_message.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STORAGE_MESSAGE_QUEUE_SIZE 8U
#define STORAGE_PATH_RESERVE 256U
#define STORAGE_SHUTDOWN_GATE_BIT (1U << 0)

typedef enum : uint8_t {
    ST_BKP = 0,
    ST_EXT = 1,
    ST_MAX = 2,
} StorageType;

typedef enum : uint8_t {
    StorageStatusOK = 0,
    StorageStatusNotReady = 1,
    StorageStatusNotMounted = 2,
    StorageStatusNoFS = 3,
    StorageStatusNotAccessible = 4,
    StorageStatusErrorInternal = 5,
} StorageStatus;

// One open handle. The list is singly linked; new entries go to the head.
typedef struct StorageFile {
    File* file;
    void* file_data;           // the volume layer's object
    VelaString* path;          // the aliased path as requested
    FS_AccessMode access_mode; // 0 for a directory
    struct StorageFile* next;
} StorageFile;

typedef struct FS_Api FS_Api;

typedef struct {
    const FS_Api* fs_api;
    void* data; // the volume layer's state
    StorageStatus status;
    StorageFile* files;
    uint32_t timestamp; // of the last change
    bool read_only;
} StorageData;

typedef struct {
    bool (*open)(StorageData* storage, File* file, const char* path, FS_AccessMode access_mode,
                 FS_OpenMode open_mode);
    bool (*close)(StorageData* storage, File* file);
    uint16_t (*read)(StorageData* storage, File* file, void* buff, uint16_t bytes_to_read);
    uint16_t (*write)(StorageData* storage, File* file, const void* buff, uint16_t bytes_to_write);
    bool (*seek)(StorageData* storage, File* file, uint32_t offset, bool from_start);
    uint64_t (*tell)(StorageData* storage, File* file);
    bool (*truncate)(StorageData* storage, File* file);
    uint64_t (*size)(StorageData* storage, File* file);
    bool (*sync)(StorageData* storage, File* file);
    bool (*eof)(StorageData* storage, File* file);
} FS_File_Api;

typedef struct {
    bool (*open)(StorageData* storage, File* file, const char* path);
    bool (*close)(StorageData* storage, File* file);
    bool (*read)(StorageData* storage, File* file, FileInfo* fileinfo, char* name,
                 uint16_t name_length);
    bool (*rewind)(StorageData* storage, File* file);
} FS_Dir_Api;

typedef struct {
    FS_Error (*stat)(StorageData* storage, const char* path, FileInfo* fileinfo);
    FS_Error (*remove)(StorageData* storage, const char* path);
    FS_Error (*mkdir)(StorageData* storage, const char* path);
    FS_Error (*fs_info)(StorageData* storage, const char* fs_path, uint64_t* total_space,
                        uint64_t* free_space);
    bool (*equivalent_path)(const char* path1, const char* path2);
} FS_Common_Api;

typedef struct {
    FS_Error (*mount)(StorageData* storage);
    FS_Error (*unmount)(StorageData* storage);
    FS_Error (*format)(StorageData* storage);
    FS_Error (*info)(StorageData* storage, SDInfo* info);
    const char* (*prefix)(StorageData* storage);
} FS_Storage_Api;

struct FS_Api {
    FS_File_Api file;
    FS_Dir_Api dir;
    FS_Common_Api common;
    FS_Storage_Api storage;
};

struct Storage {
    VelaMessageQueue* message_queue;
    VelaEventFlag* shutdown_gate;
    StorageData storage[ST_MAX];
    VelaPubSub* pubsub;
    VelaString* path_aliased;
    VelaString* path_storage;
};

const char* storage_data_status_text(StorageStatus status);

// ---- Registry
// ------------------------------------------------------------------------------------

// Some entry has exactly this path and not both it and `access_mode` are plain reads.
bool storage_path_already_open(VelaString* path, FS_AccessMode access_mode, StorageData* storage);
// Adds an entry at the head and writes its identity into the handle's file_id.
void storage_push_storage_file(File* file, VelaString* path, FS_AccessMode access_mode,
                               StorageData* storage);
// Removes the handle's entry; false when it had none.
bool storage_pop_storage_file(File* file, StorageData* storage);
StorageFile* storage_get_file(File* file, StorageData* storage);
bool storage_has_file(File* file, StorageData* storage);
void* storage_get_storage_file_data(File* file, StorageData* storage);
void storage_set_storage_file_data(File* file, void* file_data, StorageData* storage);

// ---- Service ------------------------------------------------------------------------------------

void storage_process_message(Storage* app, StorageMessage* message);
void storage_process_alias(Storage* app, VelaString* path, VelaThreadId thread_id,
                           bool create_folders);
StorageType storage_get_type_by_path(VelaString* path);
FS_Error storage_get_data(Storage* app, StorageType type, StorageData** storage);
const char* cstr_storage_path(Storage* app, StorageType type, VelaString* path);

// Builds the service (mounts the volumes); the thread then serves messages.
Storage* storage_app_alloc(void);
int32_t storage_srv(void* context);

#ifdef __cplusplus
}
#endif
