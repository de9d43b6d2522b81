// Files, directories and paths of the storage volumes on FatFs. Handle operations keep FatFs's
// own result in internal_error_id and its FS_Error in error_id.
#include <storage/storages/storage_ext.h>

#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include <core/check.h>
#include <ff.h>

// Implements the storage service's function table on FatFs. Opening a file or directory allocates
// a FIL or DIR and attaches it to the handle's entry in the storage; later calls fetch it from
// there, and closing frees it. Handle operations report through storage_ext_result, which stores
// both FatFs's result and its translation in the handle, while path operations return the
// translation directly. Several FatFs results share one FS_Error, so a missing file, folder or
// file system all read as FSE_NOT_EXIST, and results without a case of their own become
// FSE_INTERNAL.
FS_Error storage_ext_parse_error(int fatfs_result) {
    switch ((FRESULT)fatfs_result) {
    case FR_OK:
        return FSE_OK;
    case FR_NOT_READY:
        return FSE_NOT_READY;
    case FR_NO_FILE:
    case FR_NO_PATH:
    case FR_NO_FILESYSTEM:
        return FSE_NOT_EXIST;
    case FR_INVALID_NAME:
        return FSE_INVALID_NAME;
    case FR_DENIED:
        return FSE_DENIED;
    case FR_EXIST:
        return FSE_EXIST;
    case FR_INVALID_OBJECT:
    case FR_INVALID_PARAMETER:
        return FSE_INVALID_PARAMETER;
    default:
        return FSE_INTERNAL;
    }
}

// Records the outcome in the handle and returns true for FR_OK alone, so callers can return its
// value as their own success.
static bool storage_ext_result(File* file, FRESULT result) {
    file->internal_error_id = result;
    file->error_id = storage_ext_parse_error(result);
    return file->error_id == FSE_OK;
}

// The handle must be registered with this storage as a file: the stored pointer has no type, and
// for a directory it would be a DIR.
static FIL* storage_ext_fil(StorageData* storage, File* file) {
    return (FIL*)storage_get_storage_file_data(file, storage);
}

// A NULL fileinfo is allowed and means the caller wants to know just whether the entry exists.
static void storage_ext_file_info(const FILINFO* entry, FileInfo* fileinfo) {
    if (fileinfo) {
        fileinfo->flags = (entry->fattrib & AM_DIR) ? FSF_DIRECTORY : 0;
        fileinfo->size = entry->fsize;
    }
}

// ---- Files --------------------------------------------------------------------------------------

static bool storage_ext_file_open(StorageData* storage, File* file, const char* path,
                                  FS_AccessMode access_mode, FS_OpenMode open_mode) {
    FIL* fil = (FIL*)malloc(sizeof(FIL));
    // Attached before f_open runs, so the object is reachable from the handle even if the open
    // fails. It then stays allocated until the handle is closed.
    storage_set_storage_file_data(file, fil, storage);
    BYTE mode = 0;
    if (access_mode & FSAM_READ) {
        mode |= FA_READ;
    }
    if (access_mode & FSAM_WRITE) {
        mode |= FA_WRITE;
    }
    // FSOM_OPEN_EXISTING needs no branch because FatFs's FA_OPEN_EXISTING is 0, the starting
    // value. Read and write access with FSOM_CREATE_ALWAYS gives FA_READ | FA_WRITE |
    // FA_CREATE_ALWAYS.
    if (open_mode & FSOM_OPEN_ALWAYS) {
        mode |= FA_OPEN_ALWAYS;
    }
    if (open_mode & FSOM_OPEN_APPEND) {
        mode |= FA_OPEN_APPEND;
    }
    if (open_mode & FSOM_CREATE_NEW) {
        mode |= FA_CREATE_NEW;
    }
    if (open_mode & FSOM_CREATE_ALWAYS) {
        mode |= FA_CREATE_ALWAYS;
    }
    return storage_ext_result(file, f_open(fil, path, mode));
}

static bool storage_ext_file_close(StorageData* storage, File* file) {
    FIL* fil = storage_ext_fil(storage, file);
    const bool result = storage_ext_result(file, f_close(fil));
    // Freed whatever f_close returned, so a failed close, or the close of a handle whose open
    // failed, does not leak the object. The stored pointer is then cleared so that it does not
    // dangle.
    free(fil);
    storage_set_storage_file_data(file, NULL, storage);
    return result;
}

static uint16_t storage_ext_file_read(StorageData* storage, File* file, void* buff,
                                      uint16_t bytes_to_read) {
    UINT read = 0;
    storage_ext_result(file, f_read(storage_ext_fil(storage, file), buff, bytes_to_read, &read));
    // The cast loses nothing, as FatFs does not read more than the 16-bit count asked for. Near
    // the end of the file the count is short without an error: at position 8 of 10 bytes, a
    // request for 4 returns 2 with FSE_OK.
    return (uint16_t)read;
}

static uint16_t storage_ext_file_write(StorageData* storage, File* file, const void* buff,
                                       uint16_t bytes_to_write) {
    UINT written = 0;
    storage_ext_result(file,
                       f_write(storage_ext_fil(storage, file), buff, bytes_to_write, &written));
    // FatFs reports a full volume as FR_OK with a short count, so callers must compare the count
    // with what they asked for and not rely on error_id alone.
    return (uint16_t)written;
}

static bool storage_ext_file_seek(StorageData* storage, File* file, uint32_t offset,
                                  bool from_start) {
    FIL* fil = storage_ext_fil(storage, file);
    // The offset is unsigned, so a relative seek moves forward: position 100 with offset 20 gives
    // 120. Going back takes an absolute seek. Past the end, f_lseek extends a file opened for
    // writing and stops at the end for one opened for reading.
    const FSIZE_t target = from_start ? (FSIZE_t)offset : fil->fptr + (FSIZE_t)offset;
    return storage_ext_result(file, f_lseek(fil, target));
}

static uint64_t storage_ext_file_tell(StorageData* storage, File* file) {
    file->error_id = FSE_OK;
    // Position and size are read from the FIL in memory without touching the card, so error_id is
    // simply set to FSE_OK.
    return storage_ext_fil(storage, file)->fptr;
}

static bool storage_ext_file_truncate(StorageData* storage, File* file) {
    // FatFs cuts the file at the current position, so the caller seeks first: at position 100 a
    // 500-byte file keeps its first 100 bytes.
    return storage_ext_result(file, f_truncate(storage_ext_fil(storage, file)));
}

static uint64_t storage_ext_file_size(StorageData* storage, File* file) {
    file->error_id = FSE_OK;
    return storage_ext_fil(storage, file)->obj.objsize;
}

static bool storage_ext_file_sync(StorageData* storage, File* file) {
    return storage_ext_result(file, f_sync(storage_ext_fil(storage, file)));
}

static bool storage_ext_file_eof(StorageData* storage, File* file) {
    FIL* fil = storage_ext_fil(storage, file);
    file->error_id = FSE_OK;
    file->internal_error_id = 0;
    // An empty file is at its end as soon as it is opened, since 0 equals 0.
    return fil->fptr == fil->obj.objsize;
}

// ---- Directories --------------------------------------------------------------------------------

static bool storage_ext_dir_open(StorageData* storage, File* file, const char* path) {
    DIR* dir = (DIR*)malloc(sizeof(DIR));
    storage_set_storage_file_data(file, dir, storage);
    return storage_ext_result(file, f_opendir(dir, path));
}

static bool storage_ext_dir_close(StorageData* storage, File* file) {
    DIR* dir = (DIR*)storage_get_storage_file_data(file, storage);
    const bool result = storage_ext_result(file, f_closedir(dir));
    free(dir);
    storage_set_storage_file_data(file, NULL, storage);
    return result;
}

static bool storage_ext_dir_read(StorageData* storage, File* file, FileInfo* fileinfo, char* name,
                                 uint16_t name_length) {
    DIR* dir = (DIR*)storage_get_storage_file_data(file, storage);
    FILINFO entry;
    // Cleared beforehand so that a failing read hands out an empty name and zero size instead of
    // leftover stack contents.
    entry.fname[0] = '\0';
    entry.fattrib = 0;
    entry.fsize = 0;
    storage_ext_result(file, f_readdir(dir, &entry));
    storage_ext_file_info(&entry, fileinfo);
    if (name) {
        // A name that does not fit is cut and still terminated: with name_length 8, "readme.txt"
        // arrives as "readme.". The read counts as a success all the same.
        snprintf(name, name_length, "%s", entry.fname);
    }
    // FatFs marks the end of a directory with FR_OK and an empty name. It becomes FSE_NOT_EXIST
    // here so that a loop over the entries stops on false, while internal_error_id remains FR_OK
    // and tells the end from a real failure.
    if (file->error_id == FSE_OK && entry.fname[0] == '\0') {
        file->error_id = FSE_NOT_EXIST;
    }
    return file->error_id == FSE_OK;
}

static bool storage_ext_dir_rewind(StorageData* storage, File* file) {
    DIR* dir = (DIR*)storage_get_storage_file_data(file, storage);
    // In FatFs, f_readdir with a NULL entry rewinds the directory; the next read starts at the
    // first entry again.
    return storage_ext_result(file, f_readdir(dir, NULL));
}

// ---- Paths --------------------------------------------------------------------------------------

static FS_Error storage_ext_common_stat(StorageData* storage, const char* path,
                                        FileInfo* fileinfo) {
    (void)storage;
    FILINFO entry;
    const FRESULT result = f_stat(path, &entry);
    // The entry is meaningful on success alone, so after a failure the caller's fileinfo keeps its
    // old contents.
    if (result == FR_OK) {
        storage_ext_file_info(&entry, fileinfo);
    }
    return storage_ext_parse_error(result);
}

static FS_Error storage_ext_common_remove(StorageData* storage, const char* path) {
    (void)storage;
    // f_unlink removes files and empty directories. A directory with contents gives FR_DENIED,
    // which reaches the caller as FSE_DENIED, the same code as a read-only storage.
    return storage_ext_parse_error(f_unlink(path));
}

static FS_Error storage_ext_common_mkdir(StorageData* storage, const char* path) {
    (void)storage;
    // Creates the last component of the path; a missing parent comes back as FSE_NOT_EXIST.
    return storage_ext_parse_error(f_mkdir(path));
}

static FS_Error storage_ext_common_fs_info(StorageData* storage, const char* fs_path,
                                           uint64_t* total_space, uint64_t* free_space) {
    (void)storage;
    DWORD free_clusters = 0;
    FATFS* fs = NULL;
    const FRESULT result = f_getfree(fs_path, &free_clusters, &fs);
    if (result == FR_OK) {
        // n_fatent is the cluster count plus 2, and csize is the sectors per cluster, taken as 512
        // bytes each. The cast makes the product 64-bit: 1,000,000 clusters of 64 sectors are
        // 32,768,000,000 bytes, too many for 32 bits. Either output pointer may be NULL.
        if (total_space) {
            *total_space = (uint64_t)(fs->n_fatent - 2) * fs->csize * 512U;
        }
        if (free_space) {
            *free_space = (uint64_t)free_clusters * fs->csize * 512U;
        }
    }
    return storage_ext_parse_error(result);
}

static bool storage_ext_common_equivalent_path(const char* path1, const char* path2) {
    // FAT names ignore case, so "/ext/A.txt" and "/ext/a.TXT" are the same file. This compares
    // text and does not look at the card, so neither path has to exist.
    return strcasecmp(path1, path2) == 0;
}

// Mounting, formatting and information are in storage_ext_card.cpp.
FS_Error storage_ext_mount(StorageData* storage);
FS_Error storage_ext_unmount(StorageData* storage);
FS_Error storage_ext_format(StorageData* storage);
FS_Error storage_ext_info(StorageData* storage, SDInfo* info);
const char* storage_ext_prefix(StorageData* storage);

// The service reaches the volume through this table, so a new operation needs an entry here. C++
// requires designated initializers to follow the order in which FS_Api declares its fields. The
// extern declaration in the header gives this const object external linkage.
const FS_Api storage_ext_fs_api = {
    .file =
        {
            .open = storage_ext_file_open,
            .close = storage_ext_file_close,
            .read = storage_ext_file_read,
            .write = storage_ext_file_write,
            .seek = storage_ext_file_seek,
            .tell = storage_ext_file_tell,
            .truncate = storage_ext_file_truncate,
            .size = storage_ext_file_size,
            .sync = storage_ext_file_sync,
            .eof = storage_ext_file_eof,
        },
    .dir =
        {
            .open = storage_ext_dir_open,
            .close = storage_ext_dir_close,
            .read = storage_ext_dir_read,
            .rewind = storage_ext_dir_rewind,
        },
    .common =
        {
            .stat = storage_ext_common_stat,
            .remove = storage_ext_common_remove,
            .mkdir = storage_ext_common_mkdir,
            .fs_info = storage_ext_common_fs_info,
            .equivalent_path = storage_ext_common_equivalent_path,
        },
    .storage =
        {
            .mount = storage_ext_mount,
            .unmount = storage_ext_unmount,
            .format = storage_ext_format,
            .info = storage_ext_info,
            .prefix = storage_ext_prefix,
        },
};
