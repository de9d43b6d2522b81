// Shared pieces of volume creation (f_mkfs for FAT and exFAT, f_fdisk).
#pragma once

#include "ff_internal.h"

typedef struct {
    BYTE pdrv;
    BYTE* buf;    // caller's work area
    UINT nbuf;    // whole sectors in it
    DWORD b_vol;  // first sector of the volume
    DWORD sz_vol; // sectors in the volume
    DWORD sz_blk; // erase block, in sectors (alignment of the areas)
} MkfsCtx;

FRESULT mkfs_write(MkfsCtx* c, const BYTE* data, DWORD sect, UINT count);
// Writes count sectors of zeros from sect (through the work area).
FRESULT mkfs_zero(MkfsCtx* c, DWORD sect, DWORD count);
DWORD mkfs_align(DWORD v, DWORD unit); // v rounded up to a multiple of unit
DWORD mkfs_serial(void);
FRESULT mkfs_exfat(MkfsCtx* c, DWORD spc);
