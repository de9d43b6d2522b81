// Writes the seeds of fuzz_fat_mount_walk: small FAT12, FAT16 and exFAT volumes made by this
// library's f_mkfs and by mkfs.fat and mkfs.exfat, each given a few files and folders (long
// names, a nested folder, a file of several clusters) through the library, then cut after their
// last sector that is not all zeros (the fuzz program reads the rest as zeros).
//   fatfs-make-seeds <corpus folder>
#include "../support/file_disk.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Seed {
    const char* name;
    const char* tool; // shell command formatting the image ("%s" the path), or null for f_mkfs
    BYTE opt;         // f_mkfs option
    uint32_t sectors;
};

const Seed kSeeds[] = {
    {"ffmkfs_fat12", nullptr, FM_FAT, 2048},
    {"ffmkfs_fat16", nullptr, FM_FAT, 9000},
    {"ffmkfs_exfat", nullptr, FM_EXFAT, 8192},
    {"mkfs_fat12", "mkfs.fat -F 12 -s 1 %s", 0, 2048},
    {"mkfs_fat16", "mkfs.fat -F 16 -s 1 %s", 0, 9000},
    {"mkfs_exfat", "mkfs.exfat -c 512 -b 4096 %s", 0, 8192},
};

bool fill(const std::string& vol) {
    FATFS fs;
    if (f_mount(&fs, vol.c_str(), 1) != FR_OK) {
        return false;
    }
    bool ok = f_mkdir((vol + "/a folder with a long name").c_str()) == FR_OK &&
              f_mkdir((vol + "/a folder with a long name/deep").c_str()) == FR_OK;
    const char* files[] = {"/README.TXT", "/a folder with a long name/deep/some data.bin",
                           "/\xc3\xa9t\xc3\xa9.txt"};
    for (int i = 0; i < 3 && ok; i++) {
        FIL f;
        ok = f_open(&f, (vol + files[i]).c_str(), FA_WRITE | FA_CREATE_ALWAYS) == FR_OK;
        std::vector<BYTE> data(i == 1 ? 3000 : 40, (BYTE)('a' + i));
        UINT n = 0;
        ok = ok && f_write(&f, data.data(), (UINT)data.size(), &n) == FR_OK && f_close(&f) == FR_OK;
    }
    f_mount(nullptr, vol.c_str(), 0);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: fatfs-make-seeds <corpus folder>\n");
        return 2;
    }
    const std::string out = argv[1];
    int status = 0;
    for (const Seed& s : kSeeds) {
        const std::string img = test_image_path(std::string("seed_") + s.name + ".img");
        file_disk_attach(0, img, s.sectors);
        VolToPart[0] = {0, 0};
        bool ok = true;
        if (s.tool) {
            file_disk_detach(0);
            char cmd[256];
            snprintf(cmd, sizeof cmd, s.tool, img.c_str());
            std::string log;
            if (!have_tool(s.tool[5] == 'e' ? "mkfs.exfat" : "mkfs.fat") ||
                run_command(cmd, &log) != 0) {
                fprintf(stderr, "%s: skipped (%s)\n", s.name, log.c_str());
                continue;
            }
            file_disk_open(0, img);
        } else {
            BYTE work[4096];
            ok = f_mkfs("0:", s.opt | FM_SFD, 512, work, sizeof work) == FR_OK;
        }
        ok = ok && fill("0:");
        file_disk_detach(0);
        std::vector<uint8_t> bytes = read_file_bytes(img);
        size_t end = bytes.size();
        while (end >= 512 &&
               std::vector<uint8_t>(bytes.begin() + (long)(end - 512), bytes.begin() + (long)end) ==
                   std::vector<uint8_t>(512, 0)) {
            end -= 512;
        }
        bytes.resize(end);
        if (!ok) {
            fprintf(stderr, "%s: failed\n", s.name);
            status = 1;
            continue;
        }
        write_file_bytes(out + "/" + s.name, bytes);
        printf("%s: %zu bytes\n", s.name, bytes.size());
        remove(img.c_str());
    }
    return status;
}
