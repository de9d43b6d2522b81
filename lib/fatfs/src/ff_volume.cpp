// Volume registry, mounting (partition lookup, FAT/exFAT boot sector checks) and the sector window.
#include "ff_internal.h"

#include <stdlib.h>

// The volume object registered for each drive number, or null. f_mount sets it, and the objects
// belong to the caller.
static FATFS* g_volumes[FF_VOLUMES];
// The stamp given at the latest mount. Handles carry a copy, so those opened before a remount no
// longer match.
static WORD g_mount_id;

// One allocation holds both buffers, so they are gained and released together. lfn has one unit
// more than the longest name for the terminator.
typedef struct {
    WCHAR lfn[FF_MAX_LFN + 1];
    BYTE dirbuf[XDIR_MAX_ENTRIES * SZDIRE];
} CallBuffers;

// Lends the volume its name and entry-set buffers for one call. Pair it with ff_call_end before
// calling it again, because the pointers are simply overwritten. If memory runs out, lfnbuf stays
// as it was.
FRESULT ff_call_begin(FATFS* fs) {
    CallBuffers* b = (CallBuffers*)ff_memalloc(sizeof(CallBuffers));
    if (!b) {
        return FR_NOT_ENOUGH_CORE;
    }
    fs->lfnbuf = b->lfn;
    fs->dirbuf = b->dirbuf;
    return FR_OK;
}

void ff_call_end(FATFS* fs) {
    // Clearing lfnbuf makes a second call harmless, and functions such as f_unlink read a null
    // pointer as "no buffers taken".
    if (fs && fs->lfnbuf) {
        ff_memfree(fs->lfnbuf); // lfn is the first member
        fs->lfnbuf = 0;
        fs->dirbuf = 0;
    }
}

FRESULT ff_disk_read(FATFS* fs, BYTE* buf, DWORD sect, UINT count) {
    return disk_read(fs->pdrv, buf, sect, count) == RES_OK ? FR_OK : FR_DISK_ERR;
}

FRESULT ff_disk_write(FATFS* fs, const BYTE* buf, DWORD sect, UINT count) {
    return disk_write(fs->pdrv, buf, sect, count) == RES_OK ? FR_OK : FR_DISK_ERR;
}

// Writes the window back if it was changed. When the first write fails, wflag stays set, so the
// sector still counts as unsaved.
FRESULT ff_win_flush(FATFS* fs) {
    if (!fs->wflag) {
        return FR_OK;
    }
    DWORD sect = fs->winsect;
    if (ff_disk_write(fs, fs->win, sect, 1) != FR_OK) {
        return FR_DISK_ERR;
    }
    fs->wflag = 0;
    // Keep the second FAT a mirror of the first.
    if (fs->n_fats == 2 && sect - fs->fatbase < fs->fsize) {
        if (ff_disk_write(fs, fs->win, sect + fs->fsize, 1) != FR_OK) {
            return FR_DISK_ERR;
        }
    }
    return FR_OK;
}

// Makes the window hold sect. Pointers into fs->win, such as dj.dir, lose their meaning once
// another sector is loaded.
FRESULT ff_win_load(FATFS* fs, DWORD sect) {
    if (sect == fs->winsect) {
        return FR_OK;
    }
    // Pending changes must reach the disk before the window is reused, or they would be lost.
    FRESULT res = ff_win_flush(fs);
    if (res != FR_OK) {
        return res;
    }
    if (ff_disk_read(fs, fs->win, sect, 1) != FR_OK) {
        // After a failed read the contents are unknown, so winsect takes a value that keeps the
        // next load from accepting them.
        fs->winsect = 0xFFFFFFFF;
        return FR_DISK_ERR;
    }
    fs->winsect = sect;
    return FR_OK;
}

FRESULT ff_vol_sync(FATFS* fs) {
    // The window doubles as the work buffer for FSInfo below, so its own sector has to be written
    // out first.
    FRESULT res = ff_win_flush(fs);
    if (res != FR_OK) {
        return res;
    }
    // Only the value 1 asks for a write. 0 means FSInfo is up to date, and the 0x80 set at mount
    // leaves the sector alone.
    if (fs->fs_type == FS_FAT32 && fs->fsi_flag == 1) {
        memset(fs->win, 0, SS);
        st32(fs->win + 0, 0x41615252);
        st32(fs->win + 484, 0x61417272);
        // 0xFFFFFFFF is FSInfo's mark for "unknown", used when the count exceeds the volume's
        // clusters.
        DWORD nfree = fs->free_clst <= fs->n_fatent - 2 ? fs->free_clst : 0xFFFFFFFF;
        st32(fs->win + 488, nfree);
        st32(fs->win + 492, fs->last_clst < fs->n_fatent ? fs->last_clst : 0xFFFFFFFF);
        st32(fs->win + 508, 0xAA550000);
        // The window now holds this sector's image, so winsect has to say so before anyone looks
        // for the old sector.
        fs->winsect = fs->fsisect;
        res = ff_disk_write(fs, fs->win, fs->fsisect, 1);
        if (res != FR_OK) {
            fs->winsect = 0xFFFFFFFF;
            return res;
        }
        fs->fsi_flag = 0;
    }
    return disk_ioctl(fs->pdrv, CTRL_SYNC, 0) == RES_OK ? FR_OK : FR_DISK_ERR;
}

// Data clusters are numbered from 2. With database 1000 and csize 8, cluster 5 starts at 1000 + 3
// * 8 = 1024. An invalid cluster gives 0, which no data cluster uses, since reserved sectors come
// first.
DWORD ff_clst2sect(FATFS* fs, DWORD clst) {
    if (clst < 2 || clst >= fs->n_fatent) {
        return 0;
    }
    return fs->database + (clst - 2) * fs->csize;
}

// Returns the drive number and moves *path past the prefix. "1:/a" gives 1 and leaves "/a", no
// prefix means drive 0, and "12:a" gives -1 with *path unchanged.
int ff_path_drive(const TCHAR** path) {
    const TCHAR* p = *path;
    if (!p) {
        return -1;
    }
    // A drive prefix is a single digit and a colon; a colon anywhere else in the
    // first segment names a drive we do not have.
    const TCHAR* q = p;
    while ((BYTE)*q >= 0x20 && *q != '/' && *q != '\\' && *q != ':') {
        q++;
    }
    if (*q != ':') {
        return 0;
    }
    if (q - p != 1 || p[0] < '0' || p[0] >= '0' + FF_VOLUMES) {
        return -1;
    }
    *path = q + 1;
    return p[0] - '0';
}

typedef enum : uint8_t { BootFat, BootExfat, BootOther, BootNone, BootDiskError } BootKind;

static bool power_of_two(DWORD v) {
    // Clearing the lowest set bit leaves 0 for a power of two: 8 & 7 is 0, but 6 & 5 is 4. Zero
    // itself is refused.
    return v && !(v & (v - 1));
}

static BootKind classify_boot(FATFS* fs, DWORD sect) {
    // The window may hold data from an earlier mount. Dropping wflag keeps it from being written,
    // and the impossible sector number forces a fresh read.
    fs->wflag = 0;
    fs->winsect = 0xFFFFFFFF;
    if (ff_win_load(fs, sect) != FR_OK) {
        return BootDiskError;
    }
    const BYTE* b = fs->win;
    if (ld16(b + 510) != 0xAA55) {
        return BootNone;
    }
    if (!memcmp(b + 3, "EXFAT   ", 8)) {
        return BootExfat;
    }
    bool jump = b[0] == 0xEB || b[0] == 0xE9 || b[0] == 0xE8;
    // 0xAA55 also ends a partition table sector, so the FAT fields are checked too: sector size,
    // cluster size, reserved sectors and number of FATs.
    if (jump && ld16(b + 11) == SS && power_of_two(b[13]) && ld16(b + 14) != 0 &&
        (b[16] == 1 || b[16] == 2)) {
        return BootFat;
    }
    return BootOther;
}

// Finds the volume's first sector: the partition VolToPart names, or (partition 0) the disk
// itself or its first FAT partition.
static FRESULT locate_volume(FATFS* fs, BYTE part, DWORD* base, BootKind* kind) {
    // On success the window still holds the volume's boot sector, which mount_fat and mount_exfat
    // read without loading it again.
    BootKind k = classify_boot(fs, 0);
    if (k == BootDiskError) {
        return FR_DISK_ERR;
    }
    if (part == 0 && (k == BootFat || k == BootExfat)) {
        *base = 0;
        *kind = k;
        return FR_OK;
    }
    if (k == BootNone) {
        return FR_NO_FILESYSTEM;
    }
    // All four starts are copied out first, because classify_boot replaces the window holding the
    // table. A type byte of 0 marks an unused slot.
    DWORD starts[4];
    for (int i = 0; i < 4; i++) {
        const BYTE* pte = fs->win + 446 + i * 16;
        starts[i] = pte[4] ? ld32(pte + 8) : 0;
    }
    for (int i = 0; i < 4; i++) {
        // Partitions count from 1, so part 2 checks only slot 1, while part 0 tries each used slot
        // in turn.
        if (part != 0 && i != part - 1) {
            continue;
        }
        if (starts[i] == 0) {
            continue;
        }
        k = classify_boot(fs, starts[i]);
        if (k == BootDiskError) {
            return FR_DISK_ERR;
        }
        if (k == BootFat || k == BootExfat) {
            *base = starts[i];
            *kind = k;
            return FR_OK;
        }
    }
    return FR_NO_FILESYSTEM;
}

static FRESULT mount_exfat(FATFS* fs, DWORD base) {
    const BYTE* b = fs->win;
    // exFAT keeps this range, where FAT has its parameters, at zero; other contents mean it is not
    // an exFAT volume.
    for (UINT i = 11; i < 64; i++) {
        if (b[i]) {
            return FR_NO_FILESYSTEM;
        }
    }
    // Accepts revision 1.00, 512-byte sectors and a single FAT. A cluster shift of up to 15 gives
    // 32768 sectors, which still fits the 16-bit csize.
    if (ld16(b + 104) != 0x0100 || b[108] != 9 || b[109] > 15 || b[110] != 1) {
        return FR_NO_FILESYSTEM;
    }
    QWORD vlen = ld64(b + 72);
    DWORD fatoff = ld32(b + 80), fatlen = ld32(b + 84), heap = ld32(b + 88);
    DWORD nclst = ld32(b + 92), root = ld32(b + 96);
    DWORD csize = 1u << b[109];
    // Each test makes the next one sound: once fatoff and fatlen fit within vlen, their sum cannot
    // wrap. A FAT sector holds 128 entries, so 1000 clusters plus the 2 reserved entries need 8
    // sectors.
    if (vlen > 0xFFFFFFFFull - base || nclst == 0 || nclst > MAX_EXFAT || fatoff < 24 ||
        fatlen == 0 || fatoff > vlen || fatlen > vlen - fatoff || heap < fatoff + fatlen ||
        heap > vlen || (QWORD)nclst * csize > vlen - heap || (QWORD)fatlen * 128 < nclst + 2ull ||
        root < 2 || root >= nclst + 2) {
        return FR_NO_FILESYSTEM;
    }
    // The fields are set before the root is walked because the directory and window functions work
    // from them. If the walk fails, ff_vol_find resets fs_type.
    fs->fs_type = FS_EXFAT;
    fs->n_fats = 1;
    fs->csize = (WORD)csize;
    fs->n_rootdir = 0;
    fs->n_fatent = nclst + 2;
    fs->fsize = fatlen;
    fs->volbase = base;
    fs->volsize = (DWORD)vlen;
    fs->fatbase = base + fatoff;
    fs->database = base + heap;
    fs->dirbase = root;
    fs->fsi_flag = 0x80;

    // The allocation bitmap is named by an entry of the root directory.
    DIR dj;
    memset(&dj, 0, sizeof dj);
    ff_dir_open_root(&dj, fs);
    FRESULT res = ff_dir_seek(&dj, 0);
    while (res == FR_OK) {
        res = ff_win_load(fs, dj.sect);
        if (res != FR_OK) {
            break;
        }
        BYTE type = dj.dir[0];
        if (type == 0) {
            res = FR_NO_FILE;
            break;
        }
        if (type == ET_BITMAP) {
            DWORD bcl = ld32(dj.dir + 20);
            QWORD blen = ld64(dj.dir + 24);
            // The bitmap has one bit per cluster, so 1000 clusters need 125 bytes. Its length,
            // rounded up to clusters, must also fit between its first cluster and the end of the
            // volume.
            if (bcl < 2 || bcl >= fs->n_fatent || blen < (nclst + 7ull) / 8 ||
                (blen + (QWORD)csize * SS - 1) / ((QWORD)csize * SS) > fs->n_fatent - bcl) {
                return FR_NO_FILESYSTEM;
            }
            fs->bitbase = ff_clst2sect(fs, bcl);
            return FR_OK;
        }
        res = ff_dir_next(&dj, false);
    }
    return res == FR_NO_FILE ? FR_NO_FILESYSTEM : res;
}

static FRESULT mount_fat(FATFS* fs, DWORD base, DWORD& fsi_free, DWORD& fsi_next) {
    const BYTE* b = fs->win;
    DWORD csize = b[13];
    DWORD nrsv = ld16(b + 14);
    DWORD nfats = b[16];
    DWORD nroot = ld16(b + 17);
    // The older 16-bit fields win when they are not zero; otherwise the 32-bit ones hold the
    // value.
    DWORD tot = ld16(b + 19) ? ld16(b + 19) : ld32(b + 32);
    DWORD fsize = ld16(b + 22) ? ld16(b + 22) : ld32(b + 36);
    if (fsize == 0 || tot == 0 || nroot % (SS / SZDIRE) || tot > 0xFFFFFFFF - base) {
        return FR_NO_FILESYSTEM;
    }
    // Reserved sectors, FATs and the fixed root directory come before the data. The sum is 64 bits
    // wide so that large header values cannot wrap past the check.
    QWORD sysect = (QWORD)nrsv + (QWORD)fsize * nfats + nroot / (SS / SZDIRE);
    if (sysect >= tot) {
        return FR_NO_FILESYSTEM;
    }
    DWORD nclst = (DWORD)((tot - sysect) / csize);
    if (nclst == 0 || nclst > MAX_FAT32) {
        return FR_NO_FILESYSTEM;
    }
    // The number of clusters alone decides the FAT type, as the format defines it; type strings in
    // the boot sector are not consulted.
    BYTE type = nclst <= MAX_FAT12 - 1 ? FS_FAT12 : nclst <= MAX_FAT16 - 1 ? FS_FAT16 : FS_FAT32;
    DWORD nent = nclst + 2;
    QWORD need; // bytes of FAT needed
    if (type == FS_FAT32) {
        if (nroot != 0 || ld16(b + 42) != 0) {
            return FR_NO_FILESYSTEM;
        }
        need = (QWORD)nent * 4;
        // dirbase has two meanings: the root's first cluster on FAT32, but its first sector on
        // FAT12 and FAT16.
        fs->dirbase = ld32(b + 44);
        if (fs->dirbase < 2 || fs->dirbase >= nent) {
            return FR_NO_FILESYSTEM;
        }
    } else {
        if (nroot == 0) {
            return FR_NO_FILESYSTEM;
        }
        // A FAT12 entry takes one and a half bytes, rounded up: 5 entries need (15 + 1) / 2 = 8
        // bytes.
        need = type == FS_FAT16 ? (QWORD)nent * 2 : ((QWORD)nent * 3 + 1) / 2;
        fs->dirbase = base + nrsv + fsize * nfats;
    }
    if ((QWORD)fsize * SS < need) {
        return FR_NO_FILESYSTEM;
    }
    fs->fs_type = type;
    fs->n_fats = (BYTE)nfats;
    fs->csize = (WORD)csize;
    fs->n_rootdir = (WORD)nroot;
    fs->n_fatent = nent;
    fs->fsize = fsize;
    fs->volbase = base;
    fs->volsize = tot;
    fs->fatbase = base + nrsv;
    fs->database = base + (DWORD)sysect;
    fs->bitbase = 0;
    fs->fsi_flag = 0x80;
    if (type == FS_FAT32) {
        DWORD fsi = ld16(b + 48);
        if (fsi >= 1 && fsi < nrsv) {
            fs->fsisect = base + fsi;
            // FSInfo is only a hint. If it cannot be read or its signatures are wrong, the volume
            // still mounts and the caller's "unknown" values stand.
            if (ff_win_load(fs, fs->fsisect) == FR_OK && ld32(fs->win) == 0x41615252 &&
                ld32(fs->win + 484) == 0x61417272 && ld16(fs->win + 510) == 0xAA55) {
                fs->fsi_flag = 0;
                fsi_free = ld32(fs->win + 488);
                fsi_next = ld32(fs->win + 492);
            }
        }
    }
    return FR_OK;
}

// Resolves the drive prefix and mounts the volume if needed. *rfs is set as soon as a registered
// object is found, even if a later step fails, so callers must go by the result.
FRESULT ff_vol_find(const TCHAR** path, FATFS** rfs, bool write) {
    *rfs = 0;
    int vol = ff_path_drive(path);
    if (vol < 0) {
        return FR_INVALID_DRIVE;
    }
    FATFS* fs = g_volumes[vol];
    if (!fs) {
        return FR_NOT_ENABLED;
    }
    *rfs = fs;
    // A mounted volume is reused while its disk stays initialised; otherwise it is mounted afresh
    // below and gets a new id.
    if (fs->fs_type) {
        DSTATUS st = disk_status(fs->pdrv);
        if (!(st & STA_NOINIT)) {
            if (write && (st & STA_PROTECT)) {
                return FR_WRITE_PROTECTED;
            }
            return FR_OK;
        }
    }
    fs->fs_type = 0;
    fs->pdrv = VolToPart[vol].pd;
    DSTATUS st = disk_initialize(fs->pdrv);
    if (st & STA_NOINIT) {
        return FR_NOT_READY;
    }
    if (write && (st & STA_PROTECT)) {
        return FR_WRITE_PROTECTED;
    }
    DWORD base = 0;
    BootKind kind = BootNone;
    FRESULT res = locate_volume(fs, VolToPart[vol].pt, &base, &kind);
    if (res != FR_OK) {
        return res;
    }
    DWORD fsi_free = 0xFFFFFFFF, fsi_next = 0xFFFFFFFF;
    res = kind == BootExfat ? mount_exfat(fs, base) : mount_fat(fs, base, fsi_free, fsi_next);
    if (res == FR_OK) {
        // A volume that claims more sectors than the disk has is not trusted.
        DWORD ndisk = 0;
        // volsize is compared first so that the subtraction cannot wrap. A disk that does not
        // report its size skips this check.
        if (disk_ioctl(fs->pdrv, GET_SECTOR_COUNT, &ndisk) == RES_OK && ndisk != 0 &&
            (fs->volsize > ndisk || fs->volbase > ndisk - fs->volsize)) {
            res = FR_NO_FILESYSTEM;
        }
    }
    if (res != FR_OK) {
        fs->fs_type = 0;
        return res;
    }
    fs->free_clst = fsi_free <= fs->n_fatent - 2 ? fsi_free : 0xFFFFFFFF;
    fs->last_clst = fsi_next >= 2 && fsi_next < fs->n_fatent ? fsi_next : 0xFFFFFFFF;
    fs->wflag = 0;
    fs->lfnbuf = 0;
    fs->dirbuf = 0;
    // Zero is skipped when the counter wraps, so a handle that was only cleared does not match a
    // mounted volume.
    if (++g_mount_id == 0) {
        g_mount_id = 1;
    }
    fs->id = g_mount_id;
    return FR_OK;
}

// Compares addresses without following fs, so it can be asked about an object that no longer
// exists.
static bool vol_is_registered(const FATFS* fs) {
    for (int vol = 0; vol < FF_VOLUMES; vol++) {
        if (g_volumes[vol] == fs) {
            return true;
        }
    }
    return false;
}

FRESULT ff_obj_validate(FFOBJID* obj, FATFS** rfs) {
    *rfs = 0;
    // Registration first: an object no longer registered may be gone.
    if (!obj || !obj->fs || !vol_is_registered(obj->fs) || !obj->fs->fs_type ||
        obj->id != obj->fs->id) {
        return FR_INVALID_OBJECT;
    }
    // A disk that needs initialising again may hold another medium, so the handle is refused
    // rather than mounted anew.
    if (disk_status(obj->fs->pdrv) & STA_NOINIT) {
        return FR_INVALID_OBJECT;
    }
    *rfs = obj->fs;
    return FR_OK;
}

// Registers fs for a drive; a null fs only removes the entry. Unless opt is 1, the disk is not
// touched and the first call to use the volume mounts it.
FRESULT f_mount(FATFS* fs, const TCHAR* path, BYTE opt) {
    const TCHAR* p = path;
    int vol = ff_path_drive(&p);
    if (vol < 0) {
        return FR_INVALID_DRIVE;
    }
    // The object registered before is never touched: its owner may have let it go already.
    // Its handles are refused from now on, as it is no longer registered.
    g_volumes[vol] = fs;
    if (!fs) {
        return FR_OK;
    }
    // The caller's object may hold anything. ff_vol_find reads fs_type and the change functions
    // read lfnbuf, so both must start at 0.
    fs->fs_type = 0;
    fs->lfnbuf = 0;
    fs->dirbuf = 0;
    if (opt != 1) {
        return FR_OK;
    }
    FATFS* rfs;
    return ff_vol_find(&path, &rfs, false);
}

// A volume about to be formatted is no longer mounted.
void ff_vol_forget(int vol) {
    if (vol >= 0 && vol < FF_VOLUMES && g_volumes[vol]) {
        // The object stays registered: old handles now fail ff_obj_validate, and the next
        // ff_vol_find reads the boot sector again.
        g_volumes[vol]->fs_type = 0;
    }
}
