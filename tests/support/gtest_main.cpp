// Test entry shared by every test program.
//
// Fatal paths are tested as death tests. The simulated kernel runs host threads, so a death
// test re-executes the program instead of forking a process that has threads.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
