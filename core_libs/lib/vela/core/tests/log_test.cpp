// The log: line format, levels, handler rules, raw output and the lock rules around it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <FreeRTOS.h>
#include <sim_cpu.h>
#include <task.h>

#include <core/kernel.h>
#include <core/log.h>
#include <core/memmgr.h>
#include <core/semaphore.h>

#include "support/kernel_test.h"

namespace {

// Everything written since the last clear. Tests clear it before each step, so they can compare
// whole output.
std::string captured;

// The data has a length and no terminator, so zero bytes are kept as well.
void capture(const uint8_t* data, size_t size, void*) {
    captured.append(reinterpret_cast<const char*>(data), size);
}

// Death tests match the child's stderr, so the crash report must be sent there; captured would be
// lost with the child.
void log_to_stderr(const uint8_t* data, size_t size, void*) {
    fwrite(data, 1, size, stderr);
}

// Records which handler saw each write.
std::vector<std::string> calls;

// The context is the handler's label, so handlers sharing this callback can be told apart. A write
// "a" seen by "first" is recorded as "first:a".
void named(const uint8_t* data, size_t size, void* context) {
    calls.push_back(static_cast<const char*>(context) + std::string(":") +
                    std::string(reinterpret_cast<const char*>(data), size));
}

const VelaLogHandler kCapture{capture, nullptr};

// Before the scheduler: a fresh heap and log with the capturing handler.
class LogTest : public testing::Test {
  protected:
    // The order matters: the log allocates from the heap, so the heap is reset first and the log
    // set up on top of it.
    void SetUp() override {
        sim_reset();
        memmgr_heap_reset();
        captured.clear();
        calls.clear();
        vela_log_init();
        ASSERT_TRUE(vela_log_add_handler(kCapture));
    }
};

TEST_F(LogTest, LineFormat) {
    vela_test::run([] {
        // Handlers are matched by their contents, so a newly built value with the same callback
        // and context removes the one added in SetUp.
        vela_log_remove_handler(VelaLogHandler{capture, nullptr});
        vela_log_add_handler(kCapture);
        captured.clear();
        ASSERT_EQ(vela_get_tick(), 0u);
        // The run starts at tick 0, so this delay makes the "12" at the start of the expected
        // lines.
        vTaskDelay(12);
        vela_log_print_format(VelaLogLevelInfo, "Corvina", "Boot mode %d", 1);
        EXPECT_EQ(captured, "12 \x1b[0;32m[I][Corvina] \x1b[0mBoot mode 1\r\n");

        captured.clear();
        vela_log_print_format(VelaLogLevelWarn, "Tag", "%s", "");
        // An empty message still gives a complete line with tick, level, tag and line end.
        EXPECT_EQ(captured, "12 \x1b[0;33m[W][Tag] \x1b[0m\r\n");

        // A message far longer than the string's short buffer arrives whole.
        captured.clear();
        std::string long_text(300, 'x');
        vela_log_print_format(VelaLogLevelError, "Long", "%s|%u", long_text.c_str(), 7u);
        EXPECT_EQ(captured, "12 \x1b[0;31m[E][Long] \x1b[0m" + long_text + "|7\r\n");
    });
}

TEST_F(LogTest, LevelsFilterAndStyleLines) {
    // The message is the single letter m, so each expected text shows the level's colour and
    // letter. Default and None have neither a colour nor a letter, and they pass the Info filter.
    struct Case {
        VelaLogLevel level;
        const char* expected; // null: filtered out at the Info level
    } cases[] = {
        {VelaLogLevelDefault, "0 \x1b[0m[ ][T] \x1b[0mm\r\n"},
        {VelaLogLevelNone, "0 \x1b[0m[ ][T] \x1b[0mm\r\n"},
        {VelaLogLevelError, "0 \x1b[0;31m[E][T] \x1b[0mm\r\n"},
        {VelaLogLevelWarn, "0 \x1b[0;33m[W][T] \x1b[0mm\r\n"},
        {VelaLogLevelInfo, "0 \x1b[0;32m[I][T] \x1b[0mm\r\n"},
        {VelaLogLevelDebug, nullptr},
        {VelaLogLevelTrace, nullptr},
    };
    EXPECT_EQ(vela_log_get_level(), VelaLogLevelInfo);
    for (const Case& c : cases) {
        captured.clear();
        vela_log_print_format(c.level, "T", "m");
        EXPECT_EQ(captured, c.expected ? c.expected : "") << int(c.level);
    }

    // At the most verbose level the two lines dropped above come through, each in its own colour.
    vela_log_set_level(VelaLogLevelTrace);
    captured.clear();
    vela_log_print_format(VelaLogLevelDebug, "T", "m");
    vela_log_print_format(VelaLogLevelTrace, "T", "m");
    EXPECT_EQ(captured, "0 \x1b[0;34m[D][T] \x1b[0mm\r\n0 \x1b[0;35m[T][T] \x1b[0mm\r\n");

    vela_log_set_level(VelaLogLevelError);
    captured.clear();
    vela_log_print_format(VelaLogLevelWarn, "T", "m");
    EXPECT_EQ(captured, "");

    // Default is not stored as such: setting it selects Info again.
    vela_log_set_level(VelaLogLevelDefault);
    EXPECT_EQ(vela_log_get_level(), VelaLogLevelInfo);
    vela_log_add_handler(VelaLogHandler{log_to_stderr, nullptr});
    // 7 is no valid level. The check fails in "main" because no scheduler is running here.
    EXPECT_EXIT(vela_log_set_level(static_cast<VelaLogLevel>(7)),
                testing::ExitedWithCode(SimExitReboot), "\\[CRASH\\]\\[main\\] vela_check failed");
}

TEST_F(LogTest, FilteredLinesDoNotAllocate) {
    // The low-water mark never rises again, so it would show even a string that was allocated and
    // freed within the call.
    const size_t lowest = xPortGetMinimumEverFreeHeapSize();
    vela_log_print_format(VelaLogLevelDebug, "T", "%s", "dropped");
    vela_log_print_format(VelaLogLevelTrace, "T", "%s", "dropped");
    EXPECT_EQ(xPortGetMinimumEverFreeHeapSize(), lowest);
    // The measure works: a line that is written allocates its string.
    vela_log_print_format(VelaLogLevelInfo, "T", "%s", "written");
    EXPECT_LT(xPortGetMinimumEverFreeHeapSize(), lowest);
}

TEST_F(LogTest, HandlerRules) {
    // Both handlers use the same callback and differ in context alone, which is enough for them to
    // count as two.
    VelaLogHandler first{named, const_cast<char*>("first")};
    VelaLogHandler second{named, const_cast<char*>("second")};
    // Leaves just the two labelled handlers in place for the test.
    vela_log_remove_handler(kCapture);
    EXPECT_TRUE(vela_log_add_handler(first));
    // Adding an equal handler again is refused, not fatal, and it does not make the handler run
    // twice.
    EXPECT_FALSE(vela_log_add_handler(first));
    EXPECT_TRUE(vela_log_add_handler(second));

    // Newest first, each once per write.
    vela_log_puts("a");
    EXPECT_EQ(calls, (std::vector<std::string>{"second:a", "first:a"}));

    calls.clear();
    EXPECT_TRUE(vela_log_remove_handler(second));
    EXPECT_FALSE(vela_log_remove_handler(second));
    vela_log_puts("b");
    EXPECT_EQ(calls, (std::vector<std::string>{"first:b"}));

    vela_log_add_handler(VelaLogHandler{log_to_stderr, nullptr});
    // Unlike a duplicate, a handler without a callback is a failed check.
    EXPECT_EXIT(vela_log_add_handler(VelaLogHandler{nullptr, nullptr}),
                testing::ExitedWithCode(SimExitReboot), "\\[CRASH\\]\\[main\\] vela_check failed");
}

TEST_F(LogTest, RawNumbers) {
    struct Case {
        bool hex;
        uint32_t value;
        const char* text;
    } cases[] = {
        {false, 0, "0"},
        {false, 4294967295u, "4294967295"},
        {false, 1000, "1000"},
        {true, 0, "0"},
        {true, 255, "ff"},
        {true, 0x80000000u, "80000000"},
        {true, 0xDEADBEEF, "deadbeef"},
    };
    for (const Case& c : cases) {
        captured.clear();
        // Hex output is lower case, with no prefix or padding: 255 gives "ff".
        c.hex ? vela_log_puthex32(c.value) : vela_log_putu32(c.value);
        EXPECT_EQ(captured, c.text);
    }
    captured.clear();
    // The zero byte in the middle shows that vela_log_tx goes by the size.
    const uint8_t raw[] = {'a', 0, 'b'};
    vela_log_tx(raw, sizeof(raw));
    // The length 3 is needed here, since a string built from the literal alone would end at the
    // zero byte.
    EXPECT_EQ(captured, std::string("a\0b", 3));
}

// A handler that blocks in the middle of a line, holding the log.
VelaSemaphore* release_sink;

// Captures before it blocks, so the test can see how far the line got. The message arrives as a
// write of its own, so the prefix, the line end and other threads' lines pass without waiting.
void slow(const uint8_t* data, size_t size, void* context) {
    capture(data, size, context);
    if (std::string(reinterpret_cast<const char*>(data), size) == "slow message") {
        vela_semaphore_acquire(release_sink, VelaWaitForever);
    }
}

TEST_F(LogTest, LinesNeverInterleaveAndBusyLogRules) {
    vela_test::run([] {
        vela_log_remove_handler(kCapture);
        vela_log_add_handler(VelaLogHandler{slow, nullptr});
        // Starts with a count of 0, so the handler blocks until the test releases it.
        release_sink = vela_semaphore_alloc(1, 0);
        captured.clear();

        // A lower thread starts a line and stalls inside it.
        vela_test::spawn("Slow", VelaThreadPriorityLow,
                         [] { vela_log_print_format(VelaLogLevelInfo, "Slow", "slow message"); });
        // The test thread has to sleep for the lower thread to run and reach the semaphore.
        vela_delay_tick(1);
        // The line end is missing, which proves that Slow is still inside its line and holds the
        // log.
        EXPECT_EQ(captured, "0 \x1b[0;32m[I][Slow] \x1b[0mslow message");

        // Interrupts cannot write into it; with the scheduler suspended the line is dropped
        // rather than waited for.
        vela_test::interrupt([] { vela_log_puts("isr"); });
        vela_test::interrupt([] { vela_log_print_format(VelaLogLevelError, "Isr", "line"); });
        // With the scheduler suspended no other thread could run to finish the line, so waiting
        // for it would never end.
        vTaskSuspendAll();
        vela_log_print_format(VelaLogLevelInfo, "Suspended", "dropped");
        (void)xTaskResumeAll();

        // A thread's line waits for the stalled one to end.
        vela_test::spawn("Fast", VelaThreadPriorityHigh,
                         [] { vela_log_print_format(VelaLogLevelInfo, "Fast", "fast message"); });
        // Slow can now write its line end and give up the log, which lets the waiting Fast line
        // through.
        vela_semaphore_release(release_sink);
        vela_delay_tick(5);
        // Neither "isr" nor the Suspended line appears: they were dropped, not put off. Fast is
        // stamped 1, the tick at which it was spawned and the log released.
        EXPECT_EQ(captured, "0 \x1b[0;32m[I][Slow] \x1b[0mslow message\r\n"
                            "1 \x1b[0;32m[I][Fast] \x1b[0mfast message\r\n");

        // With the log free, raw output from an interrupt goes through; lines do not.
        captured.clear();
        vela_test::interrupt([] {
            vela_log_puts("isr");
            vela_log_print_format(VelaLogLevelError, "Isr", "line");
        });
        EXPECT_EQ(captured, "isr");
    });
}

TEST_F(LogTest, BeforeTheSchedulerLinesAreWrittenWhenTheLogIsFree) {
    // Called straight from the test body without vela_test::run, so no thread exists and the tick
    // is 0.
    vela_log_print_format(VelaLogLevelInfo, "Early", "%d", 5);
    EXPECT_EQ(captured, "0 \x1b[0;32m[I][Early] \x1b[0m5\r\n");
}

} // namespace
