// How the process ends: statuses, exit hooks, the device-time limit.
#include <cstdio>
#include <gtest/gtest.h>

#include "support.h"

namespace {
// Checks how a simulated run ends: each case runs the kernel in a death-test child, which must
// exit with the expected code and print the expected text on stderr. The report hook prints its
// context label, the status and the device time, so the output shows which hooks ran, when and in
// what order.
void report(SimExitStatus status, void* context) {
    fprintf(stderr, "%s saw %d at %llu ns\n", (const char*)context, (int)status,
            (unsigned long long)sim_time_ns());
}

void exit_from_task(SimExitStatus status) {
    // Static, so the lambdas below can read it without a capture.
    static SimExitStatus chosen;
    chosen = status;
    run_kernel([] {
        sim_exit_hook_add(report, (void*)"flash model");
        sim_exit_hook_add(report, (void*)"card model");
        spawn("t", 2, [] {
            vTaskDelay(3);
            sim_exit(chosen);
        });
    });
}
} // namespace

TEST(ExitDeathTest, StatusesAndHooksInOrder) {
    const SimExitStatus statuses[] = {SimExitReset, SimExitReboot, SimExitHalt};
    for (SimExitStatus status : statuses) {
        // Three ticks of delay give 3000000 ns, at one millisecond per tick. Matching both lines
        // as one text also pins the hooks to the order they were added.
        std::string hooks = "flash model saw " + std::to_string(status) + " at 3000000 ns\n" +
                            "card model saw " + std::to_string(status) + " at 3000000 ns";
        EXPECT_EXIT(exit_from_task(status), testing::ExitedWithCode(status), hooks);
    }
}

// Short delays step tick by tick, a long one skips ahead; both stop exactly at the limit.
TEST(ExitDeathTest, DeviceTimeLimitEndsTheRunAtTheLimit) {
    for (TickType_t delay : {1u, 10000u}) {
        static TickType_t chosen;
        // Must be set before EXPECT_EXIT, since the child process reads it.
        chosen = delay;
        EXPECT_EXIT(run_kernel([] {
                        // The limit lies between ticks 2 and 3, so a run that stopped only on tick
                        // boundaries would report another time.
                        sim_set_time_limit_ns(2500000);
                        sim_exit_hook_add(report, (void*)"model");
                        spawn("t", 2, [] {
                            for (;;) {
                                vTaskDelay(chosen);
                            }
                        });
                    }),
                    testing::ExitedWithCode(SimExitTimeLimit), "model saw 4 at 2500000 ns")
            << "delay " << delay;
    }
}

TEST(ExitDeathTest, NothingLeftToHappenEndsLikeTheLimit) {
    // The only task suspends itself and nothing is left to resume it.
    EXPECT_EXIT(run_kernel([] { spawn("t", 2, [] { vTaskSuspend(nullptr); }); }),
                testing::ExitedWithCode(SimExitTimeLimit), "every task waits for ever");
}

TEST(ExitDeathTest, ReturningTaskFunctionIsAKernelAssertion) {
    // Static storage keeps the control block and stack valid for as long as the kernel uses them.
    static StaticTask_t tcb;
    static StackType_t stack[128];
    EXPECT_EXIT(
        {
            sim_reset();
            xTaskCreateStatic([](void*) {}, "returns", 128, nullptr, 1, stack, &tcb);
            vTaskStartScheduler();
        },
        testing::ExitedWithCode(kCrashExitCode), "FreeRTOS Assert");
}
