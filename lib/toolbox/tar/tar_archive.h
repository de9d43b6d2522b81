// Tar archives on storage, plain or compressed (gzip, heatshrink), unpacked into a directory entry
// by entry with an optional filter that also serves as the progress hook.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <core/string.h>
#include <storage/storage.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TarArchive TarArchive;

typedef enum : uint8_t {
    TarOpenModeRead = 'r',
    TarOpenModeWrite = 'w',
    TarOpenModeReadHeatshrink = 'h',
    TarOpenModeReadGzip = 'g',
    TarOpenModeReadAuto = 'a', // heatshrink, gzip or plain, from the file's first bytes
} TarOpenMode;

// Called before each entry is unpacked; false skips the entry.
typedef bool (*tar_unpack_file_cb)(const char* name, bool is_directory, void* context);

// Rewrites a regular file's name before it is joined to the destination.
typedef void (*TarArchiveNameConverter)(VelaString* name);

TarArchive* tar_archive_alloc(Storage* storage);
// Closes an open archive first.
void tar_archive_free(TarArchive* archive);

// Once per archive.
bool tar_archive_open(TarArchive* archive, const char* path, TarOpenMode mode);

void tar_archive_set_file_callback(TarArchive* archive, tar_unpack_file_cb callback, void* context);

// Bytes of the archive file read so far and its size (compressed bytes for a compressed
// archive); false, with nothing set, unless the archive is open for reading. Either pointer may
// be null.
bool tar_archive_get_read_progress(TarArchive* archive, int32_t* processed, int32_t* total);

// Unpacks every entry below `destination`; stops at the first entry that fails, keeping what was
// unpacked before it. Entry names never reach outside `destination`. `converter` may be null.
bool tar_archive_unpack_to(TarArchive* archive, const char* destination,
                           TarArchiveNameConverter converter);

// Reads every entry as `tar_archive_unpack_to` would and refuses what it would refuse, but
// writes nothing and ignores the filter: whatever this accepts, an unpack does not refuse (the
// volume may still fail). Logs only the refusals. Reads the archive to its end.
bool tar_archive_check(TarArchive* archive, TarArchiveNameConverter converter);

#ifdef __cplusplus
}
#endif
