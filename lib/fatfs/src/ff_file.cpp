// Files: open, read, write, seek (with growth), truncate, sync and close.
#include "ff_internal.h"

// Moves file data between the caller and the disk, through a one-sector buffer in the file object
// for partial sectors and directly for whole ones. f_open finds or creates the entry and fills the
// object; reads, writes and seeks then work on fptr, clust and sect, and the entry is updated by
// f_sync or f_close. FA_DIRTY means the buffer is not yet written, FA_MODIFIED that the entry is
// out of date. vsize counts the valid bytes and objsize the file size; a seek may raise objsize
// alone, and the gap is zeroed before a later write or sync.
static FRESULT buf_flush(FIL* fp) {
    if (fp->flag & FA_DIRTY) {
        FRESULT res = ff_disk_write(fp->obj.fs, fp->buf, fp->sect, 1);
        if (res != FR_OK) {
            return res;
        }
        fp->flag &= (BYTE)~FA_DIRTY;
    }
    return FR_OK;
}

static FRESULT buf_load(FIL* fp, DWORD sect, bool read) {
    // The buffer may hold newer data than the disk, so a sector that is already loaded must not be
    // read again.
    if (fp->sect == sect) {
        return FR_OK;
    }
    FRESULT res = buf_flush(fp);
    if (res != FR_OK) {
        return res;
    }
    if (read) {
        if ((res = ff_disk_read(fp->obj.fs, fp->buf, sect, 1)) != FR_OK) {
            // After a failed read the contents are unknown, and 0 stands for no sector, so that
            // the next load does not take the buffer as valid.
            fp->sect = 0;
            return res;
        }
    } else {
        // The caller is about to overwrite the sector or has no valid data in it, so a disk read
        // is saved and the rest becomes zeros.
        memset(fp->buf, 0, SS);
    }
    fp->sect = sect;
    return FR_OK;
}

// Sector of the current position within fp->clust.
static DWORD pos_sect(FIL* fp) {
    FATFS* fs = fp->obj.fs;
    DWORD s = ff_clst2sect(fs, fp->clust);
    return s ? s + (DWORD)(fp->fptr / SS) % fs->csize : 0;
}

// Moves to ofs, following (and with grow, extending) the chain. With grow, a full volume
// stops the move at the end of the last cluster that could be added: FR_DENIED.
static FRESULT seek_to(FIL* fp, FSIZE_t ofs, bool grow) {
    FATFS* fs = fp->obj.fs;
    QWORD bcs = (QWORD)fs->csize * SS;
    FRESULT res = FR_OK;
    // The walk restarts from the first cluster, so an error on the way leaves the position at 0.
    fp->fptr = 0;
    fp->clust = 0;
    if (ofs > 0) {
        DWORD clst = fp->obj.sclust;
        if (clst == 0) {
            if (!grow) {
                return FR_INT_ERR;
            }
            if ((res = ff_chain_alloc(&fp->obj, 0, &clst)) != FR_OK) {
                return res;
            }
            fp->obj.sclust = clst;
        }
        DWORD guard[3];
        loop_guard_init(guard);
        // Using ofs - 1 makes clust the cluster of the last byte before the position. With
        // 4096-byte clusters, 4096 takes 0 steps and stays in the first cluster, while 4097 takes
        // 1. On a cluster boundary, read and write then move on to the next cluster themselves,
        // and truncate relies on the same rule.
        QWORD steps = (ofs - 1) / bcs;
        for (QWORD i = 0; i < steps; i++) {
            DWORD next;
            if ((res = ff_chain_next(&fp->obj, clst, &next)) != FR_OK) {
                return res;
            }
            if (next == 0) {
                if (!grow) {
                    return FR_INT_ERR;
                }
                res = ff_chain_alloc(&fp->obj, clst, &next);
                if (res == FR_DENIED) {
                    // Keeps what was gained: with 4096-byte clusters and a target of 10000, a
                    // failure at i = 1 leaves two clusters and a position of 8192. FR_DENIED is
                    // still returned after the size is updated.
                    ofs = (i + 1) * bcs;
                    fp->clust = clst;
                    break;
                }
                if (res != FR_OK) {
                    return res;
                }
            } else if (loop_guard_step(guard, next)) {
                return FR_INT_ERR;
            }
            clst = next;
        }
        if (res == FR_OK) {
            fp->clust = clst;
        }
    }
    fp->fptr = ofs;
    // Only objsize grows here. vsize stays behind, which marks the new space as not yet written.
    if (ofs > fp->obj.objsize) {
        fp->obj.objsize = ofs;
        fp->flag |= FA_MODIFIED;
    }
    // Inside a sector, later reads and writes use the buffer without loading it, so it must hold
    // that sector now. On a sector boundary they load it themselves.
    if (ofs % SS) {
        DWORD s = pos_sect(fp);
        if (!s) {
            return FR_INT_ERR;
        }
        FRESULT r2 = buf_load(fp, s, true);
        if (r2 != FR_OK) {
            return r2;
        }
    }
    return res;
}

// Writes n bytes from src (zeros when src is null) at the position. A full volume ends
// the write early with FR_OK, as a short count.
static FRESULT write_core(FIL* fp, const BYTE* src, UINT n, UINT* done) {
    FATFS* fs = fp->obj.fs;
    FRESULT res;
    *done = 0;
    while (n) {
        UINT sofs = (UINT)(fp->fptr % SS);
        if (sofs == 0) {
            // The mask gives the sector within the cluster and needs csize to be a power of two.
            // Zero means a cluster boundary, where clust still names the previous cluster.
            DWORD csect = (DWORD)(fp->fptr / SS) & (fs->csize - 1);
            if (csect == 0) {
                DWORD clst;
                if (fp->fptr == 0) {
                    clst = fp->obj.sclust;
                    if (clst == 0) {
                        res = ff_chain_alloc(&fp->obj, 0, &clst);
                        if (res == FR_OK) {
                            fp->obj.sclust = clst;
                        }
                    } else {
                        res = FR_OK;
                    }
                } else {
                    res = ff_chain_next(&fp->obj, fp->clust, &clst);
                    if (res == FR_OK && clst == 0) {
                        res = ff_chain_alloc(&fp->obj, fp->clust, &clst);
                    }
                }
                // Bytes written so far are already counted in done, so a full volume shows up as
                // done being less than n.
                if (res == FR_DENIED) {
                    break; // volume full
                }
                if (res != FR_OK) {
                    return res;
                }
                fp->clust = clst;
            }
            DWORD sect = pos_sect(fp);
            if (!sect) {
                return FR_INT_ERR;
            }
            UINT cc = n / SS;
            // Whole sectors skip the buffer, up to the end of the cluster, since the next cluster
            // may lie elsewhere. Zero fills have no source to write from and go through the buffer
            // one sector at a time.
            if (cc && src) {
                if (csect + cc > fs->csize) {
                    cc = fs->csize - csect;
                }
                if ((res = ff_disk_write(fs, src, sect, cc)) != FR_OK) {
                    return res;
                }
                // If the buffered sector was among those just written, its copy is refreshed and
                // no longer dirty; a later flush would otherwise put old data back. The
                // subtraction is unsigned, so a buffered sector below sect wraps to a large number
                // and fails the test: with sect 100 and cc 4, 102 gives 2 and matches, 99 does
                // not.
                if (fp->sect - sect < cc) {
                    memcpy(fp->buf, src + (fp->sect - sect) * SS, SS);
                    fp->flag &= (BYTE)~FA_DIRTY;
                }
                UINT w = cc * SS;
                src += w;
                n -= w;
                *done += w;
                fp->fptr += w;
                if (fp->fptr > fp->obj.objsize) {
                    fp->obj.objsize = fp->fptr;
                }
                if (fp->fptr > fp->obj.vsize) {
                    fp->obj.vsize = fp->fptr;
                }
                fp->flag |= FA_MODIFIED;
                continue;
            }
            // Old contents matter only where the sector holds valid data.
            bool keep = fp->fptr < fp->obj.vsize && n < SS;
            if ((res = buf_load(fp, sect, keep)) != FR_OK) {
                return res;
            }
        }
        UINT w = SS - sofs < n ? SS - sofs : n;
        if (src) {
            memcpy(fp->buf + sofs, src, w);
            src += w;
        } else {
            memset(fp->buf + sofs, 0, w);
        }
        // The sector is written later, when another one is loaded or the file is synced.
        fp->flag |= FA_DIRTY | FA_MODIFIED;
        n -= w;
        *done += w;
        fp->fptr += w;
        if (fp->fptr > fp->obj.objsize) {
            fp->obj.objsize = fp->fptr;
        }
        if (fp->fptr > fp->obj.vsize) {
            fp->obj.vsize = fp->fptr;
        }
    }
    return FR_OK;
}

// Writes zeros over the part between the valid data and upto (space a seek added).
static FRESULT fill_gap(FIL* fp, FSIZE_t upto) {
    if (fp->obj.vsize >= upto) {
        return FR_OK;
    }
    // The caller's position is saved because zeroing runs through seek_to and write_core, which
    // both move it. It is restored only on success.
    FSIZE_t pos = fp->fptr;
    FRESULT res = seek_to(fp, fp->obj.vsize, false);
    while (res == FR_OK && fp->fptr < upto) {
        FSIZE_t left = upto - fp->fptr;
        // The length passed to write_core is a UINT, so a long gap is filled in pieces of at most
        // 1 GiB.
        UINT chunk = left > 0x40000000 ? 0x40000000 : (UINT)left, done;
        res = write_core(fp, 0, chunk, &done);
        if (res == FR_OK && done < chunk) {
            res = FR_INT_ERR; // the clusters were allocated by the seek
        }
    }
    if (res == FR_OK) {
        res = seek_to(fp, pos, false);
    }
    return res;
}

static void stamp_new_fat(FATFS* fs, BYTE* dir, DWORD tm) {
    dir[DIR_Attr] = AM_ARC;
    st32(dir + DIR_CrtTime, tm);
    st32(dir + DIR_ModTime, tm);
    st16(dir + DIR_LstAccDate, (WORD)(tm >> 16));
    // The entry starts with no cluster and size 0; the first write or growing seek allocates one.
    // The caller must have the entry's sector in the window and set wflag afterwards.
    ff_entry_set_clust(fs, dir, 0);
    st32(dir + DIR_FileSize, 0);
}

static void stamp_new_exfat(BYTE* d, DWORD tm) {
    st16(d + XDIR_Attr, AM_ARC);
    st32(d + XDIR_CrtTime, tm);
    st32(d + XDIR_ModTime, tm);
    st32(d + XDIR_AccTime, tm);
    d[XDIR_CrtTime10] = d[XDIR_ModTime10] = 0;
    d[XDIR_CrtTZ] = d[XDIR_ModTZ] = d[XDIR_AccTZ] = 0;
    // Bit 0x02, which sync_file adds for contiguous files, is left clear, so the file begins as
    // one with a FAT chain.
    d[XDIR_GenFlags] = 0x01;
    st32(d + XDIR_FstClus, 0);
    st64(d + XDIR_FileSize, 0);
    st64(d + XDIR_ValidFileSize, 0);
}

// Empties an existing file that is opened with create-always.
static FRESULT reset_entry(DIR* dj) {
    FATFS* fs = dj->obj.fs;
    DWORD tm = get_fattime();
    FFOBJID old;
    memset(&old, 0, sizeof old);
    old.fs = fs;
    FRESULT res;
    if (fs->fs_type == FS_EXFAT) {
        // The old start and size must be taken before the entry is stamped, because freeing the
        // old clusters depends on them.
        ff_xdir_obj_from_set(dj, &old);
        stamp_new_exfat(fs->dirbuf, tm);
        // The checksum covers the fields just changed, so it is updated after them and before the
        // set is stored.
        ff_xdir_sum_update(fs->dirbuf);
        if ((res = ff_xdir_store(dj)) != FR_OK) {
            return res;
        }
    } else {
        if ((res = ff_win_load(fs, dj->sect)) != FR_OK) {
            return res;
        }
        old.sclust = ff_entry_clust(fs, dj->dir);
        stamp_new_fat(fs, dj->dir, tm);
        fs->wflag = 1;
    }
    if (old.sclust) {
        DWORD first = old.sclust;
        if ((res = ff_chain_free(&old, first, 0)) != FR_OK) {
            return res;
        }
        // The next search for a new chain starts at last_clst + 1, which is the first cluster just
        // freed.
        fs->last_clst = first - 1;
    }
    return ff_vol_sync(fs);
}

FRESULT f_open(FIL* fp, const TCHAR* path, BYTE mode) {
    if (!fp) {
        return FR_INVALID_OBJECT;
    }
    // Cleared first, so that a failed open does not leave the object tied to a volume.
    fp->obj.fs = 0;
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS | FA_OPEN_APPEND;
    FATFS* fs;
    // Any mode bit besides FA_READ asks for a volume that can be written.
    FRESULT res = ff_vol_find(&path, &fs, (mode & ~FA_READ) != 0);
    if (res != FR_OK) {
        return res;
    }
    if ((res = ff_call_begin(fs)) != FR_OK) {
        return res;
    }
    DIR dj;
    memset(&dj, 0, sizeof dj);
    dj.obj.fs = fs;
    res = ff_path_follow(&dj, path);
    // A path that names no entry, such as the root directory, cannot be opened as a file.
    if (res == FR_OK && (dj.fn[NSFLAG] & NS_NONAME)) {
        res = FR_INVALID_NAME;
    }
    BYTE attr = 0;
    if (res == FR_OK) {
        if (fs->fs_type == FS_EXFAT) {
            attr = (BYTE)ld16(fs->dirbuf + XDIR_Attr);
        } else if ((res = ff_win_load(fs, dj.sect)) == FR_OK) {
            attr = dj.dir[DIR_Attr];
        }
    }
    if (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
        if (res == FR_NO_FILE) {
            res = ff_dir_register(&dj);
            if (res == FR_OK) {
                DWORD tm = get_fattime();
                if (fs->fs_type == FS_EXFAT) {
                    stamp_new_exfat(fs->dirbuf, tm);
                    ff_xdir_sum_update(fs->dirbuf);
                    res = ff_xdir_store(&dj);
                } else if ((res = ff_win_load(fs, dj.sect)) == FR_OK) {
                    stamp_new_fat(fs, dj.dir, tm);
                    fs->wflag = 1;
                }
                if (res == FR_OK) {
                    res = ff_vol_sync(fs);
                }
            }
            // Marks the entry for update, so that closing the file writes it again even if no data
            // follows.
            mode |= FA_MODIFIED;
        } else if (res == FR_OK) {
            // Existing read-only files and directories are refused before create-new or
            // create-always is looked at, so nothing is emptied by mistake.
            if (attr & (AM_RDO | AM_DIR)) {
                res = FR_DENIED;
            } else if (mode & FA_CREATE_NEW) {
                res = FR_EXIST;
            } else if (mode & FA_CREATE_ALWAYS) {
                res = reset_entry(&dj);
                mode |= FA_MODIFIED;
            }
        }
    } else if (res == FR_OK) {
        if (attr & AM_DIR) {
            res = FR_NO_FILE;
        } else if ((mode & FA_WRITE) && (attr & AM_RDO)) {
            res = FR_DENIED;
        }
    }
    if (res == FR_OK) {
        memset(&fp->obj, 0, sizeof fp->obj);
        if (fs->fs_type == FS_EXFAT) {
            // Contiguity and a separate valid length come from the exFAT entry set. FAT stores
            // neither, so in the other branch vsize starts equal to objsize.
            ff_xdir_obj_from_set(&dj, &fp->obj);
        } else if ((res = ff_win_load(fs, dj.sect)) == FR_OK) {
            fp->obj.fs = fs;
            fp->obj.attr = dj.dir[DIR_Attr];
            fp->obj.sclust = ff_entry_clust(fs, dj.dir);
            fp->obj.objsize = ld32(dj.dir + DIR_FileSize);
            fp->obj.vsize = fp->obj.objsize;
            // The place of the entry is kept, so that sync_file can update it without following
            // the path again.
            fp->dir_sect = dj.sect;
            fp->dir_ofs = dj.dptr % SS;
        }
    }
    if (res == FR_OK) {
        fp->obj.id = fs->id;
        fp->flag = mode & (FA_READ | FA_WRITE | FA_MODIFIED);
        fp->err = 0;
        fp->sect = 0;
        fp->fptr = 0;
        fp->clust = 0;
        // All bits of FA_OPEN_APPEND must be set, as another mode may share some of them. An empty
        // file needs no seek, since it may have no cluster.
        if ((mode & FA_OPEN_APPEND) == FA_OPEN_APPEND && fp->obj.objsize > 0) {
            res = seek_to(fp, fp->obj.objsize, false);
        }
        if (res != FR_OK) {
            fp->obj.fs = 0;
        }
    } else {
        fp->obj.fs = 0;
    }
    ff_call_end(fs);
    return res;
}

FRESULT f_read(FIL* fp, void* buff, UINT btr, UINT* br) {
    *br = 0;
    FATFS* fs;
    FRESULT res = ff_obj_validate(fp ? &fp->obj : 0, &fs);
    if (res != FR_OK) {
        return res;
    }
    // An earlier disk or structure error stays with the file and is returned again, as the
    // position and buffer may no longer agree.
    if (fp->err) {
        return (FRESULT)fp->err;
    }
    if (!(fp->flag & FA_READ)) {
        return FR_DENIED;
    }
    BYTE* out = (BYTE*)buff;
    FSIZE_t remain = fp->obj.objsize - fp->fptr;
    // Reading stops at the end of the file with FR_OK and a short count in br.
    if (btr > remain) {
        btr = (UINT)remain;
    }
    while (btr) {
        UINT sofs = (UINT)(fp->fptr % SS);
        UINT n;
        if (sofs == 0) {
            DWORD csect = (DWORD)(fp->fptr / SS) & (fs->csize - 1);
            if (csect == 0) {
                DWORD clst = fp->obj.sclust;
                // At position 0 the chain starts at sclust; later boundaries follow the link from
                // the cluster just finished.
                if (fp->fptr != 0 && (res = ff_chain_next(&fp->obj, fp->clust, &clst)) != FR_OK) {
                    fp->err = (BYTE)res;
                    return res;
                }
                if (clst < 2) {
                    fp->err = FR_INT_ERR;
                    return FR_INT_ERR;
                }
                fp->clust = clst;
            }
            DWORD sect = pos_sect(fp);
            if (!sect) {
                fp->err = FR_INT_ERR;
                return FR_INT_ERR;
            }
            UINT cc = btr / SS;
            if (cc) {
                if (csect + cc > fs->csize) {
                    cc = fs->csize - csect;
                }
                if ((res = ff_disk_read(fs, out, sect, cc)) != FR_OK) {
                    fp->err = (BYTE)res;
                    return res;
                }
                // A direct read gets what is on the disk, so a buffered sector with unwritten
                // changes is copied over its place in the result.
                if ((fp->flag & FA_DIRTY) && fp->sect - sect < cc) {
                    memcpy(out + (fp->sect - sect) * SS, fp->buf, SS);
                }
                n = cc * SS;
            } else {
                if ((res = buf_load(fp, sect, true)) != FR_OK) {
                    fp->err = (BYTE)res;
                    return res;
                }
                n = 0;
            }
        } else {
            n = 0;
        }
        if (n == 0) {
            n = SS - sofs < btr ? SS - sofs : btr;
            memcpy(out, fp->buf + sofs, n);
        }
        // Bytes past the valid data length read as zeros.
        if (fp->fptr + n > fp->obj.vsize) {
            // With the position at 1000, n at 24 and vsize at 1010, from is 10: ten bytes are kept
            // and the other 14 are cleared.
            FSIZE_t from = fp->obj.vsize > fp->fptr ? fp->obj.vsize - fp->fptr : 0;
            memset(out + from, 0, n - (UINT)from);
        }
        out += n;
        btr -= n;
        *br += n;
        fp->fptr += n;
    }
    return FR_OK;
}

FRESULT f_write(FIL* fp, const void* buff, UINT btw, UINT* bw) {
    *bw = 0;
    FATFS* fs;
    FRESULT res = ff_obj_validate(fp ? &fp->obj : 0, &fs);
    if (res != FR_OK) {
        return res;
    }
    if (fp->err) {
        return (FRESULT)fp->err;
    }
    if (!(fp->flag & FA_WRITE)) {
        return FR_DENIED;
    }
    if (fs->fs_type != FS_EXFAT && fp->fptr + btw > 0xFFFFFFFFull) {
        btw = (UINT)(0xFFFFFFFFull - fp->fptr); // FAT files end at 4 GiB - 1
    }
    // A seek beyond the valid data left a gap. It must be zeroed before new data is written after
    // it, because vsize is a single boundary and would otherwise take in the old disk contents.
    if (fp->fptr > fp->obj.vsize) {
        res = fill_gap(fp, fp->fptr);
    }
    if (res == FR_OK) {
        res = write_core(fp, (const BYTE*)buff, btw, bw);
    }
    if (res != FR_OK) {
        fp->err = (BYTE)res;
    }
    return res;
}

FRESULT f_lseek(FIL* fp, FSIZE_t ofs) {
    FATFS* fs;
    FRESULT res = ff_obj_validate(fp ? &fp->obj : 0, &fs);
    if (res != FR_OK) {
        return res;
    }
    if (fp->err) {
        return (FRESULT)fp->err;
    }
    // Without write access a file cannot grow, so the position stops at its end.
    if (ofs > fp->obj.objsize && !(fp->flag & FA_WRITE)) {
        ofs = fp->obj.objsize;
    }
    if (fs->fs_type != FS_EXFAT && ofs > 0xFFFFFFFFull) {
        ofs = 0xFFFFFFFF;
    }
    res = seek_to(fp, ofs, ofs > fp->obj.objsize);
    // A full volume leaves a usable position at the last cluster gained, so FR_DENIED is returned
    // but not kept as a lasting error.
    if (res != FR_OK && res != FR_DENIED) {
        fp->err = (BYTE)res;
    }
    return res;
}

FRESULT f_truncate(FIL* fp) {
    FATFS* fs;
    FRESULT res = ff_obj_validate(fp ? &fp->obj : 0, &fs);
    if (res != FR_OK) {
        return res;
    }
    if (fp->err) {
        return (FRESULT)fp->err;
    }
    if (!(fp->flag & FA_WRITE)) {
        return FR_DENIED;
    }
    if (fp->fptr >= fp->obj.objsize) {
        return FR_OK;
    }
    if (fp->fptr == 0) {
        if (fp->obj.sclust) {
            res = ff_chain_free(&fp->obj, fp->obj.sclust, 0);
        }
        fp->obj.sclust = 0;
        fp->obj.stat = 0;
    } else {
        DWORD next;
        // clust holds the last byte to keep, so the clusters after it can go, even when the
        // position lies exactly on a boundary. With 4096-byte clusters and a position of 4096, the
        // second cluster is the first one freed.
        res = ff_chain_next(&fp->obj, fp->clust, &next);
        if (res == FR_OK && next != 0) {
            res = ff_chain_free(&fp->obj, next, fp->clust);
        }
    }
    if (res == FR_OK) {
        // The size is cut only after the clusters are freed: for contiguous files the chain is
        // computed from objsize, and a smaller size would hide the clusters to release.
        fp->obj.objsize = fp->fptr;
        if (fp->obj.vsize > fp->fptr) {
            fp->obj.vsize = fp->fptr;
        }
        fp->flag |= FA_MODIFIED;
    } else {
        fp->err = (BYTE)res;
    }
    return res;
}

static FRESULT sync_file(FIL* fp, FATFS* fs) {
    if (!(fp->flag & FA_MODIFIED)) {
        return FR_OK;
    }
    FRESULT res = FR_OK;
    // Space a seek added is written as zeros: FAT has no valid data length, and on exFAT
    // tools that ignore it would otherwise show what the clusters held before.
    if (fp->obj.vsize < fp->obj.objsize) {
        res = fill_gap(fp, fp->obj.objsize);
    }
    if (res == FR_OK) {
        // Data goes out before the entry that describes it, and a failure here leaves the entry as
        // it was.
        res = buf_flush(fp);
    }
    if (res != FR_OK) {
        return res;
    }
    DWORD tm = get_fattime();
    if (fs->fs_type == FS_EXFAT) {
        if ((res = ff_call_begin(fs)) != FR_OK) {
            return res;
        }
        DIR dj;
        res = ff_xdir_open_parent(&dj, &fp->obj);
        if (res == FR_OK) {
            BYTE* d = fs->dirbuf;
            st16(d + XDIR_Attr, (WORD)(ld16(d + XDIR_Attr) | AM_ARC));
            st32(d + XDIR_ModTime, tm);
            d[XDIR_ModTime10] = 0;
            d[XDIR_ModTZ] = 0;
            // A file that was contiguous may have been given a FAT chain when it grew, so the flag
            // follows the current stat.
            d[XDIR_GenFlags] = (BYTE)(0x01 | (fp->obj.stat == 2 ? 0x02 : 0));
            st32(d + XDIR_FstClus, fp->obj.sclust);
            st64(d + XDIR_FileSize, fp->obj.objsize);
            st64(d + XDIR_ValidFileSize, fp->obj.vsize);
            ff_xdir_sum_update(d);
            res = ff_xdir_store(&dj);
        }
        ff_call_end(fs);
    } else {
        if ((res = ff_win_load(fs, fp->dir_sect)) != FR_OK) {
            return res;
        }
        BYTE* dir = fs->win + fp->dir_ofs;
        dir[DIR_Attr] |= AM_ARC;
        ff_entry_set_clust(fs, dir, fp->obj.sclust);
        st32(dir + DIR_FileSize, (DWORD)fp->obj.objsize);
        st32(dir + DIR_ModTime, tm);
        // The date is the upper half of the packed timestamp; the access field holds no time of
        // day.
        st16(dir + DIR_LstAccDate, (WORD)(tm >> 16));
        fs->wflag = 1;
    }
    if (res == FR_OK) {
        res = ff_vol_sync(fs);
    }
    if (res == FR_OK) {
        // Cleared only when everything has been written, so that after a failure the next sync
        // tries again.
        fp->flag &= (BYTE)~FA_MODIFIED;
    }
    return res;
}

FRESULT f_sync(FIL* fp) {
    FATFS* fs;
    FRESULT res = ff_obj_validate(fp ? &fp->obj : 0, &fs);
    if (res != FR_OK) {
        return res;
    }
    return sync_file(fp, fs);
}

FRESULT f_close(FIL* fp) {
    FATFS* fs;
    FRESULT res = ff_obj_validate(fp ? &fp->obj : 0, &fs);
    if (res != FR_OK) {
        return res;
    }
    res = sync_file(fp, fs);
    // The object is released only if the sync succeeded; otherwise it stays open and the close can
    // be repeated.
    if (res == FR_OK) {
        fp->obj.fs = 0;
    }
    return res;
}
