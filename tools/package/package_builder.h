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

// The largest inputs the device takes. Co-processor images and resource files travel with 32-bit
// sizes (the resource index's size field, the card's FAT32 volumes); the tar reader keeps 32-bit
// offsets, so the whole resource archive must stay below 4 GiB.
constexpr uint64_t kCoprocessorImageMax = 0xFFFFFFFFULL;
constexpr uint64_t kResourceFileMax = 0xFFFFFFFFULL;
constexpr uint64_t kResourceArchiveMax = 0xFFFFFFFFULL;

struct Element {
    uint32_t address;
    std::string data;
};

// One DfuSe target holding `elements`, with the identifiers the device wants (vendor 0x0483,
// product 0xDF11, device 0xFFFF) and the suffix CRC.
std::string dfuse_image(const std::vector<Element>& elements);

// Why the device would refuse or skip the element ("" when it is fine).
std::string check_element(const Element& element);
// The same for an element of `size` bytes whose data is not at hand.
std::string check_element_size(uint32_t address, uint64_t size);

// Standard CRC-32 (IEEE 802.3); crc32_update continues a CRC (start with 0).
uint32_t crc32(const std::string& data);
uint32_t crc32_update(uint32_t crc, const void* data, size_t size);

// MD5 digest as 32 lowercase hex digits; Md5 takes the data in pieces.
std::string md5_hex(const std::string& data);
struct Md5 {
    uint32_t h[4];
    uint64_t length;
    uint8_t block[64];
    size_t used;
};
void md5_init(Md5* md5);
void md5_update(Md5* md5, const void* data, size_t size);
std::string md5_final_hex(Md5* md5);

// A file or folder of the resource set, path relative to the set's root with "/" separators.
struct ResourceEntry {
    std::string path;
    bool is_directory;
    std::string data;
};

// A file or folder found in the resource folder: its path in the set, its size, where it is.
struct ResourceSource {
    std::string path;
    bool is_directory;
    uint64_t size;
    std::string source;
};

// Lists a folder, parents before children, names sorted, without following links: a symbolic
// link, device, socket or FIFO anywhere in it is refused with its path (the device installs
// plain files and folders only). False with `error` set.
bool scan_folder(const std::string& folder, std::vector<ResourceSource>* entries,
                 std::string* error);

// The 512-byte ustar header of an entry; false with `error` set for a name ustar cannot hold.
bool tar_header(const std::string& path, bool is_directory, uint64_t size, std::string* out,
                std::string* error);

// Bytes an index line takes ("D path" or "F md5:size:path"), so the index's size is known before
// the digests are.
uint64_t resource_index_line_size(const std::string& path, bool is_directory, uint64_t size);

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
