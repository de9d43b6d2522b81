// Streams: a byte sequence with a position that can be read, written, sought, cut and edited in
// the middle, behind one table of operations. Implementations: the file stream and the buffered
// file stream. Positions and sizes are 32-bit.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Stream Stream;

typedef enum : uint8_t {
    StreamOffsetFromCurrent = 0,
    StreamOffsetFromStart = 1,
    StreamOffsetFromEnd = 2,
} StreamOffset;

typedef enum : uint8_t {
    StreamDirectionForward = 0,
    StreamDirectionBackward = 1,
} StreamDirection;

// Writes the bytes to insert into `stream` at its position; false aborts the edit.
typedef bool (*StreamWriteCB)(Stream* stream, const void* context);

void stream_free(Stream* stream);
bool stream_eof(Stream* stream);
// Size 0, position 0.
void stream_clean(Stream* stream);
bool stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type);
size_t stream_tell(Stream* stream);
size_t stream_size(Stream* stream);
size_t stream_write(Stream* stream, const uint8_t* data, size_t size);
size_t stream_read(Stream* stream, uint8_t* data, size_t size);
// Replaces `delete_size` bytes at the position (fewer at the end) by what `callback` writes (it
// may be null: delete only). The position ends after the inserted bytes.
bool stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB callback,
                              const void* context);

bool stream_rewind(Stream* stream);

// Reads one line into `str_result`: carriage returns dropped, the line feed kept when there was
// one. False at the end of the stream with nothing read.
bool stream_read_line(Stream* stream, VelaString* str_result);

// Moves to the nearest `c` after (forward) or before (backward) the position, never the byte at
// the position itself. When none is found the position stays and the result is false.
bool stream_seek_to_char(Stream* stream, char c, StreamDirection direction);

// Moves `size` bytes from `from` to `to` in 512-byte chunks; the bytes of the complete chunks
// moved.
size_t stream_copy(Stream* from, Stream* to, size_t size);

#ifdef __cplusplus
}
#endif
