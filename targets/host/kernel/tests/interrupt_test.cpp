// Interrupts: events that pend lines, preemption on return, nesting, masking, misuse asserts.
#include <gtest/gtest.h>

#include "event_groups.h"
#include "queue.h"
#include "semphr.h"
#include "support.h"
#include "timers.h"

using Lines = std::vector<std::string>;

namespace {
constexpr uint32_t kLine = 20;
constexpr uint8_t kKernelSafePriority = 6; // below configMAX_SYSCALL_INTERRUPT_PRIORITY (5)
SemaphoreHandle_t semaphore;
// The line number travels in the context pointer itself, so nothing has to stay alive until the
// event fires.
void pend_line(void* line) {
    sim_nvic_set_pending((uint32_t)(uintptr_t)line);
}
} // namespace

// A peripheral event pends the line; its handler gives a semaphore. With a yield request the
// waiting task runs at the event's own cycle; without one, at the next tick.
TEST(Interrupts, HandlerWakesTaskAtOnceOnlyWhenItRequestsTheSwitch) {
    for (bool yield : {true, false}) {
        static bool request;
        static uint64_t woke_at;
        // The handler lambda captures nothing, so the loop's value reaches it through a static set
        // before each run.
        request = yield;
        run_kernel([] {
            // A new binary semaphore starts empty, so the waiter blocks on it in each of the two
            // runs.
            semaphore = xSemaphoreCreateBinary();
            install_irq(kLine, kKernelSafePriority, [] {
                BaseType_t woken = pdFALSE;
                xSemaphoreGiveFromISR(semaphore, &woken);
                EXPECT_EQ(woken, pdTRUE);
                // The give has already made the waiter ready (5 outranks 1). Without the yield
                // request the busy task simply carries on until the next tick makes the kernel
                // choose again.
                if (request) {
                    portYIELD_FROM_ISR(woken);
                }
            });
            spawn("waiter", 5, [] {
                xSemaphoreTake(semaphore, portMAX_DELAY);
                woke_at = sim_time_cycles();
                vTaskEndScheduler();
            });
            // Runs only once the waiter has blocked, still at cycle 0, so the event is due at
            // cycle 1000. It never blocks: a block here would itself cause a switch and hide the
            // difference between the two cases.
            spawn("busy", 1, [] {
                sim_event_after_cycles(1000, pend_line, (void*)(uintptr_t)kLine);
                for (;;) {
                    sim_cpu_poll();
                }
            });
        });
        EXPECT_EQ(woke_at, yield ? 1000u : SIM_CPU_CYCLES_PER_TICK) << "yield " << yield;
    }
}

// A lower number is more urgent: 7 interrupts the handler at 9, while 12 has to wait until both
// have returned.
TEST(Interrupts, MoreUrgentLinesNestAndLessUrgentOnesWait) {
    run_kernel([] {
        install_irq(30, 9, [] {
            trace("low enter");
            sim_nvic_set_pending(31); // more urgent: nests right here
            trace("low exit");
        });
        install_irq(31, 7, [] {
            trace("high enter");
            sim_nvic_set_pending(32); // less urgent: waits for both to return
            trace("high exit");
        });
        install_irq(32, 12, [] { trace("lowest"); });
        spawn("t", 2, [] {
            // The line is taken inside this call, so all three handlers finish before the task
            // traces its own line.
            sim_nvic_set_pending(30);
            trace("task");
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines, (Lines{"0 low enter", "0 high enter", "0 high exit", "0 low exit",
                                  "0 lowest", "0 task"}));
}

// Two masks are compared: a critical section holds back priority 6 but not 4, while PRIMASK holds
// back both. A held line stays pending and runs in the call that lifts the mask, before the task's
// next trace.
TEST(Interrupts, CriticalSectionsAndPrimaskDeferByPriority) {
    run_kernel([] {
        install_irq(40, kKernelSafePriority, [] { trace("kernel-aware line"); });
        // Above the kernel's mask a handler must not call the kernel, not even for the tick.
        install_irq(41, 4, [] { trace_lines.push_back("urgent line"); });
        spawn("t", 2, [] {
            taskENTER_CRITICAL();
            sim_nvic_set_pending(40);
            sim_nvic_set_pending(41); // above the kernel's mask: runs even here
            trace("in critical section");
            taskEXIT_CRITICAL();
            trace("after critical section");

            UBaseType_t saved = taskENTER_CRITICAL_FROM_ISR();
            sim_nvic_set_pending(40);
            taskEXIT_CRITICAL_FROM_ISR(saved);

            sim_cpu_disable_irq();
            sim_nvic_set_pending(41);
            trace("primask set");
            sim_cpu_enable_irq();
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines, (Lines{"urgent line", "0 in critical section", "0 kernel-aware line",
                                  "0 after critical section", "0 kernel-aware line",
                                  "0 primask set", "urgent line"}));
}

TEST(Interrupts, ProcessorStateSeenByHandlers) {
    run_kernel([] {
        install_irq(50, kKernelSafePriority, [] {
            // IPSR holds the exception number, in which external lines start at
            // SIM_EXCEPTION_IRQ0; in a task it reads 0.
            EXPECT_EQ(sim_cpu_get_ipsr(), SIM_EXCEPTION_IRQ0 + 50);
            EXPECT_TRUE(xPortIsInsideInterrupt());
            EXPECT_TRUE(sim_nvic_is_active(50));
            EXPECT_EQ(xTaskGetTickCountFromISR(), 2u);
        });
        spawn("t", 2, [] {
            EXPECT_EQ(sim_cpu_get_ipsr(), 0u);
            EXPECT_FALSE(xPortIsInsideInterrupt());
            EXPECT_FALSE(sim_cpu_debugger_attached());
            sim_cpu_set_debugger_attached(true);
            EXPECT_TRUE(sim_cpu_debugger_attached());
            vTaskDelay(2);
            // The handler runs and returns within this call, so the line is no longer active at
            // the check below. The delay before it is what makes the handler read tick 2.
            sim_nvic_set_pending(50);
            EXPECT_FALSE(sim_nvic_is_active(50));
            vTaskEndScheduler();
        });
    });
}

TEST(Interrupts, PollingLoopSeesAPeripheralFlagAfterItsTime) {
    static bool flag;
    static uint64_t seen_at;
    flag = false;
    run_kernel([] {
        spawn("poller", 3, [] {
            sim_event_after_ns(
                250000, [](void*) { flag = true; }, nullptr);
            // Zeroed at the cycle the event is scheduled from, so the counter later reads the
            // elapsed time: 250000 ns is 250 us. The exact comparison means the loop must leave at
            // the event's own cycle, with no overshoot.
            sim_cpu_dwt_write(0);
            while (!flag) {
                sim_cpu_poll();
            }
            seen_at = sim_cpu_dwt_read();
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(seen_at, 250u * SIM_CPU_CYCLES_PER_US);
}

// Skipping idle ticks must stop at an event and leave the tick count where it belongs.
TEST(Interrupts, EventInsideALongSleepSeesTheRightTick) {
    static TickType_t tick_in_handler;
    static uint64_t cycles_in_handler;
    run_kernel([] {
        install_irq(55, kKernelSafePriority, [] {
            tick_in_handler = xTaskGetTickCountFromISR();
            cycles_in_handler = sim_time_cycles();
        });
        // Due at 500.3 ms, between ticks 500 and 501, in the middle of the sleeper's delay. The
        // handler must read tick 500, and the sleeper must still wake at 1000.
        sim_event_after_ns(500300000, pend_line, (void*)(uintptr_t)55);
        spawn("sleeper", 2, [] {
            vTaskDelay(1000);
            trace("woke");
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(tick_in_handler, 500u);
    EXPECT_EQ(cycles_in_handler, 500300ull * SIM_CPU_CYCLES_PER_US);
    EXPECT_EQ(trace_lines, (Lines{"1000 woke"}));
}

namespace {
// Runs `body` in the handler of a line at `priority` from a running task.
void in_interrupt(uint8_t priority, void (*body)()) {
    // Kept in a static because the installed handler captures nothing.
    static void (*handler_body)();
    handler_body = body;
    run_kernel([priority] {
        semaphore = xSemaphoreCreateBinary();
        install_irq(60, priority, [] { handler_body(); });
        spawn("t", 2, [] {
            // The body runs inside this call, so the scheduler is ended only if the body returns.
            sim_nvic_set_pending(60);
            vTaskEndScheduler();
        });
    });
}
} // namespace

// Most of these calls wait for zero ticks: making the call from a handler is already the error,
// whether or not it would block.
TEST(InterruptsDeathTest, KernelCallsFromTheWrongInterruptAreKernelAssertions) {
    struct Case {
        const char* name;
        uint8_t priority;
        void (*body)();
    };
    const Case cases[] = {
        {"blocking take", kKernelSafePriority, [] { xSemaphoreTake(semaphore, 0); }},
        {"delay", kKernelSafePriority, [] { vTaskDelay(1); }},
        {"queue receive", kKernelSafePriority,
         [] {
             // A semaphore handle is a queue handle in FreeRTOS, so the cast gives a valid queue.
             int v;
             xQueueReceive((QueueHandle_t)semaphore, &v, 0);
         }},
        {"critical section", kKernelSafePriority, [] { taskENTER_CRITICAL(); }},
        {"event group wait", kKernelSafePriority,
         [] { xEventGroupWaitBits(xEventGroupCreate(), 1, pdTRUE, pdTRUE, 0); }},
        {"FromISR above the kernel's mask", 4, [] { xSemaphoreGiveFromISR(semaphore, nullptr); }},
        {"tick read above the kernel's mask", 2, [] { xTaskGetTickCountFromISR(); }},
    };
    for (const Case& c : cases) {
        // Each case runs in a child process, so its crash exit leaves this loop free to go on to
        // the next one.
        EXPECT_EXIT(in_interrupt(c.priority, c.body), testing::ExitedWithCode(kCrashExitCode),
                    "FreeRTOS Assert")
            << c.name;
    }
    // The same FromISR call from a kernel-aware priority is fine.
    in_interrupt(kKernelSafePriority, [] { xSemaphoreGiveFromISR(semaphore, nullptr); });
}

// Here the task itself has masked interrupts, and a delay would have to switch away with the mask
// still raised.
TEST(InterruptsDeathTest, BlockingInsideACriticalSectionIsAKernelAssertion) {
    EXPECT_EXIT(run_kernel([] {
                    spawn("t", 2, [] {
                        taskENTER_CRITICAL();
                        vTaskDelay(1);
                    });
                }),
                testing::ExitedWithCode(kCrashExitCode), "FreeRTOS Assert");
}
