// libFuzzer entry: the input is a disk image; mount it, walk it and change it. Build with
// clang: -DFATFS_FUZZER=ON (see lib/fatfs/CMakeLists.txt), then run the program on a corpus
// of small images (for example the test volumes under the build's testtmp).
#include "../support/file_disk.h"
#include "../support/walk.h"

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string img = test_image_path("fuzz.img");
    std::vector<uint8_t> disk(data, data + size);
    disk.resize(std::max<size_t>(64 * 512, (size + 511) / 512 * 512));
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
