// Threads: lifecycle and reclaim, appids, thread flags, delays and the checks on misuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <FreeRTOS.h>
#include <sim_cpu.h>
#include <task.h>
#include <timers.h>

#include <core/kernel.h>
#include <core/log.h>
#include <core/semaphore.h>
#include <core/thread.h>

#include "support/kernel_test.h"

using vela_test::current_name;
using vela_test::run;
using vela_test::spawn;

namespace {

struct StateSeen {
    VelaThreadState state;
    std::string where;
    bool operator==(const StateSeen&) const = default;
};

std::vector<StateSeen> states_seen;
// Starts as a non-null value, so that finding null afterwards proves record_state ran and stored
// the context it was given.
void* state_context_seen = reinterpret_cast<void*>(1);

// The state field is written before the callback is called, so reading it back here must already
// give the reported state.
void record_state(VelaThread* thread, VelaThreadState state, void* context) {
    EXPECT_EQ(vela_thread_get_state(thread), state);
    state_context_seen = context;
    states_seen.push_back({state, current_name()});
}

// Makes the context the return code, so a test picks the code by setting a context: (void*)-3
// comes back as -3 through intptr_t.
int32_t return_context(void* context) {
    return (int32_t)(intptr_t)context;
}

} // namespace

// Covers the whole cycle of a thread object. vela_thread_start reports Starting in the caller, the
// new task reports Running and Stopping itself, and the reclaim loop on Init reports Stopped once
// it has deleted the task.
TEST(Thread, StatesAreReportedInTheThreadThatCausedThem) {
    run([] {
        VelaThread* worker = vela_thread_alloc_ex("Worker", 2048, return_context, (void*)42);
        vela_thread_set_state_callback(worker, record_state);
        states_seen.clear();

        vela_thread_start(worker);
        // Same priority as the starter: it has not run yet.
        EXPECT_EQ(vela_thread_get_state(worker), VelaThreadStateStarting);
        EXPECT_TRUE(vela_thread_join(worker));

        const std::vector<StateSeen> expected = {
            {VelaThreadStateStarting, "Test"},
            {VelaThreadStateRunning, "Worker"},
            {VelaThreadStateStopping, "Worker"},
            {VelaThreadStateStopped, "Init"},
        };
        EXPECT_EQ(states_seen, expected);
        EXPECT_EQ(state_context_seen, nullptr);
        EXPECT_EQ(vela_thread_get_return_code(worker), 42);

        // A stopped thread starts again with the same object and stack.
        states_seen.clear();
        vela_thread_set_context(worker, (void*)7);
        vela_thread_start(worker);
        vela_thread_join(worker);
        EXPECT_EQ(states_seen, expected);
        EXPECT_EQ(vela_thread_get_return_code(worker), 7);

        // A thread needs no name.
        VelaThread* nameless = vela_thread_alloc();
        // A bare allocation has neither stack nor callback, and the start checks for both; the
        // priority already defaults to Normal.
        vela_thread_set_stack_size(nameless, 1024);
        vela_thread_set_callback(nameless, return_context);
        vela_thread_set_context(nameless, (void*)-3);
        vela_thread_start(nameless);
        vela_thread_join(nameless);
        EXPECT_EQ(vela_thread_get_return_code(nameless), -3);
        vela_thread_free(nameless);

        // Joining a stopped thread returns at once.
        const uint32_t before = vela_get_tick();
        EXPECT_TRUE(vela_thread_join(worker));
        EXPECT_EQ(vela_get_tick(), before);
        vela_thread_free(worker);
    });
}

TEST(Thread, FinishedThreadsWaitForRoomInTheReclaimQueue) {
    // Twelve threads above the reclaim loop finish before it runs; only eight fit the queue.
    run([] {
        std::vector<VelaThread*> threads;
        int ran = 0;
        for (int i = 0; i < 12; i++) {
            threads.push_back(spawn("Short", (VelaThreadPriority)20, [&ran] { ran++; }));
        }
        // No join is needed for this count: each spawned thread outranks the test thread and has
        // run its body by the time spawn returns, so ran goes up by one per pass.
        EXPECT_EQ(ran, 12);
        for (VelaThread* thread : threads) {
            vela_thread_join(thread);
            EXPECT_EQ(vela_thread_get_state(thread), VelaThreadStateStopped);
            vela_thread_free(thread);
        }
    });
}

TEST(Thread, HigherPriorityThreadRunsWhenStarted) {
    run([] {
        std::vector<std::string> order;
        VelaThread* high =
            spawn("High", VelaThreadPriorityHigh, [&order] { order.push_back("high"); });
        order.push_back("test");
        EXPECT_EQ(order, (std::vector<std::string>{"high", "test"}));
        vela_thread_join(high);
    });
}

namespace {

std::string written;
void collect_stdout(const char* data, size_t size, void* context) {
    written.append(data, size);
    *static_cast<int*>(context) += 1;
}

void collect_log(const uint8_t* data, size_t size, void* context) {
    static_cast<std::string*>(context)->append((const char*)data, size);
}

} // namespace

// Output collects in the thread's own buffer, and the flush after the body hands it over in one
// piece. The check inside the body shows that neither a second write nor a newline sends anything
// early.
TEST(Thread, StandardOutputIsFlushedOnceWhenTheBodyEnds) {
    run([] {
        int calls = 0;
        written.clear();
        VelaThread* thread = vela_test::make_thread("Printer", [] {
            vela_thread_stdout_write("hello ", 6);
            vela_thread_stdout_write("world\n", 6);
            EXPECT_EQ(written, "");
        });
        vela_thread_set_stdout_callback(thread, collect_stdout, &calls);
        vela_thread_start(thread);
        vela_thread_join(thread);
        EXPECT_EQ(written, "hello world\n");
        EXPECT_EQ(calls, 1);

        // Nothing written: no call.
        VelaThread* quiet = vela_test::make_thread("Quiet", [] {});
        vela_thread_set_stdout_callback(quiet, collect_stdout, &calls);
        vela_thread_start(quiet);
        vela_thread_join(quiet);
        EXPECT_EQ(calls, 1);

        // Without a callback the text goes to the log's sinks as it is.
        std::string logged;
        // Kept in a variable so that the same callback and context can be passed for removal. The
        // removal must happen before `logged` goes out of scope, as the sink writes through its
        // address.
        const VelaLogHandler sink = {collect_log, &logged};
        vela_log_add_handler(sink);
        VelaThread* plain =
            vela_test::make_thread("Plain", [] { vela_thread_stdout_write("raw text\n", 9); });
        vela_thread_start(plain);
        vela_thread_join(plain);
        vela_log_remove_handler(sink);
        EXPECT_EQ(logged, "raw text\n");
    });
}

namespace {

// Asks from inside the thread and copies the text into a std::string, because the thread's own
// copy is freed along with it.
int32_t read_own_appid(void* context) {
    *static_cast<std::string*>(context) = vela_thread_get_appid(vela_thread_get_current_id());
    return 0;
}

// The appid a thread sees for itself when run; frees the thread.
std::string appid_of(VelaThread* thread) {
    // The thread writes into this local through its context; the join makes sure it has finished
    // before the local is returned. The setters come first because they refuse a thread that has
    // been started.
    std::string appid;
    vela_thread_set_stack_size(thread, 2048);
    vela_thread_set_callback(thread, read_own_appid);
    vela_thread_set_context(thread, &appid);
    vela_thread_start(thread);
    vela_thread_join(thread);
    vela_thread_free(thread);
    return appid;
}

// Allocates a thread from inside a thread with the given appid and returns what it got.
std::string appid_of_child_of(const char* parent_appid) {
    // The child is allocated in the parent's body, not here, because the appid is taken from
    // whichever thread calls the allocation. A null parent_appid leaves the parent without one,
    // and the child then gets "unknown".
    std::string appid;
    VelaThread* parent =
        vela_test::make_thread("Parent", [&appid] { appid = appid_of(vela_thread_alloc()); });
    vela_thread_set_appid(parent, parent_appid);
    vela_thread_start(parent);
    vela_thread_join(parent);
    return appid;
}

} // namespace

// The inherited appid is fixed at allocation: `early` is made before the scheduler and keeps
// "driver" although it runs later. It has to come from `before_scheduler`, since inside the body
// the scheduler is already running.
TEST(Thread, AppidComesFromTheCreator) {
    VelaThread* early = nullptr;
    run(
        [&early] {
            EXPECT_EQ(appid_of(early), "driver");
            // The test thread was made before the scheduler too: its children inherit.
            EXPECT_EQ(appid_of(vela_thread_alloc()), "driver");
            EXPECT_EQ(appid_of_child_of("storage"), "storage");
            EXPECT_EQ(appid_of_child_of(nullptr), "unknown");

            // Kernel threads, a null id and interrupts are the system.
            EXPECT_STREQ(vela_thread_get_appid(xTaskGetIdleTaskHandle()), "system");
            EXPECT_STREQ(vela_thread_get_appid(xTimerGetTimerDaemonTaskHandle()), "system");
            EXPECT_STREQ(vela_thread_get_appid(nullptr), "system");
            // In an interrupt the current id is that of the interrupted test thread, whose appid
            // is "driver"; getting "system" shows that the interrupt check comes before the
            // lookup.
            std::string from_isr;
            vela_test::interrupt(
                [&from_isr] { from_isr = vela_thread_get_appid(vela_thread_get_current_id()); });
            EXPECT_EQ(from_isr, "system");
        },
        VelaThreadPriorityNormal, [&early] { early = vela_thread_alloc(); });
}

TEST(Thread, CurrentThreadAndIds) {
    run([] {
        VelaThread* self = vela_thread_get_current();
        ASSERT_NE(self, nullptr);
        EXPECT_EQ(vela_thread_get_id(self), vela_thread_get_current_id());
        EXPECT_EQ((void*)vela_thread_get_id(self), (void*)self);
        EXPECT_EQ(vela_thread_get_state(self), VelaThreadStateRunning);
        EXPECT_EQ(uxTaskPriorityGet(nullptr), (UBaseType_t)VelaThreadPriorityNormal);
        vela_thread_set_current_priority(VelaThreadPriorityLow);
        EXPECT_EQ(uxTaskPriorityGet(nullptr), (UBaseType_t)VelaThreadPriorityLow);
    });
}

// ---- Thread flags -------------------------------------------------------------------------------

TEST(ThreadFlags, WaitAllAccumulatesBitsFromSeparateNotifications) {
    run([] {
        uint32_t result = 0;
        uint32_t woke_at = 0;
        // The waiter outranks the test, so it is already blocked when spawn returns. It takes 0x1
        // after the first set, clears it from its notification value and keeps it in a local,
        // which is why the second set reports 0x2 and not 0x3. It then has 0x1 | 0x2 = 0x3 and
        // returns.
        VelaThread* waiter = spawn("Waiter", VelaThreadPriorityHigh, [&] {
            result = vela_thread_flags_wait(0x3, VelaFlagWaitAll, VelaWaitForever);
            woke_at = vela_get_tick();
        });
        const uint32_t start = vela_get_tick();
        // The result is read back before the waiter, which outranks us, takes the bit.
        EXPECT_EQ(vela_thread_flags_set(vela_thread_get_id(waiter), 0x1), 0x1U);
        vela_delay_tick(3);
        EXPECT_EQ(result, 0U);
        // The waiter runs, returns and is reclaimed before the set returns to us.
        EXPECT_EQ(vela_thread_flags_set(vela_thread_get_id(waiter), 0x2), 0x2U);
        EXPECT_EQ(vela_thread_get_state(waiter), VelaThreadStateStopped);
        EXPECT_EQ(result, 0x3U);
        EXPECT_EQ(woke_at, start + 3);
        vela_thread_join(waiter);
    });
}

TEST(ThreadFlags, PendingBitsAndTimeouts) {
    run([] {
        const VelaThreadId self = vela_thread_get_current_id();
        const uint32_t start = vela_get_tick();

        // Nothing pending: a poll is a resource error, a wait a timeout after the whole time.
        EXPECT_EQ(vela_thread_flags_wait(0x1, VelaFlagWaitAny, 0), VelaFlagErrorResource);
        EXPECT_EQ(vela_get_tick(), start);
        EXPECT_EQ(vela_thread_flags_wait(0x1, VelaFlagWaitAny, 5), VelaFlagErrorTimeout);
        EXPECT_EQ(vela_get_tick(), start + 5);

        // Bits set while not waiting stay pending; the result may carry bits not asked for, and
        // those stay set for a later wait even though their notification has been taken.
        EXPECT_EQ(vela_thread_flags_set(self, 0x5), 0x5U);
        // Both 0x1 and 0x4 are reported but just the awaited 0x1 is cleared, so the next wait
        // still finds 0x4 and the one after that finds nothing.
        EXPECT_EQ(vela_thread_flags_wait(0x1, VelaFlagWaitAny, 0), 0x5U);
        EXPECT_EQ(vela_thread_flags_wait(0x4, VelaFlagWaitAny, 0), 0x4U);
        EXPECT_EQ(vela_thread_flags_wait(0x4, VelaFlagWaitAny, 0), VelaFlagErrorResource);

        // NoClear leaves the bits.
        vela_thread_flags_set(self, 0x8);
        EXPECT_EQ(vela_thread_flags_wait(0x8, VelaFlagNoClear, 0), 0x8U);
        EXPECT_EQ(vela_thread_flags_wait(0x8, VelaFlagWaitAny, 0), 0x8U);

        // WaitAll with one of two bits: a poll fails at once, a wait after the rest of the time.
        vela_thread_flags_set(self, 0x1);
        EXPECT_EQ(vela_thread_flags_wait(0x3, VelaFlagWaitAll | VelaFlagNoClear, 0),
                  VelaFlagErrorResource);
        const uint32_t before = vela_get_tick();
        // 0x1 is set but 0x2 never comes; the bit already held does not shorten the wait, which
        // takes the full four ticks.
        EXPECT_EQ(vela_thread_flags_wait(0x3, VelaFlagWaitAll, 4), VelaFlagErrorTimeout);
        EXPECT_EQ(vela_get_tick(), before + 4);
    });
}

TEST(ThreadFlags, BadArgumentsAndInterruptContext) {
    run([] {
        // Bit 31 marks error results, which share the 32-bit return value with the flags, so
        // neither call accepts it as a flag.
        const VelaThreadId self = vela_thread_get_current_id();
        EXPECT_EQ(vela_thread_flags_set(nullptr, 0x1), VelaFlagErrorParameter);
        EXPECT_EQ(vela_thread_flags_set(self, 0x80000000U), VelaFlagErrorParameter);
        EXPECT_EQ(vela_thread_flags_wait(0x80000001U, VelaFlagWaitAny, 0), VelaFlagErrorParameter);

        uint32_t wait_in_isr = 0;
        uint32_t set_in_isr = 0;
        // The wait is refused before it looks at any flag. The set targets the interrupted test
        // thread, and its bit stays pending until the wait after the interrupt takes it.
        vela_test::interrupt([&] {
            wait_in_isr = vela_thread_flags_wait(0x1, VelaFlagWaitAny, 0);
            set_in_isr = vela_thread_flags_set(self, 0x2);
        });
        EXPECT_EQ(wait_in_isr, VelaFlagErrorISR);
        EXPECT_EQ(set_in_isr, 0x2U);
        EXPECT_EQ(vela_thread_flags_wait(0x2, VelaFlagWaitAny, 0), 0x2U);
    });
}

// ---- Delays -------------------------------------------------------------------------------------

TEST(Delay, MillisecondsAddOneTickAndZeroYields) {
    run([] {
        struct Case {
            uint32_t ms;
            uint32_t ticks;
        };
        // A delay begins part way through a tick, so n ticks only promise n - 1 full ones; the
        // millisecond form adds one, giving 2 ticks for 1 ms and 11 for 10 ms. The tick form below
        // adds none.
        for (const Case& c : {Case{1, 2}, Case{2, 3}, Case{10, 11}}) {
            const uint32_t start = vela_get_tick();
            vela_delay_ms(c.ms);
            EXPECT_EQ(vela_get_tick() - start, c.ticks) << c.ms << " ms";
        }
        const uint32_t start = vela_get_tick();
        vela_delay_tick(5);
        EXPECT_EQ(vela_get_tick() - start, 5U);

        // 0 yields to an equal-priority thread without letting time pass.
        std::vector<std::string> order;
        VelaThread* other =
            spawn("Other", VelaThreadPriorityNormal, [&order] { order.push_back("other"); });
        const uint32_t before = vela_get_tick();
        vela_delay_ms(0);
        order.push_back("test");
        EXPECT_EQ(order, (std::vector<std::string>{"other", "test"}));
        EXPECT_EQ(vela_get_tick(), before);
        vela_thread_join(other);
    });
}

TEST(Delay, LongestDelaysArePassedUnchanged) {
    // Virtual time: a 49-day sleep costs nothing. The tick wraps around to just before start.
    for (uint32_t ms : {0xFFFFFFFEU, 0xFFFFFFFFU}) {
        // Each length gets a run of its own: one sleep takes about 49.7 days and fits the 60-day
        // limit of a run, two would not. ms + 1 would wrap to 0 for 0xFFFFFFFF, and the expected
        // difference shows that no tick is added here.
        run([ms] {
            uint32_t start = 0;
            uint32_t end = 0;
            // A semaphore lets the test block once; vela_thread_join alone would wake every two
            // ticks through some four billion of them.
            VelaSemaphore* done = vela_semaphore_alloc(1, 0);
            VelaThread* sleeper = spawn("Sleeper", VelaThreadPriorityHigh, [&] {
                start = vela_get_tick();
                vela_delay_ms(ms);
                end = vela_get_tick();
                vela_semaphore_release(done);
            });
            EXPECT_EQ(vela_semaphore_acquire(done, VelaWaitForever), VelaStatusOk);
            EXPECT_EQ(end - start, ms);
            vela_thread_join(sleeper);
        });
    }
}

TEST(Delay, SpinsWithoutTheScheduler) {
    // Before the scheduler, in interrupts and with interrupts masked the delay spins on the
    // cycle counter; the tick does not move.
    run(
        [] {
            uint64_t cycles = 0;
            uint32_t ticks = 0;
            vela_test::interrupt([&] {
                const uint32_t tick = vela_get_tick();
                const uint64_t start = sim_time_cycles();
                vela_delay_ms(2);
                cycles = sim_time_cycles() - start;
                ticks = vela_get_tick() - tick;
            });
            // The lower bound catches a delay that is too short; the upper one leaves 10 us for
            // the overhead of the calls.
            EXPECT_GE(cycles, 2000U * SIM_CPU_CYCLES_PER_US);
            EXPECT_LT(cycles, 2010U * SIM_CPU_CYCLES_PER_US);
            EXPECT_EQ(ticks, 0U);

            sim_cpu_disable_irq();
            const uint64_t start = sim_time_cycles();
            vela_delay_us(50);
            cycles = sim_time_cycles() - start;
            sim_cpu_enable_irq();
            EXPECT_GE(cycles, 50U * SIM_CPU_CYCLES_PER_US);
            EXPECT_LT(cycles, 60U * SIM_CPU_CYCLES_PER_US);
        },
        VelaThreadPriorityNormal,
        [] {
            const uint64_t start = sim_time_cycles();
            vela_delay_ms(3);
            EXPECT_GE(sim_time_cycles() - start, 3000U * SIM_CPU_CYCLES_PER_US);
            EXPECT_EQ(vela_get_tick(), 0U);
        });
}

// ---- Misuse -------------------------------------------------------------------------------------

// Every case ends in the fatal-error report as a failed check, named after where it happened.
struct MisuseCase {
    const char* name;
    void (*action)();
    // Goes into a regular expression as it stands and must match the second bracket of the report:
    // a thread name, or "ISR" and the interrupt's name.
    const char* context;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MisuseCase& c, std::ostream* os) {
    *os << c.name;
}

class ThreadMisuse : public testing::TestWithParam<MisuseCase> {};

TEST_P(ThreadMisuse, IsACheckFailure) {
    // EXPECT_EXIT runs the statement in a child process, so the fatal error ends that process with
    // code 2 and the next case starts afresh. The pattern is matched against the child's stderr.
    EXPECT_EXIT(run(GetParam().action), testing::ExitedWithCode(2),
                std::string("\\[CRASH\\]\\[") + GetParam().context + "\\] vela_check failed");
}

// Has a callback and a valid stack, so that only the misuse under test can trip a check.
static VelaThread* make_stopped() {
    return vela_thread_alloc_ex("Victim", 1024, return_context, nullptr);
}

// At equal priority the thread is still Starting when this returns, which is enough, since
// renaming, freeing and reading the return code demand Stopped. The 1000-tick sleep keeps it from
// ending early.
static VelaThread* make_running() {
    VelaThread* thread = vela_test::make_thread("Victim", [] { vela_delay_tick(1000); });
    vela_thread_start(thread);
    return thread;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadMisuse,
    testing::Values(
        MisuseCase{"StackTooLarge", [] { vela_thread_set_stack_size(make_stopped(), 262144); },
                   "Test"},
        MisuseCase{"StackNotWords", [] { vela_thread_set_stack_size(make_stopped(), 1022); },
                   "Test"},
        MisuseCase{"StackZero", [] { vela_thread_set_stack_size(make_stopped(), 0); }, "Test"},
        MisuseCase{"PriorityAbove31",
                   [] { vela_thread_set_priority(make_stopped(), (VelaThreadPriority)32); },
                   "Test"},
        MisuseCase{"CurrentPriorityAbove31",
                   [] { vela_thread_set_current_priority((VelaThreadPriority)32); }, "Test"},
        MisuseCase{"StartWithoutCallback", [] { vela_thread_start(vela_thread_alloc()); }, "Test"},
        MisuseCase{"StartTwice",
                   [] {
                       VelaThread* thread = make_stopped();
                       vela_thread_start(thread);
                       vela_thread_start(thread);
                   },
                   "Test"},
        MisuseCase{"RenameRunning", [] { vela_thread_set_name(make_running(), "x"); }, "Test"},
        MisuseCase{"FreeRunning", [] { vela_thread_free(make_running()); }, "Test"},
        MisuseCase{"ResultOfRunning", [] { vela_thread_get_return_code(make_running()); }, "Test"},
        MisuseCase{"SignalCallbackOfOther",
                   [] { vela_thread_set_signal_callback(make_running(), nullptr, nullptr); },
                   "Test"},
        MisuseCase{"JoinSelf", [] { vela_thread_join(vela_thread_get_current()); }, "Test"},
        MisuseCase{"NullThread", [] { vela_thread_get_state(nullptr); }, "Test"},
        MisuseCase{"MicrosecondsTooLong",
                   [] { vela_delay_us(0xFFFFFFFFU / SIM_CPU_CYCLES_PER_US); }, "Test"},
        MisuseCase{"YieldInInterrupt", [] { vela_test::interrupt([] { vela_thread_yield(); }); },
                   "ISR WWDG"},
        MisuseCase{"DelayInInterrupt", [] { vela_test::interrupt([] { vela_delay_tick(1); }); },
                   "ISR WWDG"}),
    [](const testing::TestParamInfo<MisuseCase>& info) { return std::string(info.param.name); });

// The other side of those limits: 262140 is the largest size and a multiple of 4. A stopped thread
// takes a signal callback from another thread, and one never started can be freed.
TEST(ThreadLimits, LimitsThatAreAccepted) {
    run([] {
        VelaThread* thread = make_stopped();
        vela_thread_set_stack_size(thread, 262140);
        vela_thread_set_priority(thread, VelaThreadPriorityIsr);
        vela_thread_set_signal_callback(thread, nullptr, nullptr);
        vela_thread_free(thread);
    });
}

// The report names Svc since the crash is raised on the service's own thread. It has the priority
// of the test thread, so the ten-tick delay is what lets it run.
TEST(ThreadLimits, ServiceThreadThatReturnsIsFatal) {
    EXPECT_EXIT(run([] {
                    VelaThread* service =
                        vela_thread_alloc_service("Svc", 2048, return_context, nullptr);
                    vela_thread_start(service);
                    vela_delay_tick(10);
                }),
                testing::ExitedWithCode(2), "\\[CRASH\\]\\[Svc\\] Service threads MUST NOT return");
}

// Neither service is ever started, so both are Stopped and a state check would pass; the refusal
// rests on is_service alone.
TEST(ThreadLimits, ServiceThreadCannotBeFreedOrJoined) {
    EXPECT_EXIT(run([] {
                    vela_thread_free(
                        vela_thread_alloc_service("Svc", 2048, return_context, nullptr));
                }),
                testing::ExitedWithCode(2), "\\[CRASH\\]\\[Test\\] vela_check failed");
    EXPECT_EXIT(run([] {
                    vela_thread_join(
                        vela_thread_alloc_service("Svc", 2048, return_context, nullptr));
                }),
                testing::ExitedWithCode(2), "\\[CRASH\\]\\[Test\\] vela_check failed");
}
