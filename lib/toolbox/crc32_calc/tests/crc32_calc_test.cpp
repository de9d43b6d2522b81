// CRC-32 over buffers (check value, chaining) and files (progress after full blocks).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <core/record.h>
#include <toolbox/crc32_calc/crc32_calc.h>

#include "fake_storage.h"
#include "kernel_test.h"

namespace {

// Bit by bit, straight from the reflected polynomial.
uint32_t reference_crc32(const std::string& data) {
    // Uses no table, so a wrong table entry in the tested code cannot cancel out here.
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : data) {
        crc ^= c;
        for (int i = 0; i < 8; i++) {
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
        }
    }
    return ~crc;
}

} // namespace

TEST(Crc32, BufferMatchesTheStandardAndChains) {
    EXPECT_EQ(crc32_calc_buffer(0, "123456789", 9), 0xCBF43926u);
    // A size of zero returns before the pointer check, so null is accepted and the running value
    // comes back unchanged.
    EXPECT_EQ(crc32_calc_buffer(0x12345678, nullptr, 0), 0x12345678u);
    std::string text;
    for (int i = 0; i < 1000; i++) {
        // The step 31 is odd, so the low byte runs through all 256 values before it repeats.
        text.push_back(char(i * 31 + 7));
    }
    EXPECT_EQ(crc32_calc_buffer(0, text.data(), text.size()), reference_crc32(text));
    // Splitting at 333 checks that the first result carries the whole state into the second call.
    uint32_t part = crc32_calc_buffer(0, text.data(), 333);
    EXPECT_EQ(crc32_calc_buffer(part, text.data() + 333, text.size() - 333), reference_crc32(text));
}

TEST(Crc32, FileFromItsStartWithProgressAfterFullBlocks) {
    struct Case {
        size_t size;
        std::vector<int> progress;
    };
    // Percentages are truncated: 512 of 1536 is 33, 1024 is 66. A file of 511 bytes has no full
    // block and so reports nothing.
    const Case cases[] = {{1024, {50, 100}}, {1000, {51}}, {511, {}}, {1536, {33, 66, 100}}};
    for (const Case& c : cases) {
        std::string data(c.size, '\0');
        for (size_t i = 0; i < c.size; i++) {
            // Mixing in the higher index bits makes successive 256-byte runs differ, so a repeated
            // or swapped block changes the sum.
            data[i] = char(i ^ (i >> 8));
        }
        fake_storage::reset();
        fake_storage::put("/ext/f.bin", data);
        // Static because the callback is a plain function pointer and its lambda cannot capture;
        // it is therefore cleared for each case.
        static std::vector<int> seen;
        seen.clear();
        uint32_t crc = 0;
        vela_test::run([&] {
            File* f = storage_file_alloc(fake_storage::get());
            ASSERT_TRUE(storage_file_open(f, "/ext/f.bin", FSAM_READ, FSOM_OPEN_EXISTING));
            storage_file_seek(f, 100, true); // rewound first
            crc = crc32_calc_file(
                f, [](uint8_t p, void*) { seen.push_back(p); }, nullptr);
            storage_file_free(f);
        });
        EXPECT_EQ(crc, reference_crc32(data)) << c.size;
        EXPECT_EQ(seen, c.progress) << c.size;
    }
}

// The file object is allocated but not opened, so the check ends the child process with code 2.
TEST(Crc32Death, FileMustBeOpen) {
    EXPECT_EXIT(vela_test::run([] {
                    File* f = storage_file_alloc(fake_storage::get());
                    crc32_calc_file(f, nullptr, nullptr);
                }),
                testing::ExitedWithCode(2), "vela_check failed");
}
