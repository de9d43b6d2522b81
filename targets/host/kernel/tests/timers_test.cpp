// Software timers, deferred calls, event groups (with interrupt deferral) and stream buffers.
#include <gtest/gtest.h>

#include "event_groups.h"
#include "stream_buffer.h"
#include "support.h"
#include "timers.h"

using Lines = std::vector<std::string>;

namespace {
int isr_commands;
// Alternates start and stop (the handler cannot ask the timer task whether it is running).
bool next_isr_command_is_stop() {
    // Counts 0, 2, 4 mean start and 1, 3, 5 mean stop, so the first interrupt starts the timer.
    return isr_commands++ % 2 == 1;
}

// Timer callback that records the name of the task it runs in, which lets the expected traces
// prove that callbacks run in the timer task.
void trace_timer(TimerHandle_t timer) {
    trace(std::string(pcTimerGetName(timer)) + " in " + pcTaskGetName(nullptr));
}
} // namespace

// Both timers start at tick 0: the periodic one fires at 4, 8 and 12, the one-shot once at 5. The
// new period set at tick 13 moves the next expiry to 23, and the stop at 25 prevents the one at
// 33.
TEST(Timers, OneShotAndAutoReloadFireInTheTimerTask) {
    run_kernel([] {
        spawn("t", 3, [] {
            static StaticTimer_t storage;
            TimerHandle_t once =
                xTimerCreateStatic("once", 5, pdFALSE, nullptr, trace_timer, &storage);
            TimerHandle_t tick = xTimerCreate("periodic", 4, pdTRUE, nullptr, trace_timer);
            xTimerStart(once, 0);
            xTimerStart(tick, 0);
            // Commands take effect when the timer task (priority 2) runs, not yet here.
            EXPECT_EQ(xTimerIsTimerActive(once), pdFALSE);
            // Blocking lets the lower-priority timer task work through the two queued start
            // commands.
            vTaskDelay(1);
            EXPECT_EQ(xTimerIsTimerActive(once), pdTRUE);
            vTaskDelay(12);
            EXPECT_EQ(xTimerIsTimerActive(once), pdFALSE);
            xTimerChangePeriod(tick, 10, 0); // restarts from now (13)
            vTaskDelay(12);
            xTimerStop(tick, 0);
            // Waits past tick 33, so a stop that had no effect would show up as another line in
            // the trace.
            vTaskDelay(20);
            xTimerDelete(tick, 0);
            trace("done");
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines,
              (Lines{"4 periodic in TimersSrv", "5 once in TimersSrv", "8 periodic in TimersSrv",
                     "12 periodic in TimersSrv", "23 periodic in TimersSrv", "45 done"}));
}

// Started at tick 0, the timer would expire at 10. The reset at tick 6 counts the 10 ticks anew,
// so the only expiry comes at 16.
TEST(Timers, ResetPushesTheExpiryAndIdSurvives) {
    run_kernel([] {
        spawn("t", 3, [] {
            static int id;
            // The ID is the address of a static, so the callback can compare it by identity; its
            // value does not matter.
            TimerHandle_t timer = xTimerCreate("watchdog", 10, pdFALSE, &id, [](TimerHandle_t t) {
                EXPECT_EQ(pvTimerGetTimerID(t), &id);
                trace("expired");
            });
            xTimerStart(timer, 0);
            vTaskDelay(6);
            xTimerReset(timer, 0);
            vTaskDelay(30);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines, (Lines{"16 expired"}));
}

// The first interrupt starts the timer at tick 0 and it fires at 3 and 6. The second stops it at
// tick 7, before the expiry at 9, and the task then waits until tick 17 to show that no more
// follow.
TEST(Timers, CommandsFromAnInterrupt) {
    run_kernel([] {
        static TimerHandle_t timer;
        timer = xTimerCreate("from-isr", 3, pdTRUE, nullptr, trace_timer);
        install_irq(72, 6, [] {
            // Has to start as pdFALSE: the FromISR calls only set it to pdTRUE when a switch is
            // needed and leave it alone otherwise.
            BaseType_t woken = pdFALSE;
            if (next_isr_command_is_stop()) {
                xTimerStopFromISR(timer, &woken);
            } else {
                xTimerStartFromISR(timer, &woken);
            }
            EXPECT_EQ(woken, pdTRUE); // the timer task outranks the interrupted task
            portYIELD_FROM_ISR(woken);
        });
        spawn("t", 1, [] {
            sim_nvic_set_pending(72); // start at tick 0
            vTaskDelay(7);
            sim_nvic_set_pending(72); // stop at tick 7
            vTaskDelay(10);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines, (Lines{"3 from-isr in TimersSrv", "6 from-isr in TimersSrv"}));
}

// The same call is made from below and from above the timer task's priority of 2. At priority 1
// the function runs before the caller goes on; at 3 it waits in the queue until the caller blocks
// in vTaskDelay.
TEST(Timers, PendedCallsRunInTheTimerTaskInOrder) {
    run_kernel([] {
        spawn("t", 1, [] {
            // Captures nothing, so it converts to the plain function pointer that
            // xTimerPendFunctionCall takes.
            auto call = [](void* text, uint32_t n) {
                trace(std::string((const char*)text) + std::to_string(n) + " in " +
                      pcTaskGetName(nullptr));
            };
            xTimerPendFunctionCall(call, (void*)"first ", 1, 0); // timer task outranks: runs now
            trace("after first");
            vTaskPrioritySet(nullptr, 3);
            xTimerPendFunctionCall(call, (void*)"second ", 2, 0);
            trace("after second");
            vTaskDelay(1);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines, (Lines{"0 first 1 in TimersSrv", "0 after first", "0 after second",
                                  "0 second 2 in TimersSrv"}));
}

// Sets from an interrupt go through the timer task: a waiter wakes only once that task ran,
// which the interrupted task at priority 3 delays until it blocks.
TEST(EventGroups, SetsFromInterruptsAreDeferredToTheTimerTask) {
    run_kernel([] {
        static EventGroupHandle_t group;
        group = xEventGroupCreate();
        install_irq(70, 6, [] {
            BaseType_t woken = pdFALSE;
            EXPECT_EQ(xEventGroupSetBitsFromISR(group, 0x3, &woken), pdPASS);
            EXPECT_EQ(xEventGroupGetBitsFromISR(group), 0u); // not yet
            EXPECT_EQ(woken, pdFALSE); // the timer task is below the interrupted task
            portYIELD_FROM_ISR(woken);
        });
        spawn("waiter", 5, [] {
            // Waits for both bits and clears them on exit. The return value is taken before the
            // clearing, hence "saw 3, left 0".
            EventBits_t bits = xEventGroupWaitBits(group, 0x3, pdTRUE, pdTRUE, portMAX_DELAY);
            trace("waiter saw " + std::to_string(bits) + ", left " +
                  std::to_string(xEventGroupGetBits(group)));
        });
        spawn("busy", 3, [] {
            sim_nvic_set_pending(70);
            trace("busy continues");
            EXPECT_EQ(xEventGroupGetBits(group), 0u);
            // Blocking here finally lets the timer task run; it sets the bits and so wakes the
            // waiter, all still in tick 0.
            vTaskDelay(1);
            trace("busy back");
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines, (Lines{"0 busy continues", "0 waiter saw 3, left 0", "1 busy back"}));
}

// Three tasks wait on one group in different ways while the lowest-priority one sets bits step by
// step. Each set that satisfies a waiter switches to it at once, so the waiter's line comes before
// the setter's own line about the same step.
TEST(EventGroups, WaitAnyAllClearAndSync) {
    run_kernel([] {
        static EventGroupHandle_t group;
        static StaticEventGroup_t storage;
        group = xEventGroupCreateStatic(&storage);
        spawn("any", 4, [] {
            // Either bit of 0x6 is enough and nothing is cleared. Setting 0x2 on top of 0x11 wakes
            // it with 0x13, which is 19.
            EventBits_t bits = xEventGroupWaitBits(group, 0x6, pdFALSE, pdFALSE, portMAX_DELAY);
            trace("any saw " + std::to_string(bits));
        });
        spawn("all", 4, [] {
            // Needs both bits of 0x6 and clears them. It wakes with 0x17 (23) when 0x4 arrives and
            // leaves 0x11 (17).
            EventBits_t bits = xEventGroupWaitBits(group, 0x6, pdTRUE, pdTRUE, portMAX_DELAY);
            trace("all saw " + std::to_string(bits));
        });
        spawn("peer", 3, [] {
            // Sets its own bit 0x10 first, then waits for 0x30, so this bit is already in the
            // group when the setter begins.
            EventBits_t bits = xEventGroupSync(group, 0x10, 0x30, portMAX_DELAY);
            trace("peer synced " + std::to_string(bits));
        });
        spawn("setter", 2, [] {
            // Polling for two bits when one is set leaves it set.
            xEventGroupSetBits(group, 0x1);
            EXPECT_EQ(xEventGroupWaitBits(group, 0x3, pdTRUE, pdTRUE, 0), 0x11u); // peer set 0x10
            xEventGroupSetBits(group, 0x2);
            trace("set 2, now " + std::to_string(xEventGroupGetBits(group)));
            xEventGroupSetBits(group, 0x4);
            trace("set 4, now " + std::to_string(xEventGroupGetBits(group)));
            // A timeout of 0 is enough because the peer's bit is there: 0x11 with 0x20 makes 0x31,
            // and both sides see 49. Meeting clears the 0x30 bits and leaves 1.
            EventBits_t bits = xEventGroupSync(group, 0x20, 0x30, 0);
            trace("setter synced " + std::to_string(bits) + ", now " +
                  std::to_string(xEventGroupGetBits(group)));
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines,
              (Lines{"0 any saw 19", "0 set 2, now 19", "0 all saw 23", "0 set 4, now 17",
                     "0 peer synced 49", "0 setter synced 49, now 1"}));
}

// The reader blocks on an empty buffer with trigger level 4, so the first three bytes do not wake
// it and the fourth does, before the writer's loop ends.
TEST(StreamBuffers, ReaderWakesAtTheTriggerLevel) {
    run_kernel([] {
        static StreamBufferHandle_t stream;
        stream = xStreamBufferCreate(16, 4);
        spawn("reader", 5, [] {
            uint8_t data[16];
            size_t n = xStreamBufferReceive(stream, data, sizeof(data), portMAX_DELAY);
            trace("reader got " + std::to_string(n));
            // Keeps the reader away for one tick, so the writer's next two bytes gather unread and
            // are fetched together at tick 1.
            vTaskDelay(1);
            // Bytes below the trigger level are returned at once when some are there.
            n = xStreamBufferReceive(stream, data, sizeof(data), portMAX_DELAY);
            trace("reader got " + std::to_string(n));
            // An empty buffer and a timeout: what arrived by then.
            n = xStreamBufferReceive(stream, data, sizeof(data), 5);
            trace("reader got " + std::to_string(n) + " after timeout");
        });
        spawn("writer", 2, [] {
            const uint8_t byte = 'x';
            for (int i = 0; i < 4; i++) {
                trace("send " + std::to_string(i));
                xStreamBufferSend(stream, &byte, 1, 0);
            }
            xStreamBufferSend(stream, &byte, 1, 0);
            xStreamBufferSend(stream, &byte, 1, 0);
            // Moves the writer to tick 2, after the reader began its 5-tick wait at tick 1. The
            // single byte sent then is handed over when that wait ends at tick 6.
            vTaskDelay(2);
            xStreamBufferSend(stream, &byte, 1, 0); // below the trigger: the reader sleeps on
            vTaskDelay(10);
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines, (Lines{"0 send 0", "0 send 1", "0 send 2", "0 send 3", "0 reader got 4",
                                  "1 reader got 2", "6 reader got 1 after timeout"}));
}

// The writer fills the buffer and then blocks with 3 more bytes. Reading 2 is not enough; the
// third byte read lets it finish, and the buffer is full again: 16 - 3 + 3 = 16.
TEST(StreamBuffers, CapacityAndBlockedWriter) {
    run_kernel([] {
        static StreamBufferHandle_t stream;
        static StaticStreamBuffer_t storage;
        static uint8_t bytes[17];
        stream = xStreamBufferCreateStatic(sizeof(bytes), 1, bytes, &storage); // holds 16
        spawn("writer", 3, [] {
            uint8_t data[20] = {};
            EXPECT_EQ(xStreamBufferSend(stream, data, 16, 0), 16u);
            EXPECT_EQ(xStreamBufferIsFull(stream), pdTRUE);
            // With no space and a timeout of 0 nothing is written and the count returned is 0.
            EXPECT_EQ(xStreamBufferSend(stream, data, 1, 0), 0u);
            trace("writer waits");
            EXPECT_EQ(xStreamBufferSend(stream, data, 3, portMAX_DELAY), 3u);
            trace("writer done, available " + std::to_string(xStreamBufferBytesAvailable(stream)));
            vTaskEndScheduler();
        });
        spawn("reader", 2, [] {
            uint8_t data[20];
            vTaskDelay(2);
            EXPECT_EQ(xStreamBufferReceive(stream, data, 2, 0), 2u); // 2 free: not enough yet
            trace("read 2");
            // The freed byte wakes the writer, which outranks this task and ends the run before
            // the call returns. "read 1" is therefore absent from the expected trace.
            EXPECT_EQ(xStreamBufferReceive(stream, data, 1, 0), 1u);
            trace("read 1");
        });
    });
    EXPECT_EQ(trace_lines, (Lines{"0 writer waits", "2 read 2", "2 writer done, available 16"}));
}

TEST(StreamBuffers, InterruptSendWakesTheReader) {
    run_kernel([] {
        static StreamBufferHandle_t stream;
        stream = xStreamBufferCreate(8, 2);
        install_irq(71, 6, [] {
            BaseType_t woken = pdFALSE;
            const uint8_t data[2] = {1, 2};
            // Two bytes reach the trigger level of 2, so this one send is enough to wake the
            // reader.
            EXPECT_EQ(xStreamBufferSendFromISR(stream, data, 2, &woken), 2u);
            portYIELD_FROM_ISR(woken);
        });
        spawn("reader", 5, [] {
            uint8_t data[8];
            size_t n = xStreamBufferReceive(stream, data, sizeof(data), portMAX_DELAY);
            trace("got " + std::to_string(n) + " at " + std::to_string(sim_time_cycles()));
            vTaskEndScheduler();
        });
        spawn("idle-ish", 1, [] {
            // Raises the interrupt at cycle 5000, still within tick 0. The reader's trace shows
            // the same cycle count, so no simulated time may pass between the interrupt and the
            // wake-up.
            sim_event_after_cycles(
                5000, [](void*) { sim_nvic_set_pending(71); }, nullptr);
            // Suspends itself, so neither spawned task is ready when the interrupt arrives.
            vTaskSuspend(nullptr);
        });
    });
    EXPECT_EQ(trace_lines, (Lines{"0 got 2 at 5000"}));
}
