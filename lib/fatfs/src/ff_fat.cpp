// FAT entries, cluster chains and the exFAT allocation bitmap.
#include "ff_internal.h"

// Reads and writes FAT entries and, on top of that, follows, extends and frees the cluster chains
// of files; on exFAT the bitmap, not the FAT, says which clusters are in use. Sectors pass through
// the volume's one window (win, winsect, wflag), so a pointer into it holds only until the next
// load. FAT and bitmap changes stay there with wflag set until the window is flushed. An object
// with stat 2 is contiguous: its chain is worked out from its size, and growing it first writes
// that chain to the FAT. Allocating and freeing also keep the free count current.
static DWORD eoc_value(FATFS* fs) {
    switch (fs->fs_type) {
    case FS_FAT12:
        return 0xFFF;
    case FS_FAT16:
        return 0xFFFF;
    case FS_FAT32:
        return 0x0FFFFFFF;
    default:
        return 0xFFFFFFFF;
    }
}

static bool is_eoc(FATFS* fs, DWORD v) {
    switch (fs->fs_type) {
    case FS_FAT12:
        return v >= 0xFF8;
    case FS_FAT16:
        return v >= 0xFFF8;
    case FS_FAT32:
        return v >= 0x0FFFFFF8;
    default:
        return v >= 0xFFFFFFF8;
    }
}

static void note_free_change(FATFS* fs, int delta) {
    // A free_clst above n_fatent - 2 means the count is unknown. It is then left alone until
    // ff_count_free scans the volume.
    if (fs->free_clst <= fs->n_fatent - 2) {
        fs->free_clst += delta;
    }
    if (fs->fsi_flag != 0x80) {
        fs->fsi_flag = 1;
    }
}

FRESULT ff_fat_read(FATFS* fs, DWORD clst, DWORD* val) {
    if (clst < 2 || clst >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
    case FS_FAT12: {
        // An entry takes 12 bits, so cluster n starts at byte n * 1.5, rounded down. Cluster 4 is
        // byte 6 plus the low half of byte 7; cluster 5 is the high half of byte 7 plus byte 8,
        // which is why odd clusters are shifted down by 4.
        DWORD bo = clst + clst / 2;
        if ((res = ff_win_load(fs, fs->fatbase + bo / SS)) != FR_OK) {
            return res;
        }
        DWORD w = fs->win[bo % SS];
        bo++;
        // The two bytes can lie in different sectors: with 512-byte sectors, cluster 341 starts at
        // byte 511 and ends at byte 512. The first byte is already saved in w, as this load may
        // replace the window.
        if ((res = ff_win_load(fs, fs->fatbase + bo / SS)) != FR_OK) {
            return res;
        }
        w |= (DWORD)fs->win[bo % SS] << 8;
        *val = (clst & 1) ? w >> 4 : w & 0xFFF;
        return FR_OK;
    }
    case FS_FAT16:
        if ((res = ff_win_load(fs, fs->fatbase + clst / (SS / 2))) != FR_OK) {
            return res;
        }
        *val = ld16(fs->win + clst % (SS / 2) * 2);
        return FR_OK;
    case FS_FAT32:
    case FS_EXFAT:
        if ((res = ff_win_load(fs, fs->fatbase + clst / (SS / 4))) != FR_OK) {
            return res;
        }
        *val = ld32(fs->win + clst % (SS / 4) * 4);
        if (fs->fs_type == FS_FAT32) {
            *val &= 0x0FFFFFFF;
        }
        return FR_OK;
    default:
        return FR_INT_ERR;
    }
}

FRESULT ff_fat_write(FATFS* fs, DWORD clst, DWORD val) {
    if (clst < 2 || clst >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
    case FS_FAT12: {
        DWORD bo = clst + clst / 2;
        if ((res = ff_win_load(fs, fs->fatbase + bo / SS)) != FR_OK) {
            return res;
        }
        BYTE* p = fs->win + bo % SS;
        *p = (clst & 1) ? (BYTE)((*p & 0x0F) | ((val << 4) & 0xF0)) : (BYTE)val;
        // Marked dirty before the second load, which can move the window off this sector. In both
        // steps, the half byte that belongs to the neighbouring entry is kept.
        fs->wflag = 1;
        bo++;
        if ((res = ff_win_load(fs, fs->fatbase + bo / SS)) != FR_OK) {
            return res;
        }
        p = fs->win + bo % SS;
        *p = (clst & 1) ? (BYTE)(val >> 4) : (BYTE)((*p & 0xF0) | ((val >> 8) & 0x0F));
        fs->wflag = 1;
        return FR_OK;
    }
    case FS_FAT16:
        if ((res = ff_win_load(fs, fs->fatbase + clst / (SS / 2))) != FR_OK) {
            return res;
        }
        st16(fs->win + clst % (SS / 2) * 2, (WORD)val);
        fs->wflag = 1;
        return FR_OK;
    case FS_FAT32:
    case FS_EXFAT: {
        if ((res = ff_win_load(fs, fs->fatbase + clst / (SS / 4))) != FR_OK) {
            return res;
        }
        BYTE* p = fs->win + clst % (SS / 4) * 4;
        if (fs->fs_type == FS_FAT32) {
            val = (val & 0x0FFFFFFF) | (ld32(p) & 0xF0000000); // upper bits are reserved
        }
        st32(p, val);
        fs->wflag = 1;
        return FR_OK;
    }
    default:
        return FR_INT_ERR;
    }
}

static DWORD obj_clusters(const FFOBJID* obj) {
    // The size is rounded up to whole clusters in 64 bits: with 4096-byte clusters, 0 bytes give
    // 0, 4096 give 1 and 4097 give 2.
    QWORD bcs = (QWORD)obj->fs->csize * SS;
    return (DWORD)((obj->objsize + bcs - 1) / bcs);
}

FRESULT ff_chain_next(FFOBJID* obj, DWORD clst, DWORD* next) {
    FATFS* fs = obj->fs;
    if (clst < 2 || clst >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    // The FAT holds no chain for a contiguous object, so the next cluster is computed. With sclust
    // 10 and 3 clusters, 10 gives 11, 11 gives 12, 12 gives 0 (the end) and 13 is refused.
    if (fs->fs_type == FS_EXFAT && obj->stat == 2) {
        DWORD n = obj_clusters(obj);
        if (clst < obj->sclust || clst - obj->sclust >= n) {
            return FR_INT_ERR;
        }
        *next = clst - obj->sclust + 1 < n ? clst + 1 : 0;
        return FR_OK;
    }
    DWORD v;
    FRESULT res = ff_fat_read(fs, clst, &v);
    if (res != FR_OK) {
        return res;
    }
    if (is_eoc(fs, v)) {
        *next = 0;
        return FR_OK;
    }
    // A chain must not lead to a free entry (0), to 1 or past the volume, so these count as a
    // damaged FAT and not as the end of the file.
    if (v < 2 || v >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    *next = v;
    return FR_OK;
}

static FRESULT bitmap_get(FATFS* fs, DWORD clst, bool* used) {
    // Bit 0 of the bitmap stands for cluster 2. Cluster 12 gives i = 10, which is bit 2 of byte 1.
    DWORD i = clst - 2;
    FRESULT res = ff_win_load(fs, fs->bitbase + i / (SS * 8));
    if (res != FR_OK) {
        return res;
    }
    *used = (fs->win[i / 8 % SS] >> (i % 8)) & 1;
    return FR_OK;
}

// The range is checked cluster by cluster, so bits set before a failure stay changed. The free
// count is not touched here; callers adjust it.
FRESULT ff_bitmap_set(FATFS* fs, DWORD clst, DWORD count, bool used) {
    for (DWORD c = clst; c < clst + count; c++) {
        if (c < 2 || c >= fs->n_fatent) {
            return FR_INT_ERR;
        }
        DWORD i = c - 2;
        FRESULT res = ff_win_load(fs, fs->bitbase + i / (SS * 8));
        if (res != FR_OK) {
            return res;
        }
        BYTE* p = fs->win + i / 8 % SS;
        BYTE m = (BYTE)(1u << (i % 8));
        *p = used ? (BYTE)(*p | m) : (BYTE)(*p & ~m);
        fs->wflag = 1;
    }
    return FR_OK;
}

static FRESULT cluster_is_free(FATFS* fs, DWORD clst, bool* free) {
    if (fs->fs_type == FS_EXFAT) {
        bool used;
        FRESULT res = bitmap_get(fs, clst, &used);
        *free = !used;
        return res;
    }
    DWORD v;
    FRESULT res = ff_fat_read(fs, clst, &v);
    *free = v == 0;
    return res;
}

// Contiguous exFAT objects have no FAT chain; write one before the object grows.
static FRESULT unpack_contiguous(FFOBJID* obj) {
    // The count comes from objsize, so this must run while objsize still describes the clusters
    // the object already has.
    DWORD n = obj->sclust ? obj_clusters(obj) : 0;
    for (DWORD i = 0; i < n; i++) {
        DWORD c = obj->sclust + i;
        FRESULT res = ff_fat_write(obj->fs, c, i + 1 < n ? c + 1 : 0xFFFFFFFF);
        if (res != FR_OK) {
            return res;
        }
    }
    obj->stat = 0;
    return FR_OK;
}

FRESULT ff_chain_alloc(FFOBJID* obj, DWORD prev, DWORD* newc) {
    FATFS* fs = obj->fs;
    FRESULT res;
    if (fs->fs_type == FS_EXFAT && obj->stat == 2) {
        if ((res = unpack_contiguous(obj)) != FR_OK) {
            return res;
        }
    }
    // A known count of zero saves the scan. An unknown count is a large value and falls through to
    // the search.
    if (fs->free_clst == 0) {
        return FR_DENIED;
    }
    DWORD span = fs->n_fatent - 2;
    // Searching from the cluster after prev tends to keep a file in one run; a new chain starts
    // after the last allocated cluster. With n_fatent 100 and start 50, the search goes 50 to 99,
    // then 2 to 49, and gives up after 98 tries.
    DWORD start = prev ? prev + 1 : fs->last_clst + 1;
    if (start < 2 || start >= fs->n_fatent) {
        start = 2;
    }
    DWORD c = start;
    for (DWORD i = 0;; i++) {
        if (i >= span) {
            return FR_DENIED;
        }
        bool free;
        if ((res = cluster_is_free(fs, c, &free)) != FR_OK) {
            return res;
        }
        if (free) {
            break;
        }
        if (++c >= fs->n_fatent) {
            c = 2;
        }
    }
    if (fs->fs_type == FS_EXFAT && (res = ff_bitmap_set(fs, c, 1, true)) != FR_OK) {
        return res;
    }
    // The new cluster gets its end mark before prev is linked to it, so prev never points at an
    // entry that still reads as free. With prev 0 nothing is linked, and the caller must store the
    // result as the object's first cluster.
    if ((res = ff_fat_write(fs, c, eoc_value(fs))) != FR_OK) {
        return res;
    }
    if (prev && (res = ff_fat_write(fs, prev, c)) != FR_OK) {
        return res;
    }
    fs->last_clst = c;
    note_free_change(fs, -1);
    *newc = c;
    return FR_OK;
}

FRESULT ff_chain_free(FFOBJID* obj, DWORD clst, DWORD prev) {
    FATFS* fs = obj->fs;
    FRESULT res;
    if (clst < 2 || clst >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    if (fs->fs_type == FS_EXFAT && obj->stat == 2) {
        DWORD n = obj_clusters(obj);
        if (clst < obj->sclust || clst - obj->sclust >= n) {
            return FR_INT_ERR;
        }
        // Frees from clst to the end of the run: sclust 10 with 5 clusters and clst 12 gives 3,
        // clusters 12 to 14. No FAT entries need changing, but objsize must still be the old size.
        DWORD count = obj->sclust + n - clst;
        if ((res = ff_bitmap_set(fs, clst, count, false)) != FR_OK) {
            return res;
        }
        for (DWORD i = 0; i < count; i++) {
            note_free_change(fs, 1);
        }
        return FR_OK;
    }
    // The kept part is ended at prev before the rest is released. A prev of 0 means the whole
    // chain goes.
    if (prev && (res = ff_fat_write(fs, prev, eoc_value(fs))) != FR_OK) {
        return res;
    }
    // A chain never holds more clusters than the volume; more means a loop.
    for (DWORD i = 0; i < fs->n_fatent; i++) {
        // The link has to be read before the entry is cleared, or the rest of the chain would be
        // lost.
        DWORD v;
        if ((res = ff_fat_read(fs, clst, &v)) != FR_OK) {
            return res;
        }
        if (v == 0) {
            return FR_INT_ERR;
        }
        // On exFAT clearing the bitmap bit is enough, and the old FAT entry stays as it is.
        if (fs->fs_type == FS_EXFAT) {
            res = ff_bitmap_set(fs, clst, 1, false);
        } else {
            res = ff_fat_write(fs, clst, 0);
        }
        if (res != FR_OK) {
            return res;
        }
        note_free_change(fs, 1);
        if (is_eoc(fs, v)) {
            return FR_OK;
        }
        if (v < 2 || v >= fs->n_fatent) {
            return FR_INT_ERR;
        }
        clst = v;
    }
    return FR_INT_ERR;
}

FRESULT ff_cluster_zero(FATFS* fs, DWORD clst) {
    DWORD sect = ff_clst2sect(fs, clst);
    if (!sect) {
        return FR_INT_ERR;
    }
    // The window serves as the zero buffer, so a pending change in it must be written out first.
    FRESULT res = ff_win_flush(fs);
    if (res != FR_OK) {
        return res;
    }
    memset(fs->win, 0, SS);
    // While the zeros are written the window matches no sector; if a write fails, it must not pass
    // for the sector it held before.
    fs->winsect = 0xFFFFFFFF;
    for (UINT i = 0; i < fs->csize; i++) {
        if ((res = ff_disk_write(fs, fs->win, sect + i, 1)) != FR_OK) {
            return res;
        }
    }
    fs->winsect = sect + fs->csize - 1; // the window now holds that (zeroed) sector
    return FR_OK;
}

FRESULT ff_count_free(FATFS* fs, DWORD* nfree) {
    if (fs->free_clst <= fs->n_fatent - 2) {
        *nfree = fs->free_clst;
        return FR_OK;
    }
    DWORD n = 0;
    FRESULT res;
    if (fs->fs_type == FS_EXFAT) {
        DWORD bits = fs->n_fatent - 2;
        for (DWORD i = 0; i < bits; i += 8) {
            // One bitmap sector covers SS * 8 clusters, so a load is needed only when i reaches a
            // multiple of that.
            if (i % (SS * 8) == 0 && (res = ff_win_load(fs, fs->bitbase + i / (SS * 8))) != FR_OK) {
                return res;
            }
            BYTE b = fs->win[i / 8 % SS];
            // The last byte may be partly used: with 10 clusters only bits 0 and 1 of the second
            // byte count.
            for (DWORD k = 0; k < 8 && i + k < bits; k++) {
                n += !((b >> k) & 1);
            }
        }
    } else if (fs->fs_type == FS_FAT12) {
        for (DWORD c = 2; c < fs->n_fatent; c++) {
            DWORD v;
            if ((res = ff_fat_read(fs, c, &v)) != FR_OK) {
                return res;
            }
            n += v == 0;
        }
    } else {
        UINT esz = fs->fs_type == FS_FAT16 ? 2 : 4;
        for (DWORD c = 2; c < fs->n_fatent; c++) {
            DWORD ofs = c * esz;
            if ((res = ff_win_load(fs, fs->fatbase + ofs / SS)) != FR_OK) {
                return res;
            }
            DWORD v = esz == 2 ? ld16(fs->win + ofs % SS) : ld32(fs->win + ofs % SS) & 0x0FFFFFFF;
            n += v == 0;
        }
    }
    fs->free_clst = n;
    if (fs->fsi_flag != 0x80) {
        fs->fsi_flag = 1;
    }
    *nfree = n;
    return FR_OK;
}
