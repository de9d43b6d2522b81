// Interoperability with the host's FAT and exFAT tools: their volumes read back through the
// library byte for byte, and the library's volumes pass their checkers and read back there.
#include "support/file_disk.h"
#include "support/tree.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fsys = std::filesystem;

namespace {

struct VolumeKind {
    const char* name;
    BYTE opt;         // f_mkfs option
    uint32_t sectors; // volume size
    BYTE type;        // expected FS_ type
    const char* mkfs; // mkfs.fat size flag
};

const VolumeKind kKinds[] = {
    {"fat12", FM_FAT, 8192, FS_FAT12, "-F 12"},
    {"fat16", FM_FAT, 65536, FS_FAT16, "-F 16"},
    {"fat32", FM_FAT32, 140000, FS_FAT32, "-F 32"},
    {"exfat", FM_EXFAT, 65536, FS_EXFAT, nullptr},
};

#define REQUIRE_TOOLS(...)                                                                         \
    for (const char* tool : {__VA_ARGS__}) {                                                       \
        if (!have_tool(tool)) {                                                                    \
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";     \
        }                                                                                          \
    }

class Interop : public testing::TestWithParam<VolumeKind> {
  protected:
    void TearDown() override {
        f_mount(nullptr, "0:", 0);
        f_mount(nullptr, "1:", 0);
        file_disk_detach(0);
        VolToPart[0] = {0, 1};
        VolToPart[1] = {0, 2};
        for (auto& p : getenv("FATFS_KEEP") ? std::vector<std::string>{} : cleanup_) {
            fsys::remove_all(p);
        }
    }
    std::string path(const std::string& name) {
        cleanup_.push_back(test_image_path(name));
        return cleanup_.back();
    }
    std::vector<std::string> cleanup_;
    FATFS fs_{};
};

std::string kind_name(const testing::TestParamInfo<VolumeKind>& info) {
    return info.param.name;
}

} // namespace

// The library formats, writes the sample tree, and the host checker finds nothing to fix.
TEST_P(Interop, OwnVolumePassesFsckAndReadsBackWithHostTools) {
    const VolumeKind& k = GetParam();
    bool ex = k.type == FS_EXFAT;
    if (ex) {
        REQUIRE_TOOLS("fsck.exfat", "fls", "icat");
    } else {
        REQUIRE_TOOLS("fsck.fat", "mcopy", "mdir");
    }
    std::string img = path(std::string(k.name) + ".img");
    file_disk_attach(0, img, k.sectors);
    VolToPart[0].pt = 0;
    BYTE work[1024];
    ASSERT_EQ(f_mkfs("0:", k.opt | FM_SFD, 0, work, sizeof work), FR_OK);
    ASSERT_EQ(f_mount(&fs_, "0:", 1), FR_OK);
    ASSERT_EQ(fs_.fs_type, k.type);
    Tree tree = sample_tree();
    ff_write_tree("0:", tree);
    ASSERT_EQ(f_setlabel("0:Corvina SD"), FR_OK);
    f_mount(nullptr, "0:", 0);

    std::string out;
    if (ex) {
        EXPECT_EQ(run_command("fsck.exfat -n " + img, &out), 0) << out;
        EXPECT_EQ(tree_diff(tree, sleuthkit_read_tree(img, 0)), "");
    } else {
        EXPECT_EQ(run_command("fsck.fat -n " + img, &out), 0) << out;
        EXPECT_EQ(out.find("Free cluster summary"), std::string::npos) << out;
        std::string dir = path(std::string(k.name) + ".out");
        fsys::create_directories(dir);
        ASSERT_EQ(run_command("MTOOLS_NO_VFAT=0 mcopy -s -n -i " + img + " ::/* " + dir, &out), 0)
            << out;
        EXPECT_EQ(tree_diff(tree, host_read_tree(dir)), "");
        ASSERT_EQ(run_command("mdir -i " + img + " ::", &out), 0) << out;
        EXPECT_NE(out.find("CORVINA SD"), std::string::npos) << out;
    }
}

// Host-made volumes: mkfs.fat + mcopy, or mkfs.exfat, read back and take new files.
TEST_P(Interop, HostVolumeReadsBackAndTakesFiles) {
    const VolumeKind& k = GetParam();
    bool ex = k.type == FS_EXFAT;
    if (ex) {
        REQUIRE_TOOLS("mkfs.exfat", "fsck.exfat", "fls", "icat");
    } else {
        REQUIRE_TOOLS("mkfs.fat", "fsck.fat", "mcopy");
    }
    std::string img = path(std::string(k.name) + ".img");
    std::string out;
    Tree tree = sample_tree();
    if (ex) {
        file_disk_attach(0, img, k.sectors);
        file_disk_detach(0);
        ASSERT_EQ(run_command("mkfs.exfat " + img, &out), 0) << out;
    } else {
        ASSERT_EQ(run_command("mkfs.fat " + std::string(k.mkfs) + " -C " + img + " " +
                                  std::to_string(k.sectors / 2),
                              &out),
                  0)
            << out;
        std::string src = path("src");
        host_write_tree(src, tree);
        ASSERT_EQ(run_command("mcopy -s -i " + img + " " + src + "/* ::/", &out), 0) << out;
    }
    file_disk_open(0, img);
    VolToPart[0].pt = 0;
    ASSERT_EQ(f_mount(&fs_, "0:", 1), FR_OK);
    ASSERT_EQ(fs_.fs_type, k.type);
    if (!ex) {
        EXPECT_EQ(tree_diff(tree, ff_read_tree("0:")), "");
    }
    // Take new files next to the old ones, and change an old one.
    Tree added;
    added["added"] = std::nullopt;
    added["added/from the library.bin"] = pattern_bytes(20000, 77);
    added["second.txt"] = pattern_bytes(3, 78);
    ff_write_tree("0:", added);
    if (ex) {
        tree = added;
    } else {
        tree.insert(added.begin(), added.end());
        ASSERT_EQ(f_unlink("0:/big.bin"), FR_OK);
        tree.erase("big.bin");
    }
    EXPECT_EQ(tree_diff(tree, ff_read_tree("0:")), "");
    f_mount(nullptr, "0:", 0);
    file_disk_detach(0);
    if (ex) {
        EXPECT_EQ(run_command("fsck.exfat -n " + img, &out), 0) << out;
        EXPECT_EQ(tree_diff(tree, sleuthkit_read_tree(img, 0)), "");
    } else {
        EXPECT_EQ(run_command("fsck.fat -n " + img, &out), 0) << out;
        std::string dir = path("back");
        fsys::create_directories(dir);
        ASSERT_EQ(run_command("mcopy -s -n -i " + img + " ::/* " + dir, &out), 0) << out;
        EXPECT_EQ(tree_diff(tree, host_read_tree(dir)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Interop, testing::ValuesIn(kKinds), kind_name);
