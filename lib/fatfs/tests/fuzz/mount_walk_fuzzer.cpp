// libFuzzer entry: the input is the start of a disk image; mount it, walk it and change it. The
// disk is as large as the boot sector claims (at most 8 MiB), so a seed needs only the image's
// leading sectors; what the input leaves out reads as zeros. Built as fuzz_fat_mount_walk with
// -DVELA_FUZZ=ON (scripts/fuzz.sh); seeds in corpus/fuzz_fat_mount_walk (make_seeds.sh).
#include "../support/file_disk.h"
#include "../support/walk.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kMinBytes = 64 * 512;
constexpr uint64_t kMaxBytes = 8u << 20;

uint64_t le(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--) {
        v = v << 8 | p[i];
    }
    return v;
}

// Bytes the volume in the first sector claims: exFAT's volume length, else FAT's sector count.
uint64_t claimed_bytes(const uint8_t* data, size_t size) {
    if (size < 512) {
        return 0;
    }
    if (memcmp(data + 3, "EXFAT   ", 8) == 0) {
        const unsigned shift = data[108];
        return shift >= 9 && shift <= 12 ? le(data + 72, 8) << shift : 0;
    }
    const uint64_t sectors = le(data + 19, 2) ? le(data + 19, 2) : le(data + 32, 4);
    const uint64_t sector_size = le(data + 11, 2);
    return sector_size == 512 ? sectors * sector_size : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string img = test_image_path("fuzz.img");
    uint64_t bytes = std::max<uint64_t>(kMinBytes, (size + 511) / 512 * 512);
    const uint64_t claimed = std::min(claimed_bytes(data, size), kMaxBytes);
    bytes = std::max(bytes, (claimed + 511) / 512 * 512);
    std::vector<uint8_t> disk(data, data + size);
    disk.resize(bytes);
    write_file_bytes(img, disk);
    file_disk_open(0, img);
    VolToPart[0] = {0, 0};
    FATFS fs;
    walk_volume("0:", &fs);
    // Nothing of this input may stay registered: `fs` ends here.
    f_mount(nullptr, "0:", 0);
    file_disk_detach(0);
    return 0;
}
