// Text to unsigned integer, with the 0x, 0b and octal-zero prefixes and overflow detection.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    StrintParseNoError = 0,
    StrintParseSignError = 1,
    StrintParseAbsentError = 2,
    StrintParseOverflowError = 3,
} StrintParseError;

// Leading white space is skipped; a "+" is allowed, a "-" is not. "0x"/"0X", "0b"/"0B" and a
// leading "0" are skipped as prefixes; they choose the base only when `base` is 0. On success
// `out` and `end` (each optional) get the value and the position after the last digit.
StrintParseError strint_to_uint32(const char* str, char** end, uint32_t* out, uint8_t base);

#ifdef __cplusplus
}
#endif
