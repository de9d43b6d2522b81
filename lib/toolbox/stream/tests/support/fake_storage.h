// Test double of the storage client for unit tests (the on-card tests use the real service): the
// client functions over files kept in memory, with a count of the requests each call would send
// and faults to inject. The test creates the record "storage" with fake_storage::get().
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <storage/storage.h>

namespace fake_storage {

struct Counts {
    uint32_t open = 0, close = 0, read = 0, write = 0, seek = 0, tell = 0, size = 0, truncate = 0,
             eof = 0, stat = 0, remove = 0;
    std::vector<size_t> write_sizes; // one entry per write request
    uint32_t total() const {
        return open + close + read + write + seek + tell + size + truncate + eof + stat + remove;
    }
};

// Forgets every file, count and fault. "/ext" exists as a volume.
void reset();
Storage* get();

void put(const std::string& path, const std::string& contents);
bool exists(const std::string& path);
std::string contents(const std::string& path);
std::vector<std::string> paths();

Counts& counts();

// Writes to `path` stop after `bytes` more bytes: the write is short, the error FSE_INTERNAL.
void fail_writes_after(const std::string& path, size_t bytes);
// Opens of `path` fail with `error`.
void fail_open(const std::string& path, FS_Error error);
// Reads of `path` return nothing and set `error`.
void fail_reads(const std::string& path, FS_Error error);

} // namespace fake_storage
