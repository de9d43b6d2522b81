// The session file: created, completed or replaced with every task on, the exact text written
// back, left alone when complete, and deleted.
#include <gtest/gtest.h>

#include <string>

#include <core/record.h>

#include "fake_storage.h"
#include "kernel_test.h"
#include "updater_session_config.h"

namespace {

// Written out instead of using UPDATER_SESSION_CONFIG_PATH, so a change of that constant makes
// these tests fail.
const char* const kPath = "/ext/.update_session.json";

// What one load gave: the flags, its return value and the number of storage writes, where 0 means
// the file was left alone.
struct Loaded {
    UpdaterSessionConfig flags;
    bool result;
    uint32_t writes;
};

// One load on a fresh board; the session file holds `contents` (none when null).
Loaded load(const char* contents) {
    // The reset comes before the file is put in place, as the other order would wipe it.
    fake_storage::reset();
    // Null means there is no file at all, while "" makes an existing file of zero length; both
    // cases are tested.
    if (contents) {
        fake_storage::put(kPath, contents);
    }
    Loaded out{};
    vela_test::run([&] {
        vela_record_create("storage", fake_storage::get());
        out.result = updater_session_config_load(&out.flags);
        out.writes = fake_storage::counts().write;
    });
    return out;
}

// One digit per task, in the order U5 firmware, 917 firmware, 917 radio stack, resources. "1110"
// means that only the resources are off.
std::string flags(const UpdaterSessionConfig& f) {
    return std::string(f.do_update_u5_firmware ? "1" : "0") +
           (f.do_update_917_firmware ? "1" : "0") + (f.do_update_917_radio_stack ? "1" : "0") +
           (f.do_update_resources ? "1" : "0");
}

// Compared byte for byte, so a change in indentation, in the tab after a colon or in member order
// fails the tests, as would a line feed at the end.
const char* const kAllOn = "{\n"
                           "\t\"do_update_u5_firmware\":\ttrue,\n"
                           "\t\"do_update_917_firmware\":\ttrue,\n"
                           "\t\"do_update_917_radio_stack\":\ttrue,\n"
                           "\t\"do_update_resources\":\ttrue\n"
                           "}";

} // namespace

// Replacing an unusable file counts as success: the load returns true, all tasks are on and the
// full default text is stored.
TEST(Session, MissingOrDamagedFileBecomesAllTasks) {
    struct Case {
        const char* what;
        const char* contents;
    };
    // The invalid JSON breaks off inside the word false. The flag must still come out true, so
    // nothing is salvaged from a text that does not parse.
    const Case cases[] = {
        {"no file", nullptr},
        {"empty file", ""},
        {"invalid JSON", "{\"do_update_u5_firmware\": fal"},
        {"binary junk", "\x01\x02\xff"},
    };
    for (const Case& c : cases) {
        Loaded l = load(c.contents);
        EXPECT_TRUE(l.result) << c.what;
        EXPECT_EQ(flags(l.flags), "1111") << c.what;
        EXPECT_EQ(fake_storage::contents(kPath), kAllOn) << c.what;
    }
}

// Valid JSON that is not an object holds no members: replaced, so it cannot grow boot by boot.
TEST(Session, TopLevelValueOtherThanAnObjectCountsAsDamaged) {
    const char* const cases[] = {"[]", "[true, false]",           "true",
                                 "42", "\"do_update_resources\"", "null"};
    for (const char* contents : cases) {
        Loaded l = load(contents);
        EXPECT_TRUE(l.result) << contents;
        EXPECT_EQ(flags(l.flags), "1111") << contents;
        EXPECT_EQ(fake_storage::contents(kPath), kAllOn) << contents;
    }
}

// Members already present keep their values and places, unknown ones included. The three missing
// flags are added behind them in the order the loader reads them, which is why do_update_resources
// comes before the others here.
TEST(Session, PartialFileIsCompletedAfterItsMembers) {
    Loaded l = load("{\"other\": [1, 2], \"do_update_resources\": false}");
    EXPECT_TRUE(l.result);
    EXPECT_EQ(flags(l.flags), "1110");
    EXPECT_EQ(fake_storage::contents(kPath), "{\n"
                                             "\t\"other\":\t[1, 2],\n"
                                             "\t\"do_update_resources\":\tfalse,\n"
                                             "\t\"do_update_u5_firmware\":\ttrue,\n"
                                             "\t\"do_update_917_firmware\":\ttrue,\n"
                                             "\t\"do_update_917_radio_stack\":\ttrue\n"
                                             "}");
}

// 0, "false" and null are not converted to false; each gives way to the default, true. The
// replacement goes to the end, so do_update_u5_firmware, second in the input but a real boolean,
// comes first in the output.
TEST(Session, NonBooleanMembersAreReplacedAtTheEnd) {
    Loaded l = load("{\"do_update_917_firmware\": 0, \"do_update_u5_firmware\": false, "
                    "\"do_update_917_radio_stack\": \"false\", \"do_update_resources\": null}");
    EXPECT_EQ(flags(l.flags), "0111");
    EXPECT_EQ(fake_storage::contents(kPath), "{\n"
                                             "\t\"do_update_u5_firmware\":\tfalse,\n"
                                             "\t\"do_update_917_firmware\":\ttrue,\n"
                                             "\t\"do_update_917_radio_stack\":\ttrue,\n"
                                             "\t\"do_update_resources\":\ttrue\n"
                                             "}");
}

TEST(Session, CompleteFileIsNotRewritten) {
    // The line feed and the spacing differ from what a write-back would print, so even rewriting
    // the same values would change the text and fail the last check.
    const char* text = "{\"do_update_u5_firmware\": false, \"do_update_917_firmware\": true,\n"
                       " \"do_update_917_radio_stack\": false, \"do_update_resources\": true}";
    Loaded l = load(text);
    EXPECT_TRUE(l.result);
    EXPECT_EQ(flags(l.flags), "0101");
    EXPECT_EQ(l.writes, 0u);
    EXPECT_EQ(fake_storage::contents(kPath), text);
}

TEST(Session, OversizedFileCountsAsDamaged) {
    // Valid JSON, but larger than any session file: replaced instead of read into memory.
    std::string big =
        "{\"do_update_resources\": false, \"pad\": \"" + std::string(10300, 'x') + "\"}";
    // The padding alone has 10300 characters. The false for do_update_resources must not survive,
    // hence "1111".
    Loaded l = load(big.c_str());
    EXPECT_TRUE(l.result);
    EXPECT_EQ(flags(l.flags), "1111");
    EXPECT_EQ(fake_storage::contents(kPath), kAllOn);
}

// A failed read is not treated like a damaged file: the load returns false with every task on, but
// the stored text stays, so the choice in it is not lost to a passing fault.
TEST(Session, UnreadableFileGivesAllTasksAndFalse) {
    fake_storage::reset();
    fake_storage::put(kPath, "{\"do_update_resources\": false}");
    fake_storage::fail_reads(kPath, FSE_INTERNAL);
    UpdaterSessionConfig f{};
    // Starts as true so that only the load itself can make it false.
    bool result = true;
    vela_test::run([&] {
        vela_record_create("storage", fake_storage::get());
        result = updater_session_config_load(&f);
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(flags(f), "1111");
    EXPECT_EQ(fake_storage::contents(kPath), "{\"do_update_resources\": false}");

    // A write-back that falls short is reported.
    fake_storage::reset();
    // After the reset there is no file, so the load has to write the defaults, which are far
    // longer than 10 bytes. The flags are still all on; the false result says they were not
    // stored.
    fake_storage::fail_writes_after(kPath, 10);
    vela_test::run([&] {
        vela_record_create("storage", fake_storage::get());
        result = updater_session_config_load(&f);
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(flags(f), "1111");
}

// The second delete finds nothing and must still return true, as the file being absent is the
// state asked for.
TEST(Session, DeleteRemovesTheFileAndAcceptsItsAbsence) {
    fake_storage::reset();
    fake_storage::put(kPath, "{}");
    bool first = false, second = false;
    vela_test::run([&] {
        // The delete looks its storage up under this name, so the record has to exist before the
        // first call.
        vela_record_create("storage", fake_storage::get());
        first = updater_session_config_delete();
        second = updater_session_config_delete();
    });
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_FALSE(fake_storage::exists(kPath));
}
