// Integer parsing: prefixes, bases, signs, overflow and the end position.
#include <gtest/gtest.h>

#include <toolbox/strint/strint.h>

namespace {

// One row of the table. In rows that expect an error, value and consumed are not compared and
// stand at 0.
struct ParseCase {
    const char* text;
    uint8_t base;
    StrintParseError error;
    uint32_t value;  // when no error
    size_t consumed; // characters up to `end`, when no error
};

class StrintTest : public testing::TestWithParam<ParseCase> {};

TEST_P(StrintTest, ParsesAsExpected) {
    const ParseCase& c = GetParam();
    // No row expects this number, so finding it afterwards shows that the parser left the output
    // alone.
    uint32_t value = 0xDEADBEEF;
    char* end = nullptr;
    EXPECT_EQ(strint_to_uint32(c.text, &end, &value, c.base), c.error);
    if (c.error == StrintParseNoError) {
        EXPECT_EQ(value, c.value);
        // The count starts at the first character of the text, so skipped characters are included:
        // "\t\n+7" gives 4, for two white-space characters, the sign and one digit.
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed);
    } else {
        EXPECT_EQ(value, 0xDEADBEEFu) << "output untouched on error";
        EXPECT_EQ(end, nullptr);
    }
}

// The rows pair each limit with its neighbour: 4294967295 is the largest value that fits and
// 4294967296 the first that overflows. "019" infers base 8, reads the 1 and stops at the 9, so two
// characters are consumed. "x" has digit value 33, which is no digit in the inferred base 10,
// hence the absent error.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrintTest,
    testing::Values(ParseCase{"  42", 0, StrintParseNoError, 42, 4},
                    ParseCase{"0x1F", 0, StrintParseNoError, 31, 4},
                    ParseCase{"0X1f", 0, StrintParseNoError, 31, 4},
                    ParseCase{"0b101", 0, StrintParseNoError, 5, 5},
                    ParseCase{"017", 0, StrintParseNoError, 15, 3},
                    ParseCase{"019", 0, StrintParseNoError, 1, 2}, // 9 is no octal digit
                    ParseCase{"0", 0, StrintParseNoError, 0, 1},
                    ParseCase{"\t\n+7", 0, StrintParseNoError, 7, 4},
                    ParseCase{"", 0, StrintParseAbsentError, 0, 0},
                    ParseCase{"x", 0, StrintParseAbsentError, 0, 0},
                    ParseCase{"0x", 0, StrintParseAbsentError, 0, 0},
                    ParseCase{"-1", 0, StrintParseSignError, 0, 0},
                    ParseCase{"+-1", 0, StrintParseSignError, 0, 0},
                    ParseCase{"++1", 0, StrintParseSignError, 0, 0},
                    ParseCase{"4294967295", 0, StrintParseNoError, 0xFFFFFFFFu, 10},
                    ParseCase{"4294967296", 0, StrintParseOverflowError, 0, 0},
                    ParseCase{"0x100000000", 0, StrintParseOverflowError, 0, 0},
                    ParseCase{"12abc", 10, StrintParseNoError, 12, 2},
                    // An explicit base keeps the prefix skipped: "0x10" in base 10 is 10.
                    ParseCase{"0x10", 10, StrintParseNoError, 10, 4},
                    ParseCase{"zz", 36, StrintParseNoError, 35 * 36 + 35, 2},
                    ParseCase{"ff", 16, StrintParseNoError, 255, 2}));

// Passes null for both outputs, so only the returned code can be tested here.
TEST(StrintOptionalOutputs, NullEndAndOutAreAllowed) {
    EXPECT_EQ(strint_to_uint32("99", nullptr, nullptr, 0), StrintParseNoError);
}

} // namespace
