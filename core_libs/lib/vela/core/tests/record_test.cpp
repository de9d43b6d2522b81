// Record registry: blocking opens, placeholders, timeouts, holder counting and misuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <core/kernel.h>
#include <core/record.h>
#include <core/thread.h>

#include "support/kernel_test.h"

using vela_test::run;
using vela_test::spawn;
using vela_test::Trace;

// Exercises the record registry from one thread and from several: opens that block, opens with a
// timeout, name lookup, and calls that must end the program. Higher-priority openers run as soon
// as a create wakes them, so the tests can check their results straight after `vela_record_create`
// returns. Successful opens are counted as holders, and closes are weighed against that count. The
// misuse cases form a table run by one parameterized test.
TEST(Record, OpenBlocksUntilCreatedAndWakesEveryOpener) {
    run([] {
        int service = 0;
        Trace trace;
        std::vector<void*> opened;
        std::vector<VelaThread*> openers;
        for (const char* name : {"Opener1", "Opener2", "Opener3"}) {
            // The name is captured by value because the loop variable changes with each pass. The
            // rest is captured by reference, which holds because the openers are joined before
            // these locals go away.
            openers.push_back(spawn(name, VelaThreadPriorityHigh, [&, name] {
                opened.push_back(vela_record_open("power"));
                trace.add(name);
            }));
        }
        // Gives all three openers time to run and block; none may return while the record is
        // missing.
        vela_delay_tick(10);
        EXPECT_TRUE(opened.empty());
        trace.add("create");
        vela_record_create("power", &service);
        trace.add("created");
        EXPECT_EQ(opened, (std::vector<void*>{&service, &service, &service}));
        // The openers stand between "create" and "created": they outrank the test thread and
        // finish before the create call returns to it.
        EXPECT_EQ(trace.names(),
                  (std::vector<std::string>{"create", "Opener1", "Opener2", "Opener3", "created"}));
        for (VelaThread* opener : openers) {
            vela_thread_join(opener);
        }

        // Created: an open returns at once; every open is one holder.
        const uint32_t start = vela_get_tick();
        EXPECT_EQ(vela_record_open("power"), &service);
        EXPECT_EQ(vela_get_tick(), start);
        // Four closes match the three openers and the open just above. One more would be fatal, as
        // the CloseTwice case shows.
        for (int i = 0; i < 4; i++) {
            vela_record_close("power");
        }
    });
}

TEST(Record, TimedOpenOfAMissingRecordLeavesAPlaceholder) {
    run([] {
        int storage = 0;
        uint32_t start = vela_get_tick();
        // A timeout of 0 only looks: it returns null without letting a tick pass.
        EXPECT_EQ(vela_record_open_ex("storage", 0), nullptr);
        EXPECT_EQ(vela_get_tick(), start);
        EXPECT_EQ(vela_record_open_ex("storage", 10), nullptr);
        EXPECT_EQ(vela_get_tick() - start, 10U);

        // The placeholder can still be created, and a timed open that is in time gets it.
        void* late_open = nullptr;
        uint32_t opened_at = 0;
        start = vela_get_tick();
        VelaThread* opener = spawn("Opener", VelaThreadPriorityHigh, [&] {
            late_open = vela_record_open_ex("storage", 10);
            opened_at = vela_get_tick();
        });
        vela_delay_tick(4);
        // Created 4 ticks into a wait of at most 10, so the opener returns at start + 4 with the
        // object instead of null.
        vela_record_create("storage", &storage);
        EXPECT_EQ(late_open, &storage);
        EXPECT_EQ(opened_at - start, 4U);
        EXPECT_EQ(vela_record_open_ex("storage", 0), &storage);
        // Two closes for the two opens that succeeded, the opener's and the one just above.
        vela_record_close("storage");
        vela_record_close("storage");
        vela_thread_join(opener);
    });
}

TEST(Record, NamesAreComparedByText) {
    run([] {
        int gui = 0;
        char created_name[] = "gui";
        std::string opened_name = std::string("g") + "ui";
        vela_record_create(created_name, &gui);
        // Changing the caller's buffer after the create must not rename the record. If the
        // registry kept only the pointer, "gui" would be lost and "xui" would be found.
        created_name[0] = 'x';
        EXPECT_EQ(vela_record_open(opened_name.c_str()), &gui);
        EXPECT_EQ(vela_record_open_ex("xui", 0), nullptr);
        vela_record_close("gui");
    });
}

TEST(Record, ManyRecordsStayFindable) {
    run([] {
        static int objects[100];
        for (int i = 0; i < 100; i++) {
            // The name is a temporary that dies at the end of this statement, so the lookups below
            // rely on the registry having its own copy.
            vela_record_create(("record_" + std::to_string(i)).c_str(), &objects[i]);
        }
        for (int i = 0; i < 100; i++) {
            // With a timeout of 0 a lost record shows up as null instead of blocking the test
            // forever. Each record has its own address, so a mix-up between names fails as well.
            EXPECT_EQ(vela_record_open_ex(("record_" + std::to_string(i)).c_str(), 0), &objects[i]);
        }
    });
}

namespace {

// The action is a plain function pointer, so its lambda cannot capture anything; the object used
// by the cases is therefore a global. The message becomes part of a regular expression.
struct MisuseCase {
    const char* name;
    void (*action)();
    const char* message;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MisuseCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordMisuse : public testing::TestWithParam<MisuseCase> {};

int object = 0;

} // namespace

TEST_P(RecordMisuse, EndsInTheFatalReport) {
    // EXPECT_EXIT runs the action in a child process, so records created by one case do not exist
    // in the next, and several cases can use "gui".
    EXPECT_EXIT(run(GetParam().action), testing::ExitedWithCode(2),
                std::string("\\[CRASH\\]\\[Test\\] ") + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordMisuse,
    testing::Values(
        MisuseCase{"CreateTwice",
                   [] {
                       vela_record_create("gui", &object);
                       // Fatal even though name and data are the same as before: a repeated create
                       // is not taken as harmless.
                       vela_record_create("gui", &object);
                   },
                   "vela_check failed"},
        MisuseCase{"CreateWithoutData", [] { vela_record_create("gui", nullptr); },
                   "vela_check failed"},
        MisuseCase{"CreateWithoutName", [] { vela_record_create(nullptr, &object); },
                   "vela_check failed"},
        MisuseCase{"OpenWithoutName", [] { vela_record_open(nullptr); }, "vela_check failed"},
        MisuseCase{"CloseUnknown", [] { vela_record_close("gui"); }, "vela_check failed"},
        MisuseCase{"CloseNeverOpened",
                   [] {
                       vela_record_create("gui", &object);
                       // Creating a record does not count as opening it, so the holder count is
                       // still zero and the first close is already one too many.
                       vela_record_close("gui");
                   },
                   "Closed more times than opened"},
        MisuseCase{"CloseTwice",
                   [] {
                       vela_record_create("gui", &object);
                       vela_record_open("gui");
                       vela_record_close("gui");
                       // The single open allowed a single close; this second one finds no holder
                       // left.
                       vela_record_close("gui");
                   },
                   "Closed more times than opened"}),
    [](const testing::TestParamInfo<MisuseCase>& info) { return std::string(info.param.name); });
