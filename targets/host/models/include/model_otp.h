// The chip's one-time-programmable area: 512 bytes at 0x0BFA0000, erased to 0xFF, programmed once
// per 16-byte quad word. Kept in the state file "otp.bin".
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MODEL_OTP_ADDRESS 0x0BFA0000U
#define MODEL_OTP_SIZE 512U

// The bytes at device address [address, address + length), or null when not all inside the area.
const uint8_t* model_otp_at(uint32_t address, size_t length);

// Factory programming: writes `length` bytes at `address`. Every quad word it touches must still
// be erased, otherwise nothing is written and the result is false (as is a range outside the area).
bool model_otp_program(uint32_t address, const void* data, size_t length);

// Drops this process's view; the next access reads the state file again.
void model_otp_detach(void);

#ifdef __cplusplus
}
#endif
