// A stream over one storage file: every call is a storage request.
#pragma once

#include <storage/storage.h>

#include "stream.h"

#ifdef __cplusplus
extern "C" {
#endif

// A closed file stream with its own File.
Stream* file_stream_alloc(Storage* storage);

// The stream must be a file stream.
bool file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode,
                      FS_OpenMode open_mode);
bool file_stream_close(Stream* stream);

#ifdef __cplusplus
}
#endif
