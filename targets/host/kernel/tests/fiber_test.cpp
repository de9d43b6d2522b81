// Tasks as fibers: stacks freed on deletion, frames dropped rather than unwound, guard pages.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "support.h"

namespace {

// Whether the page holding `address` is mapped at all.
bool mapped(const void* address) {
    const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    void* start = (void*)((uintptr_t)address & ~(page - 1));
    return msync(start, page, MS_ASYNC) == 0 || errno != ENOMEM;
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

// Created and deleted over and over (by another task, and by themselves): no stack stays mapped.
TEST(Fibers, DeletedTasksGiveTheirStacksBack) {
    static std::vector<const void*> stacks;
    static bool all_mapped_while_alive;
    stacks.clear();
    all_mapped_while_alive = true;
    run_kernel([] {
        spawn("creator", 3, [] {
            static StaticTask_t tcb;
            static StackType_t stack[256];
            for (int i = 0; i < 40; i++) {
                TaskHandle_t t = xTaskCreateStatic(
                    [](void*) {
                        volatile int local = 0;
                        stacks.push_back((const void*)&local);
                        for (;;) {
                            vTaskDelay(1);
                        }
                    },
                    "victim", 256, nullptr, 2, stack, &tcb);
                vTaskDelay(2); // it runs and blocks
                all_mapped_while_alive = all_mapped_while_alive && mapped(stacks.back());
                vTaskDelete(t);
                spawn("self", 4, [] {
                    volatile int local = 0;
                    stacks.push_back((const void*)&local);
                    vTaskDelay(1);
                });
                vTaskDelay(3); // it deletes itself; the idle task frees it
            }
            vTaskEndScheduler();
        });
    });
    EXPECT_TRUE(all_mapped_while_alive);
    ASSERT_EQ(stacks.size(), 80u);
    for (const void* stack : stacks) {
        EXPECT_FALSE(mapped(stack)) << stack;
    }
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
