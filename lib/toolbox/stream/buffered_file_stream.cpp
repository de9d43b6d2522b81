// Buffered file stream. The cache is either a read window (file bytes that end at the file's
// position) or a write window (bytes still to be written from the file's position on).
#include "buffered_file_stream.h"

#include <stdlib.h>
#include <string.h>

#include <core/check.h>

#include "file_stream.h"
#include "stream_i.h"

// `position` is the logical position inside the window and never passes `data_size`. Which kind of
// window this is cannot be told from here; the owner's `sync_pending` says so.
typedef struct {
    uint8_t data[BUFFERED_FILE_STREAM_CACHE_SIZE];
    size_t data_size;
    size_t position;
} StreamCache;

// `stream_base` must stay the first member, because the casts between Stream and
// BufferedFileStream rely on both having the same address. `sync_pending` is true for a write
// window, false for a read window or a fresh cache.
typedef struct {
    Stream stream_base;
    Stream* file_stream;
    StreamCache* cache;
    bool sync_pending;
} BufferedFileStream;

extern const StreamVTable buffered_file_stream_vtable;

// Guards the public calls, which could be handed another kind of Stream. The table's own methods
// cast directly, since being reached through this table already settles the type.
static BufferedFileStream* buffered_cast(Stream* stream) {
    vela_check(stream);
    vela_check(stream->vtable == &buffered_file_stream_vtable);
    return (BufferedFileStream*)stream;
}

static void cache_drop(StreamCache* cache) {
    cache->data_size = 0;
    cache->position = 0;
}

// Write window to the file; the file ends at the logical position again.
static bool buffered_flush(BufferedFileStream* bs) {
    StreamCache* cache = bs->cache;
    // `behind` is how far the position was moved back inside the window: with 100 pending bytes
    // and position 70, all 100 are written and the file then steps back 30.
    size_t behind = cache->data_size - cache->position;
    size_t size = cache->data_size;
    bool ok = stream_write(bs->file_stream, cache->data, size) == size;
    // The window is emptied whatever the write returned, so the bytes of a failed flush are not
    // tried again.
    cache_drop(cache);
    if (ok && behind > 0) {
        ok = stream_seek(bs->file_stream, -(int32_t)behind, StreamOffsetFromCurrent);
    }
    bs->sync_pending = false;
    return ok;
}

// Read window back to the file: the file stands at the logical position.
static bool buffered_unread(BufferedFileStream* bs) {
    StreamCache* cache = bs->cache;
    if (cache->data_size == 0) {
        return true;
    }
    bool ok = true;
    // With 1024 bytes cached and 10 consumed, the file steps back 1014.
    if (cache->position < cache->data_size) {
        ok = stream_seek(bs->file_stream, -(int32_t)(cache->data_size - cache->position),
                         StreamOffsetFromCurrent);
    }
    cache_drop(cache);
    return ok;
}

static bool buffered_settle(BufferedFileStream* bs) {
    return bs->sync_pending ? buffered_flush(bs) : buffered_unread(bs);
}

Stream* buffered_file_stream_alloc(Storage* storage) {
    BufferedFileStream* bs = (BufferedFileStream*)malloc(sizeof(BufferedFileStream));
    bs->stream_base.vtable = &buffered_file_stream_vtable;
    bs->file_stream = file_stream_alloc(storage);
    bs->cache = (StreamCache*)malloc(sizeof(StreamCache));
    cache_drop(bs->cache);
    bs->sync_pending = false;
    return &bs->stream_base;
}

bool buffered_file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode,
                               FS_OpenMode open_mode) {
    BufferedFileStream* bs = buffered_cast(stream);
    return file_stream_open(bs->file_stream, path, access_mode, open_mode);
}

bool buffered_file_stream_close(Stream* stream) {
    BufferedFileStream* bs = buffered_cast(stream);
    if (!buffered_settle(bs)) {
        return false;
    }
    return file_stream_close(bs->file_stream);
}

bool buffered_file_stream_sync(Stream* stream) {
    BufferedFileStream* bs = buffered_cast(stream);
    return bs->sync_pending ? buffered_flush(bs) : true;
}

static void buffered_free(Stream* stream) {
    BufferedFileStream* bs = (BufferedFileStream*)stream;
    // The result of this flush is not reported; a caller who needs it must sync or close first.
    if (bs->sync_pending) {
        buffered_flush(bs);
    }
    stream_free(bs->file_stream);
    free(bs->cache);
    free(bs);
}

static size_t buffered_tell(Stream* stream) {
    BufferedFileStream* bs = (BufferedFileStream*)stream;
    size_t file_position = stream_tell(bs->file_stream);
    // A read window counts back from the file's position: file at 1024, 1024 cached and 10
    // consumed give 10. A write window counts forward: file at 90 with position 20 gives 110.
    return file_position + bs->cache->position - (bs->sync_pending ? 0 : bs->cache->data_size);
}

static size_t buffered_size(Stream* stream) {
    BufferedFileStream* bs = (BufferedFileStream*)stream;
    size_t size = stream_size(bs->file_stream);
    if (bs->sync_pending) {
        size_t file_position = stream_tell(bs->file_stream);
        // Pending bytes can run past the file's end: size 100, file position 90 and 20 pending
        // give 110. When they only overwrite existing bytes, the file's own size stands.
        if (size - file_position < bs->cache->data_size) {
            size = file_position + bs->cache->data_size;
        }
    }
    return size;
}

static bool buffered_eof(Stream* stream) {
    BufferedFileStream* bs = (BufferedFileStream*)stream;
    if (bs->sync_pending) {
        // Pending bytes count as part of the stream.
        return buffered_tell(stream) >= buffered_size(stream);
    }
    return stream_eof(bs->file_stream) && bs->cache->position == bs->cache->data_size;
}

static void buffered_clean(Stream* stream) {
    BufferedFileStream* bs = (BufferedFileStream*)stream;
    // Pending bytes are discarded, not flushed, since the file is emptied next.
    bs->sync_pending = false;
    cache_drop(bs->cache);
    stream_clean(bs->file_stream);
}

static bool buffered_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    BufferedFileStream* bs = (BufferedFileStream*)stream;
    StreamCache* cache = bs->cache;
    // A move inside the window needs no storage request and keeps the cache, pending bytes
    // included. Only what is left of the offset goes on to the file.
    if (offset_type == StreamOffsetFromCurrent) {
        if (offset > 0) {
            size_t ahead = cache->data_size - cache->position;
            size_t move = (size_t)offset < ahead ? (size_t)offset : ahead;
            cache->position += move;
            offset -= (int32_t)move;
        } else if (offset < 0) {
            // Widened to 64 bits before the sign change, because the negative of INT32_MIN does
            // not fit in 32 bits.
            size_t move = (size_t)(-(int64_t)offset) < cache->position ? (size_t)(-(int64_t)offset)
                                                                       : cache->position;
            cache->position -= move;
            offset += (int32_t)move;
        }
        if (offset == 0) {
            return true;
        }
        // A read window ends at the file's position, a write window starts there (and the flush
        // below puts the file at the logical position).
        if (offset < 0 && !bs->sync_pending) {
            // Take a 100-byte window with the file at 1100 and position 30, so logically at 1030.
            // A seek of -50 uses up 30, leaving -20, and becomes -120 here, which lands on 980.
            offset -= (int32_t)cache->data_size;
        }
    }
    if (bs->sync_pending) {
        if (!buffered_flush(bs)) {
            return false;
        }
    } else {
        cache_drop(cache);
    }
    return stream_seek(bs->file_stream, offset, offset_type);
}

static size_t buffered_read(Stream* stream, uint8_t* data, size_t size) {
    BufferedFileStream* bs = (BufferedFileStream*)stream;
    StreamCache* cache = bs->cache;
    size_t delivered = 0;
    // Uses up the window, refills it and repeats until the request is met or no more bytes come.
    // Pending bytes ahead of the position are served from the cache too.
    while (delivered < size) {
        size_t have = cache->data_size - cache->position;
        size_t take = size - delivered < have ? size - delivered : have;
        memcpy(data + delivered, cache->data + cache->position, take);
        cache->position += take;
        delivered += take;
        if (delivered == size) {
            break;
        }
        // The window is used up by now, so the flush leaves the file exactly where the refill has
        // to start.
        if (bs->sync_pending && !buffered_flush(bs)) {
            break;
        }
        cache->data_size = stream_read(bs->file_stream, cache->data, sizeof(cache->data));
        cache->position = 0;
        if (cache->data_size == 0) {
            break;
        }
    }
    return delivered;
}

static size_t buffered_write(Stream* stream, const uint8_t* data, size_t size) {
    BufferedFileStream* bs = (BufferedFileStream*)stream;
    StreamCache* cache = bs->cache;
    // The file must stand at the logical position before a write window opens, or the later flush
    // would put the bytes behind the read-ahead.
    if (!bs->sync_pending && !buffered_unread(bs)) {
        return 0;
    }
    size_t accepted = 0;
    for (;;) {
        // Set in each round, because buffered_flush clears it. From an empty cache, a write of
        // 1500 bytes fills 1024, flushes and leaves 476 pending.
        bs->sync_pending = true;
        size_t room = sizeof(cache->data) - cache->position;
        size_t take = size - accepted < room ? size - accepted : room;
        memcpy(cache->data + cache->position, data + accepted, take);
        cache->position += take;
        // After a seek back inside the window, a short write must not cut off the pending bytes
        // that follow it.
        if (cache->position > cache->data_size) {
            cache->data_size = cache->position;
        }
        accepted += take;
        if (accepted == size) {
            return accepted;
        }
        if (!buffered_flush(bs)) {
            // The bytes of this call that were in the cache did not reach the file.
            return accepted - take;
        }
    }
}

static bool buffered_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB callback,
                                       const void* context) {
    BufferedFileStream* bs = (BufferedFileStream*)stream;
    // The edit works on the file alone, so the file must first hold the pending bytes and stand at
    // the logical position. The callback then writes to a plain file stream, not to this one.
    if (!buffered_settle(bs)) {
        return false;
    }
    return stream_delete_and_insert(bs->file_stream, delete_size, callback, context);
}

const StreamVTable buffered_file_stream_vtable = {
    .free = buffered_free,
    .eof = buffered_eof,
    .clean = buffered_clean,
    .seek = buffered_seek,
    .tell = buffered_tell,
    .size = buffered_size,
    .write = buffered_write,
    .read = buffered_read,
    .delete_and_insert = buffered_delete_and_insert,
};
