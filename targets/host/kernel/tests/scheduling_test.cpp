// Scheduling: preemption, time jumps, delays, time slicing, suspension, deletion, restarts.
#include <gtest/gtest.h>

#include "queue.h"
#include "semphr.h"
#include "timers.h"
#include "support.h"

// The new task runs to its end inside the spawn call, so its line falls between the two from the
// low task.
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

// b and c share the top priority, so c gets its turn when b blocks, and a only when c has ended.
// The delays then decide: b is back at tick 2, a at tick 5.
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
    // Capturing locals by reference works because run_kernel returns only after the scheduler has
    // ended.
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

// Neither spinner blocks, so only the tick can pass the processor on: A has tick 0, B tick 1 and A
// tick 2. Whichever runs at tick 3 leaves its loop and ends the scheduler.
TEST(Scheduling, EqualPrioritiesShareTheProcessorTickByTick) {
    run_kernel([] {
        static const char* last = "";
        auto spinner = [](const char* me) {
            return [me] {
                while (xTaskGetTickCount() < 3) {
                    // Compares pointers, not text. Each spinner keeps the one pointer it was
                    // given, so a line is traced per change of task rather than per poll.
                    if (last != me) {
                        trace(me);
                        last = me;
                    }
                    sim_cpu_poll();
                }
                vTaskEndScheduler();
            };
        };
        spawn("A", 1, spinner("A"));
        spawn("B", 1, spinner("B"));
    });
    EXPECT_EQ(trace_lines, (std::vector<std::string>{"0 A", "1 B", "2 A"}));
}

TEST(Scheduling, DelayUntilKeepsAFixedPeriod) {
    run_kernel([] {
        spawn("periodic", 2, [] {
            TickType_t last = xTaskGetTickCount();
            for (int i = 0; i < 3; i++) {
                sim_cpu_spend(3 * SIM_CPU_CYCLES_PER_TICK + 7); // work of about 3 ms
                // Moves `last` on by exactly 10 each time, whatever the work took. A plain
                // vTaskDelay(10) would count from the end of the work and wake at 13, 26 and 39.
                vTaskDelayUntil(&last, 10);
                trace("wake");
            }
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines, (std::vector<std::string>{"10 wake", "20 wake", "30 wake"}));
}

TEST(Scheduling, SuspendResumeAndPriorityChanges) {
    run_kernel([] {
        static TaskHandle_t worker;
        worker = spawn("worker", 3, [] {
            trace("worker runs");
            // The worker outranks main, so it runs first and is already suspended when main asks
            // for its state.
            vTaskSuspend(nullptr);
            trace("worker resumed");
            vTaskPrioritySet(nullptr, 1); // below main: main continues first
            trace("worker lowered");
        });
        spawn("main", 2, [] {
            trace("main suspended worker? " + std::to_string(eTaskGetState(worker) == eSuspended));
            vTaskResume(worker); // higher priority: runs at once
            trace("main after resume, worker priority " +
                  std::to_string(uxTaskPriorityGet(worker)));
            // Main still outranks the lowered worker, so it must block for a tick to let the
            // worker trace its last line before the scheduler ends.
            vTaskDelay(1);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines, (std::vector<std::string>{
                               "0 worker runs", "0 main suspended worker? 1", "0 worker resumed",
                               "0 main after resume, worker priority 1", "0 worker lowered"}));
}

TEST(Scheduling, SchedulerSuspensionDefersTheSwitchToResumeAll) {
    run_kernel([] {
        static SemaphoreHandle_t semaphore;
        semaphore = xSemaphoreCreateBinary();
        spawn("high", 5, [] {
            xSemaphoreTake(semaphore, portMAX_DELAY);
            trace("high");
        });
        spawn("low", 1, [] {
            vTaskSuspendAll();
            // Makes the high task ready, but the switch is held back while the scheduler is
            // suspended.
            xSemaphoreGive(semaphore);
            trace("still low");
            // The switch happens inside this call: the high task runs until it ends, and then
            // pdTRUE tells the low task that it has already yielded.
            BaseType_t yielded = xTaskResumeAll();
            trace("low again, yielded " + std::to_string(yielded));
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines,
              (std::vector<std::string>{"0 still low", "0 high", "0 low again, yielded 1"}));
}

TEST(Scheduling, DeletedTaskKeepsItsStorageReadable) {
    run_kernel([] {
        static TaskHandle_t victim;
        static int marker;
        victim = spawn("a-name-longer-than-thirty-two-characters", 3, [] {
            vTaskSetThreadLocalStoragePointer(nullptr, 1, &marker);
            // Keeps the victim alive but off the processor until the reaper deletes it.
            vTaskSuspend(nullptr);
        });
        spawn("reaper", 2, [] {
            EXPECT_EQ(uxTaskGetNumberOfTasks(), 4u); // with idle and timer tasks
            vTaskDelete(victim);
            // The victim is deleted by another task, so it leaves the count at once without
            // waiting for the idle task. The checks below still read through its handle, so its
            // control block must outlive the deletion.
            EXPECT_EQ(uxTaskGetNumberOfTasks(), 3u);
            EXPECT_EQ(eTaskGetState(victim), eDeleted);
            EXPECT_EQ(pvTaskGetThreadLocalStoragePointer(victim, 1), &marker);
            // The name is cut to its first 32 characters.
            EXPECT_STREQ(pcTaskGetName(victim), "a-name-longer-than-thirty-two-ch");
            vTaskEndScheduler();
        });
    });
}

// Task bodies run on host stacks of their own, not in the words handed to the kernel, so running
// code does not lower these marks. Only the initial frame does.
TEST(Scheduling, StackWatermarkCountsTheUntouchedFill) {
    run_kernel([] {
        spawn("t", 2, [] {
            // 512 words given, 18 taken by the initial exception frame.
            EXPECT_EQ(uxTaskGetStackHighWaterMark(nullptr), 494u);
            // With the same 18-word frame, 110 untouched words correspond to a stack of 128.
            EXPECT_EQ(uxTaskGetStackHighWaterMark(xTaskGetIdleTaskHandle()), 110u);
            EXPECT_STREQ(pcTaskGetName(xTaskGetIdleTaskHandle()), "(-_-)");
            EXPECT_STREQ(pcTaskGetName(xTimerGetTimerDaemonTaskHandle()), "TimersSrv");
            EXPECT_EQ(uxTaskPriorityGet(xTimerGetTimerDaemonTaskHandle()), 2u);
            vTaskEndScheduler();
        });
    });
}

namespace {
std::vector<void*> switched_in;
void record_switch(void* stack) {
    switched_in.push_back(stack);
}
} // namespace

// The stacks are the test's own static arrays, so the addresses given to the hook can be compared
// with them directly.
TEST(Scheduling, SwitchHookSeesEveryIncomingStack) {
    static StaticTask_t tcb_a, tcb_b;
    static StackType_t stack_a[256], stack_b[256];
    switched_in.clear();
    sim_reset();
    // Set before the scheduler starts, so that the very first switch is recorded as entry 0.
    sim_cpu_set_context_switch_hook(record_switch);
    xTaskCreateStatic(
        [](void*) {
            vTaskDelay(1);
            vTaskEndScheduler();
        },
        "a", 256, nullptr, 4, stack_a, &tcb_a);
    xTaskCreateStatic([](void*) { vTaskSuspend(nullptr); }, "b", 256, nullptr, 3, stack_b, &tcb_b);
    vTaskStartScheduler();
    // Guards the indexing below. It is a lower bound because other kernel tasks run while a and b
    // are both blocked; a's wake at tick 1 is still the last switch, as a then ends the scheduler.
    ASSERT_GE(switched_in.size(), 3u);
    EXPECT_EQ(switched_in[0], stack_a); // scheduler start
    EXPECT_EQ(switched_in[1], stack_b); // a blocked
    EXPECT_EQ(switched_in.back(), stack_a);
}

namespace {
// A scenario mixing priorities, delays, queues, a timer and interrupts, traced with cycle stamps.
std::vector<std::string> busy_scenario() {
    run_kernel([] {
        static QueueHandle_t queue;
        queue = xQueueCreate(4, sizeof(int));
        install_irq(7, 6, [] {
            // The payload comes from the cycle count, so a shift in timing changes the data as
            // well as the stamps.
            int value = (int)(sim_time_cycles() % 1000);
            BaseType_t woken = pdFALSE;
            xQueueSendFromISR(queue, &value, &woken);
            portYIELD_FROM_ISR(woken);
        });
        static auto fire = [](void*) { sim_nvic_set_pending(7); };
        for (int i = 1; i <= 6; i++) {
            // Events at 0.73, 1.46, 2.19 ms and so on up to 4.38 ms, each at a different point
            // within its tick.
            sim_event_after_ns(i * 730000ull, fire, nullptr);
        }
        // Outranks both workers and ends the run after the sixth value, one for each event.
        spawn("consumer", 4, [] {
            for (int i = 0; i < 6; i++) {
                int value;
                xQueueReceive(queue, &value, portMAX_DELAY);
                trace("got " + std::to_string(value) + " @" + std::to_string(sim_time_cycles()));
            }
            vTaskEndScheduler();
        });
        for (const char* name : {"w1", "w2"}) {
            // Captures the name by value, since the loop variable is gone by the time the task
            // runs.
            spawn(name, 2, [name] {
                for (;;) {
                    sim_cpu_spend(50000);
                    trace(std::string(name) + " @" + std::to_string(sim_time_cycles()));
                    vTaskDelay(1);
                }
            });
        }
    });
    // Returned as a copy, so the first trace survives the second run.
    return trace_lines;
}
} // namespace

TEST(Scheduling, SameProgramSameInterleavingAndStamps) {
    std::vector<std::string> first = busy_scenario();
    std::vector<std::string> second = busy_scenario();
    // Keeps the comparison from passing on two empty or very short traces.
    EXPECT_GT(first.size(), 10u);
    // Setting KDUMP in the environment prints the first trace.
    if (getenv("KDUMP"))
        for (auto& l : first)
            printf("%s\n", l.c_str());
    EXPECT_EQ(first, second);
}

// Delays, timeouts, periodic waits and timers across the wrap of the 32-bit tick count.
TEST(Scheduling, TimingCarriesOnAcrossTheTickWrap) {
    run_kernel([] {
        spawn("t", 3, [] {
            vTaskDelay(0xfffffff0u); // about 49.7 days, one jump of the idle task
            TickType_t last = xTaskGetTickCount();
            // 0xfffffff0 is 4294967280, so this wakes at 4294967290, six ticks before the wrap.
            vTaskDelayUntil(&last, 10);
            trace("first period");
            TimerHandle_t timer =
                xTimerCreate("late", 20, pdFALSE, nullptr, [](TimerHandle_t) { trace("timer"); });
            // The timer task has a lower priority than this one, so it handles the command when
            // the receive below blocks, still at tick 4294967290. Twenty ticks on is 4294967310,
            // which wraps to 14.
            xTimerStart(timer, 0);
            QueueHandle_t queue = xQueueCreate(1, sizeof(int));
            int value;
            // Eight ticks from 4294967290 cross the wrap and time out at tick 2.
            EXPECT_EQ(xQueueReceive(queue, &value, 8), errQUEUE_EMPTY);
            trace("receive timed out");
            // Counts from `last`, not from now: 4294967290 plus 10 wraps to 4. At tick 2 that is
            // still ahead, so the call really waits and returns pdTRUE.
            EXPECT_EQ(xTaskDelayUntil(&last, 10), pdTRUE);
            trace("second period");
            // Lasts until tick 24, leaving the timer time to fire at 14.
            vTaskDelay(20);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines,
              (std::vector<std::string>{"4294967290 first period", "2 receive timed out",
                                        "4 second period", "14 timer"}));
}
