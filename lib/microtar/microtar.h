// Tar archive reader with microtar's interface: ustar and GNU tar headers (512-byte records)
// read through a table of byte-source operations.
//
// The reader seeks only to offset 0 (rewind) and forward, so a byte source that can only be
// decompressed front to back serves as well as a file.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MTAR_VERSION "0.1.0"

enum {
    MTAR_ESUCCESS = 0,
    MTAR_EFAILURE = -1,
    MTAR_EOPENFAIL = -2,
    MTAR_EREADFAIL = -3,
    MTAR_EWRITEFAIL = -4,
    MTAR_ESEEKFAIL = -5,
    MTAR_EBADCHKSUM = -6,
    MTAR_ENULLRECORD = -7,
    MTAR_ENOTFOUND = -8,
    // A header field that is not a number, or a size or offset beyond 32 bits.
    MTAR_EBADHEADER = -9,
};

// Entry types (the header's type flag byte). Old archives store 0 for a regular file.
enum {
    MTAR_TREG = '0',
    MTAR_TLNK = '1',
    MTAR_TSYM = '2',
    MTAR_TCHR = '3',
    MTAR_TBLK = '4',
    MTAR_TDIR = '5',
    MTAR_TFIFO = '6',
};

#define MTAR_RECORD_SIZE 512u
#define MTAR_NAME_MAX 100u
#define MTAR_PREFIX_MAX 155u

// One parsed header. Text fields are copied from the record and always zero-terminated, so a
// name that fills its 100-byte field keeps all 100 characters.
typedef struct {
    uint32_t mode;
    uint32_t owner;
    uint32_t size;
    uint32_t mtime;
    uint32_t type; // type flag byte as stored (0 in old archives)
    char name[MTAR_NAME_MAX + 1];
    char linkname[MTAR_NAME_MAX + 1];
    // ustar's path prefix (name lives under it); empty for GNU and old-style headers.
    char prefix[MTAR_PREFIX_MAX + 1];
} mtar_header_t;

// Byte source. `stream` is the pointer given to mtar_init.
//   read:  fills up to `size` bytes and returns how many (fewer only at the end), or < 0
//   write: stores `size` bytes and returns how many, or < 0 (unused by the reader)
//   seek:  moves to absolute offset `pos`; 0 or < 0
//   close: releases the source; 0 or < 0
typedef struct {
    int (*read)(void* stream, void* data, unsigned size);
    int (*write)(void* stream, const void* data, unsigned size);
    int (*seek)(void* stream, unsigned pos);
    int (*close)(void* stream);
} mtar_ops_t;

typedef struct mtar_t mtar_t;

// Reader state; callers treat it as opaque but may embed it.
struct mtar_t {
    const mtar_ops_t* ops;
    void* stream;
    uint32_t pos;            // offset of the source, as the reader moved it
    uint32_t remaining_data; // unread data bytes of the current entry
    uint32_t last_header;    // offset of the current entry's header
    uint32_t next_header;    // offset of the header after the current entry
    int has_header;          // `header` holds the entry at last_header
    mtar_header_t header;
};

// Called once per entry by mtar_foreach; a non-zero return stops the walk with that value.
typedef int (*mtar_foreach_cb)(mtar_t* tar, const mtar_header_t* header, void* opaque);

const char* mtar_strerror(int err);

// Binds the reader to a byte source positioned at the start of the archive.
void mtar_init(mtar_t* tar, const mtar_ops_t* ops, void* stream);
// Calls the source's close operation.
int mtar_close(mtar_t* tar);

// Back to the first entry (seeks the source to 0).
int mtar_rewind(mtar_t* tar);
// Reads the header at the current entry. MTAR_ENULLRECORD marks the end of the archive.
// After any error the position is undefined until mtar_rewind.
// Repeated calls for the same entry return the same header without touching the source.
int mtar_read_header(mtar_t* tar, mtar_header_t* header);
// Moves to the entry after the current one (forward seek past its data).
int mtar_next(mtar_t* tar);
// Reads up to `size` bytes of the current entry's data (reading its header first if needed).
// Returns the count, 0 once all data was read, or a negative error.
int mtar_read_data(mtar_t* tar, void* data, unsigned size);
// Non-zero once all data of the current entry was read.
int mtar_eof_data(const mtar_t* tar);

// Rewinds, then calls `cb` for every entry until the end-of-archive record (success) or
// the first error (returned).
int mtar_foreach(mtar_t* tar, mtar_foreach_cb cb, void* opaque);

#ifdef __cplusplus
}
#endif
