// Factory data in the OTP blocks: which blocks count as provisioned, the hardware target and the
// target check, and the provisioning log line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <model_otp.h>
#include <model_state.h>
#include <vela_hal_flash_otp.h>
#include <vela_hal_version.h>

#include "kernel_test.h"
#include "support/hal_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A block with the given header, its used bytes after the header set to `fill`.
Bytes block(uint16_t magic, uint8_t index, uint8_t version, size_t used, uint8_t fill = 0x00) {
    // The size must be at least 4, as the four header bytes are written over the fill.
    Bytes b(used, fill);
    // The magic is stored low byte first: 0x3713 becomes 0x13, 0x37.
    b[0] = uint8_t(magic);
    b[1] = uint8_t(magic >> 8);
    b[2] = index;
    b[3] = version;
    return b;
}

// The bytes of a block 1 image. The defaults give a header that counts as provisioned, and a test
// overrides index or magic to spoil just that field.
Bytes otp1(uint8_t target, uint8_t index = 1, uint16_t magic = 0x3713) {
    Otp1Data d;
    // Clears padding and unset fields too, since the whole struct is copied out as raw bytes
    // below.
    memset(&d, 0, sizeof(d));
    d.header.magic = magic;
    d.header.index = index;
    d.header.version = 3;
    d.hw_timestamp = 1700000000;
    // Exactly eight characters, copied without a terminating zero.
    memcpy(d.hw_model, "CORVINA1", 8);
    d.hw_version = 4;
    d.hw_target = target;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&d);
    return Bytes(p, p + sizeof(d));
}

// Copies of what the start-up reported, taken in the test thread so that they can be checked after
// the run has ended.
struct Result {
    VelaHalVersionState state;
    uint8_t target;
    bool match;
    std::vector<std::string> log;
};

// Factory programming of a fresh device, then the start-up that reads it.
Result start_with(const std::vector<std::pair<VelaHalOtpBlock, Bytes>>& blocks) {
    // Both calls come before the programming, so blocks written by an earlier case don't carry
    // over into this one.
    model_state_set_dir(nullptr);
    model_otp_detach();
    for (const auto& [n, bytes] : blocks) {
        EXPECT_TRUE(
            model_otp_program(vela_hal_flash_otp_get_block_address(n), bytes.data(), bytes.size()));
    }
    Result r{};
    vela_test::run([&] {
        // Has to precede the version init, which writes the provisioning line.
        hal_test::log_capture_start();
        vela_hal_version_init();
        r.state = *vela_hal_version_get_state();
        r.target = vela_hal_version_get_hw_target();
        r.match = vela_hal_version_check_target_match();
        r.log = hal_test::log_lines({"VelaHalVersion"});
    });
    return r;
}

} // namespace

TEST(Otp, BlockAddresses) {
    // The blocks lie 0x80 (128) bytes apart, so block 4 starts at 0x0BFA0000 + 3 * 0x80 =
    // 0x0BFA0180.
    EXPECT_EQ(vela_hal_flash_otp_get_block_address(VelaHalOtpBlockOtp1), 0x0BFA0000u);
    EXPECT_EQ(vela_hal_flash_otp_get_block_address(VelaHalOtpBlockOtp2), 0x0BFA0080u);
    EXPECT_EQ(vela_hal_flash_otp_get_block_address(VelaHalOtpBlockOtp3), 0x0BFA0100u);
    EXPECT_EQ(vela_hal_flash_otp_get_block_address(VelaHalOtpBlockOtp4), 0x0BFA0180u);
}

TEST(OtpDeath, UnknownBlockIsACheckFailure) {
    // 0 and 5 are the values just outside the valid range of 1 to 4.
    EXPECT_EXIT(hal_test::before_scheduler(
                    [] { vela_hal_flash_otp_get_block_address((VelaHalOtpBlock)0); }),
                testing::ExitedWithCode(2), "vela_check failed");
    EXPECT_EXIT(hal_test::before_scheduler(
                    [] { vela_hal_flash_otp_get_block_address((VelaHalOtpBlock)5); }),
                testing::ExitedWithCode(2), "vela_check failed");
}

TEST(Otp, AnUnprogrammedDeviceIsTarget21) {
    // With nothing programmed the target falls back to 21, which is also the target the match
    // check accepts.
    Result r = start_with({});
    EXPECT_EQ(r.log, std::vector<std::string>{
                         "I[VelaHalVersion] OTP1: empty, OTP2: empty, OTP3: empty, OTP4: empty"});
    EXPECT_EQ(r.target, 21);
    EXPECT_TRUE(r.match);
}

TEST(Otp, ProvisionedBlock1GivesItsTarget) {
    // Target 20 is reported as programmed even though it fails the match check: reading the target
    // and judging it are separate steps.
    Result r = start_with({{VelaHalOtpBlockOtp1, otp1(20)}});
    EXPECT_TRUE(r.state.otp1_valid);
    EXPECT_EQ(r.target, 20);
    EXPECT_FALSE(r.match);
    EXPECT_EQ(r.log, std::vector<std::string>{
                         "I[VelaHalVersion] OTP1: valid, OTP2: empty, OTP3: empty, OTP4: empty"});

    r = start_with({{VelaHalOtpBlockOtp1, otp1(21)}});
    EXPECT_EQ(r.target, 21);
    EXPECT_TRUE(r.match);
}

TEST(Otp, ProvisioningRules) {
    struct Case {
        const char* what;
        VelaHalOtpBlock n;
        Bytes bytes;
        bool valid;
    };
    // Each row programs a single block on a fresh device. The spoiled block 1 rows carry target
    // 20, so accepting one by mistake would also change the reported target from the fallback 21.
    // The 0xFF fill of block 4 shows that data bytes in that state don't make a block with a good
    // header count as empty.
    const Case cases[] = {
        {"block 1 with index 2", VelaHalOtpBlockOtp1, otp1(20, 2), false},
        {"block 1 with a wrong magic", VelaHalOtpBlockOtp1, otp1(20, 1, 0x3712), false},
        {"block 2", VelaHalOtpBlockOtp2, block(0x3713, 2, 0, 10), true},
        {"block 2, any header version", VelaHalOtpBlockOtp2, block(0x3713, 2, 0xFF, 10), true},
        {"block 3", VelaHalOtpBlockOtp3, block(0x3713, 3, 1, 61), true},
        {"block 3 named 4", VelaHalOtpBlockOtp3, block(0x3713, 4, 1, 61), false},
        {"block 4", VelaHalOtpBlockOtp4, block(0x3713, 4, 1, 128, 0xFF), true},
        {"block 4 zeroed", VelaHalOtpBlockOtp4, Bytes(128, 0), false},
    };
    for (const Case& c : cases) {
        // Names the row in any failure reported inside the loop.
        SCOPED_TRACE(c.what);
        Result r = start_with({{c.n, c.bytes}});
        bool valid[] = {r.state.otp1_valid, r.state.otp2_valid, r.state.otp3_valid,
                        r.state.otp4_valid};
        for (int i = 0; i < 4; i++) {
            // Indexes start at 0 and block numbers at 1. For the "block 3" row only i = 2 may be
            // true, and for a rejected row all four must be false, so programming one block must
            // not mark another as valid.
            EXPECT_EQ(valid[i], i + 1 == c.n && c.valid) << "block " << i + 1;
        }
        // The target only ever comes from a provisioned block 1.
        EXPECT_EQ(r.target, 21);
    }
}

TEST(Otp, AllFourBlocksLogged) {
    // Block 1 carries 21 here, but this test looks only at the log line, which lists the blocks in
    // numeric order.
    Result r = start_with({{VelaHalOtpBlockOtp1, otp1(21)},
                           {VelaHalOtpBlockOtp2, block(0x3713, 2, 1, 10)},
                           {VelaHalOtpBlockOtp3, block(0x3713, 3, 1, 61)},
                           {VelaHalOtpBlockOtp4, block(0x3713, 4, 1, 128)}});
    EXPECT_EQ(r.log, std::vector<std::string>{
                         "I[VelaHalVersion] OTP1: valid, OTP2: valid, OTP3: valid, OTP4: valid"});
}
