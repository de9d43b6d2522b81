// The archive object and the byte sources behind the tar reader.
#pragma once

#include "tar_archive.h"

#include <microtar.h>
#include <toolbox/compress/compress.h>

#define TAR_LOG_TAG "TarArch"

struct TarArchive {
    Storage* storage;
    File* stream; // owned
    mtar_t tar;
    tar_unpack_file_cb unpack_cb;
    void* unpack_cb_context;
    TarOpenMode mode;
    bool is_open; // the reader is bound and owns the opened source
};

// The source of a compressed archive: the archive file and its decoder.
typedef struct {
    File* stream;
    CompressStreamDecoder* decoder;
    size_t header_skip; // bytes before the compressed data
} CompressStream;

// Byte sources for the tar reader: the file itself, or a CompressStream over it.
extern const mtar_ops_t tar_archive_file_ops;
extern const mtar_ops_t tar_archive_compress_ops;

// A CompressStream on `stream` (positioned at the compressed data), or null when the decoder
// cannot be set up.
CompressStream* tar_archive_compress_stream_alloc(File* stream, CompressType type,
                                                  const CompressConfigHeatshrink* config,
                                                  size_t header_skip);
