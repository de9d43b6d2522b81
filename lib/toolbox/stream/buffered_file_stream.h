// A file stream behind a 1024-byte cache, so small reads and writes do not each become a storage
// request.
#pragma once

#include <storage/storage.h>

#include "stream.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BUFFERED_FILE_STREAM_CACHE_SIZE 1024U

Stream* buffered_file_stream_alloc(Storage* storage);

// The stream must be a buffered file stream.
bool buffered_file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode,
                               FS_OpenMode open_mode);
// Writes pending bytes (or gives back the read-ahead) first; on failure the file stays open.
bool buffered_file_stream_close(Stream* stream);
// Writes pending bytes.
bool buffered_file_stream_sync(Stream* stream);

#ifdef __cplusplus
}
#endif
