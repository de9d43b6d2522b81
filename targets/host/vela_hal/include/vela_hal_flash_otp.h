// Internal flash: where the one-time-programmable blocks holding the device's identity are.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    VelaHalOtpBlockOtp1 = 1,
    VelaHalOtpBlockOtp2 = 2,
    VelaHalOtpBlockOtp3 = 3,
    VelaHalOtpBlockOtp4 = 4,
} VelaHalOtpBlock;

#define VELA_HAL_FLASH_OTP_BLOCK_SIZE 128U

// Address of a 128-byte block; any other block is a check failure.
uint32_t vela_hal_flash_otp_get_block_address(VelaHalOtpBlock block);

#ifdef __cplusplus
}
#endif
