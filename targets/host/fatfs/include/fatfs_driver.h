// Disk drivers behind the FatFs volumes: each linked volume gets a volume path ("0:/", "1:/"
// in link order) and its driver's calls with the logical unit given at the link.
#pragma once

#include <stdint.h>

#include <diskio.h>

#ifdef __cplusplus
extern "C" {
#endif

// The driver's functions, in the order FatFs's disk interface names them.
typedef struct {
    DSTATUS (*disk_initialize)(BYTE lun);
    DSTATUS (*disk_status)(BYTE lun);
    DRESULT (*disk_read)(BYTE lun, BYTE* buff, DWORD sector, UINT count);
    DRESULT (*disk_write)(BYTE lun, const BYTE* buff, DWORD sector, UINT count);
    DRESULT (*disk_ioctl)(BYTE lun, BYTE cmd, void* buff);
} FatfsDiskDriver;

#define FATFS_DRIVER_MAX_LINKS 2U

// Writes the volume path (4 bytes with the terminator) into `path`. 0 on success, 1 when both
// volumes are linked already.
uint8_t fatfs_link_driver(const FatfsDiskDriver* driver, char* path, uint8_t lun);

// Number of linked volumes.
uint8_t fatfs_get_attached_drivers_count(void);

// Host board: forgets every link, as a reset does (tests and tools that start the storage
// service more than once in one process).
void fatfs_driver_host_reset(void);

#ifdef __cplusplus
}
#endif
