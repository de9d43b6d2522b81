/*
 * Turns an OTP block number into its address, counting equal-sized blocks up from the first one.
 */
#include <vela_hal_flash_otp.h>

#include <core/check.h>

#define FLASH_OTP_BASE 0x0BFA0000U

uint32_t vela_hal_flash_otp_get_block_address(VelaHalOtpBlock block) {
    vela_check(block >= VelaHalOtpBlockOtp1 && block <= VelaHalOtpBlockOtp4);
    return FLASH_OTP_BASE + (uint32_t)(block - VelaHalOtpBlockOtp1) * VELA_HAL_FLASH_OTP_BLOCK_SIZE;
}
