/*
 * Turns text into an unsigned 32-bit number in one forward pass over white space, sign, prefix and
 * digits. Each stage moves the same pointer on, so the place where the digits stop becomes the end
 * position. Errors return early, before either output is written.
 */
#include <toolbox/strint/strint.h>

#include <core/check.h>

static bool strint_is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Digit value, or 255 for a character that is no digit in any base.
static uint8_t strint_digit(char c) {
    if (c >= '0' && c <= '9') {
        return (uint8_t)(c - '0');
    }
    if (c >= 'a' && c <= 'z') {
        return (uint8_t)(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'Z') {
        return (uint8_t)(c - 'A' + 10);
    }
    return 255;
}

StrintParseError strint_to_uint32(const char* str, char** end, uint32_t* out, uint8_t base) {
    vela_check(str);
    const char* p = str;
    while (strint_is_space(*p)) {
        p++;
    }

    if (*p == '-') {
        return StrintParseSignError;
    }
    if (*p == '+') {
        p++;
        if (*p == '+' || *p == '-') {
            return StrintParseSignError;
        }
    }

    uint8_t inferred = 10;
    bool octal_zero = false;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        inferred = 16;
        p += 2;
    } else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
        inferred = 2;
        p += 2;
    } else if (p[0] == '0') {
        inferred = 8;
        // This zero is skipped as a prefix, so the flag remembers that a digit was there.
        octal_zero = true;
        p += 1;
    }
    if (base == 0) {
        base = inferred;
    }

    uint32_t value = 0;
    bool any_digit = false;
    while (true) {
        const uint8_t digit = strint_digit(*p);
        // The 255 for a non-digit is at or above every base, so the terminator ends the loop too.
        if (digit >= base) {
            break;
        }
        // Computed in 64 bits so the excess shows: 429496729 * 10 + 6 is 4294967296, one above the
        // limit.
        const uint64_t next = (uint64_t)value * base + digit;
        if (next > 0xFFFFFFFFULL) {
            return StrintParseOverflowError;
        }
        value = (uint32_t)next;
        any_digit = true;
        p++;
    }

    // A bare "0" lands here with its only digit taken as prefix and is a valid 0; "0x" has no
    // digit at all.
    if (!any_digit) {
        if (!octal_zero) {
            return StrintParseAbsentError;
        }
        value = 0;
    }

    if (out) {
        *out = value;
    }
    if (end) {
        *end = (char*)p;
    }
    return StrintParseNoError;
}
