// Exercises a volume that may be damaged: mount, walk every directory, read every file, then
// create, grow, shrink and remove a file and a folder. Every call must return; the first
// error seen is reported.
#pragma once

#include "ff.h"

#include <cstdint>

struct WalkResult {
    FRESULT mount;       // result of the mount
    FRESULT first_error; // first failing call after the mount, FR_OK if none
    uint32_t entries;    // directory entries seen
    uint64_t bytes;      // file bytes read
};

WalkResult walk_volume(const char* vol, FATFS* fs);
