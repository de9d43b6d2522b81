// Stand-in for the storage client's header until the storage service lands: the client types
// and functions the toolbox uses, as the storage interface defines them. Only used by the build
// when applications/services/storage/storage.h does not exist.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

// Code that opens the record and the test that creates it must use the same string.
#define RECORD_STORAGE "storage"

// Left incomplete so that callers can only pass the pointer along; the fake relies on this and
// hands out the address of a single char.
typedef struct Storage Storage;

// The fixed underlying type keeps the enum at one byte in both C++ and C23.
typedef enum : uint8_t {
    FileTypeClosed = 0,
    FileTypeOpenDir = 1,
    FileTypeOpenFile = 2,
} FileType;

typedef enum : uint8_t {
    // Zero means success, so a zeroed File starts without an error.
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

typedef enum : uint8_t {
    FSAM_READ = 1,
    FSAM_WRITE = 2,
    // The two access bits combined, so a test with & for either one also accepts this mode.
    FSAM_READ_WRITE = 3,
} FS_AccessMode;

typedef enum : uint8_t {
    FSOM_OPEN_EXISTING = 1,
    FSOM_OPEN_ALWAYS = 2,
    FSOM_OPEN_APPEND = 4,
    FSOM_CREATE_NEW = 8,
    FSOM_CREATE_ALWAYS = 16,
    // A modifier to be combined with one of the modes above; the fake masks it out before
    // comparing.
    FSOM_NONBLOCKING = 32,
} FS_OpenMode;

#define FSF_DIRECTORY 1U

typedef struct {
    uint8_t flags;
    uint64_t size;
} FileInfo;

typedef struct {
    uint32_t file_id;
    FileType type;
    FS_Error error_id;
    int32_t internal_error_id;
    Storage* storage;
} File;

File* storage_file_alloc(Storage* storage);
void storage_file_free(File* file);
bool storage_file_is_open(File* file);
bool storage_file_is_dir(File* file);
FS_Error storage_file_get_error(File* file);
const char* storage_error_get_desc(FS_Error error_id);

bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode,
                       FS_OpenMode open_mode);
bool storage_file_close(File* file);
size_t storage_file_read(File* file, void* buff, size_t bytes_to_read);
size_t storage_file_write(File* file, const void* buff, size_t bytes_to_write);
// With from_start false the offset is added to the current position, and being unsigned it cannot
// move back.
bool storage_file_seek(File* file, uint32_t offset, bool from_start);
uint64_t storage_file_tell(File* file);
bool storage_file_truncate(File* file);
uint64_t storage_file_size(File* file);
bool storage_file_eof(File* file);
bool storage_file_exists(Storage* storage, const char* path);

FS_Error storage_common_stat(Storage* storage, const char* path, FileInfo* fileinfo);
FS_Error storage_common_remove(Storage* storage, const char* path);
FS_Error storage_common_mkdir(Storage* storage, const char* path);
// Yields a bare name, so the caller has to add the directory and the extension again to build a
// path.
void storage_get_next_filename(Storage* storage, const char* dirname, const char* filename,
                               const char* fileextension, VelaString* nextfilename,
                               uint8_t max_len);

#ifdef __cplusplus
}
#endif
