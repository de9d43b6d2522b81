// Volume labels: the label entry of the root directory (and, on FAT, the boot sector copy).
#include "ff_internal.h"

// Reads and writes the volume label, which is an entry in the root directory and, on FAT12/16/32,
// also a copy in the boot sector. Both public functions resolve the volume, take the per-call
// buffers, then search the root with ff_dir_read in label mode; once ff_call_begin has succeeded,
// control must reach ff_call_end. The reader can also return the serial number. The setter
// validates and converts the whole text first, then updates the entry and the boot sector copy,
// and syncs last.
FRESULT f_getlabel(const TCHAR* path, TCHAR* label, DWORD* vsn) {
    FATFS* fs;
    FRESULT res = ff_vol_find(&path, &fs, false);
    if (res == FR_OK) {
        res = ff_call_begin(fs);
    }
    if (res != FR_OK) {
        return res;
    }
    if (label) {
        DIR dj;
        memset(&dj, 0, sizeof dj);
        ff_dir_open_root(&dj, fs);
        res = ff_dir_seek(&dj, 0);
        if (res == FR_OK) {
            res = ff_dir_read(&dj, true);
        }
        label[0] = 0;
        if (res == FR_OK) {
            WCHAR w[12];
            UINT n = 0;
            if (fs->fs_type == FS_EXFAT) {
                // The count comes from the disk, so it is clamped before it can run past w.
                UINT cnt = fs->dirbuf[1] > 11 ? 11 : fs->dirbuf[1];
                for (; n < cnt; n++) {
                    w[n] = ld16(fs->dirbuf + 2 + n * 2);
                }
            } else {
                for (; n < 11; n++) {
                    WCHAR u = ff_oem2uni(dj.dir[n], FF_CODE_PAGE);
                    w[n] = u ? u : '?';
                }
                while (n > 0 && w[n - 1] == ' ') {
                    n--;
                }
            }
            // 11 units of at most 3 UTF-8 bytes plus the terminator make 34, the size the caller's
            // buffer must have.
            ff_utf16_to_utf8(w, n, label, 34);
        } else if (res == FR_NO_FILE) {
            // A volume without a label is not an error; the caller gets the empty string set
            // above.
            res = FR_OK;
        }
    }
    if (res == FR_OK && vsn) {
        res = ff_win_load(fs, fs->volbase);
        if (res == FR_OK) {
            UINT at = fs->fs_type == FS_EXFAT ? 100 : fs->fs_type == FS_FAT32 ? 67 : 39;
            *vsn = ld32(fs->win + at);
        }
    }
    ff_call_end(fs);
    return res;
}

// Copies the label into the boot sector (and its FAT32 backup), where other systems look too.
static FRESULT set_boot_label(FATFS* fs, const BYTE* name) {
    UINT at = fs->fs_type == FS_FAT32 ? 71 : 43;
    FRESULT res = ff_win_load(fs, fs->volbase);
    if (res != FR_OK) {
        return res;
    }
    // Both fields are taken now because loading the backup sector replaces the window contents.
    DWORD backup = fs->fs_type == FS_FAT32 ? ld16(fs->win + 50) : 0;
    DWORD nrsv = ld16(fs->win + 14);
    memcpy(fs->win + at, name, 11);
    fs->wflag = 1;
    // The backup is touched only if its number lies inside the reserved area and the sector
    // carries the boot signature; otherwise the main copy alone is updated and the result is still
    // FR_OK.
    if (backup && backup < nrsv && backup != 0xFFFF) {
        if ((res = ff_win_load(fs, fs->volbase + backup)) == FR_OK &&
            ld16(fs->win + 510) == 0xAA55) {
            memcpy(fs->win + at, name, 11);
            fs->wflag = 1;
        }
    }
    return res;
}

FRESULT f_setlabel(const TCHAR* label) {
    FATFS* fs;
    FRESULT res = ff_vol_find(&label, &fs, true);
    if (res == FR_OK) {
        res = ff_call_begin(fs);
    }
    if (res != FR_OK) {
        return res;
    }
    bool ex = fs->fs_type == FS_EXFAT;
    WCHAR w[12];
    BYTE name[11];
    UINT n = 0;
    memset(name, ' ', 11);
    // ff_vol_find has moved label past any drive prefix, so only the name itself is left.
    const TCHAR* p = label;
    while (*p && res == FR_OK) {
        DWORD uc = ff_utf8_get(&p);
        const char* bad = ex ? "\"*/:<>?\\|\x7F" : "\"*+,./:;<=>?[\\]|\x7F";
        // Characters from 0x10000 up are refused because a label character is stored as one 16-bit
        // unit. The test for uc < 0x20 also keeps 0 from strchr, which would match the string's
        // terminator.
        if (uc == 0xFFFFFFFF || uc < 0x20 || uc >= 0x10000 || (uc < 0x80 && strchr(bad, (int)uc))) {
            res = FR_INVALID_NAME;
        } else if (ex) {
            if (n >= 11) {
                res = FR_INVALID_NAME;
            } else {
                w[n++] = (WCHAR)uc;
            }
        } else {
            WCHAR oem = ff_uni2oem(ff_wtoupper(uc), FF_CODE_PAGE);
            if (!oem || n >= 11) {
                res = FR_INVALID_NAME;
            } else {
                name[n++] = (BYTE)oem;
            }
        }
    }
    if (res == FR_OK) {
        // A label of nothing but spaces ends with n = 0 and so removes the label, like an empty
        // string.
        while (n > 0 && (ex ? w[n - 1] : name[n - 1]) == ' ') {
            if (!ex) {
                name[n - 1] = ' ';
            }
            n--;
        }
        // This first byte would make the stored entry read as deleted.
        if (!ex && name[0] == DDEM) {
            res = FR_INVALID_NAME;
        }
    }
    DIR dj;
    if (res == FR_OK) {
        memset(&dj, 0, sizeof dj);
        ff_dir_open_root(&dj, fs);
        res = ff_dir_seek(&dj, 0);
        if (res == FR_OK) {
            res = ff_dir_read(&dj, true);
        }
        if (res == FR_NO_FILE && n > 0) {
            res = ff_dir_alloc(&dj, 1);
            if (res == FR_OK && (res = ff_win_load(fs, dj.sect)) == FR_OK) {
                memset(dj.dir, 0, SZDIRE);
            }
        } else if (res == FR_NO_FILE) {
            res = FR_OK; // no label to remove
            // Sector 0 skips the entry update below, but the boot sector copy is still reset.
            dj.sect = 0;
        }
        if (res == FR_OK && dj.sect && (res = ff_win_load(fs, dj.sect)) == FR_OK) {
            BYTE* d = dj.dir;
            if (ex) {
                memset(d, 0, SZDIRE);
                // Clearing the top bit marks an exFAT entry as unused: 0x83 becomes 0x03.
                d[0] = n ? ET_VLABEL : (BYTE)(ET_VLABEL & 0x7F);
                d[1] = (BYTE)n;
                for (UINT i = 0; i < n; i++) {
                    st16(d + 2 + i * 2, w[i]);
                }
            } else if (n) {
                memset(d, 0, SZDIRE);
                memcpy(d, name, 11);
                d[DIR_Attr] = AM_VOL;
                st32(d + DIR_ModTime, get_fattime());
            } else {
                d[0] = DDEM;
            }
            fs->wflag = 1;
        }
        if (res == FR_OK && !ex) {
            res = set_boot_label(fs, n ? name : (const BYTE*)"NO NAME    ");
        }
        if (res == FR_OK) {
            res = ff_vol_sync(fs);
        }
    }
    ff_call_end(fs);
    return res;
}
