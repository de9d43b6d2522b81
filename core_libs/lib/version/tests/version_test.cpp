// The build's version record and its accessors.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include <version.h>

// Pins the constants compiled into the build's record, so changing the version string or target
// means changing this test too. Values that vary between builds are checked by form only.
TEST(Version, BuildRecordFields) {
    const Version* v = version_get();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->magic, 0xBE40);
    EXPECT_EQ(v->major, 1);
    EXPECT_EQ(v->minor, 1);
    EXPECT_STREQ(v->version, "r1024 (RAM)");
    EXPECT_EQ(v->target, 21);
    EXPECT_FALSE(v->build_is_dirty);
    EXPECT_STREQ(v->firmware_origin, "Official");
    // regex_match must fit the whole string, so seven or nine digits, or upper-case ones, fail.
    EXPECT_TRUE(std::regex_match(std::string(v->git_hash), std::regex("[0-9a-f]{8}")))
        << v->git_hash;
    EXPECT_TRUE(
        std::regex_match(std::string(v->build_date), std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}")))
        << v->build_date;
    EXPECT_GT(std::string(v->git_branch).size(), 0u);
    // An empty origin passes here, whereas the branch above must have text.
    EXPECT_NE(v->git_origin, nullptr);
}

// The record differs from the build's in the fields read back, so an accessor that wrongly fell
// back to the build would be caught.
TEST(Version, AccessorsReadTheGivenRecordOrTheBuild) {
    const Version other = {
        .magic = VERSION_MAGIC,
        .major = 2,
        .minor = 0,
        .git_hash = "0badc0de",
        .git_branch = "feature/x",
        .build_date = "2024-02-29",
        .version = "r7",
        .target = 20,
        .build_is_dirty = true,
        .firmware_origin = "Custom",
        .git_origin = "",
    };
    EXPECT_STREQ(version_get_githash(&other), "0badc0de");
    EXPECT_STREQ(version_get_gitbranch(&other), "feature/x");
    EXPECT_STREQ(version_get_builddate(&other), "2024-02-29");
    EXPECT_STREQ(version_get_version(&other), "r7");
    EXPECT_EQ(version_get_target(&other), 20);
    EXPECT_TRUE(version_get_dirty_flag(&other));
    // The branch number is "0" whichever record is passed.
    EXPECT_STREQ(version_get_gitbranchnum(&other), "0");

    const Version* build = version_get();
    // EXPECT_EQ on char pointers compares addresses, so these three show that null yields the
    // build record's own strings, not copies.
    EXPECT_EQ(version_get_githash(nullptr), build->git_hash);
    EXPECT_EQ(version_get_gitbranch(nullptr), build->git_branch);
    EXPECT_EQ(version_get_builddate(nullptr), build->build_date);
    EXPECT_STREQ(version_get_version(nullptr), "r1024 (RAM)");
    EXPECT_EQ(version_get_target(nullptr), 21);
    EXPECT_FALSE(version_get_dirty_flag(nullptr));
    EXPECT_STREQ(version_get_gitbranchnum(nullptr), "0");
}
