// exFAT entry sets: loading, checking, sealing, storing and the objects they describe.
#include "ff_internal.h"

// Copies the set at dp into fs->dirbuf entry by entry, since a set may cross sectors, and accepts
// it only when entry types, name length and checksum agree. On success dp is left on the set's
// last entry, which is why ff_xdir_store seeks back to blk_ofs.
FRESULT ff_xdir_load(DIR* dp) {
    FATFS* fs = dp->obj.fs;
    BYTE* d = fs->dirbuf;
    FRESULT res = ff_win_load(fs, dp->sect);
    if (res != FR_OK) {
        return res;
    }
    memcpy(d, dp->dir, SZDIRE);
    UINT n = d[XDIR_NumSec] + 1u;
    // NumSec counts the entries after the first, so three is the least: file, stream and one name.
    // The check must come before the loop, where n bounds the copies into dirbuf.
    if (d[0] != ET_FILEDIR || n < 3 || n > XDIR_MAX_ENTRIES) {
        return FR_INT_ERR;
    }
    for (UINT i = 1; i < n; i++) {
        res = ff_dir_next(dp, false);
        // A directory that ends inside a set is damaged; passing FR_NO_FILE on would look like a
        // name that was not found.
        if (res == FR_NO_FILE) {
            return FR_INT_ERR;
        }
        if (res != FR_OK || (res = ff_win_load(fs, dp->sect)) != FR_OK) {
            return res;
        }
        memcpy(d + i * SZDIRE, dp->dir, SZDIRE);
    }
    UINT len = d[XDIR_NumName];
    // Fifteen characters fit one name entry, rounded up: 16 characters give (16 + 14) / 15 = 2
    // entries, so n must be at least 4.
    if (d[SZDIRE] != ET_STREAM || len == 0 || (len + 14) / 15 > n - 2) {
        return FR_INT_ERR;
    }
    for (UINT k = 0; k < (len + 14) / 15; k++) {
        if (d[(2 + k) * SZDIRE] != ET_FILENAME) {
            return FR_INT_ERR;
        }
    }
    WORD sum = 0;
    for (UINT i = 0; i < n * SZDIRE; i++) {
        if (i == XDIR_SetSum || i == XDIR_SetSum + 1) {
            continue;
        }
        // Rotates the 16-bit sum right by one bit and adds the byte: 0x0001 followed by a zero
        // byte gives 0x8000. The two skipped bytes hold the stored sum itself.
        sum = (WORD)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + d[i]);
    }
    return sum == ld16(d + XDIR_SetSum) ? FR_OK : FR_INT_ERR;
}

void ff_xdir_take_name(FATFS* fs) {
    const BYTE* d = fs->dirbuf;
    UINT len = d[XDIR_NumName];
    for (UINT k = 0; k < len; k++) {
        fs->lfnbuf[k] = ld16(d + (2 + k / 15) * SZDIRE + 2 + (k % 15) * 2);
    }
    fs->lfnbuf[len] = 0;
}

// Has to run after the last change to the set, because ff_xdir_load computes the same sum and
// refuses a mismatch.
void ff_xdir_sum_update(BYTE* d) {
    UINT n = d[XDIR_NumSec] + 1u;
    WORD sum = 0;
    for (UINT i = 0; i < n * SZDIRE; i++) {
        if (i == XDIR_SetSum || i == XDIR_SetSum + 1) {
            continue;
        }
        sum = (WORD)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + d[i]);
    }
    st16(d + XDIR_SetSum, sum);
}

FRESULT ff_xdir_store(DIR* dp) {
    FATFS* fs = dp->obj.fs;
    const BYTE* d = fs->dirbuf;
    UINT n = d[XDIR_NumSec] + 1u;
    FRESULT res = ff_dir_seek(dp, dp->blk_ofs);
    for (UINT i = 0; res == FR_OK; i++) {
        if ((res = ff_win_load(fs, dp->sect)) != FR_OK) {
            break;
        }
        memcpy(dp->dir, d + i * SZDIRE, SZDIRE);
        fs->wflag = 1;
        if (i + 1 == n) {
            break;
        }
        res = ff_dir_next(dp, false);
        if (res == FR_NO_FILE) {
            res = FR_INT_ERR;
        }
    }
    return res;
}

// Leaves checksum, attributes, first cluster and sizes at zero, so the caller fills them in and
// then seals the set with ff_xdir_sum_update.
void ff_xdir_make_file(BYTE* d, const WCHAR* lfn, UINT len) {
    UINT nname = (len + 14) / 15;
    memset(d, 0, (2 + nname) * SZDIRE);
    d[0] = ET_FILEDIR;
    d[XDIR_NumSec] = (BYTE)(1 + nname);
    d[SZDIRE] = ET_STREAM;
    d[XDIR_GenFlags] = 0x01; // allocation possible
    d[XDIR_NumName] = (BYTE)len;
    st16(d + XDIR_NameHash, ff_xname_hash(lfn, len));
    for (UINT k = 0; k < nname; k++) {
        d[(2 + k) * SZDIRE] = ET_FILENAME;
    }
    for (UINT k = 0; k < len; k++) {
        st16(d + (2 + k / 15) * SZDIRE + 2 + (k % 15) * 2, lfn[k]);
    }
}

void ff_xdir_obj_from_set(DIR* dp, FFOBJID* obj) {
    const BYTE* d = dp->obj.fs->dirbuf;
    obj->fs = dp->obj.fs;
    obj->id = dp->obj.fs->id;
    obj->c_scl = dp->obj.sclust;
    obj->c_size = (DWORD)dp->obj.objsize;
    obj->c_stat = dp->obj.stat;
    obj->c_ofs = dp->blk_ofs;
    obj->attr = (BYTE)(ld16(d + XDIR_Attr) & AM_MASK);
    obj->stat = (d[XDIR_GenFlags] & 0x02) ? 2 : 0;
    obj->sclust = ld32(d + XDIR_FstClus);
    obj->objsize = ld64(d + XDIR_FileSize);
    obj->vsize = ld64(d + XDIR_ValidFileSize);
    if (obj->vsize > obj->objsize) {
        obj->vsize = obj->objsize;
    }
}

// Rebuilds the parent directory from the c_ fields that ff_xdir_obj_from_set filled, so no path
// has to be walked again.
FRESULT ff_xdir_open_parent(DIR* dp, const FFOBJID* obj) {
    memset(dp, 0, sizeof *dp);
    dp->obj.fs = obj->fs;
    dp->obj.id = obj->id;
    dp->obj.attr = AM_DIR;
    dp->obj.sclust = obj->c_scl;
    dp->obj.objsize = obj->c_size;
    dp->obj.vsize = obj->c_size;
    dp->obj.stat = obj->c_stat;
    FRESULT res = ff_dir_seek(dp, obj->c_ofs);
    if (res != FR_OK) {
        return res;
    }
    dp->blk_ofs = obj->c_ofs;
    return ff_xdir_load(dp);
}

FRESULT ff_xdir_sync_dirsize(DIR* dp) {
    FATFS* fs = dp->obj.fs;
    if (dp->obj.sclust == fs->dirbase) {
        return FR_OK; // the root directory has no entry
    }
    // Loading the directory's own set replaces what fs->dirbuf held, so a caller must not rely on
    // an earlier set there.
    FFOBJID obj = dp->obj;
    DIR pd;
    FRESULT res = ff_xdir_open_parent(&pd, &obj);
    if (res != FR_OK) {
        return res;
    }
    BYTE* d = fs->dirbuf;
    st64(d + XDIR_FileSize, obj.objsize);
    st64(d + XDIR_ValidFileSize, obj.objsize);
    st32(d + XDIR_FstClus, obj.sclust);
    d[XDIR_GenFlags] = (BYTE)(0x01 | (obj.stat == 2 ? 0x02 : 0));
    ff_xdir_sum_update(d);
    return ff_xdir_store(&pd);
}
