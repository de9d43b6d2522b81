// Damaged and hostile volumes: the mount fails or the call returns an error; nothing hangs
// and nothing crashes (run the suite under the sanitizers to catch memory faults too).
#include "../src/ff_internal.h"
#include "support/volume.h"
#include "support/walk.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// Damages FAT and exFAT images on purpose and checks that the library reports it. SetUp builds a
// sample volume, notes where its entries and clusters lie, unmounts it and keeps the image bytes
// in memory. The fixture's tests put those bytes back, wholly or just the head, plant bad values
// directly in the image file or a bad link through the library's FAT writer, then mount again to
// see what reads, listings and walks return. The image file is changed directly only while the
// volume is unmounted, because a mounted one may hold cached sectors. The last test builds its own
// exFAT image.
void patch(const std::string& img, uint64_t at, const void* bytes, size_t n) {
    int fd = ::open(img.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes, n, (off_t)at), (ssize_t)n);
    ::close(fd);
}

// Stores the low n bytes of value in little-endian order, as the on-disk fields are. n may be at
// most 8, the size of b. A value of 1024 with n = 2 becomes the bytes 00 04.
void patch_le(const std::string& img, uint64_t at, uint64_t value, size_t n) {
    uint8_t b[8];
    for (size_t i = 0; i < n; i++) {
        b[i] = (uint8_t)(value >> (8 * i));
    }
    patch(img, at, b, n);
}

// Uses EXPECT because a fatal ASSERT can return only from a void function. After a failed read the
// caller still gets n bytes, so the test goes on with zeros.
Bytes peek(const std::string& img, uint64_t at, size_t n) {
    Bytes b(n);
    int fd = ::open(img.c_str(), O_RDONLY);
    EXPECT_EQ(pread(fd, b.data(), n, (off_t)at), (ssize_t)n);
    ::close(fd);
    return b;
}

struct Where {
    DWORD sclust;   // first cluster
    uint64_t entry; // byte offset of the short entry (FAT) or of the entry set (exFAT)
};

class Corrupt : public VolumeTest {
  protected:
    void SetUp() override {
        VolumeTest::SetUp();
        // 5 * 4096 = 20480 bytes: the chain tests need this file to own at least two clusters.
        ASSERT_EQ(put_file("0:/big.bin", pattern_bytes(5 * 4096, 1)), FR_OK);
        ASSERT_EQ(put_file("0:/victim.txt", pattern_bytes(3000, 2)), FR_OK);
        ASSERT_EQ(put_file("0:/Victim With A Long Name.txt", pattern_bytes(30, 3)), FR_OK);
        ASSERT_EQ(f_mkdir("0:/many"), FR_OK);
        // The folder has to outgrow its first cluster, since the chain tests break the link behind
        // that one. A name of 23 or 24 characters takes 3 entries on FAT, so 80 files fill 80 * 3
        // * 32 = 7680 bytes; on exFAT it takes 4, which makes 10240.
        for (int i = 0; i < 80; i++) {
            ASSERT_EQ(put_file("0:/many/file with a long name " + std::to_string(i), {}), FR_OK);
        }
        // The geometry is copied while the volume is mounted, because the tests compute image
        // offsets from it when fs_ is unmounted or in use for another mount.
        fatbase_ = fs_.fatbase;
        database_ = fs_.database;
        csize_ = fs_.csize;
        nent_ = fs_.n_fatent;
        root_ = fs_.dirbase;
        big_ = where("0:/big.bin");
        victim_ = where("0:/victim.txt");
        long_victim_ = where("0:/Victim With A Long Name.txt");
        DIR d;
        ASSERT_EQ(f_opendir(&d, "0:/many"), FR_OK);
        many_ = d.obj.sclust;
        f_closedir(&d);
        f_mount(nullptr, "0:", 0);
        pristine_ = read_file_bytes(image_);
    }
    // Opens the file to learn its place on disk. The exFAT sum starts at the parent folder's first
    // cluster and adds the offset within the folder, so it is right only while the entry set lies
    // in that first cluster or the folder's clusters are adjacent. That holds for the few files
    // made first in the root.
    Where where(const char* path) {
        FIL f;
        EXPECT_EQ(f_open(&f, path, FA_READ), FR_OK);
        Where w{f.obj.sclust, 0};
        if (exfat()) {
            w.entry = (uint64_t)ff_clst2sect(&fs_, f.obj.c_scl) * 512 + f.obj.c_ofs;
        } else {
            w.entry = (uint64_t)f.dir_sect * 512 + f.dir_ofs;
        }
        f_close(&f);
        return w;
    }
    void restore() {
        write_file_bytes(image_, pristine_);
    }
    // Changes one FAT entry through the library itself, then leaves the volume unmounted.
    void set_fat(DWORD clst, DWORD val) {
        // The volume must still be mountable here. The sync comes before the unmount so that the
        // changed FAT sector reaches the image file.
        ASSERT_EQ(f_mount(&fs_, "0:", 1), FR_OK);
        ASSERT_EQ(ff_fat_write(&fs_, clst, val), FR_OK);
        ASSERT_EQ(ff_vol_sync(&fs_), FR_OK);
        f_mount(nullptr, "0:", 0);
    }
    DWORD next_of(DWORD clst) {
        EXPECT_EQ(f_mount(&fs_, "0:", 1), FR_OK);
        DWORD v = 0;
        EXPECT_EQ(ff_fat_read(&fs_, clst, &v), FR_OK);
        f_mount(nullptr, "0:", 0);
        return v;
    }
    // Re-seals an exFAT entry set after its bytes were changed.
    void reseal(uint64_t at) {
        // Without a fresh checksum the set would be refused for its sum, and the damaged field
        // would go untested. Byte 1 counts the secondary entries, so the set has set[1] + 1
        // entries; when that exceeds the buffer the sum would run past its end, and the set stays
        // as it is. Only the two checksum bytes at offset 2 are written back.
        Bytes set = peek(image_, at, XDIR_MAX_ENTRIES * SZDIRE);
        if (set[1] + 1u <= XDIR_MAX_ENTRIES) {
            ff_xdir_sum_update(set.data());
            patch(image_, at + 2, set.data() + 2, 2);
        }
    }
    // Reads until an error or a short read, so an intact big.bin takes five full reads and a sixth
    // that returns 0 bytes. The first error is passed on, whether it comes from the open or from a
    // read.
    FRESULT read_all(const char* path) {
        FIL f;
        FRESULT res = f_open(&f, path, FA_READ);
        if (res != FR_OK) {
            return res;
        }
        static BYTE buf[4096];
        UINT n;
        do {
            res = f_read(&f, buf, sizeof buf, &n);
        } while (res == FR_OK && n == sizeof buf);
        f_close(&f);
        return res;
    }
    DWORD fatbase_, database_, csize_, nent_, root_, many_;
    Where big_, victim_, long_victim_;
    Bytes pristine_;
};

TEST_P(Corrupt, BadBootSectorValuesRefuseTheMount) {
    struct Field {
        uint32_t at;
        uint8_t size;
        uint64_t value;
    };
    std::vector<Field> fields;
    if (exfat()) {
        // Each row breaks one boot sector field. Offset 108 holds the sector size as a power of
        // two, so 12 claims 4096-byte sectors instead of 512. Valid cluster numbers end at nent_ -
        // 1, which puts a root cluster of nent_ + 10 outside the volume.
        fields = {{108, 1, 12},    {109, 1, 26},        {110, 1, 2},         {92, 4, 0xFFFFFFFF},
                  {92, 4, 0},      {80, 4, 0},          {84, 4, 1},          {88, 4, 1},
                  {96, 4, 0},      {96, 4, nent_ + 10}, {72, 8, 1ull << 40}, {20, 1, 1},
                  {104, 2, 0x200}, {510, 2, 0}};
    } else {
        fields = {{11, 2, 1024}, {13, 1, 3}, {13, 1, 0},  {14, 2, 0},
                  {16, 1, 0},    {16, 1, 3}, {510, 2, 0}, {0, 1, 0}};
        if (GetParam().type == FS_FAT32) {
            fields.push_back({36, 4, 0});          // FAT size
            fields.push_back({36, 4, 1});          // FAT too small for the clusters
            fields.push_back({44, 4, 0});          // root cluster
            fields.push_back({44, 4, 0x0FFFFFF0}); // root past the end
            fields.push_back({32, 4, 0xFFFFFF00}); // more sectors than the disk
            fields.push_back({32, 4, 0});
        } else {
            fields.push_back({22, 2, 0});
            // 17 entries of 32 bytes are 544 bytes, one entry more than a 512-byte sector holds.
            fields.push_back({17, 2, 17}); // root entries not whole sectors
            fields.push_back({17, 2, 0});
            // no sector count at all
            fields.push_back(pristine_[19] || pristine_[20] ? Field{19, 2, 0} : Field{32, 4, 0});
            fields.push_back({14, 2, 0xFFFF}); // reserved area past the end
        }
    }
    for (const Field& f : fields) {
        // Starting from the intact image each time keeps the damage to one field, so a refusal can
        // be blamed on the row named in the message.
        restore();
        patch_le(image_, f.at, f.value, f.size);
        EXPECT_EQ(f_mount(&fs_, "0:", 1), FR_NO_FILESYSTEM)
            << "offset " << f.at << " = " << f.value;
        f_mount(nullptr, "0:", 0);
    }
    if (exfat()) {
        // Without the allocation bitmap's entry the volume cannot be used.
        restore();
        // Clusters are numbered from 2, hence root_ - 2; for exFAT root_ is a cluster number. The
        // loop covers the 16 entries of the root's first sector.
        uint64_t root = (uint64_t)(database_ + (root_ - 2) * csize_) * 512;
        for (uint64_t at = root; at < root + 512; at += 32) {
            if (peek(image_, at, 1)[0] == ET_BITMAP) {
                // Clearing the top bit marks the entry as unused but leaves the folder going on
                // behind it; a type of 0 would end the folder there.
                patch_le(image_, at, 0x01, 1);
            }
        }
        EXPECT_EQ(f_mount(&fs_, "0:", 1), FR_NO_FILESYSTEM);
    }
    // The intact image must mount, otherwise the refusals above would prove nothing.
    restore();
    EXPECT_EQ(f_mount(&fs_, "0:", 1), FR_OK);
}

TEST_P(Corrupt, BrokenChainsEndInErrors) {
    // The first case links the second cluster back to the first, so the FAT must hold a real link
    // here; 0 and 1 are not cluster numbers.
    DWORD second = next_of(big_.sclust);
    ASSERT_GE(second, 2u);
    // A looping file chain need not fail: it never runs out of clusters, and the read stops at the
    // file size. The other damage leaves fewer reachable clusters than the 20480 bytes need, or a
    // folder that never comes to its end mark.
    struct Case {
        const char* what;
        DWORD clst, val;
        const char* path;
        bool must_fail; // reading the path must report an error
    } cases[] = {
        {"file chain loops", second, big_.sclust, "0:/big.bin", false},
        {"file chain leaves the volume", big_.sclust, nent_ + 5, "0:/big.bin", true},
        {"file chain ends early", big_.sclust, 0x0FFFFFFF, "0:/big.bin", true},
        {"file chain hits a free cluster", big_.sclust, 0, "0:/big.bin", true},
        {"directory chain loops", many_, many_, "0:/many", true},
        {"directory chain leaves the volume", many_, nent_ + 100, "0:/many", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restore();
        set_fat(c.clst, exfat() || c.val != 0x0FFFFFFF ? c.val : 0x0FFFFFFF);
        ASSERT_EQ(f_mount(&fs_, "0:", 1), FR_OK);
        FRESULT res;
        if (std::string(c.path) == "0:/many") {
            DIR d;
            FILINFO fi;
            ASSERT_EQ(f_opendir(&d, c.path), FR_OK);
            int n = 0;
            // The count turns an endless listing into a failed expectation instead of a hung test.
            // A normal end of folder is wrong here too, because the listing has to run into the
            // broken link.
            do {
                res = f_readdir(&d, &fi);
            } while (res == FR_OK && fi.fname[0] && ++n < 100000);
            EXPECT_LT(n, 100000);
            EXPECT_EQ(res, FR_INT_ERR);
            // Adding a file has to search the same folder, so it must meet the broken link as
            // well.
            EXPECT_NE(put_file("0:/many/one more with a long name", {}), FR_OK);
        } else {
            res = read_all(c.path);
            if (c.must_fail) {
                EXPECT_EQ(res, FR_INT_ERR);
            }
            f_unlink(c.path); // must return
        }
        f_mount(nullptr, "0:", 0);
        WalkResult w = walk_volume("0:", &fs_);
        EXPECT_EQ(w.mount, FR_OK);
    }
    // From FAT32 upwards the root is a cluster chain and can be made to loop; the FAT12 and FAT16
    // root is a fixed area without one.
    if (GetParam().type >= FS_FAT32) {
        // The root directory loops onto itself: growing it stops at the loop.
        restore();
        set_fat(root_, root_);
        ASSERT_EQ(f_mount(&fs_, "0:", 1), FR_OK);
        FRESULT res = FR_OK;
        int i = 0;
        // The limit of 1000 files ends the loop if the root keeps growing; res is then still FR_OK
        // and the check below fails.
        for (; i < 1000 && res == FR_OK; i++) {
            res = put_file("0:/a root entry with a long name " + std::to_string(i), {});
        }
        EXPECT_EQ(res, FR_INT_ERR);
        f_mount(nullptr, "0:", 0);
    }
}

TEST_P(Corrupt, BadEntriesAreErrorsNotCrashes) {
    struct Case {
        const char* what;
        uint32_t at; // offset in the entry (set)
        uint8_t size;
        uint64_t value;
        bool reseal;
    };
    std::vector<Case> cases;
    if (exfat()) {
        // Offsets count from the start of the set: the file entry is at 0, the stream entry at 32
        // and the first name entry at 64. A name entry holds 15 characters, so "victim.txt" has
        // one, while a claimed length of 250 would need 17.
        cases = {{"no secondaries", 1, 1, 0, true},
                 {"too many secondaries", 1, 1, 30, true},
                 {"one secondary", 1, 1, 1, true},
                 {"no name", 35, 1, 0, true},
                 {"name longer than its entries", 35, 1, 250, true},
                 {"stream entry missing", 32, 1, 0xC1, true},
                 {"name entry missing", 64, 1, 0x20, true},
                 {"wrong checksum", 2, 2, 0x1234, false},
                 {"first cluster past the end", 52, 4, 0xFFFFFFF0, true},
                 {"size past the chain", 56, 8, 1ull << 40, true}};
    } else {
        // Negative offsets reach the long name entry just before the short one. That entry holds
        // the first part of the name and has order 1; 0x4F claims to be the last part, with order
        // 15.
        cases = {{"first cluster past the end", 26, 2, 0xFFF0, false},
                 {"size past the chain", 28, 4, 0x7FFFFFFF, false},
                 {"size of a directory", 11, 1, AM_DIR, false},
                 {"long name checksum", -32u + 13, 1, 0x00, false},
                 {"long name order", -32u, 1, 0x4F, false}};
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restore();
        // The offset is stored unsigned, so -32u is turned back into -32 by the cast; the sum
        // below then lands 32 bytes before the short entry.
        bool lfn_case = !exfat() && (int32_t)c.at < 0;
        uint64_t base = lfn_case ? long_victim_.entry : victim_.entry;
        patch_le(image_, base + (int32_t)c.at, c.value, c.size);
        if (c.reseal) {
            reseal(base);
        }
        ASSERT_EQ(f_mount(&fs_, "0:", 1), FR_OK);
        FRESULT res = read_all(lfn_case ? "0:/Victim With A Long Name.txt" : "0:/victim.txt");
        if (lfn_case) {
            // The long name is lost; the short name still finds the file.
            EXPECT_EQ(res, FR_NO_FILE);
            EXPECT_EQ(read_all("0:/VICTIM~1.TXT"), FR_OK);
        } else if (std::string(c.what) != "size of a directory") {
            EXPECT_NE(res, FR_OK);
        }
        f_mount(nullptr, "0:", 0);
        WalkResult w = walk_volume("0:", &fs_);
        EXPECT_EQ(w.mount, FR_OK);
    }
}

// Seeded random damage to the system area and the first directories: every mount, walk and
// change returns. Only the head of the image is restored between rounds: all metadata lives
// there, and what the walk writes further on lands in clusters the restored tables call free.
TEST_P(Corrupt, RandomDamageNeverHangsOrCrashes) {
    // Everything before the data area counts as system area. Damage there and in the first 64
    // clusters is undone each round by rewriting the head, which reaches 400 clusters into the
    // data; both limits are cut to the image size.
    uint64_t sys = (uint64_t)database_ * 512;
    uint64_t head = std::min<uint64_t>(pristine_.size(), sys + (uint64_t)400 * csize_ * 512);
    uint64_t dirs = std::min<uint64_t>(head - sys, (uint64_t)64 * csize_ * 512);
    Bytes original(pristine_.begin(), pristine_.begin() + (ptrdiff_t)head);
    // A fixed seed per FAT type makes a failing round repeatable. It must not be 0, because the
    // xorshift below would then yield only zeros.
    uint64_t x = 0x1234567 + GetParam().type;
    auto rnd = [&x]() {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        return (uint32_t)(x >> 11);
    };
    int mounted = 0;
    for (int round = 0; round < 150; round++) {
        patch(image_, 0, original.data(), original.size());
        int k = 1 + rnd() % 12;
        for (int i = 0; i < k; i++) {
            // Six draws in ten hit the system area, the rest the first data clusters.
            uint64_t at = rnd() % 10 < 6 ? rnd() % sys : sys + rnd() % dirs;
            // A quarter of the bytes become 0, a quarter 0xFF, and half a random value.
            uint8_t kind = rnd() % 4, v = kind == 0 ? 0 : kind == 1 ? 0xFF : (uint8_t)rnd();
            patch(image_, at, &v, 1);
        }
        WalkResult w = walk_volume("0:", &fs_);
        mounted += w.mount == FR_OK;
    }
    EXPECT_GT(mounted, 0); // damage outside the boot sector leaves most volumes mountable
}

INSTANTIATE_TEST_SUITE_P(Kinds, Corrupt, testing::ValuesIn(kVolumeKinds), volume_kind_name);

// exFAT files may hold less valid data than their size: the rest reads as zeros.
TEST(CorruptExfat, BytesPastTheValidLengthReadAsZeros) {
    std::string img = test_image_path("vdl.img");
    file_disk_attach(0, img, 16384);
    // Partition 0 puts the volume on the whole disk, matching FM_SFD below, so offsets within the
    // volume are also offsets in the image file.
    VolToPart[0] = {0, 0};
    BYTE work[512];
    ASSERT_EQ(f_mkfs("0:", FM_EXFAT | FM_SFD, 0, work, sizeof work), FR_OK);
    FATFS fs;
    ASSERT_EQ(f_mount(&fs, "0:", 1), FR_OK);
    Bytes data = pattern_bytes(10000, 4);
    ASSERT_EQ(put_file("0:/f", data), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&f, "0:/f", FA_READ), FR_OK);
    uint64_t at = (uint64_t)ff_clst2sect(&fs, f.obj.c_scl) * 512 + f.obj.c_ofs;
    f_close(&f);
    f_mount(nullptr, "0:", 0);
    patch_le(img, at + XDIR_ValidFileSize, 3000, 8);
    // A one-letter name needs three entries (file, stream and one name entry), so these 96 bytes
    // are the whole set the checksum covers.
    Bytes set = peek(img, at, 3 * 32);
    ff_xdir_sum_update(set.data());
    patch(img, at, set.data(), set.size());
    ASSERT_EQ(f_mount(&fs, "0:", 1), FR_OK);
    auto got = get_file("0:/f");
    ASSERT_TRUE(got);
    Bytes want = data;
    // The clusters still hold the pattern from byte 3000 on, so a reader that ignored the valid
    // length would return it and fail here.
    std::fill(want.begin() + 3000, want.end(), 0);
    EXPECT_EQ(*got, want);
    // Writing past the valid length fills the gap with zeros first.
    ASSERT_EQ(f_open(&f, "0:/f", FA_WRITE), FR_OK);
    // 8000 lies inside the size of 10000 but past the valid 3000. Bytes 3000 to 7999 must become
    // zeros, and those from 8003 on must still read as zeros.
    ASSERT_EQ(f_lseek(&f, 8000), FR_OK);
    UINT n;
    ASSERT_EQ(f_write(&f, "xyz", 3, &n), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    memcpy(want.data() + 8000, "xyz", 3);
    EXPECT_EQ(get_file("0:/f"), want);
    f_mount(nullptr, "0:", 0);
    EXPECT_EQ(fsck_report(img, FS_EXFAT), "");
    file_disk_detach(0);
    // The table is shared by all tests in the program, so volume 0 goes back to partition 1.
    VolToPart[0] = {0, 1};
    unlink(img.c_str());
}

} // namespace
