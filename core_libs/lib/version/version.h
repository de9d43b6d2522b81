// The build's version record: which firmware this is and which hardware target it was built for.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VERSION_MAGIC 0xBE40U

typedef struct {
    uint16_t magic;
    uint8_t major;
    uint8_t minor;
    const char* git_hash;   // short commit hash, 8 hex digits
    const char* git_branch; // source branch
    const char* build_date; // "YYYY-MM-DD"
    const char* version;    // version text
    uint8_t target;         // hardware target
    bool build_is_dirty;
    const char* firmware_origin;
    const char* git_origin; // URL of the source repository
} Version;

// The record of this build.
const Version* version_get(void);

// Accessors: the field of `version`, or of this build's record when it is null.
const char* version_get_githash(const Version* version);
const char* version_get_gitbranch(const Version* version);
// Always "0": branches carry no number in this build.
const char* version_get_gitbranchnum(const Version* version);
const char* version_get_builddate(const Version* version);
const char* version_get_version(const Version* version);
uint8_t version_get_target(const Version* version);
bool version_get_dirty_flag(const Version* version);

#ifdef __cplusplus
}
#endif
