// Card bring-up: both card kinds and their capacities, the bus width, clock and data rate the
// driver settles on, the identification fields, and bring-ups that fail.
#include <gtest/gtest.h>

#include "sd_test.h"

using namespace sd_test;

namespace {

// Brings modelled cards up through the driver, then compares the driver's answers with the state
// the controller and card models hold afterwards. Each table row gets a fresh board from insert,
// and the body copies its results into locals that are checked once the run has ended. Rows meant
// to succeed use run_up, which brings the card up before the body; rows meant to fail use run and
// call the bring-up themselves, so its error can be compared. The driver tries MMC first, so a
// working SD card's expected log also holds the failed MMC attempt.
const std::string kInit = "I[VelaHalSDMMC] Init OK";
const std::string kNoMmc = "E[VelaHalSDMMC] sdmmc_mmc_power_on failed with error 0x00000004";
const std::string kTrySd = "I[VelaHalSDMMC] MMC init failed, trying SD card";
const std::string kSdV2 = "D[VelaHalSDMMC] Response to CMD8, assume SD card v2.x";

// One bring-up and its expected outcome. The version and speed are compared for SD rows only and
// power_class for eMMC rows only, so in other rows those values have no effect.
struct Case {
    const char* name;
    ModelCardConfig card;
    uint32_t kernel_hz;
    VelaHalSdType type;
    VelaHalSdVersion version;
    VelaHalSdSpeed speed;
    // Capacity in 512-byte blocks: 4 GiB / 512 = 8388608.
    uint32_t blocks;
    // Whole hertz, rounded down: 160000000 / 6 gives 26666666.
    uint32_t bus_hz;
    bool ddr;
    uint8_t power_class; // eMMC
    // The driver's complete log at Debug level, in order; one extra or missing line fails the row.
    std::vector<std::string> log;
};

ModelCardConfig sd_v1(uint64_t bytes) {
    ModelCardConfig c = sd(bytes);
    c.sd_version1 = true;
    return c;
}

} // namespace

TEST(SdIdentify, CardKindsCapacitiesAndBusSettings) {
    // With a 48 MHz kernel clock the rows expect the bus to run at that same rate; 160 MHz makes
    // the driver pick a divider.
    const uint32_t k48 = 48000000, k160 = 160000000;
    const Case cases[] = {
        {"eMMC 4 GiB",
         emmc(),
         k48,
         VelaHalSdTypeMMCHighCapacity,
         VelaHalSdVersion1,
         VelaHalSdSpeedNormal,
         8388608,
         48000000,
         false,
         1,
         {kInit, "D[VelaHalSDMMC] Found high capacity MMC"}},
        {"eMMC 1 GiB, byte addressed",
         emmc(1ULL << 30),
         k48,
         VelaHalSdTypeMMCLowCapacity,
         VelaHalSdVersion1,
         VelaHalSdSpeedNormal,
         2097152,
         48000000,
         false,
         1,
         {kInit, "D[VelaHalSDMMC] Found low capacity MMC"}},
        // Dual data rate needs a divided host clock: 160 MHz / (2 * 2) = 40 MHz.
        {"eMMC DDR at 160 MHz",
         emmc(0, true),
         k160,
         VelaHalSdTypeMMCHighCapacity,
         VelaHalSdVersion1,
         VelaHalSdSpeedNormal,
         8388608,
         40000000,
         true,
         2,
         {kInit, "D[VelaHalSDMMC] Found high capacity MMC"}},
        {"eMMC DDR-capable at 48 MHz",
         emmc(0, true),
         k48,
         VelaHalSdTypeMMCHighCapacity,
         VelaHalSdVersion1,
         VelaHalSdSpeedNormal,
         8388608,
         48000000,
         false,
         1,
         {kInit, "D[VelaHalSDMMC] Found high capacity MMC"}},
        {"SDXC UHS",
         sd(8ULL << 30, 1),
         k48,
         VelaHalSdTypeHCXC,
         VelaHalSdVersion2,
         VelaHalSdSpeedUltraHigh,
         16777216,
         48000000,
         false,
         0,
         {kInit, kNoMmc, kTrySd, kSdV2}},
        {"SDHC",
         sd(4ULL << 30),
         k48,
         VelaHalSdTypeHCXC,
         VelaHalSdVersion2,
         VelaHalSdSpeedHigh,
         8388608,
         48000000,
         false,
         0,
         {kInit, kNoMmc, kTrySd, kSdV2}},
        {"SDSC 2.x",
         sd(1ULL << 30),
         k48,
         VelaHalSdTypeSC,
         VelaHalSdVersion2,
         VelaHalSdSpeedNormal,
         2097152,
         48000000,
         false,
         0,
         {kInit, kNoMmc, kTrySd, kSdV2}},
        {"SDSC 1.x",
         sd_v1(512ULL << 20),
         k48,
         VelaHalSdTypeSC,
         VelaHalSdVersion1,
         VelaHalSdSpeedNormal,
         1048576,
         48000000,
         false,
         0,
         {kInit, kNoMmc, kTrySd, "D[VelaHalSDMMC] No response to CMD8, assume SD card v1.x"}},
        // A standard-capacity card at a kernel clock above 50 MHz: 160 / (2 * 3) = 26.7 MHz.
        {"SDSC at 160 MHz",
         sd(1ULL << 30),
         k160,
         VelaHalSdTypeSC,
         VelaHalSdVersion2,
         VelaHalSdSpeedNormal,
         2097152,
         26666666,
         false,
         0,
         {kInit, kNoMmc, kTrySd, kSdV2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The kernel clock is set here, before run_up starts the driver, because the bus divider
        // depends on it.
        insert(c.card, c.kernel_hz);
        VelaHalSdInfo info = {};
        // Results start out as failures, so a body skipped by a failed bring-up cannot look like a
        // pass.
        VelaHalSdError info_result = VelaHalSdErrorOther;
        bool alive = false;
        Bytes data = pattern(4, 7), back(4 * 512);
        VelaHalSdError write = VelaHalSdErrorOther, read = VelaHalSdErrorOther;
        run_up([&] {
            alive = vela_hal_sd_alive();
            info_result = vela_hal_sdmmc_get_card_info(&info);
            // The last blocks, through the bus settings just chosen.
            write = vela_hal_sdmmc_write_blocks(data.data(), c.blocks - 4, 4, 10000);
            read = vela_hal_sdmmc_read_blocks(back.data(), c.blocks - 4, 4, 10000);
        });
        EXPECT_TRUE(alive);
        // Ends the whole test on failure, since the info fields below mean nothing without a
        // successful call.
        ASSERT_EQ(info_result, VelaHalSdErrorNone);
        EXPECT_EQ(info.type, c.type);
        EXPECT_EQ(info.logical_block_count, c.blocks);
        EXPECT_EQ(info.logical_block_size, 512u);
        if (c.card.kind == ModelCardKindSd) {
            EXPECT_EQ(info.version, c.version);
            EXPECT_EQ(info.speed, c.speed);
        }
        EXPECT_EQ(model_sdmmc_bus_clock_hz(), c.bus_hz);
        EXPECT_EQ(model_sdmmc_read(ModelSdmmcRegClkcr) & MODEL_SDMMC_CLKCR_WIDBUS_MASK,
                  MODEL_SDMMC_CLKCR_WIDBUS_4);
        // Bus width and data rate are checked at both ends, in the controller's register and in
        // the card, because the two must agree for data to get across.
        EXPECT_EQ(model_card_bus_width(), 4);
        EXPECT_EQ((model_sdmmc_read(ModelSdmmcRegClkcr) & MODEL_SDMMC_CLKCR_DDR) != 0, c.ddr);
        EXPECT_EQ(model_card_ddr(), c.ddr);
        if (c.card.kind == ModelCardKindEmmc) {
            EXPECT_TRUE(model_card_high_speed());
            // Byte 187 of the EXT_CSD is the power class the driver wrote for the chosen bus mode:
            // 2 in the dual data rate row, 1 in the other eMMC rows.
            EXPECT_EQ(model_card_ext_csd_byte(187), c.power_class);
        }
        EXPECT_EQ(model_card_state(), 4) << "transfer state";
        EXPECT_EQ(write, VelaHalSdErrorNone);
        EXPECT_EQ(read, VelaHalSdErrorNone);
        EXPECT_EQ(back, data);
        // Looks at the card's contents without the driver. A write and a read that shared the same
        // wrong address would still match each other, but not this. On the 1 GiB eMMC the first
        // block is 2097148, byte address 1073739776.
        EXPECT_EQ(peek(c.blocks - 4, 4), data);
        EXPECT_EQ(driver_log(), c.log);
    }
}

TEST(SdIdentify, IdentificationFieldsAreReadInTheSdLayout) {
    // Expected fields as the SD layout yields them. For the eMMC, revision 4.5 is the byte 0x45,
    // the letter E, split into nibbles. Year 2213 is 2000 + 0xD5, where D is the serial number's
    // last nibble and 5 the upper half of the date byte; its lower half gives month 9.
    struct Expect {
        const char* name;
        ModelCardConfig card;
        uint8_t manufacturer;
        std::string oem;
        std::string product;
        uint8_t major, minor;
        uint32_t serial;
        uint8_t month;
        uint16_t year;
    };
    // The eMMC's identification register has the JEDEC layout; read in the SD layout its
    // fields shift: the OEM takes the device-type byte, the name loses its sixth letter to the
    // revision, and the date comes from the serial number's last nibble and the date byte.
    const Expect cases[] = {
        {"SD", sd(4ULL << 30), 0x9C, "CV", "CRVSD", 2, 1, 0xC0FFEE01, 6, 2023},
        {"eMMC", emmc(), 0x88, "\x01V", "CV04G", 4, 5, 0x101A2B3C, 9, 2213},
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE(e.name);
        insert(e.card);
        VelaHalSdInfo info = {};
        run_up([&] { EXPECT_EQ(vela_hal_sdmmc_get_card_info(&info), VelaHalSdErrorNone); });
        EXPECT_EQ(info.manufacturer_id, e.manufacturer);
        // The OEM and name are compared as C strings, so both must end in a zero byte. The eMMC's
        // expected OEM is two characters, 0x01 and V, as V cannot continue the hex escape.
        EXPECT_EQ(std::string(info.oem_id), e.oem);
        EXPECT_EQ(std::string(info.product_name), e.product);
        EXPECT_EQ(info.product_revision_major, e.major);
        EXPECT_EQ(info.product_revision_minor, e.minor);
        EXPECT_EQ(info.product_serial_number, e.serial);
        EXPECT_EQ(info.manufacturing_month, e.month);
        EXPECT_EQ(info.manufacturing_year, e.year);
    }
}

TEST(SdIdentify, FailedBringUpsReturnTheirErrorAndLeaveTheCardDead) {
    // The error is what the bring-up returns; the errors are the E lines alone, so the init and
    // retry messages do not appear in them.
    struct Fail {
        const char* name;
        std::function<void()> setup;
        VelaHalSdError error;
        std::vector<std::string> errors;
    };
    // The setup lambdas hold these two configurations by reference, so they must stay alive until
    // the loop is done.
    ModelCardConfig locked = sd(4ULL << 30);
    locked.sd_locked = true;
    ModelCardConfig narrow = sd(4ULL << 30);
    narrow.sd_one_bit_only = true;
    const Fail cases[] = {
        {"empty slot",
         [] { model_card_eject(); },
         VelaHalSdErrorOther,
         {kNoMmc, "E[VelaHalSDMMC] sdmmc_power_on failed with error 0x00000004",
          "E[VelaHalSDMMC] SD card init failed"}},
        {"locked SD card",
         [&] { insert(locked); },
         VelaHalSdErrorLockUnlockFailed,
         {kNoMmc, "E[VelaHalSDMMC] sdmmc_send_sd_status failed with error 0x00000800",
          "E[VelaHalSDMMC] SD card init failed"}},
        {"SD card without a 4-bit bus",
         [&] { insert(narrow); },
         VelaHalSdErrorRequestNotApplicable,
         {kNoMmc, "E[VelaHalSDMMC] sdmmc_wide_bus_enable failed with error 0x04000000",
          "E[VelaHalSDMMC] SD card init failed"}},
        // An eMMC whose CID response is garbled: MMC fails there, and the SD sequence then
        // finds no SD card in it.
        {"eMMC CID with a bad CRC",
         [] {
             insert(emmc());
             // Command 2 is the one that asks for the CID. Power-on has already succeeded by then,
             // so the first error comes from sdmmc_mmc_init_card and not from the power-on step as
             // in the other rows.
             model_card_fault(ModelCardFaultCommandCrc, 2, 0);
         },
         VelaHalSdErrorOther,
         {"E[VelaHalSDMMC] sdmmc_mmc_init_card failed with error 0x00000001",
          "E[VelaHalSDMMC] sdmmc_power_on failed with error 0x00000004",
          "E[VelaHalSDMMC] SD card init failed"}},
    };
    for (const Fail& f : cases) {
        SCOPED_TRACE(f.name);
        // Every row starts with a good eMMC in the slot, which the setup then ejects or replaces.
        insert(emmc());
        f.setup();
        // These start as the opposite of what is expected, so a body that never ran would fail the
        // checks.
        VelaHalSdError error = VelaHalSdErrorNone, info_result = VelaHalSdErrorNone;
        bool alive = true;
        run([&] {
            error = vela_hal_sdmmc_init_card();
            alive = vela_hal_sd_alive();
            VelaHalSdInfo info;
            info_result = vela_hal_sdmmc_get_card_info(&info);
        });
        EXPECT_EQ(error, f.error);
        EXPECT_FALSE(alive);
        // After a failed bring-up the info call reports an absent card, whatever error the
        // bring-up itself returned.
        EXPECT_EQ(info_result, VelaHalSdErrorCardAbsent);
        EXPECT_EQ(driver_errors(), f.errors);
    }
}

TEST(SdIdentify, BringUpTakesTheSupplyWaitAndTheCardsPowerUpInDeviceTime) {
    // 135 ms supply wait, then the eMMC stays busy for 20 ms of CMD1 polling.
    insert(emmc());
    uint64_t start = 0, end = 0;
    run([&] {
        // The clock is read inside the body, so starting the kernel and the driver is not counted.
        start = sim_time_ns();
        EXPECT_EQ(vela_hal_sdmmc_init_card(), VelaHalSdErrorNone);
        end = sim_time_ns();
    });
    // 135 ms + 20 ms = 155 ms is the least possible; the upper limit leaves 45 ms for the commands
    // and the remaining setup.
    EXPECT_GE(end - start, 155000000u);
    EXPECT_LT(end - start, 200000000u);
}

TEST(SdIdentify, CardInfoWithoutAPlaceToPutItIsACheckFailure) {
    insert(emmc());
    // The statement runs in a child process, which must exit with code 2 and print the message on
    // stderr. The card is brought up there first, so the null pointer is the only thing wrong with
    // the call.
    EXPECT_EXIT(run_up([] { vela_hal_sdmmc_get_card_info(nullptr); }), testing::ExitedWithCode(2),
                "vela_check failed");
}
