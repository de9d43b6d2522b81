// The package builder against known digests and against GNU tar reading its archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "package_builder.h"

namespace {

// The 80-digit input runs past one 64-byte block, so it covers carrying the MD5 state into a
// second block; the empty input covers a digest made from padding alone.
TEST(PackageBuilder, DigestsMatchKnownValues) {
    const struct {
        std::string input, md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(package::md5_hex(c.input), c.md5) << c.input;
    }
    EXPECT_EQ(package::crc32("123456789"), 0xCBF43926U);

    // Fed in pieces of every size across the 64-byte blocks, the digests are those of the whole
    // (values from Python's hashlib and zlib).
    std::string data(1000, '\0');
    for (size_t i = 0; i < data.size(); i++) {
        // The i / 13 term shifts the sequence slowly, so the 256-byte period of i * 7 gives no
        // repeated blocks: byte 13 is 91 + 1 = 92.
        data[i] = char(i * 7 + i / 13);
    }
    // The total stays 1000 bytes, 15 blocks and 40 bytes over, so only the cuts differ: 63 and 65
    // drift across the block edge, 64 stays on it, 129 and 1000 hand over more than one block at
    // once.
    for (size_t piece : {1, 3, 55, 56, 63, 64, 65, 129, 1000}) {
        package::Md5 md5;
        package::md5_init(&md5);
        uint32_t crc = 0;
        for (size_t at = 0; at < data.size(); at += piece) {
            // The last piece is shorter unless the size divides 1000: with 129, seven pieces take
            // 903 bytes and 97 remain.
            const size_t n = std::min(piece, data.size() - at);
            package::md5_update(&md5, data.data() + at, n);
            crc = package::crc32_update(crc, data.data() + at, n);
        }
        EXPECT_EQ(package::md5_final_hex(&md5), "f7fea6245e0dcdfe1d46be9d437ed456") << piece;
        EXPECT_EQ(crc, 0x0AF1C7FBU) << piece;
    }
}

TEST(PackageBuilder, DfuseSuffixCrcLeavesTheResidue) {
    const std::string image = package::dfuse_image({{0x08000000, std::string(100, 'x')}});
    // Prefix 11, target prefix 274, element header 8, data, suffix 16.
    ASSERT_EQ(image.size(), 11u + 274 + 8 + 100 + 16);
    EXPECT_EQ(image.compare(0, 5, "DfuSe"), 0);
    // The CRC over everything before dwCRC, complemented, is dwCRC.
    const std::string body = image.substr(0, image.size() - 4);
    uint32_t stored = 0;
    // dwCRC is little-endian, so the loop starts at the last byte: 01 02 03 04 in the file gives
    // 0x04030201.
    for (int i = 3; i >= 0; i--) {
        stored = stored << 8 | uint8_t(image[image.size() - 4 + i]);
    }
    // crc32 ends with an inversion that the suffix field goes without; ~ takes it back.
    EXPECT_EQ(stored, ~package::crc32(body));
}

TEST(PackageBuilder, ElementsTheDeviceWouldRefuseAreNamed) {
    // 0x08001000 is half a page past the base. 0x07FFE000 is page-aligned but one page below the
    // flash. 4 MiB fills the flash exactly, and one byte more runs past its end.
    const struct {
        uint32_t address;
        size_t size;
        bool fine;
    } cases[] = {
        {0x08000000, 100, true},
        {0x08001000, 100, false},
        {0x07FFE000, 100, false},
        {0x08000000, 4u << 20, true},
        {0x08000000, (4u << 20) + 1, false},
        {0x08000000, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(package::check_element({c.address, std::string(c.size, 'a')}).empty(), c.fine)
            << std::hex << c.address << " " << c.size;
    }
}

TEST(PackageBuilder, GnuTarReadsTheArchiveAndIndexListsIt) {
    // The third path has 60 + 1 + 60 = 121 characters, more than ustar's 100-byte name field, so
    // it fits only when split at the slash into prefix and name.
    std::vector<package::ResourceEntry> entries = {
        {"fonts", true, ""},
        {"fonts/a.font", false, "abc"},
        {std::string(60, 'd') + "/" + std::string(60, 'n'), false, "long"},
    };
    std::string archive, error;
    ASSERT_TRUE(package::tar_archive(entries, &archive, &error)) << error;
    // The test's own folder: concurrent runs never share the archive, and it goes with the build.
    const char* base = getenv("VELA_TEST_TMP");
    const std::filesystem::path dir = std::filesystem::path(base ? base : "testtmp") /
                                      "package_builder" /
                                      testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = dir / "archive.tar";
    // The temporary stream closes at the end of this statement, so the archive is complete on disk
    // before tar opens it.
    std::ofstream(path, std::ios::binary).write(archive.data(), std::streamsize(archive.size()));
    // With stderr merged in, a warning from tar also breaks the exact comparison of the listing.
    FILE* p = popen(("tar -tf " + path + " 2>&1").c_str(), "r");
    ASSERT_TRUE(p);
    std::string listing;
    char buf[256];
    while (fgets(buf, sizeof(buf), p)) {
        listing += buf;
    }
    EXPECT_EQ(pclose(p), 0) << listing;
    EXPECT_EQ(listing, "fonts/\nfonts/a.font\n" + entries[2].path + "\n");

    const std::string index = package::resource_index(entries, "1", "2026-12-22");
    EXPECT_NE(index.find("D fonts\n"), std::string::npos);
    EXPECT_NE(index.find("F 900150983cd24fb0d6963f7d28e17f72:3:fonts/a.font\n"), std::string::npos);
    // The 20 characters are 4 for the version line, 13 for the timestamp line and 3 for the start
    // of the first entry, which fixes their order.
    EXPECT_EQ(index.compare(0, 20, "V 1\nT 2026-12-22\nD f"), 0);
}

TEST(PackageBuilder, SessionGroups) {
    package::SessionGroups g;
    std::string error;
    ASSERT_TRUE(package::parse_groups("res,u5", &g, &error));
    EXPECT_TRUE(g.u5 && g.res && !g.m4 && !g.nwp);
    EXPECT_FALSE(package::parse_groups("u5,wifi", &g, &error));
    EXPECT_NE(error.find("wifi"), std::string::npos);
}

} // namespace
