// Archive object, format detection and opening.
#include "tar_archive_i.h"

#include <stdlib.h>
#include <string.h>

#include <core/check.h>
#include <core/log.h>

#define TAR_HEATSHRINK_INPUT_BUFFER_SIZE 16384U
// The header fields before the magic add up to this: name 100, mode, uid and gid 8 each, size and
// mtime 12 each, checksum 8, type 1, link name 100.
#define TAR_USTAR_MAGIC_OFFSET 257U

static const uint8_t heatshrink_signature[4] = {'H', 'S', 'D', 'S'};
static const uint8_t gzip_signature[3] = {0x1F, 0x8B, 0x08}; // magic and the deflate method
// The POSIX form, with a NUL after the magic and version "00". GNU tar's own format has spaces
// there and does not match.
static const uint8_t ustar_signature[8] = {'u', 's', 't', 'a', 'r', '\0', '0', '0'};

// Zeroed memory means a new archive is not open and has no filter. The file handle is made once
// here, and tar_archive_open opens it later.
TarArchive* tar_archive_alloc(Storage* storage) {
    vela_check(storage);
    TarArchive* archive = (TarArchive*)calloc(1, sizeof(TarArchive));
    archive->storage = storage;
    archive->stream = storage_file_alloc(storage);
    return archive;
}

void tar_archive_free(TarArchive* archive) {
    vela_check(archive);
    // Closing goes through the reader, whose close operation still uses the file handle, so it
    // must come before the handle is freed.
    if (archive->is_open) {
        mtar_close(&archive->tar);
    }
    storage_file_free(archive->stream);
    free(archive);
}

void tar_archive_set_file_callback(TarArchive* archive, tar_unpack_file_cb callback,
                                   void* context) {
    vela_check(archive);
    archive->unpack_cb = callback;
    archive->unpack_cb_context = context;
}

bool tar_archive_get_read_progress(TarArchive* archive, int32_t* processed, int32_t* total) {
    vela_check(archive);
    // An archive being written has no read progress, so it is treated like a closed one.
    if (!archive->is_open || archive->mode == TarOpenModeWrite) {
        return false;
    }
    if (processed) {
        *processed = (int32_t)storage_file_tell(archive->stream);
    }
    if (total) {
        *total = (int32_t)storage_file_size(archive->stream);
    }
    return true;
}

// The buffer holds the longest signature, 8 bytes. A file too short for the offset or the
// signature fails the seek or the count and simply doesn't match. Each call seeks from the start,
// so the probes don't depend on one another.
static bool file_has_signature(File* file, uint32_t offset, const uint8_t* signature, size_t size) {
    uint8_t bytes[8];
    return storage_file_seek(file, offset, true) && storage_file_read(file, bytes, size) == size &&
           memcmp(bytes, signature, size) == 0;
}

// Probes through a temporary handle, which leaves the archive's own handle unopened for
// tar_archive_open. The mode is set whenever the file opens, and left alone otherwise.
static bool detect_archive_mode(Storage* storage, const char* path, TarOpenMode* mode) {
    File* file = storage_file_alloc(storage);
    bool opened = storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING);
    if (!opened) {
        VELA_LOG_E(TAR_LOG_TAG, "Cannot open file: %s", path);
    } else if (file_has_signature(file, 0, heatshrink_signature, sizeof(heatshrink_signature))) {
        VELA_LOG_D(TAR_LOG_TAG, "Heatshrink detected");
        *mode = TarOpenModeReadHeatshrink;
    } else if (file_has_signature(file, 0, gzip_signature, sizeof(gzip_signature))) {
        VELA_LOG_D(TAR_LOG_TAG, "Gzip detected");
        *mode = TarOpenModeReadGzip;
    } else if (file_has_signature(file, TAR_USTAR_MAGIC_OFFSET, ustar_signature,
                                  sizeof(ustar_signature))) {
        VELA_LOG_D(TAR_LOG_TAG, "Tarball detected");
        *mode = TarOpenModeRead;
    } else {
        // Not an error: GNU-format and older archives land here, and a file that is no tar at all
        // is left for the reader to reject.
        VELA_LOG_W(TAR_LOG_TAG, "File format cannot be recognized, assuming TAR");
        *mode = TarOpenModeRead;
    }
    storage_file_free(file);
    return opened;
}

// Leaves out TarOpenModeReadAuto, which detection must already have replaced with a concrete mode,
// and any value outside the enum.
static bool is_known_mode(TarOpenMode mode) {
    return mode == TarOpenModeRead || mode == TarOpenModeWrite ||
           mode == TarOpenModeReadHeatshrink || mode == TarOpenModeReadGzip;
}

// Reads the container header in front of the bit stream; the file stays at the stream's start.
static CompressStream* open_heatshrink(File* file) {
    HeatshrinkStreamHeader header;
    if (storage_file_read(file, &header, sizeof(header)) != sizeof(header) ||
        header.magic != HEATSHRINK_STREAM_MAGIC) {
        VELA_LOG_E(TAR_LOG_TAG, "Bad heatshrink header");
        return nullptr;
    }
    // Window and lookahead come from the file, because the decoder must use the sizes the data was
    // compressed with.
    const CompressConfigHeatshrink config = {header.window_sz2, header.lookahead_sz2,
                                             TAR_HEATSHRINK_INPUT_BUFFER_SIZE};
    // The header size goes along so that a rewind returns to the first compressed byte and not to
    // the header.
    return tar_archive_compress_stream_alloc(file, CompressTypeHeatshrink, &config, sizeof(header));
}

bool tar_archive_open(TarArchive* archive, const char* path, TarOpenMode mode) {
    vela_check(archive);
    vela_check(path);
    vela_check(!archive->is_open);
    // Detection overwrites the local mode, so the steps below see only concrete modes.
    if (mode == TarOpenModeReadAuto && !detect_archive_mode(archive->storage, path, &mode)) {
        return false;
    }
    if (!is_known_mode(mode)) {
        return false;
    }
    File* file = archive->stream;
    bool opened = mode == TarOpenModeWrite
                      ? storage_file_open(file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS)
                      : storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING);
    if (!opened) {
        storage_file_close(file);
        return false;
    }
    if (mode == TarOpenModeReadGzip || mode == TarOpenModeReadHeatshrink) {
        CompressStream* compress =
            mode == TarOpenModeReadGzip
                ? tar_archive_compress_stream_alloc(file, CompressTypeGzip, nullptr, 0)
                : open_heatshrink(file);
        // No reader owns the file yet, so it is closed here. With is_open still false,
        // tar_archive_free won't close a reader that was never bound.
        if (!compress) {
            storage_file_close(file);
            return false;
        }
        // From here the reader holds the CompressStream, and mtar_close releases it through the
        // close operation.
        mtar_init(&archive->tar, &tar_archive_compress_ops, compress);
    } else {
        mtar_init(&archive->tar, &tar_archive_file_ops, file);
    }
    // Set only once the reader is bound, since is_open makes the other calls use it.
    archive->mode = mode;
    archive->is_open = true;
    return true;
}
