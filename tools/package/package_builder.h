// Builds the files of an update package from plain inputs: the DfuSe image, the resource archive
// with its index, the manifest, and the session file. Host code, shared by corvina-package and
// the update tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace package {

constexpr uint8_t kTarget = 21;
constexpr uint32_t kFlashBase = 0x08000000;
constexpr uint32_t kFlashSize = 4U << 20;
constexpr uint32_t kPageSize = 8192;

struct Element {
    uint32_t address;
    std::string data;
};

// One DfuSe target holding `elements`, with the identifiers the device wants (vendor 0x0483,
// product 0xDF11, device 0xFFFF) and the suffix CRC.
std::string dfuse_image(const std::vector<Element>& elements);

// Why the device would refuse or skip the element ("" when it is fine).
std::string check_element(const Element& element);

// Standard CRC-32 (IEEE 802.3).
uint32_t crc32(const std::string& data);

// MD5 digest as 32 lowercase hex digits.
std::string md5_hex(const std::string& data);

// A file or folder of the resource set, path relative to the set's root with "/" separators.
struct ResourceEntry {
    std::string path;
    bool is_directory;
    std::string data;
};

// Reads a folder into entries, parents before children, names sorted. False with `error` set
// when it cannot be read.
bool read_folder(const std::string& folder, std::vector<ResourceEntry>* entries,
                 std::string* error);

// The index "Manifest": Version, Timestamp, then a Directory or File line per entry.
std::string resource_index(const std::vector<ResourceEntry>& entries, const std::string& version,
                           const std::string& timestamp);

// A plain ustar archive of the entries. False with `error` set for a name ustar cannot hold.
bool tar_archive(const std::vector<ResourceEntry>& entries, std::string* archive,
                 std::string* error);

struct ManifestFields {
    std::string stage, dfu, nwp, m4, resources, name;
    uint32_t stage_crc32 = 0;
    uint32_t target = kTarget;
};

std::string manifest_json(const ManifestFields& fields);

struct SessionGroups {
    bool u5 = false, m4 = false, nwp = false, res = false;
};

// "u5,917,nwp,res" in any order and subset; false with `error` set for anything else.
bool parse_groups(const std::string& text, SessionGroups* groups, std::string* error);
std::string session_json(const SessionGroups& groups);

} // namespace package
