// FAT and exFAT volumes: the R0.13 FatFs interface (the subset this system builds with ffconf.h).
#pragma once

#include "integer.h"
#include "ffconf.h"

#define FF_DEFINED 87030

#ifdef __cplusplus
extern "C" {
#endif

// UTF-8 on the interface
typedef char TCHAR;
#define _T(x) x
#define _TEXT(x) x

typedef QWORD FSIZE_t;

// Volume-to-partition table, defined by the application: drive and partition (1-4, 0 = auto)
typedef struct {
    BYTE pd;
    BYTE pt;
} PARTITION;
extern PARTITION VolToPart[];

// A mounted volume. Applications read fs_type, csize, n_fatent and free_clst.
typedef struct {
    BYTE fs_type;    // FS_FAT12..FS_EXFAT, 0 while not mounted
    BYTE pdrv;       // physical drive
    BYTE n_fats;     // number of FATs (1 or 2)
    BYTE wflag;      // window holds unwritten changes
    BYTE fsi_flag;   // bit0: FSInfo needs writing; bit7: no FSInfo
    WORD id;         // mount identifier, invalidates objects of an earlier mount
    WORD n_rootdir;  // root directory entries (FAT12/16)
    WORD csize;      // sectors per cluster
    WCHAR* lfnbuf;   // long name work buffer of the running call
    BYTE* dirbuf;    // exFAT entry-set work buffer of the running call
    DWORD last_clst; // last allocated cluster (allocation hint)
    DWORD free_clst; // free clusters, 0xFFFFFFFF while unknown
    DWORD n_fatent;  // number of FAT entries: clusters + 2
    DWORD fsize;     // sectors per FAT
    DWORD volbase;   // first sector of the volume
    DWORD fatbase;   // first sector of the FAT
    DWORD dirbase;   // root directory: first sector (FAT12/16) or cluster (FAT32, exFAT)
    DWORD database;  // first sector of cluster 2
    DWORD bitbase;   // exFAT: first sector of the allocation bitmap
    DWORD volsize;   // sectors in the volume
    DWORD fsisect;   // FAT32: FSInfo sector
    DWORD winsect;   // sector held in win, 0xFFFFFFFF for none
    BYTE win[FF_MAX_SS];
} FATFS;

// Identity and extent of a file or directory
typedef struct {
    FATFS* fs;
    WORD id;         // fs->id at open
    BYTE attr;       // AM_ attributes
    BYTE stat;       // exFAT: 2 = contiguous without FAT chain, 0 = FAT chain
    DWORD sclust;    // first cluster, 0 for none (and for the FAT12/16 root)
    FSIZE_t objsize; // size in bytes (files; exFAT directories)
    FSIZE_t vsize;   // exFAT: valid data length; bytes beyond it read as zeros
    DWORD c_scl;     // exFAT: containing directory's first cluster
    DWORD c_size;    // exFAT: containing directory's size (0 for the root)
    BYTE c_stat;     // exFAT: containing directory's chain status
    DWORD c_ofs;     // exFAT: offset of the entry set in the containing directory
} FFOBJID;

typedef struct {
    FFOBJID obj;
    BYTE flag;      // FA_ mode and internal state bits
    BYTE err;       // sticky error
    FSIZE_t fptr;   // read/write position
    DWORD clust;    // cluster of fptr (0 before the first cluster is reached)
    DWORD sect;     // sector held in buf, 0 for none
    DWORD dir_sect; // FAT: sector of the directory entry
    UINT dir_ofs;   // FAT: offset of the directory entry in that sector
    BYTE buf[FF_MAX_SS];
} FIL;

typedef struct {
    FFOBJID obj;
    DWORD dptr;     // current offset in bytes
    DWORD clust;    // current cluster
    DWORD sect;     // current sector, 0 at the end of the directory
    BYTE* dir;      // current entry within fs->win
    BYTE fn[12];    // short name of the object sought, and name status flags
    DWORD blk_ofs;  // offset of the first entry of the current object's entries, 0xFFFFFFFF none
    DWORD guard[3]; // cycle check of the cluster chain walked
} DIR;

typedef struct {
    FSIZE_t fsize;
    WORD fdate;
    WORD ftime;
    BYTE fattrib;
    TCHAR altname[FF_SFN_BUF + 1];
    TCHAR fname[FF_LFN_BUF + 1];
} FILINFO;

typedef enum {
    FR_OK = 0,              // succeeded
    FR_DISK_ERR,            // a hard error in the disk I/O layer
    FR_INT_ERR,             // assertion failed: inconsistent volume
    FR_NOT_READY,           // the drive cannot work
    FR_NO_FILE,             // file not found
    FR_NO_PATH,             // path not found
    FR_INVALID_NAME,        // path name format invalid
    FR_DENIED,              // access denied or directory full
    FR_EXIST,               // object exists
    FR_INVALID_OBJECT,      // file or directory object invalid
    FR_WRITE_PROTECTED,     // drive write protected
    FR_INVALID_DRIVE,       // logical drive number invalid
    FR_NOT_ENABLED,         // volume has no work area
    FR_NO_FILESYSTEM,       // no valid FAT volume
    FR_MKFS_ABORTED,        // f_mkfs() aborted
    FR_TIMEOUT,             // no access within the defined period
    FR_LOCKED,              // refused by the sharing policy
    FR_NOT_ENOUGH_CORE,     // long name buffer could not be allocated
    FR_TOO_MANY_OPEN_FILES, // too many open files
    FR_INVALID_PARAMETER    // given parameter invalid
} FRESULT;

FRESULT f_open(FIL* fp, const TCHAR* path, BYTE mode);
FRESULT f_close(FIL* fp);
FRESULT f_read(FIL* fp, void* buff, UINT btr, UINT* br);
FRESULT f_write(FIL* fp, const void* buff, UINT btw, UINT* bw);
FRESULT f_lseek(FIL* fp, FSIZE_t ofs);
FRESULT f_truncate(FIL* fp);
FRESULT f_sync(FIL* fp);
FRESULT f_opendir(DIR* dp, const TCHAR* path);
FRESULT f_closedir(DIR* dp);
FRESULT f_readdir(DIR* dp, FILINFO* fno);
FRESULT f_mkdir(const TCHAR* path);
FRESULT f_unlink(const TCHAR* path);
FRESULT f_rename(const TCHAR* path_old, const TCHAR* path_new);
FRESULT f_stat(const TCHAR* path, FILINFO* fno);
FRESULT f_getfree(const TCHAR* path, DWORD* nclst, FATFS** fatfs);
FRESULT f_getlabel(const TCHAR* path, TCHAR* label, DWORD* vsn);
FRESULT f_setlabel(const TCHAR* label);
FRESULT f_mount(FATFS* fs, const TCHAR* path, BYTE opt);
FRESULT f_mkfs(const TCHAR* path, BYTE opt, DWORD au, void* work, UINT len);
FRESULT f_fdisk(BYTE pdrv, const DWORD* szt, void* work);

#define f_eof(fp) ((int)((fp)->fptr == (fp)->obj.objsize))
#define f_error(fp) ((fp)->err)
#define f_tell(fp) ((fp)->fptr)
#define f_size(fp) ((fp)->obj.objsize)
#define f_rewind(fp) f_lseek((fp), 0)
#define f_rewinddir(dp) f_readdir((dp), 0)
#define f_rmdir(path) f_unlink(path)
#define f_unmount(path) f_mount(0, path, 0)

// Code conversion and heap hooks (ffunicode, ffsystem)
WCHAR ff_uni2oem(DWORD uni, WORD cp);
WCHAR ff_oem2uni(WCHAR oem, WORD cp);
DWORD ff_wtoupper(DWORD uni);
void* ff_memalloc(UINT msize);
void ff_memfree(void* mblock);

// Real-time clock of the board (FAT time stamp), provided with the disk I/O
DWORD get_fattime(void);

// Open modes
#define FA_READ 0x01
#define FA_WRITE 0x02
#define FA_OPEN_EXISTING 0x00
#define FA_CREATE_NEW 0x04
#define FA_CREATE_ALWAYS 0x08
#define FA_OPEN_ALWAYS 0x10
#define FA_OPEN_APPEND 0x30

// f_mkfs options
#define FM_FAT 0x01
#define FM_FAT32 0x02
#define FM_EXFAT 0x04
#define FM_ANY 0x07
#define FM_SFD 0x08

// Filesystem types
#define FS_FAT12 1
#define FS_FAT16 2
#define FS_FAT32 3
#define FS_EXFAT 4

// File attributes
#define AM_RDO 0x01
#define AM_HID 0x02
#define AM_SYS 0x04
#define AM_DIR 0x10
#define AM_ARC 0x20

#ifdef __cplusplus
}
#endif
