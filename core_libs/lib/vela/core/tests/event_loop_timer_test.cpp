// Event-loop timers and the tick: deferred requests, order, one timer per iteration, periodic
// catch-up on the grid, the tick's catch-up, and times across the 32-bit wrap.
#include <gtest/gtest.h>

#include <core/event_loop.h>
#include <core/event_loop_tick.h>
#include <core/event_loop_timer.h>
#include <core/message_queue.h>

#include <sim_cpu.h>

#include "event_loop_test_support.h"

using event_loop_test::ticks_of;
using vela_test::run;
using vela_test::Trace;

namespace {

// One named timer or tick that records its expiries and may act on them.
struct Probe {
    // The loop and trace are borrowed, so both must outlive the probe. Its own address is handed
    // out as callback context, so it must also stay in place while the loop can call it.
    Probe(VelaEventLoop* loop, Trace* trace, std::string name)
        : loop(loop), trace(trace), name(std::move(name)) {}

    VelaEventLoop* loop;
    Trace* trace;
    std::string name;
    // Filled in by probe_timer; a probe that serves as a tick leaves it null.
    VelaEventLoopTimer* timer = nullptr;
    // Counts the current expiry too: an action sees 1 on the first one.
    int fired = 0;
    std::function<void(Probe&)> action;
};

// Shared by timers and ticks, since both pass their Probe as the context. Counting and recording
// come before the action, because an action may block, stop the loop or free the timer.
void probe_fire(void* context) {
    auto* probe = static_cast<Probe*>(context);
    probe->fired++;
    probe->trace->add(probe->name);
    if (probe->action) {
        probe->action(*probe);
    }
}

// Allocates without starting. The handle is kept in the probe, so actions and the clean-up can
// reach it, and also returned, so a start call can wrap this one.
VelaEventLoopTimer* probe_timer(Probe& probe, VelaEventLoopTimerType type) {
    probe.timer = vela_event_loop_timer_alloc(probe.loop, probe_fire, type, &probe);
    return probe.timer;
}

// Has the signature of Probe::action, so a test can assign it directly.
void stop_loop(Probe& probe) {
    vela_event_loop_stop(probe.loop);
}

} // namespace

// Requests are applied at the next wake: before it the timer still shows its old run; a start
// cancelled by a stop before the wake never fires.
TEST(EventLoopTimer, RequestsTakeEffectAtTheNextWake) {
    Trace trace;
    run([&] {
        VelaEventLoop* loop = vela_event_loop_alloc();
        Probe primary{loop, &trace, "primary"};
        Probe cancelled{loop, &trace, "cancelled"};
        VelaEventLoopTimer* timer = probe_timer(primary, VelaEventLoopTimerTypeOnce);
        probe_timer(cancelled, VelaEventLoopTimerTypeOnce);

        vela_event_loop_timer_start(timer, 100);
        // The loop has not run yet, so the start is still a pending request: not running, interval
        // 0.
        EXPECT_FALSE(vela_event_loop_timer_is_running(timer));
        EXPECT_EQ(vela_event_loop_timer_get_interval(timer), 0u);
        vela_event_loop_timer_start(cancelled.timer, 10);
        // Both requests are queued before the first wake and cancel out there. If the start
        // survived, "cancelled" would show up in the trace at tick 10.
        vela_event_loop_timer_stop(cancelled.timer);

        // Custom work runs after the timer requests of the same wake.
        auto check = [](uint32_t, void* raw) {
            auto* probe = static_cast<Probe*>(raw);
            EXPECT_TRUE(vela_event_loop_timer_is_running(probe->timer));
            EXPECT_EQ(vela_event_loop_timer_get_interval(probe->timer), 100u);
            // The full 100 remain because the start was applied on this same wake, at tick 0.
            EXPECT_EQ(vela_event_loop_timer_get_remaining_time(probe->timer), 100u);
            // Replaces the run of 100 with one of 250. The getter below still shows 100, as this
            // request too waits for the next wake.
            vela_event_loop_timer_start(probe->timer, 250);
            EXPECT_EQ(vela_event_loop_timer_get_interval(probe->timer), 100u);
        };
        vela_event_loop_set_custom_event_callback(loop, check, &primary);
        // Set before the loop runs, so the first iteration already finds it and calls check at
        // tick 0.
        vela_event_loop_set_custom_event(loop, 1);
        primary.action = [](Probe& probe) {
            // A one-shot timer is already stopped when its callback runs, but it keeps the
            // interval of its last start.
            EXPECT_FALSE(vela_event_loop_timer_is_running(probe.timer));
            EXPECT_EQ(vela_event_loop_timer_get_interval(probe.timer), 250u);
            vela_event_loop_stop(probe.loop);
        };
        vela_event_loop_run(loop);

        EXPECT_FALSE(vela_event_loop_timer_is_running(cancelled.timer));
        // Timers are freed before their loop, because freeing one is a request that the loop has
        // to take.
        vela_event_loop_timer_free(primary.timer);
        vela_event_loop_timer_free(cancelled.timer);
        vela_event_loop_free(loop);
    });
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"primary"}));
    // The second start was applied at tick 0 as well, so the expiry is at 0 + 250, with nothing at
    // 100.
    EXPECT_EQ(ticks_of(trace, "primary"), (std::vector<uint32_t>{250}));
}

// Soonest first, equal intervals in start order, one timer per iteration with the notification
// work that arrived in between, and the tick only in iterations where no timer fired.
TEST(EventLoopTimer, OneTimerPerIterationThenTheTick) {
    Trace trace;
    run([&] {
        VelaEventLoop* loop = vela_event_loop_alloc();
        VelaMessageQueue* queue = vela_message_queue_alloc(1, sizeof(uint32_t));
        auto on_message = [](void* object, void* raw) {
            uint32_t value = 0;
            vela_message_queue_get(static_cast<VelaMessageQueue*>(object), &value, 0);
            static_cast<Trace*>(raw)->add("Q");
        };
        vela_event_loop_subscribe_message_queue(loop, queue, VelaEventLoopEventIn, on_message,
                                                &trace);

        // Started in the order 30, 10, 20x, 20y, so the expected trace cannot come from start
        // order alone; that decides just between the two equal intervals.
        Probe t30{loop, &trace, "30"};
        Probe t10{loop, &trace, "10"};
        Probe x{loop, &trace, "20x"};
        Probe y{loop, &trace, "20y"};
        // Puts a message in the queue while 20y is also due. The loop handles the message in the
        // next iteration before it fires 20y, which gives 20x, Q, 20y, all at tick 20.
        x.action = [queue](Probe&) {
            uint32_t value = 1;
            vela_message_queue_put(queue, &value, 0);
        };
        vela_event_loop_timer_start(probe_timer(t30, VelaEventLoopTimerTypeOnce), 30);
        vela_event_loop_timer_start(probe_timer(t10, VelaEventLoopTimerTypeOnce), 10);
        vela_event_loop_timer_start(probe_timer(x, VelaEventLoopTimerTypeOnce), 20);
        vela_event_loop_timer_start(probe_timer(y, VelaEventLoopTimerTypeOnce), 20);

        Probe tick{loop, &trace, "tick"};
        tick.action = [](Probe& probe) {
            // The third tick comes at 30, after the last timer, so the whole sequence is recorded
            // before the loop stops.
            if (probe.fired == 3) {
                vela_event_loop_stop(probe.loop);
            }
        };
        // A period of 10 makes the tick fall due together with the timers at 10, 20 and 30, so
        // each time it has to let them go first.
        vela_event_loop_tick_set(loop, 10, probe_fire, &tick);
        vela_event_loop_run(loop);

        for (Probe* probe : {&t30, &t10, &x, &y}) {
            vela_event_loop_timer_free(probe->timer);
        }
        vela_event_loop_unsubscribe(loop, queue);
        vela_event_loop_free(loop);
    });
    EXPECT_EQ(trace.names(),
              (std::vector<std::string>{"10", "tick", "20x", "Q", "20y", "tick", "30", "tick"}));
    // Giving way to the timers costs the tick iterations but no time: it still fires on 10, 20 and
    // 30.
    EXPECT_EQ(ticks_of(trace, "tick"), (std::vector<uint32_t>{10, 20, 30}));
    EXPECT_EQ(ticks_of(trace, "Q"), (std::vector<uint32_t>{20}));
}

// A periodic timer whose loop was blocked past several periods fires once, and its next expiry
// stays on the grid of its start.
TEST(EventLoopTimer, PeriodicSkipsMissedPeriodsOnItsGrid) {
    Trace trace;
    std::vector<uint32_t> remaining;
    run([&] {
        VelaEventLoop* loop = vela_event_loop_alloc();
        Probe periodic{loop, &trace, "periodic"};
        Probe blocker{loop, &trace, "blocker"};
        periodic.action = [&](Probe& probe) {
            // Read inside the callback, where a periodic timer already has its next expiry set.
            remaining.push_back(vela_event_loop_timer_get_remaining_time(probe.timer));
            if (probe.fired == 2) {
                vela_event_loop_stop(probe.loop);
            }
        };
        // Fires at tick 50 and holds the loop until 350, past the periodic expiries due at 100,
        // 200 and 300.
        blocker.action = [](Probe&) { vela_delay_tick(300); };
        vela_event_loop_timer_start(probe_timer(periodic, VelaEventLoopTimerTypePeriodic), 100);
        vela_event_loop_timer_start(probe_timer(blocker, VelaEventLoopTimerTypeOnce), 50);
        vela_event_loop_run(loop);

        // Stopping the loop does not stop the timer: the expiry at 400 had already set up the next
        // one.
        EXPECT_TRUE(vela_event_loop_timer_is_running(periodic.timer));
        vela_event_loop_timer_free(periodic.timer);
        vela_event_loop_timer_free(blocker.timer);
        vela_event_loop_free(loop);
    });
    EXPECT_EQ(ticks_of(trace, "blocker"), (std::vector<uint32_t>{50}));
    // The three missed expiries become one at 350. The next is at 400, on the grid of 100, and not
    // at 450, a full period after the late one.
    EXPECT_EQ(ticks_of(trace, "periodic"), (std::vector<uint32_t>{350, 400}));
    // At 350 there are 50 ticks left to 400; at 400 a full period of 100 is left.
    EXPECT_EQ(remaining, (std::vector<uint32_t>{50, 100}));
}

// A one-shot timer restarted from its callback fires one interval later; freeing it from its
// own callback is fine even when a stop arrives on the same wake (the loop's free applies it).
TEST(EventLoopTimer, OnceTimerRestartsAndFreesItselfFromItsCallback) {
    Trace trace;
    run([&] {
        VelaEventLoop* loop = vela_event_loop_alloc();
        Probe once{loop, &trace, "once"};
        once.action = [](Probe& probe) {
            if (probe.fired == 1) {
                // Restart takes no interval and reuses the last one, 30, so the second expiry is
                // at 30 + 30 = 60.
                vela_event_loop_timer_restart(probe.timer);
            } else {
                // The free is still pending when the loop stops, and vela_event_loop_free carries
                // it out. The test must therefore not free the timer again after the run.
                vela_event_loop_timer_free(probe.timer);
                vela_event_loop_stop(probe.loop);
            }
        };
        vela_event_loop_timer_start(probe_timer(once, VelaEventLoopTimerTypeOnce), 30);
        vela_event_loop_run(loop);
        vela_event_loop_free(loop);
    });
    EXPECT_EQ(ticks_of(trace, "once"), (std::vector<uint32_t>{30, 60}));
}

// A stop requested by a callback of the iteration in which the timer falls due wins over the
// expiry.
TEST(EventLoopTimer, StopRequestedOnTheDueTickWins) {
    Trace trace;
    run([&] {
        VelaEventLoop* loop = vela_event_loop_alloc();
        VelaMessageQueue* queue = vela_message_queue_alloc(1, sizeof(uint32_t));
        Probe due{loop, &trace, "due"};
        vela_event_loop_timer_start(probe_timer(due, VelaEventLoopTimerTypeOnce), 10);
        auto cancel = [](void* object, void* raw) {
            auto* probe = static_cast<Probe*>(raw);
            uint32_t value = 0;
            vela_message_queue_get(static_cast<VelaMessageQueue*>(object), &value, 0);
            probe->trace->add("cancel");
            // Requested at tick 10, when the timer is already due but has not fired. The loop
            // applies the request before it looks at expiries, so "due" stays out of the trace.
            vela_event_loop_timer_stop(probe->timer);
            vela_event_loop_stop(probe->loop);
        };
        vela_event_loop_subscribe_message_queue(loop, queue, VelaEventLoopEventIn, cancel, &due);
        // Its message arrives at tick 10, the very tick on which the timer falls due, so one wake
        // brings both.
        vela_test::spawn("Producer", VelaThreadPriorityHigh, [queue] {
            vela_delay_tick(10);
            uint32_t value = 1;
            vela_message_queue_put(queue, &value, 0);
        });
        vela_event_loop_run(loop);
        // Shows that the run ended on the due tick itself; an earlier cancel would prove nothing
        // about which of the two wins.
        EXPECT_EQ(vela_get_tick(), 10u);
        vela_event_loop_unsubscribe(loop, queue);
        vela_event_loop_timer_free(due.timer);
        vela_event_loop_free(loop);
    });
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"cancel"}));
}

// Timer requests made on the wake that stopped the loop are applied when it runs again, even
// a stop of a timer that falls due meanwhile.
TEST(EventLoopTimer, RequestsQueuedWithAStopApplyOnTheNextRun) {
    Trace trace;
    run([&] {
        VelaEventLoop* loop = vela_event_loop_alloc();
        Probe due{loop, &trace, "due"};
        Probe later{loop, &trace, "later"};
        Probe trigger{loop, &trace, "trigger"};
        // Ends the second run, as the trigger ends the first.
        later.action = stop_loop;
        trigger.action = [&](Probe& probe) {
            // All three requests are made in one callback at tick 5. The stop ends the run before
            // the two timer requests are applied.
            vela_event_loop_timer_stop(due.timer);
            vela_event_loop_timer_start(later.timer, 20);
            vela_event_loop_stop(probe.loop);
        };
        vela_event_loop_timer_start(probe_timer(due, VelaEventLoopTimerTypeOnce), 10);
        // Allocated but not started here; the trigger starts it.
        probe_timer(later, VelaEventLoopTimerTypeOnce);
        vela_event_loop_timer_start(probe_timer(trigger, VelaEventLoopTimerTypeOnce), 5);
        vela_event_loop_run(loop);
        EXPECT_EQ(vela_get_tick(), 5u);
        // The queued requests are applied first: due is stopped ahead of its expiry at 10, and
        // later starts from tick 5.
        vela_event_loop_run(loop);

        for (Probe* probe : {&due, &later, &trigger}) {
            vela_event_loop_timer_free(probe->timer);
        }
        vela_event_loop_free(loop);
    });
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"trigger", "later"}));
    // 5 + 20 = 25, as no time passes between the two runs.
    EXPECT_EQ(ticks_of(trace, "later"), (std::vector<uint32_t>{25}));
}

// A tick that fell behind fires once per iteration until it has caught up, then keeps its
// period from the first start.
TEST(EventLoopTimer, TickCatchesUpOnePeriodPerIteration) {
    Trace trace;
    run([&] {
        VelaEventLoop* loop = vela_event_loop_alloc();
        Probe blocker{loop, &trace, "blocker"};
        // Fires at tick 5 and blocks until 35, so the tick periods ending at 10, 20 and 30 are all
        // missed.
        blocker.action = [](Probe&) { vela_delay_tick(30); };
        vela_event_loop_timer_start(probe_timer(blocker, VelaEventLoopTimerTypeOnce), 5);
        Probe tick{loop, &trace, "tick"};
        tick.action = [](Probe& probe) {
            // The fourth tick is the first one on time, so the run lasts just long enough to show
            // the period after the catch-up.
            if (probe.fired == 4) {
                vela_event_loop_stop(probe.loop);
            }
        };
        vela_event_loop_tick_set(loop, 10, probe_fire, &tick);
        vela_event_loop_run(loop);
        vela_event_loop_timer_free(blocker.timer);
        vela_event_loop_free(loop);
    });
    // Three late ticks at 35 make up for 10, 20 and 30. The next comes at 40, a multiple of 10
    // from the start, and not at 45.
    EXPECT_EQ(ticks_of(trace, "tick"), (std::vector<uint32_t>{35, 35, 35, 40}));
}

// Expiries, ordering and the tick stay right when the kernel tick wraps past 0xFFFFFFFF.
TEST(EventLoopTimer, TimesSurviveTheTickWrap) {
    constexpr uint32_t kStart = 0xFFFFFFC0u; // 64 ticks before the wrap
    Trace trace;
    run([&] {
        // Sleeps for the difference, so the wake lands on kStart whatever tick the test began at.
        vela_delay_tick(kStart - vela_get_tick());
        ASSERT_EQ(vela_get_tick(), kStart);
        VelaEventLoop* loop = vela_event_loop_alloc();
        Probe periodic{loop, &trace, "periodic"};
        Probe once{loop, &trace, "once"};
        Probe tick{loop, &trace, "tick"};
        periodic.action = [](Probe& probe) {
            if (probe.fired == 2) {
                vela_event_loop_stop(probe.loop);
            }
        };
        // The first expiry is 64 ticks to the wrap plus 36 after it, so at tick 36; the second is
        // at 136. As a plain number 36 is below kStart, so comparing raw ticks would take it for
        // long past.
        vela_event_loop_timer_start(probe_timer(periodic, VelaEventLoopTimerTypePeriodic), 100);
        vela_event_loop_timer_start(probe_timer(once, VelaEventLoopTimerTypeOnce), 30);
        vela_event_loop_tick_set(loop, 40, probe_fire, &tick);
        vela_event_loop_run(loop);
        vela_event_loop_timer_free(periodic.timer);
        vela_event_loop_timer_free(once.timer);
        vela_event_loop_free(loop);
    });
    // The fifth tick would fall on 136 as well, but the periodic timer goes first and stops the
    // loop, so the trace ends with "periodic".
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"once", "tick", "tick", "periodic", "tick",
                                                       "tick", "periodic"}));
    EXPECT_EQ(ticks_of(trace, "once"), (std::vector<uint32_t>{kStart + 30}));
    // The first tick is still before the wrap. The others are 80 - 64 = 16, 120 - 64 = 56 and 160
    // - 64 = 96.
    EXPECT_EQ(ticks_of(trace, "tick"), (std::vector<uint32_t>{kStart + 40, 16, 56, 96}));
    EXPECT_EQ(ticks_of(trace, "periodic"), (std::vector<uint32_t>{36, 136}));
}

// Without an active timer or a tick the loop sleeps without a time limit: while a watcher sleeps
// for 100 s nothing else is switched in.
TEST(EventLoopTimer, IdleLoopWaitsWithoutLimit) {
    uint64_t switches = 0;
    run([&] {
        VelaEventLoop* loop = vela_event_loop_alloc();
        VelaEventLoopTimer* timer = vela_event_loop_timer_alloc(
            loop, [](void*) {}, VelaEventLoopTimerTypeOnce, nullptr);
        // Started and stopped before the run, so the first wake handles timer requests yet ends
        // with no active timer.
        vela_event_loop_timer_start(timer, 10);
        vela_event_loop_timer_stop(timer);
        vela_event_loop_tick_set(
            loop, 10, [](void*) {}, nullptr);
        // A null callback removes the tick set just above, whatever the interval.
        vela_event_loop_tick_set(loop, 10, nullptr, nullptr);
        vela_test::spawn("Watcher", VelaThreadPriorityHigh, [&] {
            // Lets the loop get through its first iteration and go to sleep before the counting
            // starts.
            vela_delay_tick(1);
            const uint64_t before = sim_cpu_context_switch_count();
            // With a timer or tick of 10 left active, the loop would wake about 10000 times in
            // this span.
            vela_delay_tick(100000);
            switches = sim_cpu_context_switch_count() - before;
            vela_event_loop_stop(loop);
        });
        vela_event_loop_run(loop);
        vela_event_loop_timer_free(timer);
        vela_event_loop_free(loop);
    });
    EXPECT_LE(switches, 2u); // away from the watcher and back
}

namespace {

// None of the misuse cases runs its loop, so this is never called; it just fills the callback
// argument.
void ignore(void*) {}

// The loop is never run, so the start stays queued and the callers add their misuse on top of a
// pending request.
VelaEventLoopTimer* started_timer(VelaEventLoop* loop) {
    VelaEventLoopTimer* timer =
        vela_event_loop_timer_alloc(loop, ignore, VelaEventLoopTimerTypeOnce, nullptr);
    vela_event_loop_timer_start(timer, 10);
    return timer;
}

// The first free is still waiting for a wake, so the second one meets a timer whose free is
// already requested.
void free_twice_before_the_wake() {
    VelaEventLoopTimer* timer = started_timer(vela_event_loop_alloc());
    vela_event_loop_timer_free(timer);
    vela_event_loop_timer_free(timer);
}

void stop_after_free() {
    VelaEventLoopTimer* timer = started_timer(vela_event_loop_alloc());
    vela_event_loop_timer_free(timer);
    vela_event_loop_timer_stop(timer);
}

// The loop and timer belong to the test thread; the start comes from "Other". The one-tick delay
// gives that thread time to run before the body returns.
void start_from_another_thread() {
    VelaEventLoopTimer* timer = vela_event_loop_timer_alloc(vela_event_loop_alloc(), ignore,
                                                            VelaEventLoopTimerTypeOnce, nullptr);
    vela_test::spawn("Other", VelaThreadPriorityHigh,
                     [timer] { vela_event_loop_timer_start(timer, 10); });
    vela_delay_tick(1);
}

// The allocation takes no interval, so the 0 first appears in the start call. With a period of 0
// there would be no later grid point to move to.
void periodic_without_a_period() {
    VelaEventLoopTimer* timer = vela_event_loop_timer_alloc(
        vela_event_loop_alloc(), ignore, VelaEventLoopTimerTypePeriodic, nullptr);
    vela_event_loop_timer_start(timer, 0);
}

// The cast forces in a value that is neither once nor periodic. Nothing is started, so the
// allocation itself has to reject it.
void bad_timer_type() {
    vela_event_loop_timer_alloc(vela_event_loop_alloc(), ignore, (VelaEventLoopTimerType)2,
                                nullptr);
}

// The 0 is refused together with a callback; removing a tick is done with a null callback instead.
void tick_without_an_interval() {
    vela_event_loop_tick_set(vela_event_loop_alloc(), 0, ignore, nullptr);
}

} // namespace

TEST(EventLoopTimerDeathTest, MisuseIsACheckFailure) {
    const std::vector<std::pair<const char*, void (*)()>> cases = {
        {"free twice before the wake", free_twice_before_the_wake},
        {"stop after free", stop_after_free},
        {"start from another thread", start_from_another_thread},
        {"periodic with interval 0", periodic_without_a_period},
        {"bad type", bad_timer_type},
        {"tick callback with interval 0", tick_without_an_interval},
    };
    // EXPECT_EXIT runs the body in a child process, so a crash in one case does not disturb the
    // next.
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        // The pattern leaves the thread name open, because one case fails in "Other" and not in
        // the test thread.
        EXPECT_EXIT(run(body), testing::ExitedWithCode(2), "\\[CRASH\\].* vela_check failed");
    }
}
