// Build options of the FAT library, in the R0.13 option names.
#pragma once

#define FFCONF_DEF 87030

// Functions and buffers
#define FF_FS_READONLY 0
#define FF_FS_MINIMIZE 0
#define FF_USE_STRFUNC 0
#define FF_USE_FIND 0
#define FF_USE_MKFS 1
#define FF_USE_FASTSEEK 0
#define FF_USE_EXPAND 0
#define FF_USE_CHMOD 0
#define FF_USE_LABEL 1
#define FF_USE_FORWARD 0

// Names: code page 437 for short names, UTF-8 on the interface, long names on the heap
#define FF_CODE_PAGE 437
#define FF_USE_LFN 3
#define FF_MAX_LFN 255
#define FF_LFN_UNICODE 2
// A 255-unit long name takes up to 765 bytes in UTF-8.
#define FF_LFN_BUF 765
#define FF_SFN_BUF 12
#define FF_STRF_ENCODE 3
#define FF_FS_RPATH 0

// Volumes: two volumes on one drive, placed by VolToPart
#define FF_VOLUMES 2
#define FF_STR_VOLUME_ID 0
#define FF_MULTI_PARTITION 1
#define FF_MIN_SS 512
#define FF_MAX_SS 512
#define FF_USE_TRIM 0
// FSInfo's free cluster count and allocation hint are used when they are in range.
#define FF_FS_NOFSINFO 0

// System
#define FF_FS_TINY 0
#define FF_FS_EXFAT 1
#define FF_FS_NORTC 0
#define FF_FS_LOCK 0
#define FF_FS_REENTRANT 0
