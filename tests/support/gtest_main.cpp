// Test entry shared by every test program.
//
// Fatal paths are tested as death tests. The simulated kernel runs host threads, so a death
// test re-executes the program instead of forking a process that has threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    // Temporary files of the test and of the programs it starts go below the test's folder.
    if (const char* base = getenv("VELA_TEST_TMP")) {
        const std::string tmp = std::string(base) + "/tmp";
        std::error_code ec;
        std::filesystem::create_directories(tmp, ec);
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
