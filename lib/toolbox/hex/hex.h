// Hexadecimal digits and digit pairs to values.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 0-9, A-F, a-f; false for any other character.
bool hex_char_to_hex_nibble(char c, uint8_t* nibble);

// Both digits must parse.
bool hex_char_to_uint8(char hi, char low, uint8_t* value);

// Consecutive digit pairs to consecutive bytes, up to the end of the text or a lone last digit,
// stopping at the first pair that does not parse. The result of the last pair tried; false for an
// empty text. `value` needs room for half the text's length.
bool hex_chars_to_uint8(const char* value_str, uint8_t* value);

#ifdef __cplusplus
}
#endif
