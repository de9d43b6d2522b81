// Run-length decoding: literals, runs, block sizes and buffer limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <toolbox/rle_encode/rle_encode.h>

namespace {

struct RleCase {
    const char* name;
    std::vector<uint8_t> src;
    size_t blk_size;
    size_t dest_len;
    bool ok;
    std::string out; // bytes written (on failure: so far)
};

class RleTest : public testing::TestWithParam<RleCase> {};

TEST_P(RleTest, Decodes) {
    const RleCase& c = GetParam();
    std::vector<uint8_t> dest(c.dest_len + 8, '#'); // guard bytes catch writes past dest_len
    size_t result_len = 12345;
    const uint8_t none = 0; // a null source is a fatal check even when empty
    const uint8_t* src = c.src.empty() ? &none : c.src.data();
    EXPECT_EQ(rle_decompress(src, c.src.size(), dest.data(), c.dest_len, c.blk_size, &result_len),
              c.ok);
    EXPECT_EQ(std::string(dest.begin(), dest.begin() + result_len), c.out);
    for (size_t i = c.dest_len; i < dest.size(); i++) {
        EXPECT_EQ(dest[i], '#') << "write past dest_len at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RleTest,
    testing::Values(
        RleCase{"LiteralThenRun", {0x83, 'a', 'b', 'c', 0x02, 'z'}, 1, 5, true, "abczz"},
        RleCase{"OutputTooSmall", {0x83, 'a', 'b', 'c', 0x02, 'z'}, 1, 4, false, "abc"},
        RleCase{"TwoByteBlocks", {0x02, 'x', 'y', 0x81, 'p', 'q'}, 2, 6, true, "xyxypq"},
        RleCase{"ZeroRunSkipsItsBlock", {0x00, 'x', 0x81, 'k'}, 1, 4, true, "k"},
        RleCase{"EmptyInput", {}, 1, 4, true, ""},
        RleCase{"TruncatedLiteral", {0x81, 'a', 0x83, 'b'}, 1, 8, false, "a"},
        RleCase{"TruncatedRun", {0x03}, 2, 8, false, ""}),
    [](const testing::TestParamInfo<RleCase>& info) { return std::string(info.param.name); });

} // namespace
