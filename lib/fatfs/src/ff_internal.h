// Shared internals of the FAT library: byte access, layout constants and the layers' entry points.
#pragma once

#include "../ff.h"
#include "../diskio.h"

#include <stdbool.h>
#include <string.h>

#define SS 512u           // sector size
#define SZDIRE 32u        // directory entry size
#define MAX_DIR 0x200000u // FAT directory limit: 65536 entries
#define MAX_DIR_EX 0x10000000u
#define MAX_FAT12 0xFF5u
#define MAX_FAT16 0xFFF5u
#define MAX_FAT32 0x0FFFFFF5u
#define MAX_EXFAT 0x7FFFFFFDu
#define XDIR_MAX_ENTRIES 19u // file, stream and 17 name entries (255 units)

// Attributes beyond the public ones
#define AM_VOL 0x08
#define AM_LFN 0x0F
#define AM_MASK 0x3F

// FIL.flag internal bits
#define FA_MODIFIED 0x40
#define FA_DIRTY 0x80

// DIR.fn[NSFLAG]: how the name sought converts to a short name
#define NSFLAG 11
#define NS_LOSS 0x01   // lossy conversion
#define NS_LFN 0x02    // long name entries needed
#define NS_LAST 0x04   // last segment of the path
#define NS_BODY 0x08   // body in lower case
#define NS_EXT 0x10    // extension in lower case
#define NS_DOT 0x20    // dot entry
#define NS_NONAME 0x80 // no name: the directory itself

// FAT short entry fields
#define DIR_Name 0
#define DIR_Attr 11
#define DIR_NTres 12
#define DIR_CrtTime10 13
#define DIR_CrtTime 14
#define DIR_LstAccDate 18
#define DIR_FstClusHI 20
#define DIR_ModTime 22
#define DIR_FstClusLO 26
#define DIR_FileSize 28
// FAT long entry fields
#define LDIR_Ord 0
#define LDIR_Attr 11
#define LDIR_Type 12
#define LDIR_Chksum 13
#define LDIR_FstClusLO 26
#define LLEF 0x40 // last long entry flag
#define DDEM 0xE5 // deleted entry mark

// exFAT entries
#define ET_BITMAP 0x81
#define ET_UPCASE 0x82
#define ET_VLABEL 0x83
#define ET_FILEDIR 0x85
#define ET_STREAM 0xC0
#define ET_FILENAME 0xC1
#define XDIR_NumSec 1
#define XDIR_SetSum 2
#define XDIR_Attr 4
#define XDIR_CrtTime 8
#define XDIR_ModTime 12
#define XDIR_AccTime 16
#define XDIR_CrtTime10 20
#define XDIR_ModTime10 21
#define XDIR_CrtTZ 22
#define XDIR_ModTZ 23
#define XDIR_AccTZ 24
#define XDIR_GenFlags 33 // stream entry, as offsets in the set
#define XDIR_NumName 35
#define XDIR_NameHash 36
#define XDIR_ValidFileSize 40
#define XDIR_FstClus 52
#define XDIR_FileSize 56

static inline WORD ld16(const BYTE* p) {
    return (WORD)(p[0] | (p[1] << 8));
}
static inline DWORD ld32(const BYTE* p) {
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}
static inline QWORD ld64(const BYTE* p) {
    return (QWORD)ld32(p) | ((QWORD)ld32(p + 4) << 32);
}
static inline void st16(BYTE* p, WORD v) {
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
}
static inline void st32(BYTE* p, DWORD v) {
    st16(p, (WORD)v);
    st16(p + 2, (WORD)(v >> 16));
}
static inline void st64(BYTE* p, QWORD v) {
    st32(p, (DWORD)v);
    st32(p + 4, (DWORD)(v >> 32));
}

// Brent's cycle check over a walk of clusters (mark, steps, span): true when clst was seen
// before in this walk.
static inline void loop_guard_init(DWORD* g) {
    g[0] = 0;
    g[1] = 0;
    g[2] = 1;
}

static inline bool loop_guard_step(DWORD* g, DWORD clst) {
    if (clst == g[0]) {
        return true;
    }
    if (++g[1] == g[2]) {
        g[0] = clst;
        g[1] = 0;
        g[2] = g[2] < 0x80000000u ? g[2] * 2 : g[2];
    }
    return false;
}

// ---- volume (ff_volume.cpp) ----
FRESULT ff_disk_read(FATFS* fs, BYTE* buf, DWORD sect, UINT count);
FRESULT ff_disk_write(FATFS* fs, const BYTE* buf, DWORD sect, UINT count);
FRESULT ff_win_flush(FATFS* fs);
FRESULT ff_win_load(FATFS* fs, DWORD sect);
FRESULT ff_vol_sync(FATFS* fs);
DWORD ff_clst2sect(FATFS* fs, DWORD clst); // 0 for a cluster outside the heap
// Resolves the drive of *path (advancing past "N:"), mounting on demand. write: writes follow.
FRESULT ff_vol_find(const TCHAR** path, FATFS** rfs, bool write);
FRESULT ff_obj_validate(FFOBJID* obj, FATFS** rfs);
int ff_path_drive(const TCHAR** path); // -1 for an invalid drive

// Per-call long name and entry-set buffers, from the heap
FRESULT ff_call_begin(FATFS* fs);
void ff_call_end(FATFS* fs);

// ---- FAT and allocation bitmap (ff_fat.cpp) ----
FRESULT ff_fat_read(FATFS* fs, DWORD clst, DWORD* val);
FRESULT ff_fat_write(FATFS* fs, DWORD clst, DWORD val);
// Next cluster of an object's chain; *next = 0 at the end. A broken chain gives FR_INT_ERR.
FRESULT ff_chain_next(FFOBJID* obj, DWORD clst, DWORD* next);
// Adds a cluster after prev (0: a new chain). FR_DENIED when the volume is full.
FRESULT ff_chain_alloc(FFOBJID* obj, DWORD prev, DWORD* newc);
// Frees the chain from clst on; prev (if not 0) becomes the end of the chain.
FRESULT ff_chain_free(FFOBJID* obj, DWORD clst, DWORD prev);
FRESULT ff_cluster_zero(FATFS* fs, DWORD clst);
FRESULT ff_count_free(FATFS* fs, DWORD* nfree);
FRESULT ff_bitmap_set(FATFS* fs, DWORD clst, DWORD count, bool used);

// ---- names (ff_name.cpp) ----
// Decodes one UTF-8 character; 0xFFFFFFFF for an invalid sequence.
DWORD ff_utf8_get(const TCHAR** p);
// Encodes one character; returns the bytes written, 0 if it does not fit.
UINT ff_utf8_put(DWORD uc, TCHAR* out, UINT room);
// UTF-16 string (len units) to UTF-8; returns false if it does not fit.
bool ff_utf16_to_utf8(const WCHAR* in, UINT len, TCHAR* out, UINT room);
FRESULT ff_name_parse(DIR* dp, const TCHAR** path);
BYTE ff_sfn_sum(const BYTE* sfn);
WORD ff_xname_hash(const WCHAR* name, UINT len);
bool ff_lfn_equal(const WCHAR* a, const WCHAR* b); // case-insensitive
void ff_sfn_tail(BYTE* dst, const BYTE* sfn, const WCHAR* lfn, DWORD seq);
UINT ff_sfn_to_utf16(const BYTE* sfn, BYTE ntres, WCHAR* out); // display form, returns length

// ---- directories (ff_dir.cpp) ----
bool ff_dir_is_fixed_root(const DIR* dp);
FRESULT ff_dir_seek(DIR* dp, DWORD ofs);
FRESULT ff_dir_next(DIR* dp, bool stretch);
FRESULT ff_dir_alloc(DIR* dp, UINT n);
FRESULT ff_dir_read(DIR* dp, bool label);
FRESULT ff_dir_find(DIR* dp);
FRESULT ff_dir_register(DIR* dp);
FRESULT ff_dir_remove(DIR* dp);
FRESULT ff_path_follow(DIR* dp, const TCHAR* path);
void ff_dir_info(DIR* dp, FILINFO* fno);
DWORD ff_entry_clust(FATFS* fs, const BYTE* dir);
void ff_entry_set_clust(FATFS* fs, BYTE* dir, DWORD clst);
bool ff_dir_is_empty_entry(const DIR* dp); // current entry free (FAT) / unused (exFAT)
void ff_dir_open_root(DIR* dp, FATFS* fs);
// exFAT entry sets
FRESULT ff_xdir_load(DIR* dp);     // checks the set at the current entry into fs->dirbuf
void ff_xdir_take_name(FATFS* fs); // its name into fs->lfnbuf
FRESULT ff_xdir_store(DIR* dp);
void ff_xdir_sum_update(BYTE* dirbuf);
void ff_xdir_obj_from_set(DIR* dp, FFOBJID* obj);
FRESULT ff_xdir_open_parent(DIR* dp, const FFOBJID* obj);
void ff_xdir_make_file(BYTE* dirbuf, const WCHAR* lfn, UINT len);
FRESULT ff_xdir_sync_dirsize(DIR* dp); // stretched exFAT sub-directory: update its entry
