// The file-system layer: drive letters and the default drive, failure codes, and the read cache
// (what reaches the driver is counted by the in-memory driver).
#include <gtest/gtest.h>

#include <string.h>

#include "draw_test_support.h"

namespace {

// The tests drive the file-system calls through in-memory drivers and compare two things: the
// bytes handed to the caller and the counters of calls that got through to the driver. The fixture
// brings the layer up before each test and takes it down afterwards, so a test registers the
// drives it needs itself. Within a test the steps share one open file, and each expected position
// and count follows from the reads, seeks and writes before it.
class Fs : public ::testing::Test {
  protected:
    void SetUp() override {
        lv_fs_init();
    }
    void TearDown() override {
        lv_fs_deinit();
    }
};

// Each byte equals its own offset, so a value read back names the position it came from. This
// holds up to n = 256, where the cast starts to wrap.
std::vector<uint8_t> bytes_0_to(int n) {
    std::vector<uint8_t> v(n);
    for (int i = 0; i < n; i++) {
        v[i] = (uint8_t)i;
    }
    return v;
}

TEST_F(Fs, DefaultDriveTakesEveryPathWithoutADrivePrefix) {
    ASSERT_EQ(LV_FS_DEFAULT_DRIVER_LETTER, 'C');
    drawtest::MemFs c;
    drawtest::MemFs d;
    c.install('C', 0);
    d.install('D', 0);
    c.files["/ext/a.font"] = {1};
    c.files["d:/x"] = {2};
    d.files["/x"] = {3};
    // Only an upper-case letter counts as a drive prefix. "D:/x" reaches drive D as "/x" and reads
    // 3, while "d:/x" goes whole to the default drive, where a file of that very name holds 2.
    struct {
        const char* path;
        uint8_t byte;
    } cases[] = {{"/ext/a.font", 1}, {"C:/ext/a.font", 1}, {"D:/x", 3}, {"d:/x", 2}};
    for (auto& k : cases) {
        lv_fs_file_t f;
        ASSERT_EQ(lv_fs_open(&f, k.path, LV_FS_MODE_RD), LV_FS_RES_OK) << k.path;
        uint8_t b = 0;
        uint32_t br = 0;
        EXPECT_EQ(lv_fs_read(&f, &b, 1, &br), LV_FS_RES_OK);
        EXPECT_EQ(b, k.byte) << k.path;
        EXPECT_EQ(lv_fs_close(&f), LV_FS_RES_OK);
    }
    EXPECT_EQ(c.open_now + d.open_now, 0);
    char letters[8];
    EXPECT_STREQ(lv_fs_get_letters(letters), "CD");
}

bool not_ready(lv_fs_drv_t*) {
    return false;
}

// The second way a driver may report failure, besides a null pointer; both have to end in the same
// code.
void* open_minus_one(lv_fs_drv_t*, const char*, lv_fs_mode_t) {
    return (void*)-1;
}

TEST_F(Fs, OpenFailureCodes) {
    drawtest::LogCatcher log;
    lv_fs_file_t f;
    EXPECT_EQ(lv_fs_open(&f, NULL, LV_FS_MODE_RD), LV_FS_RES_INV_PARAM);
    EXPECT_EQ(lv_fs_open(&f, "Z:/x", LV_FS_MODE_RD), LV_FS_RES_NOT_EX); // no driver 'Z'
    EXPECT_TRUE(log.saw("unknown driver letter"));
    drawtest::MemFs c;
    c.install('C', 0);
    // A failed open is UNKNOWN whatever the driver meant (12 in this version).
    EXPECT_EQ(lv_fs_open(&f, "/missing", LV_FS_MODE_RD), LV_FS_RES_UNKNOWN);
    EXPECT_EQ(LV_FS_RES_UNKNOWN, 12);
    c.drv.open_cb = open_minus_one;
    EXPECT_EQ(lv_fs_open(&f, "/x", LV_FS_MODE_RD), LV_FS_RES_UNKNOWN);
    c.drv.open_cb = NULL;
    EXPECT_EQ(lv_fs_open(&f, "/x", LV_FS_MODE_RD), LV_FS_RES_NOT_IMP);
    // open_cb is still NULL here, so getting HW_ERR instead of NOT_IMP shows that readiness is
    // checked before the callback.
    c.drv.ready_cb = not_ready;
    EXPECT_EQ(lv_fs_open(&f, "/x", LV_FS_MODE_RD), LV_FS_RES_HW_ERR);
    EXPECT_FALSE(lv_fs_is_ready('C'));
    EXPECT_FALSE(lv_fs_is_ready('Q'));
    lv_fs_dir_t dir;
    // A NULL ready_cb counts as ready, so the next call gets past that check.
    c.drv.ready_cb = NULL;
    EXPECT_EQ(lv_fs_dir_open(&dir, "/"), LV_FS_RES_NOT_IMP);
}

TEST_F(Fs, ReadCacheServesSmallReadsAndBypassesBigOnes) {
    drawtest::MemFs c;
    c.install('C', 8);
    c.files["/f"] = bytes_0_to(32);
    lv_fs_file_t f;
    ASSERT_EQ(lv_fs_open(&f, "/f", LV_FS_MODE_RD), LV_FS_RES_OK);
    uint8_t buf[32];
    uint32_t br = 0;
    ASSERT_EQ(lv_fs_read(&f, buf, 3, &br), LV_FS_RES_OK); // fills the cache: bytes 0..7
    EXPECT_EQ(br, 3u);
    EXPECT_EQ(c.reads, 1);
    EXPECT_EQ(c.read_sizes.back(), 8u);
    ASSERT_EQ(lv_fs_read(&f, buf, 3, &br), LV_FS_RES_OK); // 3..5 from the cache
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(c.reads, 1);
    ASSERT_EQ(lv_fs_read(&f, buf, 4, &br), LV_FS_RES_OK); // 6, 7 cached, then 8..15 loaded
    EXPECT_EQ(br, 4u);
    EXPECT_EQ(buf[0], 6);
    EXPECT_EQ(buf[3], 9);
    EXPECT_EQ(c.reads, 2);
    // The position is 10. Six bytes come from the cached 8..15; the other 14 exceed the 8-byte
    // cache and are read in one driver call.
    ASSERT_EQ(lv_fs_read(&f, buf, 20, &br), LV_FS_RES_OK); // 10..15 cached, 14 bytes direct
    EXPECT_EQ(br, 20u);
    EXPECT_EQ(buf[0], 10);
    EXPECT_EQ(buf[19], 29);
    EXPECT_EQ(c.reads, 3);
    EXPECT_EQ(c.read_sizes.back(), 14u);
    uint32_t pos = 0;
    int tells = c.tells;
    EXPECT_EQ(lv_fs_tell(&f, &pos), LV_FS_RES_OK);
    EXPECT_EQ(pos, 30u);
    EXPECT_EQ(c.tells, tells);                            // the position is the cache's own
    // From position 30 only 2 of the 8 bytes exist. A short read is still OK, so callers must look
    // at br.
    ASSERT_EQ(lv_fs_read(&f, buf, 8, &br), LV_FS_RES_OK); // end of file
    EXPECT_EQ(br, 2u);
    EXPECT_EQ(buf[1], 31);

    // SET and CUR only move the logical position; END asks the driver.
    int seeks = c.seeks;
    EXPECT_EQ(lv_fs_seek(&f, 12, LV_FS_SEEK_SET), LV_FS_RES_OK);
    EXPECT_EQ(lv_fs_seek(&f, 1, LV_FS_SEEK_CUR), LV_FS_RES_OK);
    EXPECT_EQ(c.seeks, seeks);
    lv_fs_tell(&f, &pos);
    EXPECT_EQ(pos, 13u);
    // The offset counts back from the end: 32 - 4 = 28.
    EXPECT_EQ(lv_fs_seek(&f, 4, LV_FS_SEEK_END), LV_FS_RES_OK);
    EXPECT_EQ(c.seeks, seeks + 1);
    lv_fs_tell(&f, &pos);
    EXPECT_EQ(pos, 28u);
    ASSERT_EQ(lv_fs_read(&f, buf, 1, &br), LV_FS_RES_OK);
    EXPECT_EQ(buf[0], 28);
    EXPECT_EQ(lv_fs_close(&f), LV_FS_RES_OK);
    EXPECT_EQ(c.open_now, 0);
}

TEST_F(Fs, WritesKeepTheCacheTrue) {
    drawtest::MemFs c;
    c.install('C', 8);
    c.files["/f"] = bytes_0_to(16);
    lv_fs_file_t f;
    // In C++ the OR of two enum values is an int, hence the cast.
    ASSERT_EQ(lv_fs_open(&f, "/f", (lv_fs_mode_t)(LV_FS_MODE_RD | LV_FS_MODE_WR)), LV_FS_RES_OK);
    uint8_t buf[8];
    uint32_t n = 0;
    ASSERT_EQ(lv_fs_read(&f, buf, 2, &n), LV_FS_RES_OK); // cache 0..7
    ASSERT_EQ(lv_fs_seek(&f, 6, LV_FS_SEEK_SET), LV_FS_RES_OK);
    // X and Y land on cached offsets 6 and 7, Z on offset 8 just past the cache, so both the
    // cached copy and the driver's file must change.
    ASSERT_EQ(lv_fs_write(&f, "XYZ", 3, &n), LV_FS_RES_OK); // 6..8: half in the cache
    EXPECT_EQ(n, 3u);
    uint32_t pos = 0;
    lv_fs_tell(&f, &pos);
    EXPECT_EQ(pos, 9u);
    int reads = c.reads;
    ASSERT_EQ(lv_fs_seek(&f, 5, LV_FS_SEEK_SET), LV_FS_RES_OK);
    ASSERT_EQ(lv_fs_read(&f, buf, 3, &n), LV_FS_RES_OK);
    // The escape ends at X because X is no hex digit; a letter from A to F there would be taken
    // into it.
    EXPECT_EQ(memcmp(buf, "\x05XY", 3), 0);
    EXPECT_EQ(c.reads, reads); // from the cache
    ASSERT_EQ(lv_fs_read(&f, buf, 2, &n), LV_FS_RES_OK);
    EXPECT_EQ(memcmp(buf, "Z\x09", 2), 0);
    EXPECT_EQ(c.files["/f"][8], 'Z');
    lv_fs_close(&f);
}

// No fixture is needed, as these functions work on the string alone. A dot counts only after the
// last slash or backslash.
TEST(FsPaths, ExtensionsAndPathParts) {
    EXPECT_STREQ(lv_fs_get_ext("/a/b.bin"), "bin");
    EXPECT_STREQ(lv_fs_get_ext("C:/x/y.image"), "image");
    EXPECT_STREQ(lv_fs_get_ext("x.tar.gz"), "gz");
    EXPECT_STREQ(lv_fs_get_ext("/a.b/c"), "");
    EXPECT_STREQ(lv_fs_get_ext("a.b\\c"), "");
    EXPECT_STREQ(lv_fs_get_ext("noext"), "");
    EXPECT_STREQ(lv_fs_get_ext("dot."), "");
    char p[32] = "/ext/a/b.txt";
    // This check has to come before lv_fs_up, which shortens the path in place.
    EXPECT_STREQ(lv_fs_get_last(p), "b.txt");
    EXPECT_STREQ(lv_fs_up(p), "/ext/a");
}

} // namespace
