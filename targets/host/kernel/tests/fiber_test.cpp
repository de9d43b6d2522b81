// Tasks as fibers: stacks freed on deletion, frames dropped rather than unwound, guard pages.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support.h"

namespace {

size_t mapping_count() {
    std::ifstream maps("/proc/self/maps");
    size_t lines = 0;
    for (std::string line; std::getline(maps, line);) {
        lines++;
    }
    return lines;
}

struct Marker {
    bool* destroyed;
    ~Marker() {
        *destroyed = true;
    }
};

// Deep enough to pass 8 MiB; each frame touches less than a page, so the guard page is hit.
int recurse(int depth) {
    volatile char frame[1024];
    for (size_t i = 0; i < sizeof(frame); i++) {
        frame[i] = (char)depth;
    }
    return depth == 0 ? frame[0] : recurse(depth - 1) + frame[depth % sizeof(frame)];
}

} // namespace

// Created and deleted over and over (by themselves and by another task): no stack stays mapped.
TEST(Fibers, DeletedTasksGiveTheirStacksBack) {
    static size_t before, after;
    run_kernel([] {
        spawn("creator", 3, [] {
            static StaticTask_t tcb;
            static StackType_t stack[256];
            for (int round = 0; round < 3; round++) {
                for (int i = 0; i < 40; i++) {
                    TaskHandle_t t = xTaskCreateStatic(
                        [](void*) {
                            for (;;) {
                                vTaskDelay(1);
                            }
                        },
                        "victim", 256, nullptr, 2, stack, &tcb);
                    vTaskDelay(2); // it runs and blocks
                    vTaskDelete(t);
                    spawn("self", 4, [] { vTaskDelay(1); });
                    vTaskDelay(3); // it deletes itself; the idle task frees it
                }
                if (round == 0) {
                    before = mapping_count();
                }
            }
            after = mapping_count();
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(after, before);
}

// A task ended by another has its frames dropped: nothing on its stack runs again.
TEST(Fibers, DeletingATaskDoesNotUnwindItsFrames) {
    static bool destroyed;
    static TaskHandle_t victim;
    destroyed = false;
    run_kernel([] {
        victim = spawn("victim", 2, [] {
            Marker marker{&destroyed};
            vTaskSuspend(nullptr);
        });
        spawn("killer", 1, [] {
            vTaskDelete(victim);
            trace(destroyed ? "unwound" : "dropped");
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines, std::vector<std::string>({"0 dropped"}));
}

TEST(FibersDeathTest, StackOverflowNamesTheTask) {
    EXPECT_DEATH(run_kernel([] {
                     spawn("deep", 2, [] {
                         volatile int sink = recurse(1 << 20);
                         (void)sink;
                     });
                 }),
                 "sim: stack overflow in task \"deep\"");
}
