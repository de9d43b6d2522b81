// Test fixture pieces: a freshly formatted volume of each kind on drive 0, and file helpers.
#pragma once

#include "file_disk.h"
#include "tree.h"

#include <gtest/gtest.h>

struct VolumeKind {
    const char* name;
    BYTE opt;         // f_mkfs option (FM_SFD is added)
    uint32_t sectors; // volume size
    BYTE type;        // FS_ type the format yields
    DWORD au;         // allocation unit, 0 for the default
};

// FAT12, FAT16, FAT32 and exFAT volumes small enough for quick tests.
extern const VolumeKind kVolumeKinds[4];
// The same kinds with 512-byte clusters, where directories soon need more than one cluster.
extern const VolumeKind kSmallClusterKinds[4];
std::string volume_kind_name(const testing::TestParamInfo<VolumeKind>& info);

// Formats a volume of the kind over the whole of drive 0 and mounts it as "0:".
class VolumeTest : public testing::TestWithParam<VolumeKind> {
  protected:
    void SetUp() override;
    void TearDown() override;
    void remount();
    bool exfat() const {
        return GetParam().type == FS_EXFAT;
    }
    DWORD free_clusters();
    std::string image_;
    FATFS fs_{};
};

FRESULT put_file(const std::string& path, const Bytes& data,
                 BYTE mode = FA_WRITE | FA_CREATE_ALWAYS);
// Contents of a file, or nullopt when it cannot be read whole.
std::optional<Bytes> get_file(const std::string& path);
// Runs the host checker of the kind on the image; returns "" when clean, else its report.
std::string fsck_report(const std::string& image, BYTE type);
