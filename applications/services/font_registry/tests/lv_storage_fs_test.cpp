// The graphics library's file access through the storage driver on drive 'C' on the simulated
// board: paths without a drive letter reach it, reads go through the library's 5120-byte cache,
// a missing file opens no storage file, and seeks from the end clamp at the start.
#include <gtest/gtest.h>

#include <string>

#include <lvgl.h>

#include <core/log.h>

#include "lv_storage_fs.h"
#include "storage_test.h"

namespace {

const char* const kPath = "/ext/data.bin";

std::string pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; i++) {
        data[i] = (char)(i * 7 + i / 251);
    }
    return data;
}

void with_library(const std::string& content, const std::function<void(Storage*)>& body) {
    storage_test::attach_card(storage_test::test_dir() + "/card.img", 320ull << 20);
    storage_test::partition_card();
    storage_test::run(
        [&](Storage* storage) { ASSERT_TRUE(storage_test::write_file(storage, kPath, content)); });
    storage_test::run([&](Storage* storage) {
        lv_init();
        lv_storage_driver_init();
        body(storage);
    });
}

TEST(LvStorageFs, ReadsThroughTheDefaultDriveInPiecesOfAnySize) {
    const std::string data = pattern(12000);
    std::string got;
    uint32_t tell_after = 0;
    with_library(data, [&](Storage*) {
        lv_fs_file_t file;
        ASSERT_EQ(lv_fs_open(&file, kPath, LV_FS_MODE_RD), LV_FS_RES_OK);
        // Small reads inside the cache, one across its end, one larger than the cache.
        for (uint32_t piece : {1u, 100u, 5000u, 31u, 6000u, 2000u}) {
            std::string buf(piece, '\0');
            uint32_t read = 0;
            ASSERT_EQ(lv_fs_read(&file, buf.data(), piece, &read), LV_FS_RES_OK);
            got.append(buf.data(), read);
        }
        lv_fs_tell(&file, &tell_after);
        EXPECT_EQ(lv_fs_close(&file), LV_FS_RES_OK);
    });
    EXPECT_EQ(got, data);
    EXPECT_EQ(tell_after, data.size());
}

TEST(LvStorageFs, SeekFromTheEndPastTheSizeLandsAtTheStart) {
    const std::string data = pattern(300);
    uint32_t positions[2] = {};
    char first = 0;
    with_library(data, [&](Storage*) {
        lv_fs_file_t file;
        ASSERT_EQ(lv_fs_open(&file, "C:/ext/data.bin", LV_FS_MODE_RD), LV_FS_RES_OK);
        ASSERT_EQ(lv_fs_seek(&file, 100, LV_FS_SEEK_END), LV_FS_RES_OK);
        lv_fs_tell(&file, &positions[0]);
        ASSERT_EQ(lv_fs_seek(&file, 301, LV_FS_SEEK_END), LV_FS_RES_OK);
        lv_fs_tell(&file, &positions[1]);
        uint32_t read = 0;
        lv_fs_read(&file, &first, 1, &read);
        lv_fs_close(&file);
    });
    EXPECT_EQ(positions[0], 200u);
    EXPECT_EQ(positions[1], 0u);
    EXPECT_EQ(first, data[0]);
}

TEST(LvStorageFs, MissingFileFailsAndLeavesNoStorageFileBehind) {
    lv_fs_res_t result = LV_FS_RES_OK;
    with_library(pattern(10), [&](Storage*) {
        vela_log_set_level(VelaLogLevelTrace);
        lv_fs_file_t file;
        result = lv_fs_open(&file, "/ext/none.bin", LV_FS_MODE_RD);
    });
    EXPECT_NE(result, LV_FS_RES_OK);
    // The client traces every file object it makes and frees.
    int made = 0, freed = 0;
    for (const std::string& line : storage_test::log_lines("StorageApi")) {
        made += line.size() > 6 && line.compare(line.size() - 6, 6, " alloc") == 0;
        freed += line.size() > 5 && line.compare(line.size() - 5, 5, " free") == 0;
    }
    EXPECT_EQ(made, 1);
    EXPECT_EQ(freed, 1);
}

} // namespace
