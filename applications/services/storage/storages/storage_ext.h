// The volume layer under the storage service: both storages are FAT volumes on the card (the
// backup volume on partition 1, the main volume on partition 2), reached through FatFs and the
// card glue, behind one table of functions.
#pragma once

#include <stdint.h>

#include <storage/storage_i.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sectors of the backup partition made by storage_ext_mk_partititons (256 MiB).
#define STORAGE_EXT_BKP_SECTORS 0x80000U

// The volume layer's state of one storage; `data` of its StorageData.
typedef struct {
    void* fs;   // the FatFs volume object
    char* path; // volume path, e.g. "0:/"
} SDData;

// Links logical unit 0 ("0:/") or 1 ("1:/") and sets the table of functions.
void storage_ext_init(StorageData* storage, uint8_t logical_unit_number);

// Brings the card up: 0 on success, 1 on failure.
int storage_ext_init_bsp(void);

// Partitions the whole card (256 MiB backup partition, the rest main) and formats both volumes
// as exFAT. Mounts nothing. A card with no room for the main partition is refused
// (FSE_INVALID_PARAMETER).
FS_Error storage_ext_mk_partititons(void);

// A FatFs result as an FS_Error.
FS_Error storage_ext_parse_error(int fatfs_result);

extern const FS_Api storage_ext_fs_api;

#ifdef __cplusplus
}
#endif
