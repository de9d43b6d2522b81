// Volume creation: f_mkfs (FAT12/16/32 here, exFAT in ff_mkfs_exfat.cpp) and f_fdisk.
#include "ff_mkfs.h"

// Creates FAT volumes, hands exFAT ones to mkfs_exfat, and writes partition tables. f_mkfs finds
// the volume's sectors, either from an existing partition or from the disk size, picks a type and
// cluster size, writes the system areas, and touches the partition table only after that has
// succeeded. The helpers share one MkfsCtx, whose work buffer is reused at nearly every step, so
// its contents must be rebuilt or read again after each use. f_fdisk stands apart and writes just
// the table. Sizes and positions are in 512-byte sectors unless converted.
void ff_vol_forget(int vol); // ff_volume.cpp

FRESULT mkfs_write(MkfsCtx* c, const BYTE* data, DWORD sect, UINT count) {
    return disk_write(c->pdrv, data, sect, count) == RES_OK ? FR_OK : FR_DISK_ERR;
}

// Clears the work area once and writes it repeatedly: with nbuf = 8, a count of 20 goes out as 8,
// 8 and 4 sectors. Whatever the caller kept in the buffer is lost.
FRESULT mkfs_zero(MkfsCtx* c, DWORD sect, DWORD count) {
    memset(c->buf, 0, (size_t)c->nbuf * SS);
    while (count) {
        UINT n = count < c->nbuf ? count : c->nbuf;
        FRESULT res = mkfs_write(c, c->buf, sect, n);
        if (res != FR_OK) {
            return res;
        }
        sect += n;
        count -= n;
    }
    return FR_OK;
}

// For example, v = 33 and unit = 8 give 40 / 8 * 8 = 40. The sum can wrap near the top of the
// 32-bit range, which f_fdisk checks for.
DWORD mkfs_align(DWORD v, DWORD unit) {
    return unit <= 1 ? v : (v + unit - 1) / unit * unit;
}

// Depends on the clock alone, so two calls at the same get_fattime value return the same serial.
DWORD mkfs_serial(void) {
    DWORD t = get_fattime();
    return t * 2654435761u ^ (t >> 7);
}

// Converts a sector number to the packed form of a partition entry, assuming 255 heads and 63
// sectors per track. Sector 2048 is cylinder 0, head 32, sector 33. Beyond cylinder 1023 the
// address is pinned to the highest one, and the 32-bit fields of the entry carry the real
// position.
static void chs(BYTE* p, DWORD lba) {
    DWORD cyl = lba / (255 * 63), head = lba / 63 % 255, sec = lba % 63 + 1;
    if (cyl > 1023) {
        cyl = 1023, head = 254, sec = 63;
    }
    p[0] = (BYTE)head;
    // The sector needs six bits; the two spare ones hold bits 8 and 9 of the cylinder.
    p[1] = (BYTE)(sec | ((cyl >> 2) & 0xC0));
    p[2] = (BYTE)cyl;
}

// size must be at least 1, or the end address would fall before the start.
static void put_partition(BYTE* pte, BYTE type, DWORD start, DWORD size) {
    memset(pte, 0, 16);
    chs(pte + 1, start);
    pte[4] = type;
    chs(pte + 5, start + size - 1);
    st32(pte + 8, start);
    st32(pte + 12, size);
}

static BYTE partition_type(BYTE fmt, DWORD sz_vol) {
    switch (fmt) {
    case FS_FAT12:
        return 0x01;
    case FS_FAT16:
        return sz_vol < 0x10000 ? 0x04 : 0x06;
    case FS_FAT32:
        return 0x0C;
    default:
        return 0x07;
    }
}

typedef struct {
    BYTE fmt;
    DWORD spc, nrsv, fatsz, nroot, nclst;
} FatLayout;

// Lays out a FAT volume with spc sectors per cluster; the type follows from the cluster count.
static void fat_layout(const MkfsCtx* c, bool fat32, DWORD spc, FatLayout* l) {
    l->spc = spc;
    l->nroot = fat32 ? 0 : 512;
    DWORD rootsect = l->nroot * SZDIRE / SS;
    DWORD est = c->sz_vol / spc + 2; // over-estimate: the FAT then always covers the clusters
    // The entry width follows est, which exceeds the final cluster count, so a FAT sized for
    // 12-bit entries cannot end up serving a FAT16 volume. With 65536 sectors and spc = 4, est is
    // 16386 and the FAT takes 65 sectors.
    l->fatsz = fat32             ? (est * 4 + SS - 1) / SS
               : est > MAX_FAT12 ? (est * 2 + SS - 1) / SS
                                 : ((est * 3 + 1) / 2 + SS - 1) / SS;
    l->nrsv = fat32 ? 32 : 1;
    DWORD sys = l->nrsv + 2 * l->fatsz + rootsect;
    // Start the data area on an erase block when the volume is large enough to afford it.
    if (c->sz_blk > 1 && c->sz_blk <= c->sz_vol / 64) {
        // The padding goes into the reserved area: a data area due at sector 2211 with 128-sector
        // blocks moves to 2304, adding 93 reserved sectors. Blocks are at most 32768 sectors, so
        // nrsv still fits its 16-bit field.
        l->nrsv += mkfs_align(c->b_vol + sys, c->sz_blk) - (c->b_vol + sys);
        sys = l->nrsv + 2 * l->fatsz + rootsect;
    }
    // If the system areas fill the volume, the count is 0 instead of a wrapped difference, and
    // layout_ok rejects it.
    l->nclst = sys < c->sz_vol ? (c->sz_vol - sys) / spc : 0;
    l->fmt = fat32 ? FS_FAT32 : l->nclst <= MAX_FAT12 - 1 ? FS_FAT12 : FS_FAT16;
}

// FAT drivers tell the type from the cluster count, so a FAT32 layout needs at least 65525
// clusters and a FAT12/16 one at most 65524.
static bool layout_ok(const FatLayout* l) {
    if (l->fmt == FS_FAT32) {
        return l->nclst >= MAX_FAT16 && l->nclst <= MAX_FAT32 - 1;
    }
    return l->nclst >= 1 && l->nclst <= MAX_FAT16 - 1;
}

// au is in sectors here. A size given by the caller is tried as it is and never adjusted; 0 lets
// the function search.
static FRESULT choose_fat(const MkfsCtx* c, bool fat32, DWORD au, FatLayout* l) {
    if (au) {
        fat_layout(c, fat32, au, l);
        return layout_ok(l) ? FR_OK : FR_MKFS_ABORTED;
    }
    DWORD spc;
    if (fat32) {
        DWORD mib = c->sz_vol / 2048;
        spc = mib <= 260 ? 1 : mib <= 8192 ? 8 : mib <= 16384 ? 16 : mib <= 32768 ? 32 : 64;
        // Halving the cluster size raises the cluster count until it reaches the FAT32 minimum.
        for (; spc >= 1; spc /= 2) {
            fat_layout(c, true, spc, l);
            if (layout_ok(l)) {
                return FR_OK;
            }
        }
        return FR_MKFS_ABORTED;
    }
    // Small volumes get FAT12 clusters, larger ones the smallest FAT16 cluster that fits.
    DWORD limit = c->sz_vol <= 16384 ? MAX_FAT12 - 1 : MAX_FAT16 - 1;
    // 16384 sectors give 8 sectors per cluster, since 16384 / 4 = 4096 is above the FAT12 limit of
    // 4084. If no size up to 64 fits, spc leaves the loop as 128, which the next loop still tries.
    for (spc = 1; spc <= 64; spc *= 2) {
        if (c->sz_vol / spc <= limit) {
            break;
        }
    }
    for (; spc <= 128; spc *= 2) {
        fat_layout(c, false, spc, l);
        if (layout_ok(l)) {
            return FR_OK;
        }
    }
    return FR_MKFS_ABORTED;
}

static FRESULT write_fat_volume(MkfsCtx* c, const FatLayout* l) {
    BYTE* buf = c->buf;
    bool fat32 = l->fmt == FS_FAT32;
    DWORD rootsect = l->nroot * SZDIRE / SS;
    DWORD vsn = mkfs_serial();
    // Zeroing comes first because it overwrites the buffer, and it leaves both FATs and the fixed
    // root empty, so only their non-zero sectors need writing later.
    FRESULT res = mkfs_zero(c, c->b_vol, l->nrsv + 2 * l->fatsz + rootsect);
    if (res != FR_OK) {
        return res;
    }
    memset(buf, 0, SS);
    buf[0] = 0xEB, buf[1] = fat32 ? 0x58 : 0x3C, buf[2] = 0x90;
    memcpy(buf + 3, "MSDOS5.0", 8);
    st16(buf + 11, SS);
    buf[13] = (BYTE)l->spc;
    st16(buf + 14, (WORD)l->nrsv);
    buf[16] = 2;
    st16(buf + 17, (WORD)l->nroot);
    // Only one of the two total-size fields is filled; the other stays 0 from the memset.
    if (c->sz_vol < 0x10000 && !fat32) {
        st16(buf + 19, (WORD)c->sz_vol);
    } else {
        st32(buf + 32, c->sz_vol);
    }
    buf[21] = 0xF8;
    st16(buf + 24, 63);
    st16(buf + 26, 255);
    st32(buf + 28, c->b_vol);
    // The fields from here on have the same relative offsets in both forms. The serial lands at 67
    // or 39 and the label at 71 or 43, where ff_label.cpp looks for them.
    UINT ext = fat32 ? 64 : 36; // extended boot record
    if (fat32) {
        st32(buf + 36, l->fatsz);
        st32(buf + 44, 2);
        st16(buf + 48, 1);
        st16(buf + 50, 6);
    } else {
        st16(buf + 22, (WORD)l->fatsz);
    }
    buf[ext] = 0x80;
    buf[ext + 2] = 0x29;
    st32(buf + ext + 3, vsn);
    memcpy(buf + ext + 7, "NO NAME    ", 11);
    memcpy(buf + ext + 18, fat32 ? "FAT32   " : l->fmt == FS_FAT16 ? "FAT16   " : "FAT12   ", 8);
    // The jump displacement counts from the end of the two-byte instruction: 0x58 + 2 = 90 and
    // 0x3C + 2 = 62, just behind the type string.
    UINT code = buf[1] + 2;
    buf[code] = 0xF4, buf[code + 1] = 0xEB, buf[code + 2] = 0xFD; // hlt; jmp $-1
    st16(buf + 510, 0xAA55);
    if ((res = mkfs_write(c, buf, c->b_vol, 1)) != FR_OK) {
        return res;
    }
    if (fat32) {
        // Sector 6 matches the backup number stored at offset 50; the information sector at 1 is
        // likewise repeated at 7. The 32 or more reserved sectors of FAT32 leave room for them.
        if ((res = mkfs_write(c, buf, c->b_vol + 6, 1)) != FR_OK) {
            return res;
        }
        memset(buf, 0, SS);
        st32(buf, 0x41615252);
        st32(buf + 484, 0x61417272);
        // The root directory already occupies cluster 2, so one cluster fewer is free and the
        // search hint is 3.
        st32(buf + 488, l->nclst - 1);
        st32(buf + 492, 3);
        st32(buf + 508, 0xAA550000);
        if ((res = mkfs_write(c, buf, c->b_vol + 1, 1)) != FR_OK ||
            (res = mkfs_write(c, buf, c->b_vol + 7, 1)) != FR_OK) {
            return res;
        }
    }
    for (UINT i = 0; i < 2; i++) {
        memset(buf, 0, SS);
        if (fat32) {
            st32(buf, 0x0FFFFFF8);
            st32(buf + 4, 0x0FFFFFFF);
            st32(buf + 8, 0x0FFFFFFF); // root directory
        } else if (l->fmt == FS_FAT16) {
            st32(buf, 0xFFFFFFF8);
        } else {
            // Two 12-bit entries fill three bytes; the fourth belongs to cluster 2 and must stay 0
            // to keep it free.
            st32(buf, 0x00FFFFF8);
        }
        DWORD s = c->b_vol + l->nrsv + i * l->fatsz;
        if ((res = mkfs_write(c, buf, s, 1)) != FR_OK) {
            return res;
        }
    }
    if (fat32) {
        return mkfs_zero(c, c->b_vol + l->nrsv + 2 * l->fatsz, l->spc);
    }
    return FR_OK;
}

FRESULT f_mkfs(const TCHAR* path, BYTE opt, DWORD au, void* work, UINT len) {
    int vol = ff_path_drive(&path);
    if (vol < 0) {
        return FR_INVALID_DRIVE;
    }
    ff_vol_forget(vol);
    MkfsCtx c;
    c.pdrv = VolToPart[vol].pd;
    BYTE part = VolToPart[vol].pt;
    DSTATUS st = disk_initialize(c.pdrv);
    if (st & STA_NOINIT) {
        return FR_NOT_READY;
    }
    if (st & STA_PROTECT) {
        return FR_WRITE_PROTECTED;
    }
    if (!work || len < SS) {
        return FR_MKFS_ABORTED;
    }
    // Accepts powers of two, and 0 for an automatic choice.
    if (au & (au - 1)) {
        return FR_INVALID_PARAMETER;
    }
    DWORD spc = au / SS;
    // Sizes below one sector are raised to one, so that they are not mistaken for the automatic
    // choice.
    if (au && spc == 0) {
        spc = 1;
    }
    c.buf = (BYTE*)work;
    c.nbuf = len / SS;
    DWORD blk = 1;
    if (disk_ioctl(c.pdrv, GET_BLOCK_SIZE, &blk) != RES_OK || blk == 0 || blk > 32768 ||
        (blk & (blk - 1))) {
        // A block size of 1 turns alignment off when the drive gives no usable value.
        blk = 1;
    }
    c.sz_blk = blk;
    DWORD sz_disk = 0;
    if (part != 0) {
        if (disk_read(c.pdrv, c.buf, 0, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        const BYTE* pte = c.buf + 446 + (part - 1) * 16;
        if (ld16(c.buf + 510) != 0xAA55 || part > 4 || pte[4] == 0) {
            return FR_MKFS_ABORTED;
        }
        c.b_vol = ld32(pte + 8);
        c.sz_vol = ld32(pte + 12);
    } else {
        if (disk_ioctl(c.pdrv, GET_SECTOR_COUNT, &sz_disk) != RES_OK) {
            return FR_DISK_ERR;
        }
        // Without FM_SFD, room is left for the partition table: 2048 sectors from 64 MiB up, 63
        // below that.
        c.b_vol = (opt & FM_SFD) ? 0 : sz_disk >= 0x20000 ? 2048 : 63;
        if (sz_disk <= c.b_vol) {
            return FR_MKFS_ABORTED;
        }
        c.sz_vol = sz_disk - c.b_vol;
    }
    if (c.sz_vol < 128) {
        return FR_MKFS_ABORTED;
    }
    if (!(opt & FM_ANY)) {
        return FR_INVALID_PARAMETER;
    }
    BYTE fmt;
    FRESULT res;
    // When other types are allowed too, exFAT is taken from 32 GiB up, or for clusters above 128
    // sectors, which the FAT branch refuses.
    if ((opt & FM_EXFAT) && ((opt & FM_ANY) == FM_EXFAT || c.sz_vol >= 0x4000000 || spc > 128)) {
        fmt = FS_EXFAT;
        if (!spc) {
            spc = c.sz_vol < 0x80000 ? 8 : c.sz_vol < 0x4000000 ? 64 : 256;
        }
        res = mkfs_exfat(&c, spc);
    } else {
        if (spc > 128) {
            return FR_INVALID_PARAMETER;
        }
        // With both FAT types allowed, FAT32 is preferred from 512 MiB up. If that choice fails
        // there is no retry with FAT16; only the opposite case is retried.
        bool fat32 = (opt & FM_FAT32) && (!(opt & FM_FAT) || c.sz_vol >= 0x100000);
        FatLayout l;
        res = choose_fat(&c, fat32, spc, &l);
        if (res != FR_OK && !fat32 && (opt & FM_FAT32)) {
            res = choose_fat(&c, true, spc, &l); // too big for FAT16
        }
        if (res != FR_OK) {
            return res;
        }
        fmt = l.fmt;
        res = write_fat_volume(&c, &l);
    }
    if (res != FR_OK) {
        return res;
    }
    if (part != 0) {
        // Formatting has overwritten the buffer, so the table is read again and only the type byte
        // of this partition changes.
        if (disk_read(c.pdrv, c.buf, 0, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        c.buf[446 + (part - 1) * 16 + 4] = partition_type(fmt, c.sz_vol);
        if ((res = mkfs_write(&c, c.buf, 0, 1)) != FR_OK) {
            return res;
        }
    } else if (!(opt & FM_SFD)) {
        // Builds a new table with a single partition, replacing whatever sector 0 held. With
        // FM_SFD this is skipped, as sector 0 is then the volume's own boot sector.
        memset(c.buf, 0, SS);
        put_partition(c.buf + 446, partition_type(fmt, c.sz_vol), c.b_vol, c.sz_vol);
        st16(c.buf + 510, 0xAA55);
        if ((res = mkfs_write(&c, c.buf, 0, 1)) != FR_OK) {
            return res;
        }
    }
    return disk_ioctl(c.pdrv, CTRL_SYNC, 0) == RES_OK ? FR_OK : FR_DISK_ERR;
}

// Reads four sizes from szt and needs a work area of at least one sector. The old table is
// replaced as a whole.
FRESULT f_fdisk(BYTE pdrv, const DWORD* szt, void* work) {
    if (!szt || !work) {
        return FR_INVALID_PARAMETER;
    }
    DSTATUS st = disk_initialize(pdrv);
    if (st & STA_NOINIT) {
        return FR_NOT_READY;
    }
    if (st & STA_PROTECT) {
        return FR_WRITE_PROTECTED;
    }
    DWORD sz_disk = 0;
    if (disk_ioctl(pdrv, GET_SECTOR_COUNT, &sz_disk) != RES_OK || sz_disk < 128) {
        return FR_DISK_ERR;
    }
    BYTE* buf = (BYTE*)work;
    memset(buf, 0, SS);
    // Partitions start on 1 MiB boundaries (on small disks, after the first track).
    DWORD align = sz_disk >= 0x20000 ? 2048 : 63;
    DWORD start = align;
    for (UINT i = 0; i < 4; i++) {
        // Values up to 100 are percentages, larger ones sector counts. The product needs 64 bits:
        // 50 on a disk of 1000000 sectors gives 500000.
        QWORD size = szt[i] <= 100 ? (QWORD)sz_disk * szt[i] / 100 : szt[i];
        if (size == 0) {
            // A zero size leaves this slot empty, and later partitions keep their own slot
            // numbers.
            continue;
        }
        if (start >= sz_disk) {
            break;
        }
        if (size > sz_disk - start) {
            size = sz_disk - start; // the last partition takes what is left
        }
        // f_mkfs refuses a partition whose type is 0, so a non-zero one is set here; f_mkfs later
        // replaces it with the type that fits.
        put_partition(buf + 446 + i * 16, 0x07, start, (DWORD)size);
        start = mkfs_align(start + (DWORD)size, align);
        // Rounding up close to the 32-bit limit wraps to 0, which would place the next partition
        // over the table.
        if (start == 0) {
            break;
        }
    }
    st16(buf + 510, 0xAA55);
    if (disk_write(pdrv, buf, 0, 1) != RES_OK) {
        return FR_DISK_ERR;
    }
    return disk_ioctl(pdrv, CTRL_SYNC, 0) == RES_OK ? FR_OK : FR_DISK_ERR;
}
