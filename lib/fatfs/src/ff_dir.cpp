// Directory tables: walking, allocating, reading, finding, registering and removing entries.
#include "ff_internal.h"

// Byte offsets of the 13 UTF-16 units in a 32-byte long name entry: 5, 6 and 2 units, placed
// around the attribute, type, checksum and cluster fields.
static const BYTE lfn_offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

static bool is_exfat(const DIR* dp) {
    return dp->obj.fs->fs_type == FS_EXFAT;
}

// The FAT12/16 root lies in a fixed sector range outside the clusters, so it has no first cluster
// and cannot grow.
bool ff_dir_is_fixed_root(const DIR* dp) {
    return dp->obj.fs->fs_type <= FS_FAT16 && dp->obj.sclust == 0;
}

void ff_dir_open_root(DIR* dp, FATFS* fs) {
    dp->obj.fs = fs;
    dp->obj.id = fs->id;
    dp->obj.attr = AM_DIR;
    dp->obj.stat = 0;
    dp->obj.sclust = fs->fs_type >= FS_FAT32 ? fs->dirbase : 0;
    // Size 0 stands for unknown: ff_dir_next then skips its size check and the exFAT root ends
    // where its cluster chain or its entries end.
    dp->obj.objsize = 0;
    dp->obj.vsize = 0;
    dp->obj.c_scl = dp->obj.c_size = dp->obj.c_ofs = 0;
    dp->obj.c_stat = 0;
}

// The high word counts only on FAT32; on FAT12/16 it is left out so that whatever stands there
// cannot corrupt the cluster number.
DWORD ff_entry_clust(FATFS* fs, const BYTE* dir) {
    DWORD c = ld16(dir + DIR_FstClusLO);
    if (fs->fs_type == FS_FAT32) {
        c |= (DWORD)ld16(dir + DIR_FstClusHI) << 16;
    }
    return c;
}

void ff_entry_set_clust(FATFS* fs, BYTE* dir, DWORD clst) {
    st16(dir + DIR_FstClusLO, (WORD)clst);
    if (fs->fs_type == FS_FAT32) {
        st16(dir + DIR_FstClusHI, (WORD)(clst >> 16));
    }
}

// Positions dp at a byte offset by walking the chain from the first cluster. With 512-byte sectors
// and 8 per cluster, offset 4992 takes one chain step, then sector 1 of that cluster and byte 384
// of the window. The sector is not loaded here: dp->dir is meaningful only after ff_win_load of
// dp->sect.
FRESULT ff_dir_seek(DIR* dp, DWORD ofs) {
    FATFS* fs = dp->obj.fs;
    if (ofs % SZDIRE || ofs >= (is_exfat(dp) ? MAX_DIR_EX : MAX_DIR)) {
        return FR_INT_ERR;
    }
    dp->dptr = ofs;
    loop_guard_init(dp->guard);
    DWORD clst = dp->obj.sclust;
    // On FAT32 a stored cluster of 0 means the root directory, as in the ".." entry of a
    // first-level directory.
    if (clst == 0 && fs->fs_type >= FS_FAT32) {
        clst = fs->dirbase;
    }
    if (clst == 0) {
        if (ofs / SZDIRE >= fs->n_rootdir) {
            return FR_INT_ERR;
        }
        dp->clust = 0;
        dp->sect = fs->dirbase + ofs / SS;
    } else {
        DWORD csz = (DWORD)fs->csize * SS;
        for (DWORD i = ofs / csz; i > 0; i--) {
            DWORD next;
            FRESULT res = ff_chain_next(&dp->obj, clst, &next);
            if (res != FR_OK) {
                return res;
            }
            // A chain that ends before the offset, or runs in a circle, means a damaged volume,
            // not the end of the directory.
            if (next == 0 || loop_guard_step(dp->guard, next)) {
                return FR_INT_ERR;
            }
            clst = next;
        }
        dp->clust = clst;
        dp->sect = ff_clst2sect(fs, clst) + ofs % csz / SS;
    }
    dp->dir = fs->win + ofs % SS;
    return FR_OK;
}

// Moves one entry on. At the end it returns FR_NO_FILE and sets dp->sect to 0, which makes further
// calls fail the same way; with stretch set, a directory held in clusters gets a new cluster
// instead. Like ff_dir_seek it does not load the sector.
FRESULT ff_dir_next(DIR* dp, bool stretch) {
    FATFS* fs = dp->obj.fs;
    DWORD ofs = dp->dptr + SZDIRE;
    if (!dp->sect || ofs >= (is_exfat(dp) ? MAX_DIR_EX : MAX_DIR)) {
        dp->sect = 0;
        return FR_NO_FILE;
    }
    if (is_exfat(dp) && dp->obj.objsize && ofs >= dp->obj.objsize && !stretch) {
        dp->sect = 0;
        return FR_NO_FILE;
    }
    if (ofs % SS == 0) {
        if (dp->clust == 0) {
            if (ofs / SZDIRE >= fs->n_rootdir) {
                dp->sect = 0;
                return FR_NO_FILE;
            }
            dp->sect++;
        } else if (ofs / SS % fs->csize) {
            dp->sect++;
        } else {
            DWORD next;
            FRESULT res = ff_chain_next(&dp->obj, dp->clust, &next);
            if (res != FR_OK) {
                return res;
            }
            if (next == 0) {
                if (!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                res = ff_chain_alloc(&dp->obj, dp->clust, &next);
                // A first byte of 0 marks the end of the entries, so the new cluster must be
                // zeroed; old data in it would be read as entries.
                if (res == FR_OK) {
                    res = ff_cluster_zero(fs, next);
                }
                if (res != FR_OK) {
                    return res;
                }
                // A subdirectory's size is in its stream extension (written back by the
                // caller); the root has none and is as long as its cluster chain.
                if (is_exfat(dp) && dp->obj.sclust != fs->dirbase) {
                    dp->obj.objsize += (DWORD)fs->csize * SS;
                    dp->obj.vsize = dp->obj.objsize;
                }
            } else if (loop_guard_step(dp->guard, next)) {
                return FR_INT_ERR;
            }
            dp->clust = next;
            dp->sect = ff_clst2sect(fs, next);
        }
    }
    // The offset moves only once the step has succeeded, so after a failure dptr still names the
    // last entry reached.
    dp->dptr = ofs;
    dp->dir = fs->win + ofs % SS;
    return FR_OK;
}

// On exFAT bit 7 of the type byte means in use, so deleted entries and the end mark both count as
// empty.
bool ff_dir_is_empty_entry(const DIR* dp) {
    BYTE c = dp->dir[0];
    return is_exfat(dp) ? !(c & 0x80) : (c == DDEM || c == 0);
}

// Finds n adjacent empty entries, growing the directory if needed, and stores the offset of the
// first in blk_ofs. For n = 3 with entries 64, 96 and 128 empty, blk_ofs is 128 - 64 = 64. dp is
// left on the last entry of the run, so a caller that writes from the start must seek back.
FRESULT ff_dir_alloc(DIR* dp, UINT n) {
    FATFS* fs = dp->obj.fs;
    FSIZE_t size_before = dp->obj.objsize;
    FRESULT res = ff_dir_seek(dp, 0);
    UINT run = 0;
    while (res == FR_OK) {
        if ((res = ff_win_load(fs, dp->sect)) != FR_OK) {
            break;
        }
        // An entry in use breaks the run, as the entries of one object must be adjacent.
        run = ff_dir_is_empty_entry(dp) ? run + 1 : 0;
        if (run == n) {
            dp->blk_ofs = dp->dptr - (n - 1) * SZDIRE;
            break;
        }
        res = ff_dir_next(dp, true);
    }
    if (res == FR_NO_FILE) {
        res = FR_DENIED; // the directory cannot grow any further
    }
    if (res == FR_OK && is_exfat(dp) && dp->obj.objsize != size_before) {
        // The size update works on a copy, so dp keeps the position and blk_ofs just found.
        DIR cur = *dp;
        res = ff_xdir_sync_dirsize(&cur);
    }
    return res;
}

// Takes the characters of one long name entry into lfn; false for a malformed entry.
static bool pick_lfn(WCHAR* lfn, const BYTE* dir) {
    if (ld16(dir + LDIR_FstClusLO) != 0) {
        return false;
    }
    // Ordinals count from 1, so entry 2 fills units 13 to 25. An ordinal of 0 wraps i to a huge
    // value, which the bound check below rejects.
    UINT i = ((dir[LDIR_Ord] & 0x3F) - 1) * 13;
    bool ended = false;
    for (UINT k = 0; k < 13; k++) {
        WCHAR wc = ld16(dir + lfn_offsets[k]);
        if (ended) {
            if (wc != 0xFFFF) {
                return false;
            }
            continue;
        }
        if (i >= FF_MAX_LFN + 1) {
            return false;
        }
        lfn[i++] = wc;
        ended = wc == 0;
    }
    // A name that exactly fills its last entry has no terminator on disk: 26 units end at index 25
    // and the 0 is added at index 26.
    if ((dir[LDIR_Ord] & LLEF) && !ended) {
        if (i >= FF_MAX_LFN + 1) {
            return false;
        }
        lfn[i] = 0;
    }
    return true;
}

// Compares one long name entry with the name sought.
static bool cmp_lfn(const WCHAR* lfn, const BYTE* dir) {
    UINT i = ((dir[LDIR_Ord] & 0x3F) - 1) * 13;
    bool ended = false;
    for (UINT k = 0; k < 13; k++) {
        WCHAR wc = ld16(dir + lfn_offsets[k]);
        if (ended) {
            continue;
        }
        // The comparison ignores case; a name end on only one side also differs here, because the
        // 0 is compared like any other unit.
        if (i >= FF_MAX_LFN + 1 || ff_wtoupper(wc) != ff_wtoupper(lfn[i])) {
            return false;
        }
        i++;
        ended = wc == 0;
    }
    // If the last entry is full and the name sought still goes on, the stored name is only a
    // prefix of it.
    return !((dir[LDIR_Ord] & LLEF) && !ended && lfn[i]);
}

// Twenty entries of 13 units hold 260, enough for the 255 units a long name may have.
static bool lfn_entry_sane(const BYTE* dir) {
    BYTE ord = dir[LDIR_Ord] & 0x3F;
    return ord >= 1 && ord <= 20 && dir[LDIR_Type] == 0 && ld16(dir + LDIR_FstClusLO) == 0;
}

// Collects the long name entries that precede a short entry. They lie in descending order, so ord
// holds the ordinal expected next: a two-entry name takes it from 2 to 1 to 0. On success dp stays
// on the short entry with its sector loaded, and the caller must step on before reading again.
static FRESULT read_fat(DIR* dp, bool label) {
    FATFS* fs = dp->obj.fs;
    BYTE ord = 0xFF, sum = 0xFF;
    DWORD blk = 0xFFFFFFFF;
    for (;;) {
        if (!dp->sect) {
            return FR_NO_FILE;
        }
        FRESULT res = ff_win_load(fs, dp->sect);
        if (res != FR_OK) {
            return res;
        }
        const BYTE* d = dp->dir;
        BYTE c = d[0];
        if (c == 0) {
            dp->sect = 0;
            return FR_NO_FILE;
        }
        BYTE a = d[DIR_Attr] & AM_MASK;
        if (c == DDEM) {
            ord = 0xFF;
        } else if (a == AM_LFN) {
            // The entry flagged as last in the name comes first on disk; it starts a new sequence
            // and fixes the checksum the others must carry.
            if (c & LLEF) {
                ord = c & 0x3F;
                sum = d[LDIR_Chksum];
                blk = dp->dptr;
            }
            bool ok = ord != 0xFF && (c & 0x3F) == ord && d[LDIR_Chksum] == sum &&
                      lfn_entry_sane(d) && pick_lfn(fs->lfnbuf, d);
            ord = ok ? ord - 1 : 0xFF;
        } else {
            bool is_label = (a & ~AM_ARC) == AM_VOL;
            // Dot entries are passed over, and volume labels are returned only when they are asked
            // for.
            if (c != '.' && is_label == label && (label || !(a & AM_VOL))) {
                // A long name belongs to this entry only if its sequence ran down to 0 and its
                // checksum fits the short name. Otherwise it is an orphan, and the object counts
                // as having a short name only.
                if (!(ord == 0 && sum == ff_sfn_sum(d))) {
                    fs->lfnbuf[0] = 0;
                    blk = dp->dptr;
                }
                dp->blk_ofs = blk;
                return FR_OK;
            }
            ord = 0xFF;
        }
        res = ff_dir_next(dp, false);
        if (res != FR_OK) {
            return res;
        }
    }
}

// Stops only at the first entry of a set, or at a label; secondary and deleted entries are stepped
// over by type. For a file the whole set goes to fs->dirbuf and its name to fs->lfnbuf, replacing
// what they held.
static FRESULT read_exfat(DIR* dp, bool label) {
    FATFS* fs = dp->obj.fs;
    for (;;) {
        if (!dp->sect) {
            return FR_NO_FILE;
        }
        FRESULT res = ff_win_load(fs, dp->sect);
        if (res != FR_OK) {
            return res;
        }
        BYTE c = dp->dir[0];
        if (c == 0) {
            dp->sect = 0;
            return FR_NO_FILE;
        }
        if (label && c == ET_VLABEL) {
            dp->blk_ofs = dp->dptr;
            memcpy(fs->dirbuf, dp->dir, SZDIRE);
            return FR_OK;
        }
        if (!label && c == ET_FILEDIR) {
            dp->blk_ofs = dp->dptr;
            res = ff_xdir_load(dp);
            if (res == FR_OK) {
                ff_xdir_take_name(fs);
            }
            return res;
        }
        res = ff_dir_next(dp, false);
        if (res != FR_OK) {
            return res;
        }
    }
}

FRESULT ff_dir_read(DIR* dp, bool label) {
    return is_exfat(dp) ? read_exfat(dp, label) : read_fat(dp, label);
}

// On success fs->lfnbuf holds the name as stored on the volume; otherwise it holds the name sought
// again.
static FRESULT find_exfat(DIR* dp) {
    FATFS* fs = dp->obj.fs;
    // The name sought moves aside while entries are loaded into the shared buffer.
    WCHAR want[FF_MAX_LFN + 1];
    UINT len = 0;
    while (fs->lfnbuf[len]) {
        want[len] = fs->lfnbuf[len];
        len++;
    }
    want[len] = 0;
    WORD hash = ff_xname_hash(want, len);
    FRESULT res = ff_dir_seek(dp, 0);
    while (res == FR_OK) {
        res = read_exfat(dp, false);
        if (res != FR_OK) {
            break;
        }
        const BYTE* d = fs->dirbuf;
        // Length and hash rule out most entries before the names are compared in full.
        if (d[XDIR_NumName] == len && ld16(d + XDIR_NameHash) == hash &&
            ff_lfn_equal(fs->lfnbuf, want)) {
            break;
        }
        res = ff_dir_next(dp, false);
    }
    if (res != FR_OK) {
        memcpy(fs->lfnbuf, want, (len + 1) * sizeof(WCHAR)); // for a registration that follows
    }
    return res;
}

// Puts the found object's own long name (or none) into the name buffer.
static FRESULT take_lfn(DIR* dp) {
    FATFS* fs = dp->obj.fs;
    fs->lfnbuf[0] = 0;
    if (dp->blk_ofs == dp->dptr) {
        return FR_OK;
    }
    DIR walk = *dp;
    FRESULT res = ff_dir_seek(&walk, dp->blk_ofs);
    while (res == FR_OK && walk.dptr < dp->dptr) {
        if ((res = ff_win_load(fs, walk.sect)) != FR_OK) {
            return res;
        }
        if (!pick_lfn(fs->lfnbuf, walk.dir)) {
            fs->lfnbuf[0] = 0;
            return FR_INT_ERR;
        }
        res = ff_dir_next(&walk, false);
    }
    // The short entry lies beyond these entries, so reaching the directory's end before it is an
    // inconsistency.
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// Matches by long name or by the 11-byte short name in dp->fn. A hit leaves dp on the short entry,
// blk_ofs on the first entry of the object, and the stored long name in place of the one sought.
static FRESULT find_fat(DIR* dp) {
    FATFS* fs = dp->obj.fs;
    const WCHAR* lfn = fs->lfnbuf;
    BYTE ord = 0xFF, sum = 0xFF;
    bool lmatch = false;
    DWORD blk = 0xFFFFFFFF;
    FRESULT res = ff_dir_seek(dp, 0);
    while (res == FR_OK) {
        if ((res = ff_win_load(fs, dp->sect)) != FR_OK) {
            break;
        }
        const BYTE* d = dp->dir;
        BYTE c = d[0];
        if (c == 0) {
            res = FR_NO_FILE;
            break;
        }
        BYTE a = d[DIR_Attr] & AM_MASK;
        if (c == DDEM || (a != AM_LFN && (a & AM_VOL))) {
            ord = 0xFF;
        } else if (a == AM_LFN) {
            if (c & LLEF) {
                ord = c & 0x3F;
                sum = d[LDIR_Chksum];
                blk = dp->dptr;
                // An empty long name matches no entry, which lets register_fat probe by short name
                // alone.
                lmatch = lfn[0] != 0;
            }
            if (ord != 0xFF && (c & 0x3F) == ord && d[LDIR_Chksum] == sum && lfn_entry_sane(d)) {
                lmatch = lmatch && cmp_lfn(lfn, d);
                // The sequence is followed even after the name has differed, because a match by
                // short name still needs to know where the long entries begin.
                ord--;
            } else {
                ord = 0xFF;
            }
        } else {
            bool valid = ord == 0 && sum == ff_sfn_sum(d);
            // A short name that lost characters in conversion may equal that of another file, so
            // it is not compared when NS_LOSS is set.
            bool hit = (valid && lmatch) || (!(dp->fn[NSFLAG] & NS_LOSS) && !memcmp(d, dp->fn, 11));
            if (hit) {
                dp->blk_ofs = valid ? blk : dp->dptr;
                return take_lfn(dp);
            }
            ord = 0xFF;
        }
        res = ff_dir_next(dp, false);
    }
    return res;
}

FRESULT ff_dir_find(DIR* dp) {
    return is_exfat(dp) ? find_exfat(dp) : find_fat(dp);
}

// Writes the long name entries and a bare short entry. On success the window holds that entry,
// dp->dir points at it, and everything but the name and its case flags is zero for the caller to
// fill in.
static FRESULT register_fat(DIR* dp) {
    FATFS* fs = dp->obj.fs;
    WCHAR* lfn = fs->lfnbuf;
    BYTE sn[12];
    memcpy(sn, dp->fn, 12);
    if (sn[NSFLAG] & NS_LOSS) {
        // Find a free numbered short name: probe by short name alone (an empty long name);
        // a hit puts that entry's name into the buffer, so the name sought is kept aside.
        WCHAR keep[FF_MAX_LFN + 1];
        memcpy(keep, lfn, sizeof keep);
        DWORD seq;
        FRESULT res = FR_OK;
        for (seq = 1; seq < 100; seq++) {
            ff_sfn_tail(dp->fn, sn, keep, seq);
            // Clearing the flags drops NS_LOSS, without which find_fat would not compare the short
            // name.
            dp->fn[NSFLAG] = 0;
            lfn[0] = 0;
            res = ff_dir_find(dp);
            memcpy(lfn, keep, sizeof keep);
            // FR_OK means this number is taken and the next is tried; FR_NO_FILE means it is free,
            // and other results are errors. Numbers 1 to 99 are tried.
            if (res != FR_OK) {
                break;
            }
        }
        if (seq == 100) {
            res = FR_DENIED;
        }
        if (res != FR_NO_FILE) {
            return res;
        }
        // The numbered name is kept with the original flags, which still decide whether long
        // entries are written.
        memcpy(sn, dp->fn, 11);
        dp->fn[NSFLAG] = sn[NSFLAG];
    }
    UINT len = 0;
    while (lfn[len]) {
        len++;
    }
    // Rounds up to whole entries: 13 units need (13 + 12) / 13 = 1 entry and 14 need 2.
    UINT nlfn = (sn[NSFLAG] & NS_LFN) ? (len + 12) / 13 : 0;
    FRESULT res = ff_dir_alloc(dp, nlfn + 1);
    if (res != FR_OK) {
        return res;
    }
    res = ff_dir_seek(dp, dp->blk_ofs);
    BYTE sum = ff_sfn_sum(sn);
    // Entries are written from the highest ordinal down, the order in which the readers expect
    // them; the checksum ties them to the short entry.
    for (UINT ord = nlfn; ord > 0 && res == FR_OK; ord--) {
        if ((res = ff_win_load(fs, dp->sect)) != FR_OK) {
            return res;
        }
        BYTE* d = dp->dir;
        memset(d, 0, SZDIRE);
        d[LDIR_Ord] = (BYTE)(ord | (ord == nlfn ? LLEF : 0));
        d[LDIR_Attr] = AM_LFN;
        d[LDIR_Chksum] = sum;
        UINT i = (ord - 1) * 13;
        bool ended = false;
        for (UINT k = 0; k < 13; k++, i++) {
            // One 0 ends the name and 0xFFFF fills the rest: for 15 units, entry 2 holds units 13
            // and 14, a 0 and ten fillers. A name that fills the entry gets neither.
            WCHAR wc = ended ? 0xFFFF : (i < len ? lfn[i] : 0);
            ended = ended || i >= len;
            st16(d + lfn_offsets[k], wc);
        }
        // Marks the window as changed before the next step may bring in another sector.
        fs->wflag = 1;
        res = ff_dir_next(dp, false);
    }
    if (res != FR_OK) {
        return res == FR_NO_FILE ? FR_INT_ERR : res;
    }
    if ((res = ff_win_load(fs, dp->sect)) != FR_OK) {
        return res;
    }
    memset(dp->dir, 0, SZDIRE);
    memcpy(dp->dir, sn, 11);
    dp->dir[DIR_NTres] = sn[NSFLAG] & (NS_BODY | NS_EXT);
    fs->wflag = 1;
    return FR_OK;
}

static FRESULT register_exfat(DIR* dp) {
    FATFS* fs = dp->obj.fs;
    UINT len = 0;
    while (fs->lfnbuf[len]) {
        len++;
    }
    // A set has a file entry, a stream entry and one name entry for every 15 units begun: 16 units
    // need 2 + 30 / 15 = 4 entries.
    FRESULT res = ff_dir_alloc(dp, 2 + (len + 14) / 15);
    if (res != FR_OK) {
        return res;
    }
    ff_xdir_make_file(fs->dirbuf, fs->lfnbuf, len);
    ff_xdir_sum_update(fs->dirbuf);
    // Keeps the start of the set across the store, so that blk_ofs still names its first entry for
    // the caller.
    DWORD blk = dp->blk_ofs;
    res = ff_xdir_store(dp);
    dp->blk_ofs = blk;
    return res;
}

FRESULT ff_dir_register(DIR* dp) {
    if (dp->fn[NSFLAG] & (NS_DOT | NS_NONAME)) {
        return FR_INVALID_NAME;
    }
    return is_exfat(dp) ? register_exfat(dp) : register_fat(dp);
}

// Expects dp as a find or read left it, with blk_ofs on the object's first entry. Only the
// directory entries are marked deleted; the object's clusters are not released here.
FRESULT ff_dir_remove(DIR* dp) {
    FATFS* fs = dp->obj.fs;
    DWORD last = dp->dptr;
    // On exFAT the length comes from the set in fs->dirbuf, which must still be that of this
    // object: its secondary entries plus the file entry.
    UINT nx = is_exfat(dp) ? fs->dirbuf[XDIR_NumSec] + 1u : 0;
    DWORD first = dp->blk_ofs != 0xFFFFFFFF ? dp->blk_ofs : last;
    FRESULT res = ff_dir_seek(dp, first);
    for (UINT i = 0; res == FR_OK; i++) {
        if ((res = ff_win_load(fs, dp->sect)) != FR_OK) {
            break;
        }
        if (is_exfat(dp)) {
            // Clears just the in-use bit, so 0x85 becomes 0x05; a 0 here would end the directory
            // for the readers.
            dp->dir[0] &= 0x7F;
        } else {
            dp->dir[0] = DDEM;
        }
        fs->wflag = 1;
        if (is_exfat(dp) ? i + 1 >= nx : dp->dptr >= last) {
            break;
        }
        res = ff_dir_next(dp, false);
        if (res == FR_NO_FILE) {
            res = FR_INT_ERR;
        }
    }
    return res;
}

// Follows the path from the root, one name at a time; dp->obj.fs must be set beforehand. If only
// the last name is missing, the result is FR_NO_FILE and dp->obj is the directory that would
// contain it, as ff_dir_register needs.
FRESULT ff_path_follow(DIR* dp, const TCHAR* path) {
    FATFS* fs = dp->obj.fs;
    while (*path == '/' || *path == '\\') {
        path++;
    }
    ff_dir_open_root(dp, fs);
    if ((BYTE)*path < 0x20) {
        // An empty path means the root itself, which has no entry; the flag tells callers so and
        // makes ff_dir_register refuse it.
        dp->fn[NSFLAG] = NS_NONAME;
        return ff_dir_seek(dp, 0);
    }
    for (;;) {
        FRESULT res = ff_name_parse(dp, &path);
        if (res != FR_OK) {
            return res;
        }
        res = ff_dir_find(dp);
        BYTE ns = dp->fn[NSFLAG];
        if (res != FR_OK) {
            return (res == FR_NO_FILE && !(ns & NS_LAST)) ? FR_NO_PATH : res;
        }
        if (ns & NS_LAST) {
            return FR_OK;
        }
        if (is_exfat(dp)) {
            if (!(ld16(fs->dirbuf + XDIR_Attr) & AM_DIR)) {
                return FR_NO_PATH;
            }
            FFOBJID sub;
            // Built in a separate object because dp->obj still describes the containing directory
            // at this point.
            ff_xdir_obj_from_set(dp, &sub);
            dp->obj = sub;
        } else {
            // The find may have moved the window while it collected the long name.
            if ((res = ff_win_load(fs, dp->sect)) != FR_OK) {
                return res;
            }
            if (!(dp->dir[DIR_Attr] & AM_DIR)) {
                return FR_NO_PATH;
            }
            dp->obj.sclust = ff_entry_clust(fs, dp->dir);
        }
    }
}

// Uses what the preceding read or find left behind: fs->dirbuf and fs->lfnbuf on exFAT, fs->lfnbuf
// and the entry at dp->dir on FAT. Nothing is loaded here, so on FAT the window must hold
// dp->sect.
void ff_dir_info(DIR* dp, FILINFO* fno) {
    FATFS* fs = dp->obj.fs;
    fno->altname[0] = 0;
    if (is_exfat(dp)) {
        const BYTE* d = fs->dirbuf;
        UINT len = d[XDIR_NumName];
        ff_utf16_to_utf8(fs->lfnbuf, len, fno->fname, sizeof fno->fname);
        fno->fattrib = (BYTE)(ld16(d + XDIR_Attr) & AM_MASK);
        fno->fsize = (fno->fattrib & AM_DIR) ? 0 : ld64(d + XDIR_FileSize);
        // The low half of the stamp is the time and the high half the date.
        DWORD t = ld32(d + XDIR_ModTime);
        fno->ftime = (WORD)t;
        fno->fdate = (WORD)(t >> 16);
        return;
    }
    const BYTE* d = dp->dir;
    WCHAR sfn[13];
    UINT slen = ff_sfn_to_utf16(d, d[DIR_NTres], sfn);
    if (fs->lfnbuf[0]) {
        UINT len = 0;
        while (fs->lfnbuf[len]) {
            len++;
        }
        ff_utf16_to_utf8(fs->lfnbuf, len, fno->fname, sizeof fno->fname);
        WCHAR up[13];
        // The alternative name is given without the case flags, as stored; those flags do not
        // change its length, so slen serves for both forms.
        ff_sfn_to_utf16(d, 0, up);
        ff_utf16_to_utf8(up, slen, fno->altname, sizeof fno->altname);
    } else {
        ff_utf16_to_utf8(sfn, slen, fno->fname, sizeof fno->fname);
    }
    fno->fattrib = d[DIR_Attr] & AM_MASK;
    fno->fsize = ld32(d + DIR_FileSize);
    fno->ftime = ld16(d + DIR_ModTime);
    fno->fdate = ld16(d + DIR_ModTime + 2);
}
