// The card side of the storage volumes: linking the volumes to the card glue, mounting,
// formatting, partitioning and the card information.
#include <storage/storages/storage_ext.h>

#include <stdlib.h>
#include <string.h>

#include <core/check.h>
#include <core/log.h>
#include <diskio.h>
#include <fatfs_driver.h>
#include <ff.h>
#include <sd_diskio.h>
#include <vela_hal_sdmmc.h>

// Runs a FatFs volume on the card through the SDData that storage_ext_init hangs on StorageData: a
// FATFS work area plus the drive path that names the volume in FatFs calls. The init must come
// first, because mount, unmount, format, info and prefix all read that SDData. Mount, unmount and
// format also move storage->status along with their outcome, and FatFs results go back to the
// caller through storage_ext_parse_error. Partitioning stands apart: it takes no StorageData and
// works on physical drive 0 and the fixed paths "0:/" and "1:/".
#define TAG "StorageExt"

#define STORAGE_EXT_WORK_SIZE 512U
#define STORAGE_EXT_LABEL "Corvina SD"
// f_fdisk reads sizes of 100 or less as percentages of the disk.
#define STORAGE_EXT_MIN_MAIN_SECTORS 101U

static SDData* storage_ext_data(StorageData* storage) {
    vela_check(storage);
    vela_check(storage->data);
    return (SDData*)storage->data;
}

void storage_ext_init(StorageData* storage, uint8_t logical_unit_number) {
    vela_check(storage);
    SDData* sd = (SDData*)malloc(sizeof(SDData));
    sd->fs = malloc(sizeof(FATFS));
    // Holds a path such as "0:/", three characters and the terminator. The buffer starts unset and
    // is handed to the link call below, so nothing may read it before that.
    sd->path = (char*)malloc(4);
    storage->data = sd;
    storage->fs_api = &storage_ext_fs_api;
    vela_check(fatfs_link_driver(&sd_fatfs_driver, sd->path, logical_unit_number) == 0);
}

// Folds every card error into 1; only VelaHalSdErrorNone gives 0.
int storage_ext_init_bsp(void) {
    return vela_hal_sdmmc_init_card() == VelaHalSdErrorNone ? 0 : 1;
}

FS_Error storage_ext_mount(StorageData* storage) {
    SDData* sd = storage_ext_data(storage);
    // Option 1 mounts at once instead of on first access, so a card without a usable volume is
    // reported here. On failure the status keeps its previous value.
    const FS_Error error = storage_ext_parse_error(f_mount((FATFS*)sd->fs, sd->path, 1));
    if (error == FSE_OK) {
        storage->status = StorageStatusOK;
    }
    return error;
}

FS_Error storage_ext_unmount(StorageData* storage) {
    SDData* sd = storage_ext_data(storage);
    // A NULL work area unregisters the volume from FatFs. The FATFS block stays allocated for a
    // later mount.
    const FS_Error error = storage_ext_parse_error(f_mount(NULL, sd->path, 1));
    if (error == FSE_OK) {
        storage->status = StorageStatusNotReady;
    }
    return error;
}

// The status is set before each step that can fail, so it tells how far the format got:
// NotAccessible if f_mkfs fails, NoFS if the label fails, NotMounted if the mount fails.
FS_Error storage_ext_format(StorageData* storage) {
    SDData* sd = storage_ext_data(storage);
    void* work = malloc(STORAGE_EXT_WORK_SIZE);
    FRESULT result = f_mkfs(sd->path, FM_ANY, 0, work, STORAGE_EXT_WORK_SIZE);
    free(work);
    storage->status = StorageStatusNotAccessible;
    if (result == FR_OK) {
        storage->status = StorageStatusNoFS;
        // The label names its volume by the drive prefix ("0:" of "0:/").
        char label[sizeof(STORAGE_EXT_LABEL) + 2];
        label[0] = sd->path[0];
        label[1] = ':';
        // Copies 11 bytes, the 10 characters and the terminator, behind the 2-byte prefix, which
        // fills the 13-byte buffer exactly.
        memcpy(label + 2, STORAGE_EXT_LABEL, sizeof(STORAGE_EXT_LABEL));
        result = f_setlabel(label);
        if (result == FR_OK) {
            storage->status = StorageStatusNotMounted;
            result = f_mount((FATFS*)sd->fs, sd->path, 1);
            if (result == FR_OK) {
                storage->status = StorageStatusOK;
            }
        }
    }
    return storage_ext_parse_error(result);
}

static SDFsType storage_ext_fs_type(BYTE fs_type) {
    switch (fs_type) {
    case FS_FAT12:
        return FST_FAT12;
    case FS_FAT16:
        return FST_FAT16;
    case FS_FAT32:
        return FST_FAT32;
    case FS_EXFAT:
        return FST_EXFAT;
    default:
        return FST_UNKNOWN;
    }
}

FS_Error storage_ext_info(StorageData* storage, SDInfo* info) {
    SDData* sd = storage_ext_data(storage);
    vela_check(info);
    // Volume and card details are gathered separately and either may fail, so fields that were not
    // filled read as zero.
    memset(info, 0, sizeof(SDInfo));
    FRESULT result = f_getlabel(sd->path, info->label, NULL);
    if (result == FR_OK) {
        DWORD free_clusters = 0;
        FATFS* fs = NULL;
        result = f_getfree(sd->path, &free_clusters, &fs);
        if (result == FR_OK) {
            info->fs_type = storage_ext_fs_type(fs->fs_type);
            // n_fatent counts two reserved entries beyond the real clusters: 1002 entries at 64
            // sectors each give 64000 sectors. The cast comes before the multiplication to keep it
            // from wrapping at 32 bits.
            const uint64_t total_sectors = (uint64_t)(fs->n_fatent - 2) * fs->csize;
            const uint64_t free_sectors = (uint64_t)free_clusters * fs->csize;
            // Turns 512-byte sectors into KB, rounded down to a multiple of 512: 64000 / 1024 is
            // 62, which gives 31744.
            info->kb_total = (uint32_t)(total_sectors / 1024U * 512U);
            info->kb_free = (uint32_t)(free_sectors / 1024U * 512U);
            info->cluster_size = fs->csize;
            info->sector_size = 512;
        }
    }
    VelaHalSdInfo card;
    // Runs even when the volume could not be read. A failure here only leaves the card fields
    // zero; the returned error speaks for the volume alone.
    if (vela_hal_sdmmc_get_card_info(&card) == VelaHalSdErrorNone) {
        info->manufacturer_id = card.manufacturer_id;
        memcpy(info->oem_id, card.oem_id, sizeof(info->oem_id));
        memcpy(info->product_name, card.product_name, sizeof(info->product_name));
        info->product_revision_major = card.product_revision_major;
        info->product_revision_minor = card.product_revision_minor;
        info->product_serial_number = card.product_serial_number;
        info->manufacturing_month = card.manufacturing_month;
        info->manufacturing_year = card.manufacturing_year;
    }
    return storage_ext_parse_error(result);
}

const char* storage_ext_prefix(StorageData* storage) {
    return storage_ext_data(storage)->path;
}

FS_Error storage_ext_mk_partititons(void) {
    DWORD sectors = 0;
    // The disk layer answers with a DRESULT, not a FRESULT, so this error is mapped by hand
    // instead of through storage_ext_parse_error.
    const DRESULT disk = disk_ioctl(0, GET_SECTOR_COUNT, &sectors);
    if (disk != RES_OK) {
        VELA_LOG_E(TAG, "disk_ioctl failed: %d", (int)disk);
        return FSE_INTERNAL;
    }
    // Without this the size of the main partition would wrap around (or read as a percentage).
    if (sectors < STORAGE_EXT_BKP_SECTORS + STORAGE_EXT_MIN_MAIN_SECTORS) {
        VELA_LOG_E(TAG, "Card too small for two partitions: %lu sectors", (unsigned long)sectors);
        return FSE_INVALID_PARAMETER;
    }
    // The backup partition comes first and the main one takes the rest; the zeros leave the last
    // two table entries unused.
    const DWORD partitions[4] = {STORAGE_EXT_BKP_SECTORS, sectors - STORAGE_EXT_BKP_SECTORS, 0, 0};
    // One buffer serves f_fdisk and both f_mkfs calls, so it is freed only after the last of them.
    // f_fdisk is given no length and relies on it holding a whole sector.
    void* work = malloc(STORAGE_EXT_WORK_SIZE);
    FRESULT result = f_fdisk(0, partitions, work);
    if (result != FR_OK) {
        VELA_LOG_E(TAG, "f_fdisk failed: %d", (int)result);
    } else {
        // Formatting has to follow f_fdisk, which lays down the partitions. The first failure
        // skips the remaining steps and is the one returned, possibly leaving the card partitioned
        // but not fully formatted.
        result = f_mkfs("0:/", FM_EXFAT, 0, work, STORAGE_EXT_WORK_SIZE);
        if (result != FR_OK) {
            VELA_LOG_E(TAG, "f_mkfs \"0:/\" failed: %d", (int)result);
        } else {
            result = f_mkfs("1:/", FM_EXFAT, 0, work, STORAGE_EXT_WORK_SIZE);
            if (result != FR_OK) {
                VELA_LOG_E(TAG, "f_mkfs \"1:/\" failed: %d", (int)result);
            }
        }
    }
    free(work);
    return storage_ext_parse_error(result);
}
