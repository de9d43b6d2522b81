// Scheduling: preemption, time jumps, delays, time slicing, suspension, deletion, restarts.
#include <gtest/gtest.h>

#include "queue.h"
#include "semphr.h"
#include "support.h"

TEST(Scheduling, HigherPriorityTaskCreatedFromTaskRunsAtOnce) {
    run_kernel([] {
        spawn("low", 5, [] {
            trace("low before");
            spawn("high", 6, [] { trace("high runs"); });
            trace("low after");
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines,
              (std::vector<std::string>{"0 low before", "0 high runs", "0 low after"}));
}

TEST(Scheduling, StartsWithHighestPriorityAndEachRunsUntilItBlocks) {
    run_kernel([] {
        spawn("a", 3, [] {
            trace("a");
            vTaskDelay(5);
            trace("a again");
            vTaskEndScheduler();
        });
        spawn("b", 4, [] {
            trace("b");
            vTaskDelay(2);
            trace("b again");
        });
        spawn("c", 4, [] { trace("c"); });
    });
    EXPECT_EQ(trace_lines,
              (std::vector<std::string>{"0 b", "0 c", "0 a", "2 b again", "5 a again"}));
}

TEST(Scheduling, IdleTimeJumpsAndCostsNoWallTime) {
    uint64_t cycles_at_end = 0;
    run_kernel([&] {
        spawn("sleeper", 1, [&] {
            vTaskDelay(5000); // a 5-second screen timeout
            trace("woke");
            cycles_at_end = sim_time_cycles();
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines, (std::vector<std::string>{"5000 woke"}));
    // The wake happens on the tick interrupt of tick 5000.
    EXPECT_EQ(cycles_at_end, 5000ull * SIM_CPU_CYCLES_PER_TICK);
}
