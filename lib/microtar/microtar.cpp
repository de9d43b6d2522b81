// ustar/GNU tar header reader. Every field is read within its bounds: text fields need not be
// terminated and numeric fields may fill their width.
#include "microtar.h"

#include <limits.h>
#include <string.h>

namespace {

// Field offsets and widths within a 512-byte header record.
constexpr unsigned NAME_OFF = 0, NAME_LEN = 100;
constexpr unsigned MODE_OFF = 100, MODE_LEN = 8;
// This field ends at 116 and the size starts at 124; the 8 bytes between hold the group id, which
// is not read.
constexpr unsigned UID_OFF = 108, UID_LEN = 8;
constexpr unsigned SIZE_OFF = 124, SIZE_LEN = 12;
constexpr unsigned MTIME_OFF = 136, MTIME_LEN = 12;
constexpr unsigned CHKSUM_OFF = 148, CHKSUM_LEN = 8;
constexpr unsigned TYPE_OFF = 156;
constexpr unsigned LINKNAME_OFF = 157, LINKNAME_LEN = 100;
constexpr unsigned MAGIC_OFF = 257;
// The prefix ends at byte 500, and the last 12 bytes of the record are padding.
constexpr unsigned PREFIX_OFF = 345, PREFIX_LEN = 155;

// POSIX ustar magic with its terminator; GNU headers carry "ustar  \0" and use the prefix
// bytes for other things.
constexpr char USTAR_MAGIC[6] = {'u', 's', 't', 'a', 'r', '\0'};

// One past the highest offset a uint32_t position can hold, hence the 64-bit type.
constexpr uint64_t OFFSET_LIMIT = (uint64_t)UINT32_MAX + 1;

// Octal digits (leading spaces allowed) ended by NUL or space, or filling the field; or GNU's
// base-256 form (first byte 0x80) for values too large for octal. Anything else is malformed.
int parse_number(const uint8_t* field, unsigned len, uint32_t* out) {
    // 64 bits wide so that the range check can follow each step: the value is at most UINT32_MAX
    // before a step, and one more digit or byte cannot overflow it. On failure the output is left
    // untouched.
    uint64_t value = 0;
    if (field[0] & 0x80) {
        if (field[0] & 0x40) {
            return MTAR_EBADHEADER; // negative
        }
        // Drops the marker bit and the sign bit, then takes the other bytes most significant
        // first. A 12-byte field of 0x80, eight zeros, 0x01, 0x00, 0x00 gives 65536.
        value = field[0] & 0x3F;
        for (unsigned i = 1; i < len; i++) {
            value = (value << 8) | field[i];
            if (value > UINT32_MAX) {
                return MTAR_EBADHEADER;
            }
        }
        *out = (uint32_t)value;
        return MTAR_ESUCCESS;
    }
    unsigned i = 0;
    while (i < len && field[i] == ' ') {
        i++;
    }
    // "0000644" and a NUL give 6 * 64 + 4 * 8 + 4 = 420. A field with no digits, all spaces or
    // NULs, passes as 0.
    for (; i < len && field[i] >= '0' && field[i] <= '7'; i++) {
        value = value * 8 + (field[i] - '0');
        if (value > UINT32_MAX) {
            return MTAR_EBADHEADER;
        }
    }
    // What follows the digits must be padding to the end of the field, so an 8, a 9 or a letter
    // makes the field malformed.
    for (; i < len; i++) {
        if (field[i] != '\0' && field[i] != ' ') {
            return MTAR_EBADHEADER;
        }
    }
    *out = (uint32_t)value;
    return MTAR_ESUCCESS;
}

// Copies a text field up to its first NUL or its full width, always terminating `out`.
void copy_text(char* out, const uint8_t* field, unsigned len) {
    // The output needs len + 1 bytes, for a field that fills its width without a NUL.
    unsigned n = 0;
    while (n < len && field[n] != '\0') {
        n++;
    }
    memcpy(out, field, n);
    out[n] = '\0';
}

bool is_null_record(const uint8_t* raw) {
    for (unsigned i = 0; i < MTAR_RECORD_SIZE; i++) {
        if (raw[i] != 0) {
            return false;
        }
    }
    return true;
}

// Unsigned byte sum with the checksum field counted as spaces.
uint32_t checksum_of(const uint8_t* raw) {
    uint32_t sum = 0;
    for (unsigned i = 0; i < MTAR_RECORD_SIZE; i++) {
        bool in_field = i >= CHKSUM_OFF && i < CHKSUM_OFF + CHKSUM_LEN;
        sum += in_field ? ' ' : raw[i];
    }
    return sum;
}

// May leave the struct partly filled on an error, so its content counts only after success;
// mtar_read_header sets has_header just then.
int parse_header(const uint8_t* raw, mtar_header_t* h) {
    uint32_t stored_sum = 0;
    // Checked first, because in a damaged record the other fields mean nothing. An unreadable
    // checksum field is reported the same way as a wrong sum.
    if (parse_number(raw + CHKSUM_OFF, CHKSUM_LEN, &stored_sum) != MTAR_ESUCCESS ||
        stored_sum != checksum_of(raw)) {
        return MTAR_EBADCHKSUM;
    }
    if (parse_number(raw + MODE_OFF, MODE_LEN, &h->mode) != MTAR_ESUCCESS ||
        parse_number(raw + UID_OFF, UID_LEN, &h->owner) != MTAR_ESUCCESS ||
        parse_number(raw + SIZE_OFF, SIZE_LEN, &h->size) != MTAR_ESUCCESS ||
        parse_number(raw + MTIME_OFF, MTIME_LEN, &h->mtime) != MTAR_ESUCCESS) {
        return MTAR_EBADHEADER;
    }
    h->type = raw[TYPE_OFF];
    copy_text(h->name, raw + NAME_OFF, NAME_LEN);
    copy_text(h->linkname, raw + LINKNAME_OFF, LINKNAME_LEN);
    if (memcmp(raw + MAGIC_OFF, USTAR_MAGIC, sizeof USTAR_MAGIC) == 0) {
        copy_text(h->prefix, raw + PREFIX_OFF, PREFIX_LEN);
    } else {
        // The same struct is reused for each entry, so the prefix of an earlier one must be
        // cleared.
        h->prefix[0] = '\0';
    }
    return MTAR_ESUCCESS;
}

int source_seek(mtar_t* tar, uint32_t pos) {
    if (tar->ops->seek(tar->stream, pos) < 0) {
        return MTAR_ESEEKFAIL;
    }
    // Updated after the seek succeeds, so pos keeps matching the source when it fails.
    tar->pos = pos;
    return MTAR_ESUCCESS;
}

// Reads exactly `size` bytes; the source may deliver them in pieces.
int source_read(mtar_t* tar, uint8_t* data, uint32_t size) {
    while (size > 0) {
        int got = tar->ops->read(tar->stream, data, size);
        // Zero bytes means the source ended too soon. A count above the request would make the
        // unsigned size wrap around, so it is refused as well.
        if (got <= 0 || (uint32_t)got > size) {
            return MTAR_EREADFAIL;
        }
        data += got;
        size -= (uint32_t)got;
        tar->pos += (uint32_t)got;
    }
    return MTAR_ESUCCESS;
}

} // namespace

extern "C" {

const char* mtar_strerror(int err) {
    switch (err) {
    case MTAR_ESUCCESS:
        return "success";
    case MTAR_EFAILURE:
        return "failure";
    case MTAR_EOPENFAIL:
        return "could not open";
    case MTAR_EREADFAIL:
        return "could not read";
    case MTAR_EWRITEFAIL:
        return "could not write";
    case MTAR_ESEEKFAIL:
        return "could not seek";
    case MTAR_EBADCHKSUM:
        return "bad checksum";
    case MTAR_ENULLRECORD:
        return "null record";
    case MTAR_ENOTFOUND:
        return "file not found";
    case MTAR_EBADHEADER:
        return "malformed header";
    }
    return "unknown error";
}

// Does not seek: pos starts at 0, so the stream must stand at the start of the archive, or
// mtar_rewind must come first. The ops table is kept by pointer and must outlive the reader.
void mtar_init(mtar_t* tar, const mtar_ops_t* ops, void* stream) {
    memset(tar, 0, sizeof *tar);
    tar->ops = ops;
    tar->stream = stream;
}

int mtar_close(mtar_t* tar) {
    return tar->ops->close ? tar->ops->close(tar->stream) : MTAR_ESUCCESS;
}

int mtar_rewind(mtar_t* tar) {
    tar->has_header = 0;
    tar->remaining_data = 0;
    tar->last_header = 0;
    tar->next_header = 0;
    return source_seek(tar, 0);
}

// Reads the record at pos once and caches it until mtar_next or mtar_rewind drops it, so repeated
// calls are cheap and do not move the source. After the first call pos stands at the entry's data.
int mtar_read_header(mtar_t* tar, mtar_header_t* header) {
    if (!tar->has_header) {
        uint8_t raw[MTAR_RECORD_SIZE];
        tar->last_header = tar->pos;
        int err = source_read(tar, raw, sizeof raw);
        if (err != MTAR_ESUCCESS) {
            return err;
        }
        // Must come before parse_header: an all-zero record stores a sum of 0 but adds up to 8 *
        // 32 = 256, so it would be taken for a bad checksum.
        if (is_null_record(raw)) {
            return MTAR_ENULLRECORD;
        }
        err = parse_header(raw, &tar->header);
        if (err != MTAR_ESUCCESS) {
            return err;
        }
        // Rounds the size up to whole 512-byte records: 1000 gives (1000 + 511) / 512 = 2 records,
        // or 1024 bytes, and 0 gives none. The 64-bit cast keeps sizes near 4 GiB from wrapping.
        uint64_t data_records = ((uint64_t)tar->header.size + MTAR_RECORD_SIZE - 1) /
                                MTAR_RECORD_SIZE * MTAR_RECORD_SIZE;
        // pos is already past the header, so a first entry of 1000 bytes puts the next header at
        // 512 + 1024 = 1536.
        uint64_t next = (uint64_t)tar->pos + data_records;
        // The next header must still be addressable, record and all.
        if (next + MTAR_RECORD_SIZE > OFFSET_LIMIT) {
            return MTAR_EBADHEADER;
        }
        tar->next_header = (uint32_t)next;
        tar->remaining_data = tar->header.size;
        tar->has_header = 1;
    }
    if (header) {
        *header = tar->header;
    }
    return MTAR_ESUCCESS;
}

int mtar_next(mtar_t* tar) {
    // Makes sure next_header belongs to the current entry, even if the caller has not looked at
    // its header.
    int err = mtar_read_header(tar, nullptr);
    if (err != MTAR_ESUCCESS) {
        return err;
    }
    // Works however much of the data was read. The seek is skipped when reading ended exactly on
    // the record boundary.
    if (tar->pos != tar->next_header) {
        err = source_seek(tar, tar->next_header);
        if (err != MTAR_ESUCCESS) {
            return err;
        }
    }
    // The cached header is dropped after the seek has worked, so a failed call can be repeated for
    // the same entry.
    tar->has_header = 0;
    tar->remaining_data = 0;
    tar->last_header = tar->next_header;
    return MTAR_ESUCCESS;
}

// Returns the number of bytes read, which is less than asked for near the end of the entry and 0
// once its data is used up. Padding after the data is never handed out.
int mtar_read_data(mtar_t* tar, void* data, unsigned size) {
    int err = mtar_read_header(tar, nullptr);
    if (err != MTAR_ESUCCESS) {
        return err;
    }
    uint32_t count = size < tar->remaining_data ? size : tar->remaining_data;
    // The count is returned as an int, so it is capped to stay positive.
    if (count > (uint32_t)INT_MAX) {
        count = (uint32_t)INT_MAX;
    }
    err = source_read(tar, (uint8_t*)data, count);
    if (err != MTAR_ESUCCESS) {
        return err;
    }
    tar->remaining_data -= count;
    return (int)count;
}

int mtar_eof_data(const mtar_t* tar) {
    // Also true before a header has been read, since mtar_init, mtar_rewind and mtar_next leave
    // the count at 0.
    return tar->remaining_data == 0;
}

// Walks the archive from its start, wherever the reader stood before. The first null record ends
// it with success, while a source that ends without one gives the read error.
int mtar_foreach(mtar_t* tar, mtar_foreach_cb cb, void* opaque) {
    int err = mtar_rewind(tar);
    while (err == MTAR_ESUCCESS) {
        err = mtar_read_header(tar, nullptr);
        if (err == MTAR_ENULLRECORD) {
            return MTAR_ESUCCESS;
        }
        if (err != MTAR_ESUCCESS) {
            break;
        }
        // The callback may read any part of the data, as mtar_next finds the next entry by itself.
        // It must copy what it keeps from the header, which the next entry overwrites, and any
        // result but MTAR_ESUCCESS stops the walk and is returned.
        err = cb(tar, &tar->header, opaque);
        if (err != MTAR_ESUCCESS) {
            break;
        }
        err = mtar_next(tar);
    }
    return err;
}

} // extern "C"
