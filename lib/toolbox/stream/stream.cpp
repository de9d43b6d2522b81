// The generic operations: dispatch through the table, lines, character search, copy.
#include "stream_i.h"

#include <stdlib.h>

#include <core/check.h>

#define STREAM_CHUNK 32U
#define STREAM_COPY_CHUNK 512U

// This and the wrappers down to stream_delete_and_insert check the stream, then call through the
// table without testing the slot, so an implementation must fill all nine entries.
void stream_free(Stream* stream) {
    vela_check(stream);
    stream->vtable->free(stream);
}

bool stream_eof(Stream* stream) {
    vela_check(stream);
    return stream->vtable->eof(stream);
}

void stream_clean(Stream* stream) {
    vela_check(stream);
    stream->vtable->clean(stream);
}

bool stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    vela_check(stream);
    return stream->vtable->seek(stream, offset, offset_type);
}

size_t stream_tell(Stream* stream) {
    vela_check(stream);
    return stream->vtable->tell(stream);
}

size_t stream_size(Stream* stream) {
    vela_check(stream);
    return stream->vtable->size(stream);
}

size_t stream_write(Stream* stream, const uint8_t* data, size_t size) {
    vela_check(stream);
    return stream->vtable->write(stream, data, size);
}

size_t stream_read(Stream* stream, uint8_t* data, size_t size) {
    vela_check(stream);
    return stream->vtable->read(stream, data, size);
}

bool stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB callback,
                              const void* context) {
    vela_check(stream);
    return stream->vtable->delete_and_insert(stream, delete_size, callback, context);
}

bool stream_rewind(Stream* stream) {
    return stream_seek(stream, 0, StreamOffsetFromStart);
}

bool stream_read_line(Stream* stream, VelaString* str_result) {
    vela_check(stream);
    vela_check(str_result);
    vela_string_reset(str_result);
    uint8_t chunk[STREAM_CHUNK];
    // A line longer than one 32-byte chunk is gathered over several rounds.
    for (;;) {
        size_t n = stream_read(stream, chunk, sizeof(chunk));
        if (n == 0) {
            break;
        }
        bool line_end = false;
        for (size_t i = 0; i < n; i++) {
            if (chunk[i] == '\r') {
                continue;
            }
            // With 32 bytes read and the line feed at index 10, the seek is 10 - 32 + 1 = -21,
            // which leaves the position just after the line feed.
            if (chunk[i] == '\n') {
                // Give back what was read past the line feed.
                if (stream_seek(stream, (int32_t)i - (int32_t)n + 1, StreamOffsetFromCurrent)) {
                    vela_string_push_back(str_result, '\n');
                }
                line_end = true;
                break;
            }
            vela_string_push_back(str_result, (char)chunk[i]);
        }
        if (line_end) {
            break;
        }
    }
    // An empty line still yields its line feed, so it counts as read and differs from the end of
    // the stream.
    return !vela_string_empty(str_result);
}

static bool stream_search_forward(Stream* stream, char c) {
    // Steps over the byte at the position, so repeated searches go on from one match to the next.
    // At the end of the stream this step fails, and the search with it.
    if (!stream_seek(stream, 1, StreamOffsetFromCurrent)) {
        return false;
    }
    uint8_t chunk[STREAM_CHUNK];
    for (;;) {
        size_t n = stream_read(stream, chunk, sizeof(chunk));
        for (size_t i = 0; i < n; i++) {
            if (chunk[i] == (uint8_t)c) {
                // Goes back onto the match itself: index 5 of 32 bytes read gives -27.
                return stream_seek(stream, (int32_t)i - (int32_t)n, StreamOffsetFromCurrent);
            }
        }
        if (n < sizeof(chunk)) {
            return false;
        }
    }
}

static bool stream_search_backward(Stream* stream, char c) {
    size_t anchor = stream_tell(stream);
    uint8_t chunk[STREAM_CHUNK];
    // Walks back in windows of up to 32 bytes that end just before the start: from 50 it reads 18
    // to 49, then 0 to 17.
    while (anchor > 0) {
        size_t want = anchor < sizeof(chunk) ? anchor : sizeof(chunk);
        anchor -= want;
        // The target lies before a position already reached, so a failed seek is a fatal check and
        // not a "not found".
        vela_check(stream_seek(stream, (int32_t)anchor, StreamOffsetFromStart));
        size_t n = stream_read(stream, chunk, want);
        for (size_t i = n; i-- > 0;) {
            if (chunk[i] == (uint8_t)c) {
                vela_check(stream_seek(stream, (int32_t)(anchor + i), StreamOffsetFromStart));
                return true;
            }
        }
        if (n < sizeof(chunk)) {
            return false;
        }
    }
    return false;
}

bool stream_seek_to_char(Stream* stream, char c, StreamDirection direction) {
    vela_check(stream);
    size_t start = stream_tell(stream);
    bool found = false;
    if (direction == StreamDirectionForward) {
        found = stream_search_forward(stream, c);
    } else if (direction == StreamDirectionBackward) {
        found = stream_search_backward(stream, c);
    }
    // A failed search leaves the position where its last step ended, so it is put back here. A
    // direction that is neither value also ends up here as not found.
    if (!found) {
        stream_seek(stream, (int32_t)start, StreamOffsetFromStart);
    }
    return found;
}

size_t stream_copy(Stream* from, Stream* to, size_t size) {
    vela_check(from);
    vela_check(to);
    uint8_t* buffer = (uint8_t*)malloc(STREAM_COPY_CHUNK);
    size_t moved = 0;
    while (moved < size) {
        size_t chunk = size - moved < STREAM_COPY_CHUNK ? size - moved : STREAM_COPY_CHUNK;
        // A chunk that is read short is dropped, not written: asked for 1200 bytes with 1100
        // available, the copy moves two chunks of 512 and returns 1024. Callers detect failure by
        // comparing the result with the size they asked for.
        if (stream_read(from, buffer, chunk) < chunk) {
            break;
        }
        if (stream_write(to, buffer, chunk) < chunk) {
            break;
        }
        moved += chunk;
    }
    free(buffer);
    return moved;
}
