// Hex digits and digit pairs.
#include <gtest/gtest.h>

#include <cstring>

#include <toolbox/hex/hex.h>

namespace {

// Tries all 256 byte values, so characters bordering the digit ranges and those above 127 are
// covered too.
TEST(Hex, NibblesAcceptOnlyHexDigits) {
    for (int c = 0; c < 256; c++) {
        uint8_t nibble = 0xEE;
        const bool ok = hex_char_to_hex_nibble(static_cast<char>(c), &nibble);
        const char* digits = "0123456789abcdef";
        const char* upper = "0123456789ABCDEF";
        // strchr also finds the terminator, so without the zero test the NUL character would count
        // as a digit.
        const char* at = c ? strchr(digits, c) : nullptr;
        const char* at_upper = c ? strchr(upper, c) : nullptr;
        if (at || at_upper) {
            EXPECT_TRUE(ok) << c;
            // The position in the string is the expected value: 'a' and 'A' both sit at index 10.
            EXPECT_EQ(nibble, at ? at - digits : at_upper - upper) << c;
        } else {
            EXPECT_FALSE(ok) << c;
        }
    }
}

TEST(Hex, PairsNeedBothDigits) {
    uint8_t value = 0;
    EXPECT_TRUE(hex_char_to_uint8('a', '5', &value));
    EXPECT_EQ(value, 0xA5);
    EXPECT_FALSE(hex_char_to_uint8('a', 'g', &value));
    // Leading blanks are not skipped, unlike in strtol.
    EXPECT_FALSE(hex_char_to_uint8(' ', '5', &value));
}

TEST(Hex, StringsConvertPairByPair) {
    uint8_t out[4] = {0, 0, 0, 0};
    EXPECT_TRUE(hex_chars_to_uint8("0aFF", out));
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0xFF);

    EXPECT_FALSE(hex_chars_to_uint8("0g", out));
    EXPECT_FALSE(hex_chars_to_uint8("", out));

    // The 0x55 is a marker: it would change if the unpaired 'c' were stored.
    uint8_t lone[2] = {0, 0x55};
    EXPECT_TRUE(hex_chars_to_uint8("abc", lone));
    EXPECT_EQ(lone[0], 0xAB);
    EXPECT_EQ(lone[1], 0x55) << "the lone digit writes nothing";

    // Stops at the first bad pair: later pairs are not written.
    uint8_t stop[3] = {0, 0, 0x77};
    // "12" is stored, "zz" ends the loop, and 0x77 shows that "34" was not reached.
    EXPECT_FALSE(hex_chars_to_uint8("12zz34", stop));
    EXPECT_EQ(stop[0], 0x12);
    EXPECT_EQ(stop[2], 0x77);
}

} // namespace
