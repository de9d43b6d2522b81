// Directory handles and path operations: opendir/readdir, stat, unlink, mkdir, rename, getfree.
#include "ff_internal.h"

// Takes the object found by dp as a directory to walk.
static FRESULT enter_dir(DIR* dp) {
    FATFS* fs = dp->obj.fs;
    // The path named the root itself, so dp already describes the directory and there is no entry
    // to read.
    if (dp->fn[NSFLAG] & NS_NONAME) {
        return FR_OK;
    }
    if (fs->fs_type == FS_EXFAT) {
        if (!(ld16(fs->dirbuf + XDIR_Attr) & AM_DIR)) {
            return FR_NO_PATH;
        }
        // sub is filled while dp->obj still describes the parent directory, and replaces it only
        // afterwards.
        FFOBJID sub;
        ff_xdir_obj_from_set(dp, &sub);
        dp->obj = sub;
        return FR_OK;
    }
    // dp->dir points into the sector window, so the entry's sector has to be loaded before it is
    // read.
    FRESULT res = ff_win_load(fs, dp->sect);
    if (res != FR_OK) {
        return res;
    }
    if (!(dp->dir[DIR_Attr] & AM_DIR)) {
        return FR_NO_PATH;
    }
    dp->obj.sclust = ff_entry_clust(fs, dp->dir);
    return FR_OK;
}

// Opens a directory in four steps: find the volume, take the call buffers, follow the path, enter
// the result. Each failure leaves dp->obj.fs at 0, so ff_obj_validate refuses the handle later.
FRESULT f_opendir(DIR* dp, const TCHAR* path) {
    if (!dp) {
        return FR_INVALID_OBJECT;
    }
    FATFS* fs;
    FRESULT res = ff_vol_find(&path, &fs, false);
    if (res == FR_OK) {
        res = ff_call_begin(fs);
    }
    if (res != FR_OK) {
        dp->obj.fs = 0;
        return res;
    }
    memset(dp, 0, sizeof *dp);
    dp->obj.fs = fs;
    res = ff_path_follow(dp, path);
    if (res == FR_OK) {
        res = enter_dir(dp);
    }
    if (res == FR_OK) {
        // The id is stamped after enter_dir because that may replace dp->obj as a whole. It ties
        // the handle to the present mount.
        dp->obj.id = fs->id;
        res = ff_dir_seek(dp, 0);
    }
    // For a directory to be opened, a missing last segment is a missing path, not a missing file.
    if (res == FR_NO_FILE) {
        res = FR_NO_PATH;
    }
    if (res != FR_OK) {
        dp->obj.fs = 0;
    }
    ff_call_end(fs);
    return res;
}

// The call buffers do not outlive a call, so closing only has to clear fs; the handle then fails
// ff_obj_validate.
FRESULT f_closedir(DIR* dp) {
    FATFS* fs;
    FRESULT res = ff_obj_validate(dp ? &dp->obj : 0, &fs);
    if (res == FR_OK) {
        dp->obj.fs = 0;
    }
    return res;
}

// Returns one entry per call. The end of the directory is reported as FR_OK with an empty fname,
// not as an error. A null fno rewinds instead.
FRESULT f_readdir(DIR* dp, FILINFO* fno) {
    FATFS* fs;
    FRESULT res = ff_obj_validate(dp ? &dp->obj : 0, &fs);
    if (res != FR_OK) {
        return res;
    }
    if (!fno) {
        return ff_dir_seek(dp, 0);
    }
    if ((res = ff_call_begin(fs)) != FR_OK) {
        return res;
    }
    res = ff_dir_read(dp, false);
    if (res == FR_NO_FILE) {
        fno->fname[0] = 0;
        fno->altname[0] = 0;
        res = FR_OK;
    } else if (res == FR_OK) {
        ff_dir_info(dp, fno);
        // Steps past the entry just reported so that the next call starts behind it. Having no
        // further entry is no failure of this read, so FR_NO_FILE becomes FR_OK.
        res = ff_dir_next(dp, false);
        if (res == FR_NO_FILE) {
            res = FR_OK;
        }
    }
    ff_call_end(fs);
    return res;
}

FRESULT f_stat(const TCHAR* path, FILINFO* fno) {
    FATFS* fs;
    FRESULT res = ff_vol_find(&path, &fs, false);
    if (res == FR_OK) {
        res = ff_call_begin(fs);
    }
    if (res != FR_OK) {
        return res;
    }
    DIR dj;
    memset(&dj, 0, sizeof dj);
    dj.obj.fs = fs;
    res = ff_path_follow(&dj, path);
    if (res == FR_OK) {
        // The root has no entry of its own, so there is nothing to report about it.
        if (dj.fn[NSFLAG] & NS_NONAME) {
            res = FR_INVALID_NAME;
        } else if (fno) {
            // On FAT the entry is read through the window, which must hold its sector. On exFAT
            // the lookup left the entry set in dirbuf. A null fno makes the call a plain test for
            // existence.
            if (fs->fs_type != FS_EXFAT) {
                res = ff_win_load(fs, dj.sect);
            }
            if (res == FR_OK) {
                ff_dir_info(&dj, fno);
            }
        }
    }
    ff_call_end(fs);
    return res;
}

// Looks up path for a change: resolves the volume, takes the call buffers and follows it.
static FRESULT begin_change(const TCHAR** path, FATFS** rfs, DIR* dj) {
    // The write flag makes ff_vol_find refuse a protected disk before anything is changed.
    FRESULT res = ff_vol_find(path, rfs, true);
    if (res == FR_OK) {
        res = ff_call_begin(*rfs);
    }
    if (res != FR_OK) {
        return res;
    }
    memset(dj, 0, sizeof *dj);
    dj->obj.fs = *rfs;
    return ff_path_follow(dj, *path);
}

// Removes a file or an empty directory. The entry goes first and the clusters after it, so an
// interruption between the two leaves lost clusters rather than an entry that points at free ones.
FRESULT f_unlink(const TCHAR* path) {
    FATFS* fs;
    DIR dj;
    FRESULT res = begin_change(&path, &fs, &dj);
    // A null lfnbuf means begin_change failed before it got the call buffers, so there is nothing
    // for ff_call_end to release. Later failures fall through to it.
    if (!fs || !fs->lfnbuf) {
        return res;
    }
    if (res == FR_OK && (dj.fn[NSFLAG] & NS_NONAME)) {
        res = FR_INVALID_NAME;
    }
    FFOBJID obj;
    memset(&obj, 0, sizeof obj);
    obj.fs = fs;
    BYTE attr = 0;
    if (res == FR_OK) {
        if (fs->fs_type == FS_EXFAT) {
            ff_xdir_obj_from_set(&dj, &obj);
            attr = obj.attr;
        } else if ((res = ff_win_load(fs, dj.sect)) == FR_OK) {
            attr = dj.dir[DIR_Attr];
            obj.sclust = ff_entry_clust(fs, dj.dir);
        }
    }
    if (res == FR_OK && (attr & AM_RDO)) {
        res = FR_DENIED;
    }
    if (res == FR_OK && (attr & AM_DIR)) {
        // A directory owns at least one cluster and data clusters start at 2, so a smaller number
        // means a damaged entry.
        if (obj.sclust < 2) {
            res = FR_INT_ERR;
        } else {
            DIR sub;
            memset(&sub, 0, sizeof sub);
            sub.obj = obj;
            res = ff_dir_seek(&sub, 0);
            if (res == FR_OK) {
                res = ff_dir_read(&sub, false);
                // Finding an entry means the directory is not empty, hence FR_DENIED. FR_NO_FILE
                // is the result wanted here; other errors pass through.
                res = res == FR_OK ? FR_DENIED : res == FR_NO_FILE ? FR_OK : res;
            }
            if (res == FR_OK && fs->fs_type == FS_EXFAT) {
                // The walk used the entry-set buffer: load the victim's set again.
                res = ff_dir_seek(&dj, dj.blk_ofs);
                if (res == FR_OK) {
                    res = ff_xdir_load(&dj);
                }
            }
        }
    }
    if (res == FR_OK) {
        res = ff_dir_remove(&dj);
    }
    // An empty file has no first cluster and so no chain to free.
    if (res == FR_OK && obj.sclust) {
        res = ff_chain_free(&obj, obj.sclust, 0);
    }
    if (res == FR_OK) {
        res = ff_vol_sync(fs);
    }
    ff_call_end(fs);
    return res;
}

static void fat_dot_entry(FATFS* fs, BYTE* d, const char* name, DWORD clst, DWORD tm) {
    // Zeroing first leaves the size and unused fields at 0. The name field is then padded with
    // spaces, and strlen copies the dots without their terminator.
    memset(d, 0, SZDIRE);
    memset(d, ' ', 11);
    memcpy(d, name, strlen(name));
    d[DIR_Attr] = AM_DIR;
    st32(d + DIR_CrtTime, tm);
    st32(d + DIR_ModTime, tm);
    // The packed time holds the date in its upper 16 bits, and the access field has room for the
    // date alone.
    st16(d + DIR_LstAccDate, (WORD)(tm >> 16));
    ff_entry_set_clust(fs, d, clst);
}

// Creates a directory in an order that matters: allocate and clear a cluster, write the dot
// entries, and only then register the name. The entry therefore does not refer to a cluster that
// was not prepared.
FRESULT f_mkdir(const TCHAR* path) {
    FATFS* fs;
    DIR dj;
    FRESULT res = begin_change(&path, &fs, &dj);
    if (!fs || !fs->lfnbuf) {
        return res;
    }
    // A successful lookup means that the name is taken. Creation needs FR_NO_FILE, which leaves dj
    // at the parent and the new name in the buffers.
    if (res == FR_OK) {
        res = FR_EXIST;
    }
    if (res == FR_NO_FILE) {
        DWORD tm = get_fattime();
        FFOBJID sub;
        memset(&sub, 0, sizeof sub);
        sub.fs = fs;
        DWORD dcl = 0;
        res = ff_chain_alloc(&sub, 0, &dcl);
        if (res == FR_OK) {
            sub.sclust = dcl;
            res = ff_cluster_zero(fs, dcl);
        }
        if (res == FR_OK && fs->fs_type != FS_EXFAT) {
            if ((res = ff_win_load(fs, ff_clst2sect(fs, dcl))) == FR_OK) {
                DWORD up = dj.obj.sclust;
                if (fs->fs_type == FS_FAT32 && up == fs->dirbase) {
                    up = 0; // ".." of a directory in the root names cluster 0
                }
                fat_dot_entry(fs, fs->win, ".", dcl, tm);
                fat_dot_entry(fs, fs->win + SZDIRE, "..", up, tm);
                fs->wflag = 1;
            }
        }
        if (res == FR_OK) {
            res = ff_dir_register(&dj);
        }
        if (res == FR_OK) {
            if (fs->fs_type == FS_EXFAT) {
                BYTE* d = fs->dirbuf;
                st16(d + XDIR_Attr, AM_DIR);
                st32(d + XDIR_CrtTime, tm);
                st32(d + XDIR_ModTime, tm);
                st32(d + XDIR_AccTime, tm);
                // Flag 0x01 marks the entry as having an allocation, with its clusters linked
                // through the FAT.
                d[XDIR_GenFlags] = 0x01;
                st32(d + XDIR_FstClus, dcl);
                // exFAT records a directory's size, one cluster here: 8 sectors of 512 bytes give
                // 4096. FAT keeps 0 in the size field of directories, as the other branch does.
                st64(d + XDIR_FileSize, (QWORD)fs->csize * SS);
                st64(d + XDIR_ValidFileSize, (QWORD)fs->csize * SS);
                // The checksum covers the whole entry set, so it is recomputed after the last
                // field changes and before the set is stored.
                ff_xdir_sum_update(d);
                res = ff_xdir_store(&dj);
            } else if ((res = ff_win_load(fs, dj.sect)) == FR_OK) {
                BYTE* d = dj.dir;
                d[DIR_Attr] = AM_DIR;
                st32(d + DIR_CrtTime, tm);
                st32(d + DIR_ModTime, tm);
                st16(d + DIR_LstAccDate, (WORD)(tm >> 16));
                ff_entry_set_clust(fs, d, dcl);
                st32(d + DIR_FileSize, 0);
                fs->wflag = 1;
            }
        } else if (dcl) {
            ff_chain_free(&sub, dcl, 0);
        }
        if (res == FR_OK) {
            res = ff_vol_sync(fs);
        }
    }
    ff_call_end(fs);
    return res;
}

// Writes a second entry for the same clusters and removes the old entry last. Until that last step
// the object can still be reached by its old name.
FRESULT f_rename(const TCHAR* path_old, const TCHAR* path_new) {
    ff_path_drive(&path_new); // the new name lives on the old name's volume
    FATFS* fs;
    DIR djo;
    FRESULT res = begin_change(&path_old, &fs, &djo);
    if (!fs || !fs->lfnbuf) {
        return res;
    }
    if (res == FR_OK && (djo.fn[NSFLAG] & NS_NONAME)) {
        res = FR_INVALID_NAME;
    }
    // Looking up the new name reuses dirbuf and the window, so the old entry is copied out first:
    // two entries for an exFAT set, one for FAT.
    BYTE saved[2 * SZDIRE];
    DWORD moved = 0; // first cluster of a directory being moved
    bool is_dir = false;
    if (res == FR_OK) {
        if (fs->fs_type == FS_EXFAT) {
            memcpy(saved, fs->dirbuf, sizeof saved);
            is_dir = ld16(saved + XDIR_Attr) & AM_DIR;
            moved = ld32(saved + XDIR_FstClus);
        } else if ((res = ff_win_load(fs, djo.sect)) == FR_OK) {
            memcpy(saved, djo.dir, SZDIRE);
            is_dir = saved[DIR_Attr] & AM_DIR;
            moved = ff_entry_clust(fs, saved);
        }
    }
    DIR djn;
    // FR_NO_FILE has two meanings here: the old name is missing, or the new one is free. found
    // keeps the first from being taken for the second.
    bool found = res == FR_OK;
    if (found) {
        memset(&djn, 0, sizeof djn);
        djn.obj.fs = fs;
        res = ff_path_follow(&djn, path_new);
        if (res == FR_OK) {
            // The same parent cluster and the same offset mean that both paths name one entry.
            bool same = djn.obj.sclust == djo.obj.sclust && djn.dptr == djo.dptr;
            res = same ? FR_NO_FILE : FR_EXIST;
            if (same) {
                // Only the case changes: take the new spelling again (the lookup left the
                // stored one in the name buffer).
                const TCHAR* seg = path_new;
                // Finds the start of the last segment: a separator counts only if a name follows
                // it, so "/a/b/" ends with seg at b.
                for (const TCHAR* q = path_new; *q; q++) {
                    if ((*q == '/' || *q == '\\') && q[1] && q[1] != '/' && q[1] != '\\') {
                        seg = q + 1;
                    }
                }
                if (ff_name_parse(&djn, &seg) != FR_OK) {
                    res = FR_INVALID_NAME;
                }
            }
        }
        if (res == FR_NO_FILE && is_dir && moved) {
            // A directory cannot move below itself: walk the new parent's ancestry.
            DIR chk;
            memset(&chk, 0, sizeof chk);
            chk.obj.fs = fs;
            const TCHAR* p = path_new;
            while (*p == '/' || *p == '\\') {
                p++;
            }
            ff_dir_open_root(&chk, fs);
            // Each directory on the way to the new name is compared with the moved one. Moving /a
            // to /a/x reaches a's own cluster after the first step and is refused.
            while (res == FR_NO_FILE && *p) {
                if (chk.obj.sclust == moved) {
                    res = FR_INVALID_NAME;
                    break;
                }
                FRESULT r = ff_name_parse(&chk, &p);
                if (r != FR_OK || (chk.fn[NSFLAG] & NS_LAST)) {
                    break;
                }
                if (ff_dir_find(&chk) != FR_OK || enter_dir(&chk) != FR_OK) {
                    break;
                }
            }
            if (res == FR_NO_FILE) {
                // the lookups above used the name buffer: look the new name up again
                res = ff_path_follow(&djn, path_new);
                if (res == FR_OK) {
                    res = FR_NO_FILE;
                }
            }
        }
    }
    if (found && res == FR_NO_FILE) {
        res = ff_dir_register(&djn);
        if (res == FR_OK && fs->fs_type == FS_EXFAT) {
            BYTE* d = fs->dirbuf;
            // The first 4 bytes stay as registered, since they hold the type, the entry count and
            // the checksum of the new set.
            memcpy(d + 4, saved + 4, SZDIRE - 4);
            d[XDIR_GenFlags] = saved[XDIR_GenFlags];
            // In the second entry, bytes 0 to 7 hold the new name's length and hash and must stay.
            // Sizes and first cluster follow from byte 8; the flags byte before them was copied on
            // its own.
            memcpy(d + SZDIRE + 8, saved + SZDIRE + 8, SZDIRE - 8);
            if (!is_dir) {
                st16(d + XDIR_Attr, (WORD)(ld16(d + XDIR_Attr) | AM_ARC));
            }
            ff_xdir_sum_update(d);
            res = ff_xdir_store(&djn);
        } else if (res == FR_OK && (res = ff_win_load(fs, djn.sect)) == FR_OK) {
            BYTE* d = djn.dir;
            d[DIR_Attr] = (BYTE)(saved[DIR_Attr] | (is_dir ? 0 : AM_ARC));
            // Copying starts at byte 13 to keep the new name and byte 12, which holds its case
            // flags. The attribute byte was set separately.
            memcpy(d + 13, saved + 13, SZDIRE - 13);
            fs->wflag = 1;
            // ".." needs a new target only when the parent changes. The name is compared first so
            // that no other entry is overwritten.
            if (is_dir && djn.obj.sclust != djo.obj.sclust && moved) {
                DWORD sect = ff_clst2sect(fs, moved);
                if (sect && (res = ff_win_load(fs, sect)) == FR_OK &&
                    !memcmp(fs->win + SZDIRE, "..         ", 11)) {
                    DWORD up = djn.obj.sclust;
                    if (fs->fs_type == FS_FAT32 && up == fs->dirbase) {
                        up = 0;
                    }
                    ff_entry_set_clust(fs, fs->win + SZDIRE, up);
                    fs->wflag = 1;
                }
            }
        }
        if (res == FR_OK && fs->fs_type == FS_EXFAT) {
            // the old set must be in the buffer for its removal
            if ((res = ff_dir_seek(&djo, djo.blk_ofs)) == FR_OK) {
                res = ff_xdir_load(&djo);
            }
        }
        if (res == FR_OK) {
            res = ff_dir_remove(&djo);
        }
        if (res == FR_OK) {
            res = ff_vol_sync(fs);
        }
    }
    ff_call_end(fs);
    return res;
}

// Takes no call buffers, since counting needs neither a name nor an entry set. fatfs may be null
// if the caller does not want the volume object.
FRESULT f_getfree(const TCHAR* path, DWORD* nclst, FATFS** fatfs) {
    FATFS* fs;
    FRESULT res = ff_vol_find(&path, &fs, false);
    if (res != FR_OK) {
        return res;
    }
    if (fatfs) {
        *fatfs = fs;
    }
    return ff_count_free(fs, nclst);
}
