/*
 * Gives each parameterized test a formatted and mounted volume on drive 0, and wraps whole-file
 * access and the host checkers. SetUp attaches an image, maps the volume to the whole drive,
 * formats, mounts and checks the type; TearDown unmounts before it detaches the image. The library
 * keeps a pointer to fs_ from mount to unmount, so the fixture must not go away in between.
 */
#include "volume.h"

#include <unistd.h>

#include <sstream>

const VolumeKind kVolumeKinds[4] = {
    {"fat12", FM_FAT, 8192, FS_FAT12, 0},
    {"fat16", FM_FAT, 65536, FS_FAT16, 0},
    {"fat32", FM_FAT32, 140000, FS_FAT32, 0},
    {"exfat", FM_EXFAT, 32768, FS_EXFAT, 4096},
};

// At 512 bytes a cluster the sector counts cap the cluster counts: 4000 stays within FAT12, 40000
// within FAT16, and 140000 is enough for FAT32.
const VolumeKind kSmallClusterKinds[4] = {
    {"fat12_small", FM_FAT, 4000, FS_FAT12, 512},
    {"fat16_small", FM_FAT, 40000, FS_FAT16, 512},
    {"fat32_small", FM_FAT32, 140000, FS_FAT32, 512},
    {"exfat_small", FM_EXFAT, 32768, FS_EXFAT, 512},
};

std::string volume_kind_name(const testing::TestParamInfo<VolumeKind>& info) {
    return info.param.name;
}

void VolumeTest::SetUp() {
    const VolumeKind& k = GetParam();
    image_ = test_image_path(std::string(k.name) + ".img");
    file_disk_attach(0, image_, k.sectors);
    // Partition 0 makes the library use the whole drive rather than an entry of a partition table.
    VolToPart[0] = {0, 0};
    BYTE work[2048];
    ASSERT_EQ(f_mkfs("0:", k.opt | FM_SFD, k.au, work, sizeof work), FR_OK);
    ASSERT_EQ(f_mount(&fs_, "0:", 1), FR_OK);
    // FM_FAT leaves the choice of FAT12 or FAT16 to the formatter, so the outcome is checked.
    ASSERT_EQ(fs_.fs_type, k.type);
}

void VolumeTest::TearDown() {
    f_mount(nullptr, "0:", 0);
    file_disk_detach(0);
    VolToPart[0] = {0, 1};
    if (!getenv("FATFS_KEEP")) {
        unlink(image_.c_str());
    }
}

// Drops the library's cached state so that what follows is read from the image; files still open
// become invalid.
void VolumeTest::remount() {
    ASSERT_EQ(f_mount(nullptr, "0:", 0), FR_OK);
    ASSERT_EQ(f_mount(&fs_, "0:", 1), FR_OK);
}

DWORD VolumeTest::free_clusters() {
    DWORD n = 0;
    FATFS* fs;
    EXPECT_EQ(f_getfree("0:", &n, &fs), FR_OK);
    return n;
}

FRESULT put_file(const std::string& path, const Bytes& data, BYTE mode) {
    FIL f;
    FRESULT res = f_open(&f, path.c_str(), mode);
    if (res != FR_OK) {
        return res;
    }
    UINT bw = 0;
    res = f_write(&f, data.data(), (UINT)data.size(), &bw);
    // The library reports a full volume as success with a short count.
    if (res == FR_OK && bw != data.size()) {
        res = FR_DENIED;
    }
    // Closed even after a failed write; the earlier error wins.
    FRESULT rc = f_close(&f);
    return res != FR_OK ? res : rc;
}

std::optional<Bytes> get_file(const std::string& path) {
    FIL f;
    if (f_open(&f, path.c_str(), FA_READ) != FR_OK) {
        return std::nullopt;
    }
    Bytes b(f_size(&f));
    UINT br = 0;
    FRESULT res = b.empty() ? FR_OK : f_read(&f, b.data(), (UINT)b.size(), &br);
    f_close(&f);
    if (res != FR_OK || br != b.size()) {
        return std::nullopt;
    }
    return b;
}

std::string fsck_report(const std::string& image, BYTE type) {
    const char* tool = type == FS_EXFAT ? "fsck.exfat" : "fsck.fat";
    if (!have_tool(tool)) {
        // An empty report also means that the checker is not installed.
        return "";
    }
    std::string out;
    int rc = run_command(std::string(tool) + " -n " + image, &out);
    if (rc != 0) {
        return out;
    }
    // fsck.fat reports some findings (such as a stale free count) with status 0: a clean run
    // prints only its version and the summary.
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        bool known = line.rfind("fsck.", 0) == 0 || line.rfind("exfatprogs", 0) == 0 ||
                     line.find(" files, ") != std::string::npos ||
                     line.find("clean. directories") != std::string::npos || line.empty();
        if (!known) {
            return out;
        }
    }
    return "";
}
