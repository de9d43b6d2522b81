// Disk I/O interface the FAT library calls; the board's glue provides it.
#pragma once

#include "integer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef BYTE DSTATUS;

typedef enum {
    RES_OK = 0, // success
    RES_ERROR,  // read/write error
    RES_WRPRT,  // write protected
    RES_NOTRDY, // not ready
    RES_PARERR  // invalid parameter
} DRESULT;

DSTATUS disk_initialize(BYTE pdrv);
DSTATUS disk_status(BYTE pdrv);
DRESULT disk_read(BYTE pdrv, BYTE* buff, DWORD sector, UINT count);
DRESULT disk_write(BYTE pdrv, const BYTE* buff, DWORD sector, UINT count);
DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void* buff);

// Disk status bits
#define STA_NOINIT 0x01
#define STA_NODISK 0x02
#define STA_PROTECT 0x04

// Generic ioctl commands
#define CTRL_SYNC 0
#define GET_SECTOR_COUNT 1
#define GET_SECTOR_SIZE 2
#define GET_BLOCK_SIZE 3
#define CTRL_TRIM 4

#ifdef __cplusplus
}
#endif
