// A model of a directory tree (path -> file bytes, or a directory) and ways to write it to and
// read it from a FAT volume, a host folder, mtools and The Sleuth Kit.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;
// "a/b/c.txt" -> contents; directories map to nullopt.
using Tree = std::map<std::string, std::optional<Bytes>>;

Bytes pattern_bytes(size_t size, uint32_t seed);
// A fixed tree with long, short, mixed-case and non-ASCII names, nested folders, empty and
// multi-cluster files, and a folder with enough entries to span several clusters.
Tree sample_tree();

// Through the library; vol is the drive prefix such as "0:". Failures are gtest failures.
void ff_write_tree(const std::string& vol, const Tree& tree);
Tree ff_read_tree(const std::string& vol);

void host_write_tree(const std::string& dir, const Tree& tree);
Tree host_read_tree(const std::string& dir);

// Reads every file and folder with fls/icat from the volume at sector offset of image.
Tree sleuthkit_read_tree(const std::string& image, uint32_t offset);

// Describes the first difference, or "" when equal.
std::string tree_diff(const Tree& want, const Tree& got);
