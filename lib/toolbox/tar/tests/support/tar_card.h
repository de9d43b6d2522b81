// Tar tests on a simulated card through the real storage service: cards formatted as exFAT or
// FAT32, source trees on the host archived by GNU tar, and listings of what landed on the card.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <storage/storage.h>

#include "storage_test.h"

namespace tar_card {

using Bytes = std::vector<uint8_t>;

enum class Fs { ExFat, Fat32 };
const char* fs_name(Fs fs);

// A fresh card for the running test with "/ext" formatted as `fs`.
void prepare_card(Fs fs);

using storage_test::run;

bool put(Storage* storage, const std::string& path, const Bytes& data);

// Relative path -> contents below `root`; directories are listed with a trailing "/" and no
// contents. Symbolic links are left out of the host listing (they are never extracted).
using Tree = std::map<std::string, std::string>;
Tree card_tree(Storage* storage, const std::string& root);
Tree host_tree(const std::string& dir);

// A scratch folder of the running test on the host (emptied first).
std::string host_dir(const std::string& name);
void write_host_file(const std::string& path, const Bytes& data);
Bytes read_host_file(const std::string& path);

// GNU tar of `members` (recursing into directories, sorted by name) in `format` ("ustar",
// "gnu", ...), run in `dir`.
Bytes gnu_tar(const std::string& dir, const std::string& format,
              const std::vector<std::string>& members);

// The source tree most tests archive: nested and empty directories, a name and a directory name
// that fill the 100-byte field, symbolic links, empty files, sizes of whole 512-byte records and
// files larger than the 16 KiB copy buffer. Returns the links' names as tar stores them.
std::vector<std::string> make_source_tree(const std::string& dir);

// Log lines of the current run with this tag, "L message".
inline std::vector<std::string> log(const std::string& tag) {
    return storage_test::log_lines(tag);
}
bool has_line(const std::string& tag, const std::string& line);

// Path -> "size:hash" (or "dir"), for comparisons whose failures stay readable.
std::map<std::string, std::string> summary(const Tree& tree);

} // namespace tar_card
