// The message protocol between the storage client and the storage service: the commands, their
// request records (on the caller's stack) and the answer union, and the card information answer.
#pragma once

#include <core/api_lock.h>
#include <core/thread.h>
#include <storage/storage.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    FST_UNKNOWN = 0,
    FST_FAT12 = 1,
    FST_FAT16 = 2,
    FST_FAT32 = 3,
    FST_EXFAT = 4,
} SDFsType;

typedef struct {
    SDFsType fs_type;
    uint32_t kb_total;
    uint32_t kb_free;
    uint16_t cluster_size; // sectors per cluster
    uint16_t sector_size;
    char label[34];
    uint8_t manufacturer_id;
    char oem_id[3];
    char product_name[6];
    uint8_t product_revision_major;
    uint8_t product_revision_minor;
    uint32_t product_serial_number;
    uint8_t manufacturing_month;
    uint16_t manufacturing_year;
} SDInfo;

typedef struct {
    File* file;
    const char* path;
    FS_AccessMode access_mode;
    FS_OpenMode open_mode;
    VelaThreadId thread_id;
} SADataFOpen;

typedef struct {
    File* file;
    void* buff;
    uint16_t bytes_to_read;
} SADataFRead;

typedef struct {
    File* file;
    const void* buff;
    uint16_t bytes_to_write;
} SADataFWrite;

typedef struct {
    File* file;
    uint32_t offset;
    bool from_start;
} SADataFSeek;

typedef struct {
    File* file;
    const char* path;
    VelaThreadId thread_id;
} SADataDOpen;

typedef struct {
    File* file;
    FileInfo* fileinfo; // may be null
    char* name;         // may be null
    uint16_t name_length;
} SADataDRead;

typedef struct {
    const char* path;
    uint32_t* timestamp;
    VelaThreadId thread_id;
} SADataCTimestamp;

typedef struct {
    const char* path;
    FileInfo* fileinfo; // may be null
    VelaThreadId thread_id;
} SADataCStat;

typedef struct {
    const char* fs_path;
    uint64_t* total_space; // may be null
    uint64_t* free_space;  // may be null
    bool* is_read_only;
    VelaThreadId thread_id;
} SADataCFSInfo;

typedef struct {
    VelaString* path; // rewritten in place
    VelaThreadId thread_id;
} SADataCResolvePath;

typedef struct {
    const char* path1;
    const char* path2;
    bool check_subdir;
    VelaThreadId thread_id;
} SADataCEquivPath;

typedef struct {
    File* file;
} SADataFile;

typedef struct {
    const char* path;
    VelaThreadId thread_id;
} SADataPath;

typedef struct {
    const char* path;
    SDInfo* info;
    VelaThreadId thread_id;
} SAInfo;

typedef struct {
    bool readonly;
} SAReadOnly;

// Zero-filled by the caller before the fields of its record are set.
typedef union {
    SADataFOpen fopen;
    SADataFRead fread;
    SADataFWrite fwrite;
    SADataFSeek fseek;
    SADataDOpen dopen;
    SADataDRead dread;
    SADataCTimestamp ctimestamp;
    SADataCStat cstat;
    SADataCFSInfo cfsinfo;
    SADataCResolvePath cresolvepath;
    SADataCEquivPath cequivpath;
    SADataFile file;
    SADataPath path;
    SAInfo sdinfo;
    SAReadOnly readonly;
} SAData;

typedef union {
    bool bool_value;
    uint16_t uint16_value;
    uint64_t uint64_value;
    FS_Error error_value;
    const char* cstring_value;
} SAReturn;

typedef enum : uint8_t {
    StorageCommandFileOpen = 0,
    StorageCommandFileClose = 1,
    StorageCommandFileRead = 2,
    StorageCommandFileWrite = 3,
    StorageCommandFileSeek = 4,
    StorageCommandFileTell = 5,
    StorageCommandFileTruncate = 6,
    StorageCommandFileSize = 7,
    StorageCommandFileSync = 8,
    StorageCommandFileEof = 9,
    StorageCommandDirOpen = 10,
    StorageCommandDirClose = 11,
    StorageCommandDirRead = 12,
    StorageCommandDirRewind = 13,
    StorageCommandCommonTimestamp = 14,
    StorageCommandCommonStat = 15,
    StorageCommandCommonRemove = 16,
    StorageCommandCommonMkDir = 17,
    StorageCommandCommonFSInfo = 18,
    StorageCommandSDFormat = 19,
    StorageCommandSDMakePartitions = 20,
    StorageCommandSDUnmount = 21,
    StorageCommandSDInfo = 22,
    StorageCommandSDStatus = 23,
    StorageCommandCommonResolvePath = 24,
    StorageCommandSDMount = 25,
    StorageCommandCommonEquivalentPath = 26,
    StorageCommandBackupReadOnly = 27,
    StorageCommandCommonShutdown = 28,
} StorageCommand;

// Copied by value into the service's queue.
typedef struct {
    VelaApiLock lock; // bit 0 is set when the answer is ready
    StorageCommand command;
    SAData* data;
    SAReturn* return_data;
} StorageMessage;

// One call: sends the command with a fresh lock and waits, without time-out, for the answer.
// For the commands that have no client function of their own.
void storage_message_send(Storage* storage, StorageCommand command, SAData* data,
                          SAReturn* return_data);

#ifdef __cplusplus
}
#endif
