// Faults during transfers: each injected card fault gives its error and log line and leaves the
// card dead; a timed-out DMA stops touching memory; a power cut keeps earlier blocks whole and
// later ones untouched across a remount; and the host error to result mapping.
#include <gtest/gtest.h>

#include <core/kernel.h>

#include "../vela_hal_sdmmc_i.h"
#include "sd_test.h"

using namespace sd_test;

namespace {

// Puts a modelled card in place, fills its blocks with a known pattern and brings the driver up
// before a fault is armed, so the fault strikes the transfer and not the bring-up. Results are
// taken inside the running kernel and compared afterwards with the driver's error lines and the
// card's contents. Old and new data use different patterns, which shows exactly how many blocks of
// a broken write arrived. The last test needs no card and checks only the error mapping.
constexpr uint32_t kBlock = 16;
constexpr uint32_t kCount = 8;

// The text is fixed to 8 blocks at 0x10, which is kCount at kBlock; the single-block case has to
// spell out its own line.
std::string at16(const char* what) {
    return std::string("E[VelaHalSDMMC] ") + what + " for 8 blocks at 0x00000010";
}

} // namespace

TEST(SdFault, EachFaultGivesItsErrorAndLogAndKillsTheCard) {
    struct Case {
        const char* name;
        ModelCardFault fault;
        uint8_t command;
        // Counts the blocks that still pass before the fault, so 2 makes the third block fail.
        uint32_t skip;
        bool write;
        uint32_t count;
        VelaHalSdError result;
        std::string log;
        uint32_t blocks_written; // blocks of the new data that reached the image
    };
    // The logged number combines host error bits: 0x2 is a data CRC failure, 0x4 a command timeout
    // and 0x8 a data timeout. A pulled card gives 0x8 | 0x4 = 0xc and the single block 0x2 | 0x4 =
    // 0x6. Since two bits have no single result, both cases return the general error.
    const Case cases[] = {
        {"read command missed", ModelCardFaultCommandTimeout, 18, 0, false, kCount,
         VelaHalSdErrorOther, at16("sdmmc_read_blocks_dma call failed"), 0},
        {"write command response garbled", ModelCardFaultCommandCrc, 25, 0, true, kCount,
         VelaHalSdErrorOther, at16("sdmmc_write_blocks_dma call failed"), 0},
        {"read block 3 fails its CRC", ModelCardFaultDataCrc, 0, 2, false, kCount,
         VelaHalSdErrorDataCrcFail, at16("DMA operation error 0x00000002"), 0},
        {"write block 3 refused", ModelCardFaultDataCrc, 0, 2, true, kCount,
         VelaHalSdErrorDataCrcFail, at16("DMA operation error 0x00000002"), 2},
        {"read block 4 never comes", ModelCardFaultDataTimeout, 0, 3, false, kCount,
         VelaHalSdErrorDataTimeout, at16("DMA operation error 0x00000008"), 0},
        {"write block 2 busy for ever", ModelCardFaultDataTimeout, 0, 1, true, kCount,
         VelaHalSdErrorDataTimeout, at16("DMA operation error 0x00000008"), 1},
        // The stop command then times out too: two errors at once.
        {"card pulled during a read", ModelCardFaultVanish, 0, 4, false, kCount,
         VelaHalSdErrorOther, at16("DMA operation error 0x0000000c"), 0},
        // A single-block read has nothing left to stop, so the stop command adds its timeout.
        {"single block fails its CRC", ModelCardFaultDataCrc, 0, 0, false, 1, VelaHalSdErrorOther,
         "E[VelaHalSDMMC] DMA operation error 0x00000006 for 1 blocks at "
         "0x00000010",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        insert(emmc());
        Bytes old = pattern(kCount, 1), fresh = pattern(kCount, 2);
        model_card_poke(kBlock, kCount, old.data());
        VelaHalSdError result = VelaHalSdErrorNone, info_result = VelaHalSdErrorNone;
        bool alive = true, alive_after_retry = true;
        uint32_t retry_commands = 0;
        Bytes back(kCount * 512);
        run_up([&] {
            // Armed only now, with the driver already up. The command index matters for the first
            // two cases, where 18 and 25 are the multi-block read and write commands.
            model_card_fault(c.fault, c.command, c.skip);
            result = c.write ? vela_hal_sdmmc_write_blocks(fresh.data(), kBlock, c.count, 10000)
                             : vela_hal_sdmmc_read_blocks(back.data(), kBlock, c.count, 10000);
            alive = vela_hal_sd_alive();
            VelaHalSdInfo info;
            info_result = vela_hal_sdmmc_get_card_info(&info);
            // A dead card is still tried, and stays dead whatever the outcome.
            uint32_t before = model_card_stats()->commands;
            vela_hal_sdmmc_read_blocks(back.data(), kBlock, kCount, 10000);
            retry_commands = model_card_stats()->commands - before;
            alive_after_retry = vela_hal_sd_alive();
        });
        EXPECT_EQ(result, c.result);
        EXPECT_FALSE(alive);
        EXPECT_EQ(info_result, VelaHalSdErrorCardAbsent);
        ASSERT_FALSE(driver_errors().empty());
        // Only the first line is compared, because the retry on the dead card may log errors of
        // its own.
        EXPECT_EQ(driver_errors()[0], c.log);
        Bytes expected = old;
        // The expected image is the old data with the arrived blocks laid over its start. With 2
        // blocks written, the first 1024 bytes are new; for reads nothing is replaced.
        memcpy(expected.data(), fresh.data(), size_t(c.blocks_written) * 512);
        EXPECT_EQ(peek(kBlock, kCount), expected);
        // A card that has vanished is left out, so nothing is demanded of its retry.
        if (c.fault != ModelCardFaultVanish) {
            EXPECT_GT(retry_commands, 0u);
        }
        EXPECT_FALSE(alive_after_retry) << "only a bring-up revives the card";
        EXPECT_FALSE(sim_nvic_is_enabled(MODEL_SDMMC_IRQ)) << "handler removed";
    }
}

TEST(SdFault, TimedOutDmaStopsWritingIntoTheBuffer) {
    insert(emmc());
    Bytes image = pattern(512, 9);
    model_card_poke(0, 512, image.data());
    // The fill value marks bytes the transfer never reached, and the second buffer keeps a
    // snapshot from the moment the call returned.
    Bytes buffer(512 * 512, 0xA5), at_return;
    VelaHalSdError result = VelaHalSdErrorNone;
    VelaHalSdError info_result = VelaHalSdErrorNone;
    run_up([&] {
        // 512 blocks take 12 ms; the caller gives up after 2.
        result = vela_hal_sdmmc_read_blocks(buffer.data(), 0, 512, 2);
        at_return = buffer;
        // Far longer than the whole transfer would need, so a DMA left running would finish here
        // and change the buffer.
        vela_delay_ms(50);
        VelaHalSdInfo info;
        info_result = vela_hal_sdmmc_get_card_info(&info);
    });
    EXPECT_EQ(result, VelaHalSdErrorTimeout);
    EXPECT_EQ(info_result, VelaHalSdErrorCardAbsent);
    EXPECT_EQ(driver_errors(),
              std::vector<std::string>{"E[VelaHalSDMMC] DMA operation timeout for 512 blocks at "
                                       "0x00000000"});
    // Some blocks had arrived; none arrived after the call returned.
    EXPECT_NE(at_return, Bytes(buffer.size(), 0xA5));
    EXPECT_EQ(buffer, at_return);
    // The last byte still has its fill value, so the call gave up before the transfer was
    // complete.
    EXPECT_EQ(buffer[buffer.size() - 1], 0xA5);
}

TEST(SdFault, PowerCutKeepsEarlierBlocksAndNeverWritesLaterOnes) {
    const uint32_t block = 100, count = 16, cut_at = 5;
    std::string path = scratch_path("powercut");
    unlink(path.c_str());
    ModelCardConfig card = emmc();
    card.image_path = path.c_str();
    Bytes old = pattern(count, 21), fresh = pattern(count, 22);
    Bytes expected = old;
    // Five whole blocks, 2560 bytes, are new and the other eleven keep their old contents.
    memcpy(expected.data(), fresh.data(), cut_at * 512);

    // In one process: the driver sees the card die, then the image is opened again.
    insert(card);
    model_card_poke(block, count, old.data());
    VelaHalSdError result = VelaHalSdErrorNone;
    run_up([&] {
        model_card_fault(ModelCardFaultPowerCut, 0, cut_at);
        result = vela_hal_sdmmc_write_blocks(fresh.data(), block, count, 10000);
    });
    EXPECT_TRUE(model_card_power_was_cut());
    EXPECT_EQ(model_card_stats()->blocks_written, cut_at);
    EXPECT_EQ(result, VelaHalSdErrorOther);
    EXPECT_EQ(driver_errors()[0],
              "E[VelaHalSDMMC] DMA operation error 0x0000000c for 16 blocks at 0x00000064");
    // Detaching closes the first session, so the following read has to get its data from the image
    // file and not from the card's earlier state.
    model_card_detach();

    card.size_bytes = 0; // whatever the image holds
    insert(card);
    Bytes back(count * 512);
    run_up([&] {
        EXPECT_EQ(vela_hal_sdmmc_read_blocks(back.data(), block, count, 10000), VelaHalSdErrorNone);
    });
    EXPECT_EQ(back, expected);

    // The simulator's way: the cut ends the run, and the next run finds the same image.
    model_card_poke(block, count, old.data());
    // Detached in the parent first, so that the child opens the image itself and the parent later
    // sees only what the child left in the file.
    model_card_detach();
    EXPECT_EXIT(
        {
            insert(card);
            model_card_set_power_cut_hook([](void*) { sim_exit(SimExitReset); }, nullptr);
            run_up([&] {
                model_card_fault(ModelCardFaultPowerCut, 0, cut_at);
                vela_hal_sdmmc_write_blocks(fresh.data(), block, count, 10000);
            });
            exit(9); // not reached: the cut ended the run
        },
        testing::ExitedWithCode(0), "");
    insert(card);
    EXPECT_EQ(peek(block, count), expected);
    model_card_detach();
    unlink(path.c_str());
}

// A single host bit selects one result and zero means no error, while both command errors fall
// into the general one. Two bits together also give the general error, even when one of them has
// its own result: a data CRC failure with a data timeout is neither of the two.
TEST(SdFault, HostErrorsMapOneBitToOneResult) {
    struct Map {
        uint32_t host;
        VelaHalSdError result;
    };
    const Map cases[] = {
        {0, VelaHalSdErrorNone},
        {SDMMC_ERROR_CMD_CRC_FAIL, VelaHalSdErrorOther},
        {SDMMC_ERROR_DATA_CRC_FAIL, VelaHalSdErrorDataCrcFail},
        {SDMMC_ERROR_CMD_RSP_TIMEOUT, VelaHalSdErrorOther},
        {SDMMC_ERROR_DATA_TIMEOUT, VelaHalSdErrorDataTimeout},
        {SDMMC_ERROR_RX_OVERRUN, VelaHalSdErrorRxOverrun},
        {SDMMC_ERROR_ADDR_MISALIGNED, VelaHalSdErrorAddrMisaligned},
        {SDMMC_ERROR_LOCK_UNLOCK_FAILED, VelaHalSdErrorLockUnlockFailed},
        {SDMMC_ERROR_ILLEGAL_CMD, VelaHalSdErrorIllegalCmd},
        {SDMMC_ERROR_GENERAL_UNKNOWN_ERR, VelaHalSdErrorGeneralUnknownErr},
        {SDMMC_ERROR_AKE_SEQ_ERR, VelaHalSdErrorAkeSeqErr},
        {SDMMC_ERROR_INVALID_VOLTRANGE, VelaHalSdErrorInvalidVoltRange},
        {SDMMC_ERROR_ADDR_OUT_OF_RANGE, VelaHalSdErrorAddrOutOfRange},
        {SDMMC_ERROR_REQUEST_NOT_APPLICABLE, VelaHalSdErrorRequestNotApplicable},
        {SDMMC_ERROR_UNSUPPORTED_FEATURE, VelaHalSdErrorUnsupportedFeature},
        {SDMMC_ERROR_DMA, VelaHalSdErrorDma},
        {SDMMC_ERROR_TIMEOUT, VelaHalSdErrorTimeout},
        {SDMMC_ERROR_DATA_CRC_FAIL | SDMMC_ERROR_DATA_TIMEOUT, VelaHalSdErrorOther},
        {SDMMC_ERROR_TIMEOUT | SDMMC_ERROR_CMD_CRC_FAIL, VelaHalSdErrorOther},
    };
    for (const Map& m : cases) {
        // The host value is printed in hexadecimal on failure, which makes the offending bit easy
        // to spot.
        EXPECT_EQ(sdmmc_error_from_host(m.host), m.result) << std::hex << m.host;
    }
}
