// Queues, semaphores, mutexes and notifications: wake-ups, timeouts, priority inheritance.
#include <gtest/gtest.h>

#include "event_groups.h"
#include "queue.h"
#include "semphr.h"
#include "stream_buffer.h"
#include "support.h"

using Lines = std::vector<std::string>;

// The receiver (5) runs first and blocks on the empty queue. The sender's xQueueSend makes it
// ready and switches before returning, which is why "got 42" stands between "sending" and "sent".
TEST(Sync, SendToWaitingHigherPriorityReceiverSwitchesAtOnce) {
    run_kernel([] {
        // Static because the task lambdas capture nothing and run after the setup lambda has
        // returned.
        static QueueHandle_t queue;
        queue = xQueueCreate(2, sizeof(int));
        spawn("receiver", 5, [] {
            int value = 0;
            xQueueReceive(queue, &value, portMAX_DELAY);
            trace("got " + std::to_string(value));
        });
        spawn("sender", 1, [] {
            int value = 42;
            trace("sending");
            xQueueSend(queue, &value, 0);
            trace("sent");
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines, (Lines{"0 sending", "0 got 42", "0 sent"}));
}

TEST(Sync, QueueOrderPeekFrontOverwriteAndReset) {
    run_kernel([] {
        spawn("t", 2, [] {
            static StaticQueue_t storage;
            static uint8_t items[3 * sizeof(int)];
            QueueHandle_t queue = xQueueCreateStatic(3, sizeof(int), items, &storage);
            int a = 1, b = 2, c = 3, out = 0;
            xQueueSendToBack(queue, &a, 0);
            xQueueSendToBack(queue, &b, 0);
            // The two back sends left 1, 2; this one goes in front and gives 3, 1, 2. That fills
            // the three slots, so the next send fails at once and the peek sees 3.
            xQueueSendToFront(queue, &c, 0);
            EXPECT_EQ(xQueueSend(queue, &a, 0), errQUEUE_FULL);
            EXPECT_EQ(uxQueueMessagesWaiting(queue), 3u);
            EXPECT_EQ(uxQueueSpacesAvailable(queue), 0u);
            xQueuePeek(queue, &out, 0);
            EXPECT_EQ(out, 3);
            std::vector<int> order;
            while (xQueueReceive(queue, &out, 0) == pdPASS) {
                order.push_back(out);
            }
            EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));

            QueueHandle_t mailbox = xQueueCreate(1, sizeof(int));
            xQueueOverwrite(mailbox, &a);
            // Overwriting a one-item queue replaces the 1 with 2 instead of failing, so the count
            // stays at 1.
            xQueueOverwrite(mailbox, &b);
            EXPECT_EQ(uxQueueMessagesWaiting(mailbox), 1u);
            xQueueReceive(mailbox, &out, 0);
            EXPECT_EQ(out, 2);
            // The receive loop drained this queue, so it needs an item again for the reset to have
            // something to discard.
            xQueueSend(queue, &a, 0);
            xQueueReset(queue);
            EXPECT_EQ(uxQueueMessagesWaiting(queue), 0u);
            vQueueDelete(mailbox);
            vTaskEndScheduler();
        });
    });
}

// A single task runs one failing wait after another, so each trace stamp is the sum of the
// timeouts so far: 0, then +5, +3, +2, +4, +1 and +7 ticks end at 22. A wait that returned early
// or late would shift all stamps after it.
TEST(Sync, FailedWaitsReturnAfterTheirTimeout) {
    run_kernel([] {
        spawn("t", 2, [] {
            QueueHandle_t queue = xQueueCreate(1, sizeof(int));
            SemaphoreHandle_t semaphore = xSemaphoreCreateBinary();
            EventGroupHandle_t group = xEventGroupCreate();
            StreamBufferHandle_t stream = xStreamBufferCreate(8, 1);
            int value;
            uint8_t bytes[4];
            EXPECT_EQ(xQueueReceive(queue, &value, 0), errQUEUE_EMPTY);
            trace("poll");
            EXPECT_EQ(xQueueReceive(queue, &value, 5), errQUEUE_EMPTY);
            trace("queue");
            EXPECT_EQ(xSemaphoreTake(semaphore, 3), pdFALSE);
            trace("semaphore");
            EXPECT_EQ(xTaskNotifyWait(0, 0, nullptr, 2), pdFALSE);
            trace("notify");
            EXPECT_EQ(xEventGroupWaitBits(group, 0x3, pdTRUE, pdTRUE, 4), 0u);
            trace("event group");
            EXPECT_EQ(xStreamBufferReceive(stream, bytes, sizeof(bytes), 1), 0u);
            trace("stream");
            value = 1;
            // Fills the only slot, so the second send has to wait for space and gives up after 7
            // ticks, at 15 + 7 = 22.
            xQueueSend(queue, &value, 0);
            EXPECT_EQ(xQueueSend(queue, &value, 7), errQUEUE_FULL);
            trace("full queue");
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines, (Lines{"0 poll", "5 queue", "8 semaphore", "10 notify", "14 event group",
                                  "15 stream", "22 full queue"}));
}

TEST(Sync, SemaphoresCountAndBinaryStartsEmpty) {
    run_kernel([] {
        spawn("t", 2, [] {
            SemaphoreHandle_t binary = xSemaphoreCreateBinary();
            EXPECT_EQ(xSemaphoreTake(binary, 0), pdFALSE);
            EXPECT_EQ(xSemaphoreGive(binary), pdTRUE);
            EXPECT_EQ(xSemaphoreGive(binary), pdFALSE); // already given
            EXPECT_EQ(xSemaphoreTake(binary, 0), pdTRUE);

            static StaticSemaphore_t storage;
            SemaphoreHandle_t counting = xSemaphoreCreateCountingStatic(3, 2, &storage);
            EXPECT_EQ(uxSemaphoreGetCount(counting), 2u);
            // Raises the count from 2 to its maximum of 3. The next give is refused, and exactly
            // three takes succeed before the fourth fails.
            xSemaphoreGive(counting);
            EXPECT_EQ(xSemaphoreGive(counting), pdFALSE);
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(xSemaphoreTake(counting, 0), pdTRUE);
            }
            EXPECT_EQ(xSemaphoreTake(counting, 0), pdFALSE);
            vTaskEndScheduler();
        });
    });
}

// Low takes the mutex at tick 0 while the other two sleep. At tick 1 high blocks on it and low
// rises from 2 to 5, which keeps middle (3) from running. At tick 3 the give hands over to high,
// then middle runs, and low returns from the give last, back at 2.
TEST(Sync, MutexHolderInheritsTheWaitersPriorityUntilItGives) {
    run_kernel([] {
        static SemaphoreHandle_t mutex;
        mutex = xSemaphoreCreateMutex();
        spawn("low", 2, [] {
            xSemaphoreTake(mutex, portMAX_DELAY);
            // Low stays ready here instead of delaying, so priorities alone decide whether middle
            // gets in. Without inheritance "middle runs" would appear at tick 1.
            while (xTaskGetTickCount() < 3) {
                sim_cpu_poll();
            }
            trace("low before give at " + std::to_string(uxTaskPriorityGet(nullptr)));
            xSemaphoreGive(mutex);
            trace("low after give at " + std::to_string(uxTaskPriorityGet(nullptr)));
            vTaskEndScheduler();
        });
        spawn("high", 5, [] {
            vTaskDelay(1);
            trace("high wants");
            xSemaphoreTake(mutex, portMAX_DELAY);
            EXPECT_EQ(xSemaphoreGetMutexHolder(mutex), xTaskGetCurrentTaskHandle());
            trace("high got");
            xSemaphoreGive(mutex);
        });
        spawn("middle", 3, [] {
            vTaskDelay(1);
            trace("middle runs");
        });
    });
    EXPECT_EQ(trace_lines, (Lines{"1 high wants", "3 low before give at 5", "3 high got",
                                  "3 middle runs", "3 low after give at 2"}));
}

// High waits from tick 1 to tick 3 and lends low its priority for that time, so middle, ready
// since tick 1, is held off as well. When the wait fails, low drops back to 2 and middle runs in
// the same tick.
TEST(Sync, InheritedPriorityDropsWhenTheWaiterTimesOut) {
    run_kernel([] {
        static SemaphoreHandle_t mutex;
        mutex = xSemaphoreCreateMutex();
        spawn("low", 2, [] {
            xSemaphoreTake(mutex, portMAX_DELAY);
            // Holds the mutex well past the timeout at tick 3, so the drop in priority comes from
            // the waiter giving up and not from a give.
            while (xTaskGetTickCount() < 10) {
                sim_cpu_poll();
            }
            trace("low at " + std::to_string(uxTaskPriorityGet(nullptr)));
            vTaskEndScheduler();
        });
        spawn("high", 5, [] {
            vTaskDelay(1);
            EXPECT_EQ(xSemaphoreTake(mutex, 2), pdFALSE);
            trace("high timed out");
        });
        spawn("middle", 3, [] {
            vTaskDelay(1);
            trace("middle runs");
        });
    });
    EXPECT_EQ(trace_lines, (Lines{"3 high timed out", "3 middle runs", "10 low at 2"}));
}

TEST(Sync, RecursiveMutexNeedsAsManyGivesAsTakes) {
    run_kernel([] {
        static SemaphoreHandle_t mutex;
        mutex = xSemaphoreCreateRecursiveMutex();
        spawn("owner", 2, [] {
            xSemaphoreTakeRecursive(mutex, 0);
            xSemaphoreTakeRecursive(mutex, 0);
            // The new task outranks the owner and runs before spawn returns. Its failed give and
            // take therefore meet a mutex held two levels deep, and it then blocks until the owner
            // lets go.
            spawn("other", 3, [] {
                EXPECT_EQ(xSemaphoreGiveRecursive(mutex), pdFALSE); // not the holder
                EXPECT_EQ(xSemaphoreTakeRecursive(mutex, 0), pdFALSE);
                xSemaphoreTakeRecursive(mutex, portMAX_DELAY);
                trace("other got it");
            });
            // Takes the depth from 2 to 1, so the other task stays blocked. The second give
            // reaches 0 and switches to it before "owner gave twice" is traced.
            xSemaphoreGiveRecursive(mutex);
            trace("owner gave once");
            xSemaphoreGiveRecursive(mutex);
            trace("owner gave twice");
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines, (Lines{"0 owner gave once", "0 other got it", "0 owner gave twice"}));
}

// main may take and give a recursive mutex before the scheduler starts (the log does this);
// a task then finds it free.
TEST(Sync, RecursiveMutexWorksBeforeTheSchedulerStarts) {
    run_kernel([] {
        static SemaphoreHandle_t mutex;
        mutex = xSemaphoreCreateRecursiveMutex();
        EXPECT_EQ(xSemaphoreTakeRecursive(mutex, 0), pdTRUE);
        EXPECT_EQ(xSemaphoreTakeRecursive(mutex, 0), pdTRUE);
        EXPECT_EQ(xSemaphoreGiveRecursive(mutex), pdTRUE);
        EXPECT_EQ(xSemaphoreGiveRecursive(mutex), pdTRUE);
        EXPECT_EQ(xSemaphoreGiveRecursive(mutex), pdFALSE); // no longer held
        spawn("task", 2, [] {
            // With a timeout of 0 this passes only if the gives made before the scheduler started
            // really freed the mutex.
            EXPECT_EQ(xSemaphoreTakeRecursive(mutex, 0), pdTRUE);
            trace("task got it");
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines, (Lines{"0 task got it"}));
}

// The waiter sleeps on slot 1 while the notifier fills slots 0 and 2, and reads those once slot 1
// has woken it. The kernel configuration must provide at least three notification slots per task.
TEST(Sync, NotificationSlotsAreIndependentAndFollowTheirActions) {
    run_kernel([] {
        static TaskHandle_t waiter;
        waiter = spawn("waiter", 5, [] {
            uint32_t value = 0;
            // Nothing is cleared on entry and all bits are cleared on exit: the value comes out as
            // 5 and the slot itself is left at 0.
            xTaskNotifyWaitIndexed(1, 0, 0xffffffff, &value, portMAX_DELAY);
            trace("slot 1 woke with " + std::to_string(value));
            EXPECT_EQ(ulTaskNotifyValueClearIndexed(nullptr, 1, 0xffffffff), 0u); // cleared on exit
            // Two gives left the slot at 2. pdFALSE returns 2 and leaves 1, pdTRUE returns that 1
            // and sets the slot to 0, and the third take finds nothing.
            EXPECT_EQ(ulTaskNotifyTakeIndexed(2, pdFALSE, 0), 2u); // counts down by one
            EXPECT_EQ(ulTaskNotifyTakeIndexed(2, pdTRUE, 0), 1u);
            EXPECT_EQ(ulTaskNotifyTakeIndexed(2, pdTRUE, 0), 0u);
            // Slot 0 has been pending since before the wake-up, so a wait with timeout 0 succeeds.
            // It still holds 7 because the 8 was refused.
            EXPECT_EQ(xTaskNotifyWaitIndexed(0, 0, 0, &value, 0), pdTRUE);
            EXPECT_EQ(value, 7u);
        });
        spawn("notifier", 1, [] {
            xTaskNotifyIndexed(waiter, 0, 7, eSetValueWithOverwrite);
            // The waiter has not read slot 0 yet, so a send without overwrite fails and leaves the
            // 7 in place.
            EXPECT_EQ(xTaskNotifyIndexed(waiter, 0, 8, eSetValueWithoutOverwrite), pdFAIL);
            xTaskNotifyGiveIndexed(waiter, 2);
            xTaskNotifyGiveIndexed(waiter, 2);
            trace("slot 0 and 2 do not wake slot 1");
            // Sets bits 0 and 2 of an empty slot, which makes 5. The waiter outranks this task and
            // finishes its whole body before the call returns.
            xTaskNotifyIndexed(waiter, 1, 0x5, eSetBits);
            trace("after slot 1");
            vTaskEndScheduler();
        });
    });
    EXPECT_EQ(trace_lines, (Lines{"0 slot 0 and 2 do not wake slot 1", "0 slot 1 woke with 5",
                                  "0 after slot 1"}));
}
