// Resource index reading over a buffered file stream. The reader keeps the offset of the line of
// the current entry, so the backward walk can step to the line before it whatever lies between.
#include "resource_index.h"

#include <stdlib.h>
#include <string.h>

#include <core/check.h>
#include <toolbox/hex/hex.h>
#include <toolbox/stream/buffered_file_stream.h>
#include <toolbox/strint/strint.h>

// Turns a text index into typed entries, one line at a time, in either direction. Both walks read
// a line into linebuf and pass it to parse_line, which fills the single entry held in the reader
// and tells whether the line is an entry, is passed over or ends the index. Reading forwards
// continues from the stream's own position, while stepping back starts from boundary, so both must
// be right whenever a walk returns. The file has to be opened before either walk, and the next
// step overwrites the entry handed out.
#define RESOURCE_HASH_DIGITS 32U

// The stream, linebuf and entry.name belong to the reader and are released with it; storage is
// only borrowed.
struct ResourceManifestReader {
    Storage* storage;
    Stream* stream;
    VelaString* linebuf;
    ResourceManifestEntry entry;
    // Start of the current entry's line; the end of the index after reading past the last one.
    size_t boundary;
};

typedef enum : uint8_t {
    LineEntry,
    LineSkipped,
    LineEndsIndex,
} LineResult;

// The zeroed memory gives a boundary of 0, so stepping back before any read finds nothing.
ResourceManifestReader* resource_manifest_reader_alloc(Storage* storage) {
    vela_check(storage);
    ResourceManifestReader* reader =
        (ResourceManifestReader*)calloc(1, sizeof(ResourceManifestReader));
    reader->storage = storage;
    reader->stream = buffered_file_stream_alloc(storage);
    reader->linebuf = vela_string_alloc();
    reader->entry.name = vela_string_alloc();
    return reader;
}

void resource_manifest_reader_free(ResourceManifestReader* reader) {
    vela_check(reader);
    stream_free(reader->stream);
    vela_string_free(reader->linebuf);
    vela_string_free(reader->entry.name);
    free(reader);
}

bool resource_manifest_reader_open(ResourceManifestReader* reader, const char* filename) {
    vela_check(reader);
    vela_check(filename);
    reader->boundary = 0;
    return buffered_file_stream_open(reader->stream, filename, FSAM_READ, FSOM_OPEN_EXISTING);
}

// Both positions go back together: the stream serves the forward walk, boundary the backward one.
void resource_manifest_rewind(ResourceManifestReader* reader) {
    vela_check(reader);
    stream_rewind(reader->stream);
    reader->boundary = 0;
}

// The entry is reused for each line, so without this a directory could show the size and hash of
// the file before it.
static void clear_entry(ResourceManifestEntry* entry) {
    entry->type = ResourceManifestEntryTypeUnknown;
    vela_string_reset(entry->name);
    entry->size = 0;
    memset(entry->hash, 0, sizeof(entry->hash));
}

// "<32 hex digits>:<size>:<path>"
static LineResult parse_file(const char* text, ResourceManifestEntry* entry) {
    // The first colon must come right after 32 characters; a hash of 31 or 33 digits makes the
    // line a skipped one.
    const char* colon = strchr(text, ':');
    if (!colon || colon - text != RESOURCE_HASH_DIGITS) {
        return LineSkipped;
    }
    // The copy cuts the text off after the 32 digits, which make the 16 bytes of hash.
    char digits[RESOURCE_HASH_DIGITS + 1];
    memcpy(digits, text, RESOURCE_HASH_DIGITS);
    digits[RESOURCE_HASH_DIGITS] = '\0';
    hex_chars_to_uint8(digits, entry->hash);
    char* end = nullptr;
    // A bad size stops the whole walk, unlike a bad hash: 4294967296, one more than 32 bits hold,
    // or no digits at all.
    if (strint_to_uint32(colon + 1, &end, &entry->size, 10) != StrintParseNoError) {
        return LineEndsIndex;
    }
    // The search starts where the number ended and takes the first colon, so "7:x:y" gives size 7
    // and path "x:y".
    const char* path = strchr(end, ':');
    if (!path) {
        return LineSkipped;
    }
    vela_string_set_str(entry->name, path + 1);
    entry->type = ResourceManifestEntryTypeFile;
    return LineEntry;
}

static LineResult parse_line(VelaString* line, ResourceManifestEntry* entry) {
    // Trimming also removes the carriage return of a CRLF line and turns a line of white space
    // into an empty one.
    vela_string_trim(line, " \t\r\n");
    const size_t size = vela_string_size(line);
    if (size == 0) {
        return LineSkipped;
    }
    const char* text = vela_string_get_cstr(line);
    // For a lone "V" this points at the terminating zero and the name becomes empty; text + 2
    // would lie beyond it.
    const char* value = size >= 2 ? text + 2 : text + size; // the second byte separates
    switch (text[0]) {
    case 'V':
        entry->type = ResourceManifestEntryTypeVersion;
        break;
    case 'T':
        entry->type = ResourceManifestEntryTypeTimestamp;
        break;
    case 'D':
        entry->type = ResourceManifestEntryTypeDirectory;
        break;
    case 'F':
        return parse_file(value, entry);
    default:
        return LineSkipped;
    }
    vela_string_set_str(entry->name, value);
    return LineEntry;
}

ResourceManifestEntry* resource_manifest_reader_next(ResourceManifestReader* reader) {
    vela_check(reader);
    while (true) {
        clear_entry(&reader->entry);
        // Taken before the read, because afterwards the stream already stands past the line.
        const size_t start = stream_tell(reader->stream);
        if (!stream_read_line(reader->stream, reader->linebuf)) {
            reader->boundary = start;
            return nullptr;
        }
        LineResult result = parse_line(reader->linebuf, &reader->entry);
        if (result == LineEntry) {
            reader->boundary = start;
            return &reader->entry;
        }
        if (result == LineEndsIndex) {
            // Stay on the line, so reading on keeps ending here.
            clear_entry(&reader->entry);
            stream_seek(reader->stream, (int32_t)start, StreamOffsetFromStart);
            // The ending line starts at boundary, so stepping back returns the entry above it and
            // not this line.
            reader->boundary = start;
            return nullptr;
        }
    }
}

// Steps back line by line until one parses as an entry. In "D a\n\nD b\n" the end is 9: the first
// call finds the line at 5, the second passes the empty line at 4 and returns the one at 0. The
// stream is left after the returned line, so a following forward read gives the entry below it.
ResourceManifestEntry* resource_manifest_reader_previous(ResourceManifestReader* reader) {
    vela_check(reader);
    Stream* stream = reader->stream;
    size_t cursor = reader->boundary;
    while (cursor > 0) {
        // The byte before the cursor ends the line before it; that line starts after the line
        // feed before it, or at 0.
        size_t start = 0;
        // With no earlier line feed, start stays 0, the first line of the file. Otherwise it is
        // below the cursor, so the loop comes to an end.
        if (stream_seek(stream, (int32_t)(cursor - 1), StreamOffsetFromStart) &&
            stream_seek_to_char(stream, '\n', StreamDirectionBackward)) {
            start = stream_tell(stream) + 1;
        }
        clear_entry(&reader->entry);
        if (stream_seek(stream, (int32_t)start, StreamOffsetFromStart) &&
            stream_read_line(stream, reader->linebuf) &&
            parse_line(reader->linebuf, &reader->entry) == LineEntry) {
            reader->boundary = start;
            return &reader->entry;
        }
        cursor = start;
    }
    clear_entry(&reader->entry);
    // Leaves the same state as a rewind, so the next forward read returns the first entry.
    stream_rewind(stream);
    reader->boundary = 0;
    return nullptr;
}
