/*
 * Finds out which OTP blocks are provisioned and answers hardware target queries from that.
 * `vela_hal_version_init` has to run first: it checks the blocks and keeps the results as flags in
 * one static state, which are false until then. The target getter reads OTP1 if its flag is set
 * and otherwise asks `version_get_target`; the match check compares that answer with
 * `VERSION_TARGET`.
 */
#include <vela_hal_version.h>

#include <string.h>

#include <core/check.h>
#include <core/log.h>
#include <model_otp.h>
#include <vela_hal_flash_otp.h>
#include <version.h>

#define TAG "VelaHalVersion"

#define VERSION_TARGET 21U

static VelaHalVersionState vela_hal_version_state;

// Asks the model for the whole block, so a caller may read up to `VELA_HAL_FLASH_OTP_BLOCK_SIZE`
// bytes from the result.
static const uint8_t* otp_block(VelaHalOtpBlock block) {
    const uint8_t* data =
        model_otp_at(vela_hal_flash_otp_get_block_address(block), VELA_HAL_FLASH_OTP_BLOCK_SIZE);
    vela_assert(data);
    return data;
}

// Provisioned: the used bytes are not all erased, and the header names this block. The header's
// version is not examined.
static bool otp_is_provisioned(VelaHalOtpBlock block, size_t used) {
    const uint8_t* data = otp_block(block);
    bool erased = true;
    for (size_t i = 0; i < used; i++) {
        if (data[i] != 0xFF) {
            erased = false;
            break;
        }
    }
    VelaHalFlashOtpHeader header;
    // Copied, not cast, because a byte pointer promises no alignment for the header.
    memcpy(&header, data, sizeof(header));
    return !erased && header.magic == VELA_HAL_FLASH_OTP_MAGIC && header.index == block;
}

// Only the bytes that `Otp1Data` covers count as used; anything after them in the block is
// ignored.
static bool otp_is_otp1_provisioned(void) {
    return otp_is_provisioned(VelaHalOtpBlockOtp1, sizeof(Otp1Data));
}

static bool otp_is_otp2_provisioned(void) {
    return otp_is_provisioned(VelaHalOtpBlockOtp2, sizeof(Otp2Data));
}

static bool otp_is_otp3_provisioned(void) {
    return otp_is_provisioned(VelaHalOtpBlockOtp3, sizeof(Otp3Data));
}

static bool otp_is_otp4_provisioned(void) {
    return otp_is_provisioned(VelaHalOtpBlockOtp4, sizeof(Otp4Data));
}

static const char* otp_word(bool valid) {
    return valid ? "valid" : "empty";
}

void vela_hal_version_init(void) {
    vela_hal_version_state.otp1_valid = otp_is_otp1_provisioned();
    vela_hal_version_state.otp2_valid = otp_is_otp2_provisioned();
    vela_hal_version_state.otp3_valid = otp_is_otp3_provisioned();
    vela_hal_version_state.otp4_valid = otp_is_otp4_provisioned();
    vela_log_print_format(
        VelaLogLevelInfo, TAG, "OTP1: %s, OTP2: %s, OTP3: %s, OTP4: %s",
        otp_word(vela_hal_version_state.otp1_valid), otp_word(vela_hal_version_state.otp2_valid),
        otp_word(vela_hal_version_state.otp3_valid), otp_word(vela_hal_version_state.otp4_valid));
}

// Points at the live static record, so a later init shows through a pointer obtained earlier.
const VelaHalVersionState* vela_hal_version_get_state(void) {
    return &vela_hal_version_state;
}

uint8_t vela_hal_version_get_hw_target(void) {
    if (vela_hal_version_state.otp1_valid) {
        Otp1Data otp1;
        // The flag dates from init, but the target is read from the block anew on each call.
        memcpy(&otp1, otp_block(VelaHalOtpBlockOtp1), sizeof(otp1));
        return otp1.hw_target;
    }
    return version_get_target(NULL);
}

bool vela_hal_version_check_target_match(void) {
    return vela_hal_version_get_hw_target() == VERSION_TARGET;
}
