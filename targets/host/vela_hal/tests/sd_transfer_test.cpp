// Block transfers: round trips at random addresses on every card kind, aligned and unaligned
// buffers, the range checks, DMA completion in device time, and transfers before the kernel.
#include <gtest/gtest.h>

#include <atomic>

#include <sys/stat.h>

#include <core/kernel.h>

#include "sd_test.h"

using namespace sd_test;

namespace {

// Moves blocks through the driver and checks the returned code, the data read back and, with peek,
// the card's own contents. The command counters and cycle stamps of the models show how a transfer
// was made, which its data alone cannot. Tests insert a card, then work inside run_up, where the
// card is already up; the models can still be queried after the run. The test without a kernel
// instead does its own driver start and bring-up in the early hook of vela_test::run.
struct Kind {
    const char* name;
    ModelCardConfig card;
};

// Both ways of addressing are covered for eMMC and SD, because the driver must turn a block number
// into a byte address for the 1 GiB cards: block 1000 becomes 512000.
const Kind kKinds[] = {
    {"eMMC, sector addressed", emmc()},
    {"eMMC, byte addressed", emmc(1ULL << 30)},
    {"SDHC", sd(4ULL << 30)},
    {"SDSC", sd(1ULL << 30)},
};

// The counts keep growing, so callers subtract a reading taken before the transfer.
uint32_t commands(uint8_t index) {
    return model_card_stats()->command_count[index];
}

} // namespace

TEST(SdTransfer, RandomRoundTripsAlignedAndUnaligned) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        insert(k.card);
        run_up([&] {
            // The fixed seed repeats the same sequence of draws for each card kind and on each
            // run, so a failure can be reproduced.
            std::mt19937 rng(1234);
            const uint32_t blocks = uint32_t(model_card_block_count());
            for (int i = 0; i < 16; i++) {
                uint32_t count = 1 + rng() % 40;
                // The + 1 lets a transfer end exactly at the last block: with 40 blocks on a card
                // of 2097152, the start ranges from 0 to 2097112.
                uint32_t block = rng() % (blocks - count + 1);
                bool unaligned = i % 2 == 1;
                SCOPED_TRACE(testing::Message() << count << " blocks at " << block
                                                << (unaligned ? " unaligned" : " aligned"));
                Bytes data = pattern(count, uint32_t(i));
                // One spare byte in front gives an odd address for the unaligned runs.
                Bytes out(data.size() + 4), in(data.size() + 4, 0xEE);
                uint8_t* w = out.data() + (unaligned ? 1 : 0);
                // The read uses another odd offset than the write. With 3 of the 4 spare bytes in
                // front, one is left behind the data, and that is the byte checked for 0xEE below.
                uint8_t* r = in.data() + (unaligned ? 3 : 0);
                memcpy(w, data.data(), data.size());

                // CMD24 and CMD17 write and read a single block, CMD25 and CMD18 several.
                uint32_t singles = commands(24) + commands(17);
                uint32_t multis = commands(25) + commands(18);
                // A failed assertion leaves only this lambda, so the remaining card kinds are
                // still tested.
                ASSERT_EQ(vela_hal_sdmmc_write_blocks(w, block, count, 10000), VelaHalSdErrorNone);
                ASSERT_EQ(vela_hal_sdmmc_read_blocks(r, block, count, 10000), VelaHalSdErrorNone);
                EXPECT_EQ(Bytes(r, r + data.size()), data);
                EXPECT_EQ(peek(block, count), data);
                EXPECT_EQ(in.back(), 0xEE) << "nothing past the buffer";
                if (unaligned) {
                    // Through the bounce block: one single-block command per block each way.
                    EXPECT_EQ(commands(24) + commands(17) - singles, 2 * count);
                    EXPECT_EQ(commands(25) + commands(18) - multis, 0u);
                } else if (count > 1) {
                    // One multi-block command for the write and one for the read. An aligned
                    // transfer of a single block matches neither branch, so its commands are not
                    // counted.
                    EXPECT_EQ(commands(25) + commands(18) - multis, 2u);
                    EXPECT_EQ(commands(24) + commands(17) - singles, 0u);
                }
            }
            EXPECT_TRUE(vela_hal_sd_alive());
        });
    }
}

TEST(SdTransfer, RangeChecksAtTheEndOfTheCard) {
    insert(emmc(1ULL << 30));
    const uint32_t last = 2097152 - 1;
    // A transfer may end at the capacity but not pass it: 2097144 + 8 = 2097152 is accepted, 9
    // blocks from there are refused. A count of zero succeeds without a command, even at block
    // 2097152.
    struct Range {
        uint32_t block, count;
        VelaHalSdError result;
        bool touches_card;
    };
    const Range cases[] = {
        {last, 1, VelaHalSdErrorNone, true},
        {last - 7, 8, VelaHalSdErrorNone, true},
        {last - 7, 9, VelaHalSdErrorParam, false},
        {last + 1, 1, VelaHalSdErrorParam, false},
        {0xFFFFFFFFu, 2, VelaHalSdErrorParam, false}, // the sum wraps in 32 bits
        {5, 0, VelaHalSdErrorNone, false},
        {last + 1, 0, VelaHalSdErrorNone, false},
    };
    run_up([&] {
        for (const Range& c : cases) {
            for (bool write : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.count << " blocks at " << c.block
                                                << (write ? " write" : " read"));
                // The extra block keeps the buffer from being empty when the count is zero.
                Bytes buffer(size_t(c.count) * 512 + 512, 0x5A);
                uint32_t before = model_card_stats()->commands;
                VelaHalSdError result =
                    write ? vela_hal_sdmmc_write_blocks(buffer.data(), c.block, c.count, 10000)
                          : vela_hal_sdmmc_read_blocks(buffer.data(), c.block, c.count, 10000);
                EXPECT_EQ(result, c.result);
                EXPECT_EQ(model_card_stats()->commands != before, c.touches_card);
                EXPECT_TRUE(vela_hal_sd_alive());
                if (!c.touches_card && !write) {
                    // A read that sends no command must also leave the caller's buffer as it was.
                    EXPECT_EQ(buffer, Bytes(buffer.size(), 0x5A));
                }
            }
        }
    });
    // Three refused ranges, each tried as a read and as a write, log one line apiece; the zero
    // counts log no error.
    std::vector<std::string> expected(6, "E[VelaHalSDMMC] Address out of range");
    EXPECT_EQ(driver_errors(), expected);
}

TEST(SdTransfer, DmaCompletesAtTheBusAndCardTimes) {
    // 48 MHz, 4 data lines: a block is 512 * 2 + 18 clocks (21.708 us), a command with its
    // response 104 clocks (2.167 us); written blocks add Nwr and the CRC status (10 clocks).
    struct Timing {
        const char* name;
        ModelCardConfig card;
        bool write;
        uint32_t blocks;
        double expected_us;
    };
    // Clocks divided by 48 give microseconds. For the 64-block eMMC read that makes 2.2 + 100 +
    // 1389.3 + 252 = 1743.5 us, with 63 gaps between 64 blocks.
    const double block_us = 1042 / 48.0, write_block_us = 1052 / 48.0, cmd_us = 104 / 48.0;
    const Timing cases[] = {
        {"eMMC read 1", emmc(), false, 1, cmd_us + 100 + block_us},
        {"eMMC read 64", emmc(), false, 64, cmd_us + 100 + 64 * block_us + 63 * 4},
        {"eMMC write 1", emmc(), true, 1, cmd_us + write_block_us + 300},
        {"eMMC write 64", emmc(), true, 64, cmd_us + 64 * (write_block_us + 30)},
        {"SD read 64", sd(4ULL << 30), false, 64, cmd_us + 250 + 64 * block_us + 63 * 8},
        {"SD write 64", sd(4ULL << 30), true, 64, cmd_us + 64 * (write_block_us + 50)},
    };
    for (const Timing& t : cases) {
        SCOPED_TRACE(t.name);
        insert(t.card);
        uint64_t call_ns = 0;
        run_up([&] {
            Bytes buffer = pattern(t.blocks, 3);
            uint64_t start = sim_time_ns();
            VelaHalSdError result =
                t.write ? vela_hal_sdmmc_write_blocks(buffer.data(), 64, t.blocks, 10000)
                        : vela_hal_sdmmc_read_blocks(buffer.data(), 64, t.blocks, 10000);
            // Time as the caller sees it, including the driver's work before and after the data.
            call_ns = sim_time_ns() - start;
            EXPECT_EQ(result, VelaHalSdErrorNone);
        });
        ModelSdmmcTransfer last = model_sdmmc_last_transfer();
        EXPECT_EQ(last.blocks, t.blocks);
        EXPECT_EQ(last.to_card, t.write);
        // Data end must be the only flag, so no error was raised along with it.
        EXPECT_EQ(last.end_flags, MODEL_SDMMC_STA_DATAEND);
        double data_us = double(last.end_cycle - last.start_cycle) / SIM_CPU_CYCLES_PER_US;
        EXPECT_NEAR(data_us, t.expected_us, 2.0);
        // The caller wakes soon after the data end: the stop command, the deferred event and
        // the status poll, plus the card's busy after a stopped write.
        double call_us = call_ns / 1000.0;
        EXPECT_GT(call_us, t.expected_us);
        EXPECT_LT(call_us, t.expected_us + 1100);
    }
}

TEST(SdTransfer, TheCallerSleepsWhileTheDmaRuns) {
    insert(emmc());
    // Written by the reading thread and polled by the background one, hence atomic.
    std::atomic<bool> done{false};
    uint64_t polls = 0;
    run_up([&] {
        // Below the kernel's timer task, so the deferred completion still gets through.
        vela_test::spawn("Background", VelaThreadPriority(1), [&] {
            while (!done) {
                polls++;
                sim_cpu_poll();
            }
        });
        Bytes buffer(256 * 512);
        EXPECT_EQ(vela_hal_sdmmc_read_blocks(buffer.data(), 0, 256, 10000), VelaHalSdErrorNone);
        done = true;
        // Sleeping gives the lower-priority thread the processor, so it can see the flag and
        // finish before the locals it refers to go away.
        vela_delay_ms(1);
    });
    // 256 blocks take 6.6 ms; a poll is 0.2 us. Nearly all of it went to the other thread.
    EXPECT_GT(polls, 30000u);
}

TEST(SdTransfer, WorksBeforeTheKernelByPolling) {
    insert(sd(4ULL << 30));
    VelaHalSdError up = VelaHalSdErrorOther, write = VelaHalSdErrorOther,
                   read = VelaHalSdErrorOther, late = VelaHalSdErrorNone;
    Bytes data = pattern(8, 11), back(8 * 512), big(512 * 512);
    // The kernel's own body is empty; all the work happens in the last argument, before the kernel
    // starts, with the driver told so by the false.
    vela_test::run([] {}, VelaThreadPriorityNormal,
                   [&] {
                       vela_hal_sdmmc_init(false);
                       up = vela_hal_sdmmc_init_card();
                       // A limit beyond one wrap of the cycle counter (26.8 s) is fine too.
                       write = vela_hal_sdmmc_write_blocks(data.data(), 1000, 8, 60000);
                       read = vela_hal_sdmmc_read_blocks(back.data(), 1000, 8, 10000);
                       // 512 blocks need about 11 ms on the bus, so a 2 ms limit must expire. It
                       // goes last, after the transfers whose data is compared.
                       late = vela_hal_sdmmc_read_blocks(big.data(), 0, 512, 2);
                   });
    EXPECT_EQ(up, VelaHalSdErrorNone);
    EXPECT_EQ(write, VelaHalSdErrorNone);
    EXPECT_EQ(read, VelaHalSdErrorNone);
    EXPECT_EQ(back, data);
    EXPECT_EQ(peek(1000, 8), data);
    EXPECT_EQ(late, VelaHalSdErrorTimeout) << "polled completion keeps its limit";
}

TEST(SdTransfer, SparseImageCostsOnlyWhatIsWritten) {
    std::string path = scratch_path("sparse");
    ModelCardConfig card = emmc(1ULL << 30);
    // The configuration keeps only a pointer, so the path string has to outlive the card.
    card.image_path = path.c_str();
    insert(card);
    run_up([] {
        Bytes data = pattern(16, 5);
        // 16 blocks are 8 KiB, placed about 63 MB into the image, so the file has a long unwritten
        // stretch before them.
        EXPECT_EQ(vela_hal_sdmmc_write_blocks(data.data(), 123456, 16, 10000), VelaHalSdErrorNone);
    });
    model_card_detach();
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), 1ULL << 30);
    // st_blocks counts units of 512 bytes. The file shows its full 1 GiB as size but may occupy
    // less than 1 MiB.
    EXPECT_LT(uint64_t(st.st_blocks) * 512, 1ULL << 20) << "allocated on disk";
    unlink(path.c_str());
}
