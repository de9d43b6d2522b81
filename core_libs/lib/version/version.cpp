/*
 * Holds the constant version record of this build and reads fields from it or from a record the
 * caller passes. Accessors that read a field go through version_or_build(), which substitutes the
 * build's record for null. Strings are returned as the record's own pointers, so they are valid
 * only as long as the strings that record refers to.
 */
#include "version.h"

#include <version_build.h>

// Static storage keeps this record valid for the whole run, so callers may hold its address and
// must not free it.
static const Version version = {
    .magic = VERSION_MAGIC,
    .major = 1,
    .minor = 1,
    .git_hash = VERSION_BUILD_GIT_HASH,
    .git_branch = VERSION_BUILD_GIT_BRANCH,
    .build_date = VERSION_BUILD_DATE,
    .version = "r1024 (RAM)",
    .target = 21,
    .build_is_dirty = false,
    .firmware_origin = "Official",
    .git_origin = VERSION_BUILD_GIT_ORIGIN,
};

static const Version* version_or_build(const Version* v) {
    return v ? v : &version;
}

const Version* version_get(void) {
    return &version;
}

const char* version_get_githash(const Version* v) {
    return version_or_build(v)->git_hash;
}

const char* version_get_gitbranch(const Version* v) {
    return version_or_build(v)->git_branch;
}

const char* version_get_gitbranchnum(const Version* v) {
    (void)v;
    return "0";
}

const char* version_get_builddate(const Version* v) {
    return version_or_build(v)->build_date;
}

const char* version_get_version(const Version* v) {
    return version_or_build(v)->version;
}

uint8_t version_get_target(const Version* v) {
    return version_or_build(v)->target;
}

bool version_get_dirty_flag(const Version* v) {
    return version_or_build(v)->build_is_dirty;
}
