// Interoperability with the host's FAT and exFAT tools: their volumes read back through the
// library byte for byte, and the library's volumes pass their checkers and read back there.
#include "support/file_disk.h"
#include "support/tree.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fsys = std::filesystem;

namespace {

// Checks the library against the host's own FAT and exFAT tools in both directions. A sample tree
// held in memory is the reference: one side formats and fills an image, the other reads it back,
// and the two trees are compared. The parameterised tests use a whole disk as one volume for each
// kind, while the later ones put two volumes into partitions of one disk. The library's volumes
// are unmounted and the disk detached, or at least the volume unmounted, before a host tool opens
// the image. Tests whose tools are not installed are skipped.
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

// A macro because GTEST_SKIP returns from the function it stands in: it has to expand in the test
// body itself to end the test.
#define REQUIRE_TOOLS(...)                                                                         \
    for (const char* tool : {__VA_ARGS__}) {                                                       \
        if (!have_tool(tool)) {                                                                    \
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";     \
        }                                                                                          \
    }

// The TEST_F cases share this fixture but have no parameter, so they and the code here must not
// call GetParam.
class Interop : public testing::TestWithParam<VolumeKind> {
  protected:
    // Also runs after a failed assertion has ended a test early, so it repeats the unmounts and
    // the detach. Volumes 0 and 1 go back to partitions 1 and 2 of disk 0, which the partition
    // tests count on. Setting FATFS_KEEP leaves the images in place for inspection.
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
    // Registers the path for removal before anything is created there, so a test that stops
    // halfway leaves nothing behind. It serves files and folders alike.
    std::string path(const std::string& name) {
        cleanup_.push_back(test_image_path(name));
        return cleanup_.back();
    }
    std::vector<std::string> cleanup_;
    FATFS fs_{};
};

// The result becomes part of the test name, so it may hold only letters, digits and underscores.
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
    // Partition 0 stands for the whole disk, which is where FM_SFD formats the volume and where
    // the host tools look for it.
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
        // Looks for the message as well as the exit status, so that a wrong stored free count is
        // caught even if the tool still returns 0.
        EXPECT_EQ(out.find("Free cluster summary"), std::string::npos) << out;
        std::string dir = path(std::string(k.name) + ".out");
        fsys::create_directories(dir);
        ASSERT_EQ(run_command("MTOOLS_NO_VFAT=0 mcopy -s -n -i " + img + " ::/* " + dir, &out), 0)
            << out;
        EXPECT_EQ(tree_diff(tree, host_read_tree(dir)), "");
        ASSERT_EQ(run_command("mdir -i " + img + " ::", &out), 0) << out;
        // The label was set as "Corvina SD", but a FAT label is kept in upper case; exFAT keeps
        // the case, as the card test checks.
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
        // Attaching and detaching leaves an image file of the right size, because mkfs.exfat
        // formats an existing file.
        file_disk_attach(0, img, k.sectors);
        file_disk_detach(0);
        ASSERT_EQ(run_command("mkfs.exfat " + img, &out), 0) << out;
    } else {
        // Here -C creates the image, and the size is given in blocks of 1024 bytes: 8192 sectors
        // become 4096 blocks.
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
    // The exFAT volume is still empty at this point, since mcopy fills only the FAT ones.
    if (!ex) {
        EXPECT_EQ(tree_diff(tree, ff_read_tree("0:")), "");
    }
    // Take new files next to the old ones, and change an old one.
    Tree added;
    // An entry without a value is a folder; one with a value is a file with those bytes.
    added["added"] = std::nullopt;
    added["added/from the library.bin"] = pattern_bytes(20000, 77);
    added["second.txt"] = pattern_bytes(3, 78);
    ff_write_tree("0:", added);
    if (ex) {
        tree = added;
    } else {
        // insert keeps the value of a key that is already there, so the added names must not occur
        // in the sample tree.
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

namespace {

struct Pte {
    uint8_t type;
    uint32_t start, size;
};

// The four table entries start at byte 446 of the first sector and take 16 bytes each, so index 1
// is at 462. Type, first sector and sector count are at bytes 4, 8 and 12. The highest byte is
// widened before its shift by 24, which could otherwise reach the sign bit of an int.
Pte read_pte(const std::string& img, int index) {
    Bytes mbr = read_file_bytes(img);
    const uint8_t* p = mbr.data() + 446 + index * 16;
    return {p[4], (uint32_t)(p[8] | p[9] << 8 | p[10] << 16 | (uint32_t)p[11] << 24),
            (uint32_t)(p[12] | p[13] << 8 | p[14] << 16 | (uint32_t)p[15] << 24)};
}

// Copies one partition out of the image for tools that take no offset.
std::string extract(const std::string& img, const Pte& p, const std::string& out) {
    std::string o;
    // skip_bytes and count_bytes let dd copy in 1 MiB blocks while start and length stay exact
    // byte counts. The products are formed in 64 bits, as a 32-bit one would wrap from 0x800000
    // sectors on.
    EXPECT_EQ(run_command("dd if=" + img + " of=" + out +
                              " bs=1M iflag=skip_bytes,count_bytes skip=" +
                              std::to_string((uint64_t)p.start * 512) +
                              " count=" + std::to_string((uint64_t)p.size * 512) + " status=none",
                          &o),
              0)
        << o;
    return out;
}

} // namespace

// The card layout the storage service makes: two exFAT partitions, the first 256 MiB.
TEST_F(Interop, CardLayoutWithTwoExfatPartitions) {
    REQUIRE_TOOLS("fsck.exfat", "fls", "icat");
    std::string img = path("card.img");
    const uint32_t sectors = 0x80000 + 0x30000;
    file_disk_attach(0, img, sectors);
    BYTE work[512];
    // f_fdisk takes a size above 100 as sectors: 0x80000 * 512 is 256 MiB, and the second
    // partition asks for the remaining 96 MiB.
    DWORD szt[4] = {0x80000, sectors - 0x80000, 0, 0};
    ASSERT_EQ(f_fdisk(0, szt, work), FR_OK);
    // Without FM_SFD each volume is created in the partition VolToPart names for it, so the table
    // written by f_fdisk must exist first.
    ASSERT_EQ(f_mkfs("0:/", FM_EXFAT, 0, work, sizeof work), FR_OK);
    ASSERT_EQ(f_mkfs("1:/", FM_EXFAT, 0, work, sizeof work), FR_OK);

    Pte p1 = read_pte(img, 0), p2 = read_pte(img, 1);
    EXPECT_EQ(p1.type, 0x07);
    EXPECT_EQ(p2.type, 0x07);
    EXPECT_EQ(p1.size, 0x80000u);
    // The two requested sizes add up to the whole disk, yet the partition table needs room before
    // the first one. The second must therefore come out smaller than asked and still end within
    // the disk.
    EXPECT_GE(p2.start, p1.start + p1.size);
    EXPECT_LE((uint64_t)p2.start + p2.size, sectors);
    EXPECT_EQ(read_pte(img, 2).type, 0);

    // Both volumes are mounted at once, so each needs its own work area; this one is released
    // before the function ends.
    FATFS ext{};
    ASSERT_EQ(f_mount(&fs_, "0:/", 1), FR_OK);
    ASSERT_EQ(f_mount(&ext, "1:/", 1), FR_OK);
    EXPECT_EQ(fs_.fs_type, FS_EXFAT);
    EXPECT_EQ(ext.fs_type, FS_EXFAT);
    DWORD nfree;
    FATFS* got;
    ASSERT_EQ(f_getfree("0:/", &nfree, &got), FR_OK);
    EXPECT_EQ(got, &fs_);
    // Cluster numbers start at 2, so n_fatent is two more than the number of clusters. The lower
    // limit leaves the file system less than 6 MiB of the 256 MiB partition for its own tables.
    uint64_t total = (uint64_t)(fs_.n_fatent - 2) * fs_.csize * 512;
    EXPECT_LE(total, 0x200FFFFFull);
    EXPECT_GT(total, 250ull << 20);

    Tree bkp, data;
    data["update"] = std::nullopt;
    data["update/a package with a long name.bin"] = pattern_bytes(70000, 10);
    data[".update_session.json"] = pattern_bytes(90, 11);
    bkp["recovery"] = std::nullopt;
    bkp["recovery/factory.bat_cal"] = pattern_bytes(900, 9);
    ff_write_tree("0:", bkp);
    ff_write_tree("1:", data);
    ASSERT_EQ(f_setlabel("1:Corvina SD"), FR_OK);
    char label[34];
    DWORD vsn = 0;
    ASSERT_EQ(f_getlabel("1:", label, &vsn), FR_OK);
    EXPECT_STREQ(label, "Corvina SD");
    EXPECT_NE(vsn, 0u);
    // The doubled separator the storage service produces names the same file.
    FILINFO fi;
    ASSERT_EQ(f_stat("0://recovery/factory.bat_cal", &fi), FR_OK);
    EXPECT_EQ(fi.fsize, 900u);
    f_mount(nullptr, "0:/", 0);
    f_mount(nullptr, "1:/", 0);
    file_disk_detach(0);

    std::string out;
    // The checker gets each partition as a file of its own, while sleuthkit_read_tree reads the
    // card image in place from the given first sector.
    EXPECT_EQ(run_command("fsck.exfat -n " + extract(img, p1, path("p1.img")), &out), 0) << out;
    EXPECT_EQ(run_command("fsck.exfat -n " + extract(img, p2, path("p2.img")), &out), 0) << out;
    EXPECT_EQ(tree_diff(bkp, sleuthkit_read_tree(img, p1.start)), "");
    EXPECT_EQ(tree_diff(data, sleuthkit_read_tree(img, p2.start)), "");
}

// Host-made volumes inside partitions: mkfs.fat at an offset, and mkfs.exfat written back.
TEST_F(Interop, HostVolumesInPartitions) {
    REQUIRE_TOOLS("mkfs.fat", "mcopy", "fsck.fat", "mkfs.exfat", "fsck.exfat");
    std::string img = path("parts.img");
    const uint32_t sectors = 140000;
    file_disk_attach(0, img, sectors);
    BYTE work[512];
    // Values up to 100 are percentages, so each partition gets about half of the disk.
    DWORD szt[4] = {50, 50, 0, 0};
    ASSERT_EQ(f_fdisk(0, szt, work), FR_OK);
    file_disk_detach(0);
    Pte p1 = read_pte(img, 0), p2 = read_pte(img, 1);
    std::string out;
    // The offset and the hidden sector count (-h) are both the partition's first sector, so the
    // boot sector agrees with the partition table. The size is again in 1024-byte blocks, hence
    // the division by 2.
    ASSERT_EQ(run_command("mkfs.fat -F 16 --offset=" + std::to_string(p1.start) + " -h " +
                              std::to_string(p1.start) + " " + img + " " +
                              std::to_string(p1.size / 2),
                          &out),
              0)
        << out;
    Tree tree = sample_tree();
    std::string src = path("src");
    host_write_tree(src, tree);
    // mtools reads the number behind @@ as a byte offset into the image, so the sector number is
    // multiplied by 512.
    std::string at = img + "@@" + std::to_string((uint64_t)p1.start * 512);
    ASSERT_EQ(run_command("mcopy -s -i " + at + " " + src + "/* ::/", &out), 0) << out;
    std::string part2 = path("p2.img");
    // Disk 1 serves only to create a file exactly as large as the second partition, which
    // mkfs.exfat can then format.
    file_disk_attach(1, part2, p2.size);
    file_disk_detach(1);
    ASSERT_EQ(run_command("mkfs.exfat " + part2, &out), 0) << out;
    // conv=notrunc keeps whatever lies behind the copied volume; without it dd would cut the image
    // off there.
    ASSERT_EQ(run_command("dd if=" + part2 + " of=" + img + " bs=1M oflag=seek_bytes seek=" +
                              std::to_string((uint64_t)p2.start * 512) +
                              " conv=notrunc status=none",
                          &out),
              0)
        << out;

    file_disk_open(0, img);
    FATFS ext{};
    ASSERT_EQ(f_mount(&fs_, "0:/", 1), FR_OK);
    ASSERT_EQ(f_mount(&ext, "1:/", 1), FR_OK);
    EXPECT_EQ(fs_.fs_type, FS_FAT16);
    EXPECT_EQ(ext.fs_type, FS_EXFAT);
    EXPECT_EQ(tree_diff(tree, ff_read_tree("0:")), "");
    // The exFAT volume was formatted but not filled, so its tree is written by the library; the
    // FAT16 tree came from mcopy.
    ff_write_tree("1:", tree);
    EXPECT_EQ(tree_diff(tree, ff_read_tree("1:")), "");
    // Only the FAT volume loses this file. The exFAT comparison is already done, so tree can now
    // follow the FAT side for the last check.
    ASSERT_EQ(f_unlink("0:/readme.txt"), FR_OK);
    tree.erase("readme.txt");
    f_mount(nullptr, "0:/", 0);
    f_mount(nullptr, "1:/", 0);
    file_disk_detach(0);
    EXPECT_EQ(run_command("fsck.fat -n " + extract(img, p1, path("p1.img")), &out), 0) << out;
    // Writes over the image that mkfs.exfat made earlier, so the checker sees the partition as the
    // library left it.
    EXPECT_EQ(run_command("fsck.exfat -n " + extract(img, p2, part2), &out), 0) << out;
    std::string back = path("back");
    fsys::create_directories(back);
    ASSERT_EQ(run_command("mcopy -s -n -i " + at + " ::/* " + back, &out), 0) << out;
    EXPECT_EQ(tree_diff(tree, host_read_tree(back)), "");
}
