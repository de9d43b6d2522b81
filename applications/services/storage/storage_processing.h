// Pieces of the storage service's message handling shared between its sources.
#pragma once

#include <storage/storage_i.h>

#ifdef __cplusplus
extern "C" {
#endif

// `out` = the storage's volume prefix followed by `path` without its first four characters.
void storage_volume_path(StorageData* storage, const char* path, VelaString* out);

// Copies the path into path_aliased, applies the aliases and finds its storage (which must be
// mounted).
FS_Error storage_resolve(Storage* app, const char* path, VelaThreadId thread_id,
                         bool create_folders, StorageData** storage);
// The volume path of path_aliased, in path_storage. After a successful storage_resolve.
const char* storage_resolved_volume_path(Storage* app);

// The storage's last change is now.
void storage_touch(StorageData* storage);

// mkdir with its rules: read-only refused, timestamp, then the volume.
FS_Error storage_process_mkdir(StorageData* storage, const char* volume_path);

// The commands on paths, the card and the service itself.
void storage_process_path_message(Storage* app, StorageMessage* message);

#ifdef __cplusplus
}
#endif
