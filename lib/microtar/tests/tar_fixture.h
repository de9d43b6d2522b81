// Test support for the tar reader: an in-memory byte source that watches how it is used,
// archives made by GNU tar, hand-made header records and a walker that collects entries.
#pragma once

#include "microtar.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tartest {

using Bytes = std::vector<uint8_t>;

// Behaves like a file: seeking past the end is allowed, reads there return 0.
struct MemSource {
    Bytes data;
    size_t pos = 0;
    unsigned max_chunk = 0;     // deliver at most this many bytes per read (0: all asked)
    long fail_read_at = -1;     // a read starting at or beyond this offset fails
    long fail_seek_from = -1;   // a seek to this offset or beyond fails
    bool backward_seek = false; // a seek to neither 0 nor forward was seen
    std::vector<unsigned> seeks;
    int closes = 0;
};

extern const mtar_ops_t mem_ops;

struct Entry {
    std::string name;
    std::string linkname;
    std::string prefix;
    uint32_t type;
    uint32_t size;
    uint32_t mode;
    uint32_t mtime;
    Bytes data;
};

struct Walk {
    int result;
    std::vector<Entry> entries;
};

// Walks the archive with mtar_foreach, reading each entry's data in `chunk`-byte pieces
// (0: not reading the data at all).
Walk walk(mtar_t* tar, unsigned chunk);
Walk walk_bytes(const Bytes& archive, unsigned chunk);

// A fresh, empty directory for this test process.
std::string scratch_dir();
void write_file(const std::string& path, const Bytes& content);
Bytes read_file(const std::string& path);
Bytes pseudo_random(size_t size, uint32_t seed);

// Runs GNU tar in `dir` on `members` (no recursion, in this order) and returns the archive.
Bytes gnu_tar(const std::string& dir, const std::string& format,
              const std::vector<std::string>& members);

// One 512-byte header record with octal fields, ustar magic and a valid checksum.
Bytes make_header(const std::string& name, uint32_t size, char type);
void set_field(Bytes& record, unsigned offset, const std::string& text);
void fix_checksum(Bytes& record);
// Header, then data padded to whole records.
void append_entry(Bytes& archive, const Bytes& header, const Bytes& data);
// The two zero records that end an archive.
void append_end(Bytes& archive);

} // namespace tartest
