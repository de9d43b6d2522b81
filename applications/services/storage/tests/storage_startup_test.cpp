// Start-up of the storage service on different cards (none, blank, backup volumes around the
// 513 MiB limit) and its shutdown on the power service's event.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <core/event_flag.h>
#include <core/kernel.h>
#include <storage/storage_i.h>

#include "kernel_test.h"
#include "storage_test.h"

namespace {

using namespace storage_test;

// Writes the low byte first, as MBR and FAT structures require, whatever the byte order of the
// host and the alignment of `p`.
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

// Fills one 16 byte entry of the partition table, which begins at byte 446, so index 1 lies at
// 462. The index must be 0 to 3, since the signature follows at 510. The cylinder fields get their
// maximum, which leaves the start and length in sectors to count.
void mbr_entry(uint8_t* mbr, int index, uint8_t type, uint32_t start, uint32_t sectors) {
    uint8_t* e = mbr + 446 + 16 * index;
    e[1] = 0xFE;
    e[2] = 0xFF;
    e[3] = 0xFF;
    e[4] = type;
    e[5] = 0xFE;
    e[6] = 0xFF;
    e[7] = 0xFF;
    put32(e + 8, start);
    put32(e + 12, sectors);
}

// A FAT32 volume of exactly `clusters` clusters of one sector at `start`; returns its sectors.
uint32_t write_fat32(uint32_t start, uint32_t clusters) {
    const uint32_t reserved = 32;
    // Each cluster takes four bytes, plus two reserved entries, rounded up to whole sectors. For
    // 1050624 clusters that is 4202504 bytes, or 8209 sectors per table.
    const uint32_t fat_sectors = ((clusters + 2) * 4 + 511) / 512;
    const uint32_t total = reserved + 2 * fat_sectors + clusters;
    uint8_t boot[512] = {};
    memcpy(boot, "\xEB\x58\x90MSWIN4.1", 11);
    put16(boot + 11, 512);
    // One sector per cluster lets the caller set the volume's size in steps of 512 bytes, which
    // the tests at the size limit depend on.
    boot[13] = 1;
    put16(boot + 14, reserved);
    boot[16] = 2;
    boot[21] = 0xF8;
    put16(boot + 24, 63);
    put16(boot + 26, 255);
    put32(boot + 28, start);
    put32(boot + 32, total);
    put32(boot + 36, fat_sectors);
    put32(boot + 44, 2);
    // Sector 1 holds the information block and sector 6 the copy of the boot sector. Both numbers
    // must match the places written below.
    put16(boot + 48, 1);
    put16(boot + 50, 6);
    boot[64] = 0x80;
    boot[66] = 0x29;
    put32(boot + 67, 0x12345678);
    memcpy(boot + 71, "NO NAME    FAT32   ", 19);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    model_card_poke(start, 1, boot);
    model_card_poke(start + 6, 1, boot);

    uint8_t info[512] = {};
    put32(info, 0x41615252);
    put32(info + 484, 0x61417272);
    // All ones mark the free count and the next free cluster as unknown, so no figure has to be
    // computed here.
    put32(info + 488, 0xFFFFFFFF);
    put32(info + 492, 0xFFFFFFFF);
    put32(info + 508, 0xAA550000);
    model_card_poke(start + 1, 1, info);

    uint8_t fat[512] = {};
    put32(fat, 0x0FFFFFF8);
    put32(fat + 4, 0x0FFFFFFF);
    put32(fat + 8, 0x0FFFFFFF); // the root folder, cluster 2
    model_card_poke(start + reserved, 1, fat);
    model_card_poke(start + reserved + fat_sectors, 1, fat);
    return total;
}

// A card whose first partition holds a FAT32 volume of `clusters` 512-byte clusters.
void make_card_with_backup_clusters(uint32_t clusters) {
    attach_card(test_dir() + "/card.img", 600ULL << 20);
    const uint32_t p1 = write_fat32(2048, clusters);
    // Rounds the end of the first partition up to the next full MiB. At 1050624 clusters the
    // volume ends at sector 1069122 and the second partition starts at 1071104; with its 64 MiB it
    // still fits on the 600 MiB card.
    const uint32_t p2_start = (2048 + p1 + 2047) / 2048 * 2048;
    uint8_t mbr[512] = {};
    mbr_entry(mbr, 0, 0x0C, 2048, p1);
    mbr_entry(mbr, 1, 0x07, p2_start, 64 * 2048);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    model_card_poke(0, 1, mbr);
}

// A MiB has 2048 sectors and a cluster is one sector, so this is 1050624 clusters, exactly 513
// MiB.
constexpr uint32_t k513MiBClusters = 513U * 2048U;

TEST(StorageStartup, BackupOfJustUnder513MiBPassesTheCheck) {
    // One cluster less puts the volume 512 bytes below the limit, the largest size that passes.
    make_card_with_backup_clusters(k513MiBClusters - 1);
    run([](Storage* storage) {
        EXPECT_EQ(storage_common_stat(storage, "/bkp/x", nullptr), FSE_NOT_EXIST) << "mounted";
        File* file = storage_file_alloc(storage);
        EXPECT_FALSE(storage_file_open(file, "/bkp/x", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        EXPECT_EQ(storage_file_get_error(file), FSE_DENIED) << "and read-only";
        storage_file_free(file);
        // The main partition holds no volume here.
        EXPECT_EQ(storage_common_stat(storage, "/ext/x", nullptr), FSE_NOT_READY);
        // The only complaint concerns the main volume, so the backup was mounted and checked
        // without a message.
        EXPECT_EQ(log_lines("Storage"),
                  (std::vector<std::string>{"E External mount failed: not ready"}));
    });
}

// The limit itself already counts as too big. Start-up then stops before the main volume, which is
// why no line about an external mount follows in the log.
TEST(StorageStartup, BackupOfExactly513MiBMountsNothing) {
    make_card_with_backup_clusters(k513MiBClusters);
    run([](Storage* storage) {
        EXPECT_EQ(storage_common_stat(storage, "/bkp/x", nullptr), FSE_NOT_READY);
        EXPECT_EQ(storage_common_stat(storage, "/ext/x", nullptr), FSE_NOT_READY);
        EXPECT_EQ(log_lines("Storage"),
                  (std::vector<std::string>{"E Backup partition is too big, probably old "
                                            "partition table, size: 513MiB"}));
    });
}

TEST(StorageStartup, NoCardOrBlankCardLeavesTheServiceAnswering) {
    // 64 MiB is 131072 sectors, the figure expected in the log message below.
    attach_card(test_dir() + "/card.img", 64ULL << 20);
    run([](Storage* storage) {
        EXPECT_EQ(storage_common_stat(storage, "/ext/x", nullptr), FSE_NOT_READY);
        EXPECT_EQ(storage_common_stat(storage, "/elsewhere", nullptr), FSE_INVALID_NAME);
        EXPECT_EQ(log_lines("Storage"),
                  (std::vector<std::string>{"E Backup mount failed: not ready"}));
        // Too small for the two partitions: refused before anything is written.
        send_backup_read_only(storage, false);
        // The protection had to be lifted first; otherwise the request would be denied before the
        // card's size was looked at.
        EXPECT_EQ(send_path_command(storage, StorageCommandSDMakePartitions, "/"),
                  FSE_INVALID_PARAMETER);
        EXPECT_EQ(
            log_lines("StorageExt"),
            (std::vector<std::string>{"E Card too small for two partitions: 131072 sectors"}));
        EXPECT_EQ(model_card_stats()->blocks_written, 0u);
    });
    // The second run starts the service with no card at all. The failure comes earlier, at the
    // card's initialisation, but requests are still answered.
    model_card_eject();
    run([](Storage* storage) {
        EXPECT_EQ(storage_common_stat(storage, "/bkp/x", nullptr), FSE_NOT_READY);
        EXPECT_EQ(log_lines("Storage"), (std::vector<std::string>{"E Storage bsp init failed: 1"}));
    });
}

TEST(StorageStartup, ShutdownFlushesWritersThenTakesNoMoreMessages) {
    attach_card(test_dir() + "/card.img", 320ULL << 20);
    partition_card();
    run([](Storage* storage) {
        ASSERT_TRUE(write_file(storage, "/ext/old", "0123456789"));
        File* writer = storage_file_alloc(storage);
        File* reader = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(writer, "/ext/log.txt", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        ASSERT_TRUE(storage_file_open(reader, "/ext/old", FSAM_READ, FSOM_OPEN_EXISTING));
        // Less than a sector: it stays in the file's buffer until synced.
        ASSERT_EQ(storage_file_write(writer, "kept line\n", 10), 10u);

        // Other power events change nothing.
        publish_power_event(PowerEventBatteryLowStart);
        // An answer to this request shows that the service is still running after the unrelated
        // event.
        EXPECT_EQ(storage_file_size(reader), 10u);

        VelaEventFlag* flags = vela_event_flag_alloc();
        vela_test::spawn("PowerSrv", VelaThreadPriorityNormal, [flags] {
            publish_power_event(PowerEventShutdown);
            vela_event_flag_set(flags, 1); // returns once the shutdown was answered
        });
        vela_test::spawn("Late", VelaThreadPriorityNormal, [storage, flags] {
            // Two threads wait for bit 1, so neither may clear it, or the other would miss it. Bit
            // 2 would report that the late request was answered.
            vela_event_flag_wait(flags, 1, VelaFlagWaitAny | VelaFlagNoClear, VelaWaitForever);
            storage_common_stat(storage, "/ext/old", nullptr);
            vela_event_flag_set(flags, 2); // never, the service has stopped taking messages
        });
        EXPECT_EQ(vela_event_flag_wait(flags, 1, VelaFlagWaitAny | VelaFlagNoClear, 1000), 1u);
        // The timeout is the expected result: the late stat gets no reply. `writer` and `reader`
        // are not freed afterwards, because freeing an open file sends a close that would wait
        // just as long.
        EXPECT_EQ(vela_event_flag_wait(flags, 2, VelaFlagWaitAny | VelaFlagNoClear, 60000),
                  VelaFlagErrorTimeout);
        EXPECT_EQ(log_lines("StorageProcessing"),
                  (std::vector<std::string>{"I Storage shutdown done"}));
        // The device now powers off without closing anything.
    });
    // Starts the service again on the same card. The line can only be there if the shutdown synced
    // the file, because `writer` was never closed.
    run([](Storage* storage) {
        std::string content;
        ASSERT_TRUE(read_file(storage, "/ext/log.txt", &content));
        EXPECT_EQ(content, "kept line\n");
    });
}

} // namespace
