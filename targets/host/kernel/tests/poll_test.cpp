// Busy-waits that skip their quiet polls see the change at the same cycle as polling every step.
#include <gtest/gtest.h>

#include "support.h"

namespace {

bool flag;
uint64_t polls;

void set_flag(void*) {
    flag = true;
}

struct Scenario {
    const char* name;
    uint64_t event_at; // the peripheral event that sets the flag
    uint64_t step;     // the poller's step
    uint64_t deadline; // the poller gives up at the first poll at or past it (0: never)
    bool preempted;    // a higher-priority task runs 1.5 ms of its own on every tick
    bool masked;       // the poller holds a critical section (ticks stay pending)
};

struct Seen {
    uint64_t cycle;
    bool got_flag;
};

Seen wait_for_flag(const Scenario& s, bool skip) {
    static Seen seen;
    static const Scenario* scenario;
    static bool skipping;
    scenario = &s;
    skipping = skip;
    seen = {};
    flag = false;
    polls = 0;
    run_kernel([] {
        spawn("poller", 2, [] {
            sim_event_at(scenario->event_at, set_flag, nullptr);
            if (scenario->masked) {
                taskENTER_CRITICAL();
            }
            while (!flag) {
                const uint64_t now = sim_time_cycles();
                if (scenario->deadline != 0 && now >= scenario->deadline) {
                    break;
                }
                if (skipping) {
                    uint64_t most = UINT64_MAX;
                    if (scenario->deadline != 0) {
                        most = (scenario->deadline - now - 1) / scenario->step;
                    }
                    sim_cpu_skip_quiet_polls(scenario->step, most);
                }
                sim_cpu_spend(scenario->step);
                polls++;
            }
            seen = {sim_time_cycles(), flag};
            if (scenario->masked) {
                taskEXIT_CRITICAL();
            }
            vTaskEndScheduler();
        });
        if (scenario->preempted) {
            spawn("ticker", 3, [] {
                for (;;) {
                    vTaskDelay(1);
                    sim_cpu_spend(SIM_CPU_CYCLES_PER_TICK / 2);
                }
            });
        }
    });
    return seen;
}

} // namespace

TEST(Polls, SkippingQuietPollsLandsWhereEveryPollWould) {
    const uint64_t tick = SIM_CPU_CYCLES_PER_TICK;
    const Scenario scenarios[] = {
        {"event within a tick", 5000, 32, 0, false, false},
        {"event off the step grid, several ticks on", 3 * tick + 12345, 32, 0, false, false},
        {"long step", 2 * tick + 777, 1389, 0, false, false},
        {"preempted on every tick", 4 * tick + 999, 32, 0, true, false},
        {"preempted, long step", 4 * tick + 999, 1389, 0, true, false},
        {"ticks masked", 3 * tick + 4321, 32, 0, false, true},
        {"deadline first", 3 * tick, 32, 2 * tick + 100, false, false},
        {"deadline first, preempted", 6 * tick, 32, 2 * tick + 100, true, false},
        {"deadline just after the event", 1000, 32, 1010, false, false},
    };
    for (const Scenario& s : scenarios) {
        const Seen every = wait_for_flag(s, false);
        const uint64_t every_polls = polls;
        const Seen skipped = wait_for_flag(s, true);
        EXPECT_EQ(skipped.cycle, every.cycle) << s.name;
        EXPECT_EQ(skipped.got_flag, every.got_flag) << s.name;
        // What skipping is for: a few real polls per tick or event, not one per step.
        EXPECT_LT(polls, 4 + 3 * (every.cycle / tick + 1)) << s.name;
        EXPECT_GE(every_polls, polls) << s.name;
    }
}
