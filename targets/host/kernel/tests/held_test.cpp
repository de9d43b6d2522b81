// Events a model holds itself: taken out and put back they keep their place among the others;
// the quiet check and the quiet tick refuse whenever anything else would happen first.
#include <gtest/gtest.h>

#include <csignal>

#include "support.h"

namespace {

std::vector<std::string> order;

void named(void* context) {
    order.push_back(static_cast<const char*>(context));
}

} // namespace

TEST(Held, APutBackEventRunsInItsOwnPlaceAmongThoseOfItsCycle) {
    order.clear();
    run_kernel([] {
        spawn("holder", 2, [] {
            const uint64_t at = sim_time_cycles() + 1000;
            sim_event_at(at, named, (void*)"first");
            const SimEventId held = sim_event_at(at, named, (void*)"held");
            const SimEventId reserved = sim_event_reserve_id();
            sim_event_at(at, named, (void*)"last");
            uint64_t cycle = 0;
            ASSERT_TRUE(sim_event_take(held, &cycle));
            EXPECT_EQ(cycle, at);
            EXPECT_FALSE(sim_event_take(held, &cycle)); // no longer queued
            // Put back in reverse: the ids, not the order of putting, decide.
            sim_event_put(reserved, at, named, (void*)"reserved");
            sim_event_put(held, at, named, (void*)"held");
            sim_cpu_spend(2000);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(order, (std::vector<std::string>{"first", "held", "reserved", "last"}));
}

TEST(Held, QuietOnlyWhileNothingElseWouldRun) {
    static std::vector<std::string> seen;
    static uint64_t next = 0, limit = 0;
    seen.clear();
    auto look = [] { seen.push_back(sim_cpu_quiet(&next, &limit) ? "quiet" : "busy"); };
    run_kernel([look] {
        install_irq(20, 6, [] { seen.push_back("irq"); });
        spawn("holder", 2, [look] {
            const uint64_t now = sim_time_cycles();
            const SimEventId later = sim_event_at(now + 500, named, (void*)"later");
            look();
            EXPECT_EQ(next, now + 500); // the event comes before the tick
            // An event due now: busy until it has run.
            sim_event_at(
                now, [](void*) { seen.push_back(sim_cpu_quiet(&next, &limit) ? "quiet" : "busy"); },
                nullptr);
            look();
            sim_cpu_run_due(); // the event itself is inside an event: busy
            look();
            // A pending line that is masked changes nothing until it can be taken.
            taskENTER_CRITICAL();
            sim_nvic_set_pending(20);
            look();
            taskEXIT_CRITICAL();
            // Time may move up to the next timed point, not onto it.
            sim_cpu_move_quiet(now + 499);
            look();
            sim_event_cancel(later);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"quiet", "busy", "busy", "quiet", "quiet", "irq",
                                              "quiet"}));
}

TEST(HeldDeath, TimeCannotMoveOntoTheNextTimedPoint) {
    EXPECT_EXIT(run_kernel([] {
                    spawn("holder", 2, [] {
                        const uint64_t now = sim_time_cycles();
                        sim_event_at(now + 500, named, (void*)"e");
                        sim_cpu_move_quiet(now + 500);
                    });
                }),
                testing::KilledBySignal(SIGABRT), "time moved past what comes next");
}

TEST(Held, AQuietTickIsOnlyCounted) {
    static std::vector<bool> passed;
    static std::vector<TickType_t> ticks;
    passed.clear();
    ticks.clear();
    run_kernel([] {
        spawn("sleeper", 5, [] { vTaskDelay(3); });
        // Above the timer task, which would otherwise share its ticks.
        spawn("holder", 4, [] {
            // Ticks 1 and 2 wake nobody; tick 3 wakes the sleeper.
            for (int i = 0; i < 3; i++) {
                uint64_t next = 0, limit = 0;
                ASSERT_TRUE(sim_cpu_quiet(&next, &limit));
                if (next - 1 > sim_time_cycles()) {
                    sim_cpu_move_quiet(next - 1);
                }
                sim_cpu_spend(0);
                const bool ok = sim_cpu_pass_quiet_tick();
                passed.push_back(ok);
                ticks.push_back(xTaskGetTickCount());
                if (!ok) {
                    sim_cpu_spend(1); // the kernel takes the tick itself
                    ticks.push_back(xTaskGetTickCount());
                }
            }
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(passed, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(ticks, (std::vector<TickType_t>{1, 2, 2, 3}));
}
