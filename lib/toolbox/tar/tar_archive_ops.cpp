// Byte-source operations given to the tar reader.
#include "tar_archive_i.h"

#include <stdlib.h>

#include <core/check.h>

// ---- The archive file --------------------------------------------------------------------------

static int file_read(void* stream, void* data, unsigned size) {
    size_t got = storage_file_read((File*)stream, data, size);
    // A short count becomes an error and not a smaller result, so the caller never takes a partly
    // filled buffer for a full one.
    return got == size ? (int)got : MTAR_EREADFAIL;
}

static int file_write(void* stream, const void* data, unsigned size) {
    size_t put = storage_file_write((File*)stream, data, size);
    // Fewer bytes stored than asked for counts as a failed write.
    return put == size ? (int)put : MTAR_EWRITEFAIL;
}

static int file_seek(void* stream, unsigned offset) {
    // The offset is absolute, counted from the start of the archive file.
    return storage_file_seek((File*)stream, offset, true) ? MTAR_ESUCCESS : MTAR_ESEEKFAIL;
}

static int file_close(void* stream) {
    // Closes the file but doesn't free the handle, which belongs to the TarArchive.
    storage_file_close((File*)stream);
    return MTAR_ESUCCESS;
}

// Filled by position, so the order must stay read, write, seek, close as in mtar_ops_t.
const mtar_ops_t tar_archive_file_ops = {file_read, file_write, file_seek, file_close};

// ---- A compressed archive ----------------------------------------------------------------------

static ssize_t compress_source_read(void* context, uint8_t* buffer, size_t size) {
    File* file = (File*)context;
    size_t got = storage_file_read(file, buffer, size);
    // Zero bytes can mean the end of the file or a failure, and only the file's error state tells
    // them apart. Bytes that did arrive are passed on first.
    if (got == 0 && storage_file_get_error(file) != FSE_OK) {
        return -1;
    }
    return (ssize_t)got;
}

// The stream is borrowed: the decoder gets it as callback context, so it must outlive the decoder.
// On null the caller still has to close it.
CompressStream* tar_archive_compress_stream_alloc(File* stream, CompressType type,
                                                  const CompressConfigHeatshrink* config,
                                                  size_t header_skip) {
    CompressStreamDecoder* decoder =
        compress_stream_decoder_alloc(type, config, compress_source_read, stream);
    if (!decoder) {
        return nullptr;
    }
    CompressStream* compress = (CompressStream*)calloc(1, sizeof(CompressStream));
    compress->stream = stream;
    compress->decoder = decoder;
    compress->header_skip = header_skip;
    return compress;
}

static int compress_read(void* stream, void* data, unsigned size) {
    CompressStream* compress = (CompressStream*)stream;
    int32_t got = compress_stream_decoder_read(compress->decoder, (uint8_t*)data, size);
    // A short count is the end of the decompressed data inside a record: a truncated archive.
    return got == (int32_t)size ? (int)got : MTAR_EREADFAIL;
}

// Compressed archives can only be read; tar_archive_open binds this source for its two compressed
// read modes alone.
static int compress_write(void* stream, const void* data, unsigned size) {
    return MTAR_EWRITEFAIL;
}

static int compress_seek(void* stream, unsigned offset) {
    CompressStream* compress = (CompressStream*)stream;
    // A rewind first puts the file back at the compressed data, then resets the decoder, which has
    // to start from that byte. The skip is 0 for gzip and the container header's size for
    // heatshrink.
    if (offset == 0) {
        bool ok = storage_file_seek(compress->stream, (uint32_t)compress->header_skip, true) &&
                  compress_stream_decoder_reset(compress->decoder);
        return ok ? MTAR_ESUCCESS : MTAR_ESEEKFAIL;
    }
    // Other offsets count decompressed bytes, so the decoder has to find them, not the file.
    return compress_stream_decoder_seek(compress->decoder, offset) ? MTAR_ESUCCESS : MTAR_ESEEKFAIL;
}

// The decoder goes first, while the stream it reads from is still open. The file handle itself
// stays with the TarArchive.
static int compress_close(void* stream) {
    CompressStream* compress = (CompressStream*)stream;
    compress_stream_decoder_free(compress->decoder);
    storage_file_close(compress->stream);
    free(compress);
    return MTAR_ESUCCESS;
}

const mtar_ops_t tar_archive_compress_ops = {compress_read, compress_write, compress_seek,
                                             compress_close};
