// File stream; delete-and-insert rebuilds the file through a scratch file on /ext.
#include "file_stream.h"

#include <stdlib.h>

#include <core/check.h>
#include <core/log.h>

#include "stream_i.h"

#define TAG "FileStream"
#define SCRATCH_DIR "/ext"
#define SCRATCH_NAME ".scratch"
#define SCRATCH_EXT ".pad"
#define SCRATCH_NAME_MAX 255U

// `stream_base` comes first so that a Stream pointer can be cast to this type. `file` is owned and
// released with the stream; `storage` is only borrowed, and kept for making the scratch file.
typedef struct {
    Stream stream_base;
    Storage* storage;
    File* file;
} FileStream;

extern const StreamVTable file_stream_vtable;

// Opening and closing accept any Stream pointer, so the table's address serves as the type tag.
static FileStream* file_stream_cast(Stream* stream) {
    vela_check(stream);
    vela_check(stream->vtable == &file_stream_vtable);
    return (FileStream*)stream;
}

Stream* file_stream_alloc(Storage* storage) {
    vela_check(storage);
    FileStream* stream = (FileStream*)malloc(sizeof(FileStream));
    stream->stream_base.vtable = &file_stream_vtable;
    stream->storage = storage;
    stream->file = storage_file_alloc(storage);
    return &stream->stream_base;
}

bool file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode,
                      FS_OpenMode open_mode) {
    FileStream* fs = file_stream_cast(stream);
    return storage_file_open(fs->file, path, access_mode, open_mode);
}

bool file_stream_close(Stream* stream) {
    FileStream* fs = file_stream_cast(stream);
    return storage_file_close(fs->file);
}

static void file_stream_free(Stream* stream) {
    FileStream* fs = (FileStream*)stream;
    storage_file_free(fs->file);
    free(fs);
}

static bool file_stream_eof(Stream* stream) {
    return storage_file_eof(((FileStream*)stream)->file);
}

static void file_stream_clean(Stream* stream) {
    FileStream* fs = (FileStream*)stream;
    // The rewind comes first because the truncation cuts at the file's position.
    storage_file_seek(fs->file, 0, true);
    storage_file_truncate(fs->file);
}

static bool file_stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    FileStream* fs = (FileStream*)stream;
    // 64-bit arithmetic lets the sum fall below zero or pass 32 bits without wrapping, so the
    // range checks see the true target.
    int64_t position = (uint32_t)storage_file_tell(fs->file);
    int64_t size = (uint32_t)storage_file_size(fs->file);
    int64_t target;
    switch (offset_type) {
    case StreamOffsetFromStart:
        target = offset;
        break;
    case StreamOffsetFromEnd:
        target = size + offset;
        break;
    case StreamOffsetFromCurrent:
        target = position + offset;
        break;
    default:
        storage_file_seek(fs->file, 0, true);
        return false;
    }
    // Never outside the file, never growing it.
    if (target < 0) {
        storage_file_seek(fs->file, 0, true);
        return false;
    }
    // A refused seek still moves the position: with size 100 and position 90, +20 returns false
    // and leaves it at 100, while -95 leaves it at 0.
    if (target > size) {
        storage_file_seek(fs->file, (uint32_t)size, true);
        return false;
    }
    return storage_file_seek(fs->file, (uint32_t)target, true);
}

static size_t file_stream_tell(Stream* stream) {
    return (uint32_t)storage_file_tell(((FileStream*)stream)->file);
}

static size_t file_stream_size(Stream* stream) {
    return (uint32_t)storage_file_size(((FileStream*)stream)->file);
}

static size_t file_stream_write(Stream* stream, const uint8_t* data, size_t size) {
    return storage_file_write(((FileStream*)stream)->file, data, size);
}

static size_t file_stream_read(Stream* stream, uint8_t* data, size_t size) {
    return storage_file_read(((FileStream*)stream)->file, data, size);
}

// The file becomes: bytes before the position, what the callback writes, bytes after the deleted
// ones. The new contents are built in a scratch file and copied back over the original.
static bool file_stream_delete_and_insert(Stream* stream, size_t delete_size,
                                          StreamWriteCB callback, const void* context) {
    FileStream* fs = (FileStream*)stream;
    bool result = false;
    bool keep_scratch = false;

    VelaString* name = vela_string_alloc();
    storage_get_next_filename(fs->storage, SCRATCH_DIR, SCRATCH_NAME, SCRATCH_EXT, name,
                              SCRATCH_NAME_MAX);
    // The literals join into the single format "/ext/%s.pad".
    VelaString* scratch_path =
        vela_string_alloc_printf(SCRATCH_DIR "/%s" SCRATCH_EXT, vela_string_get_cstr(name));
    Stream* scratch = file_stream_alloc(fs->storage);

    // A loop of one pass: each failed step breaks out to the shared cleanup with `result` still
    // false.
    do {
        if (!file_stream_open(scratch, vela_string_get_cstr(scratch_path), FSAM_READ_WRITE,
                              FSOM_CREATE_NEW)) {
            break;
        }
        // With size 100, position 40 and 30 bytes to delete, `rest` is 60, `deleted` 30 and `tail`
        // 30. A request to delete 80 would be cut to 60, leaving no tail.
        size_t position = stream_tell(stream);
        size_t size = stream_size(stream);
        size_t rest = size - position;
        size_t deleted = delete_size < rest ? delete_size : rest;
        size_t tail = rest - deleted;
        // Copying exactly `position` bytes from the start also brings the stream back to the edit
        // point, from where the seek below skips the deleted bytes.
        if (!stream_rewind(stream)) {
            break;
        }
        if (stream_copy(stream, scratch, position) < position) {
            break;
        }
        // The original has only been read so far, so a callback that returns false leaves its
        // contents as they were.
        if (callback && !callback(scratch, context)) {
            break;
        }
        // The length of the insertion is known only from where the callback left the scratch
        // stream: 45 after 5 bytes inserted at 40.
        size_t inserted_end = stream_tell(scratch);
        if (!stream_seek(stream, (int32_t)deleted, StreamOffsetFromCurrent)) {
            break;
        }
        if (stream_copy(stream, scratch, tail) < tail) {
            break;
        }
        // In the example this is 75: the copy back covers the first 75 bytes of the original, and
        // the truncation then drops its old last 25, which would otherwise remain behind the new
        // contents.
        size_t new_size = stream_size(scratch);
        // After the tail copy both streams stand past their data and must return to 0 before
        // copying the other way.
        if (!stream_rewind(stream) || !stream_rewind(scratch)) {
            break;
        }
        // From here on the original is being overwritten: if this fails, the scratch file holds
        // the only complete copy and is kept.
        if (stream_copy(scratch, stream, new_size) < new_size || !storage_file_truncate(fs->file)) {
            keep_scratch = true;
            VELA_LOG_E(TAG, "Rewrite failed, new contents kept in %s",
                       vela_string_get_cstr(scratch_path));
            break;
        }
        // The new contents are already in place, so a false result from this step concerns only
        // the position.
        result = stream_seek(stream, (int32_t)inserted_end, StreamOffsetFromStart);
    } while (0);

    // The scratch stream's File is released before its path is removed.
    stream_free(scratch);
    if (!keep_scratch) {
        storage_common_remove(fs->storage, vela_string_get_cstr(scratch_path));
    }
    vela_string_free(scratch_path);
    vela_string_free(name);
    return result;
}

const StreamVTable file_stream_vtable = {
    .free = file_stream_free,
    .eof = file_stream_eof,
    .clean = file_stream_clean,
    .seek = file_stream_seek,
    .tell = file_stream_tell,
    .size = file_stream_size,
    .write = file_stream_write,
    .read = file_stream_read,
    .delete_and_insert = file_stream_delete_and_insert,
};
