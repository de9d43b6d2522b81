// Synchronisation primitives: wake-ups and preemption, the failed-wait rule, interrupt rules,
// recursive mutexes, stream-buffer trigger levels, timers, critical sections, event-loop links.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <FreeRTOS.h>
#include <sim_cpu.h>
#include <task.h>
#include <timers.h>

#include <core/api_lock.h>
#include <core/critical.h>
#include <core/event_flag.h>
#include <core/event_loop_link.h>
#include <core/kernel.h>
#include <core/message_queue.h>
#include <core/mutex.h>
#include <core/semaphore.h>
#include <core/stream_buffer.h>
#include <core/thread.h>
#include <core/timer.h>

#include "support/kernel_test.h"

using vela_test::run;
using vela_test::spawn;
using vela_test::Trace;

namespace {

// One of each object, owned by the test thread; the mutex is held by it.
struct Objects {
    VelaSemaphore* semaphore;
    VelaMessageQueue* queue;
    VelaMutex* mutex;
    VelaEventFlag* flag;
    VelaStreamBuffer* stream;
    // Stays null after make_objects; the wake test fills it in once the waiting thread exists, and
    // notify_thread reads it.
    VelaThreadId waiter;
};

// Leaves each object in the state where a waiter has to block: no token, no message, no flag bits,
// no bytes, and the mutex already taken. Call it from the thread that is meant to hold the mutex,
// since the acquire makes the caller its owner.
Objects make_objects() {
    Objects o{};
    o.semaphore = vela_semaphore_alloc(1, 0);
    o.queue = vela_message_queue_alloc(1, sizeof(uint32_t));
    o.mutex = vela_mutex_alloc(VelaMutexTypeNormal);
    EXPECT_EQ(vela_mutex_acquire(o.mutex, 0), VelaStatusOk);
    o.flag = vela_event_flag_alloc();
    // Eight bytes of room with a trigger level of 1, so the first bytes to arrive are enough to
    // wake a blocked reader.
    o.stream = vela_stream_buffer_alloc(8, 1);
    return o;
}

const uint32_t kMessage = 0xC0FFEE;
const uint8_t kBytes[4] = {1, 2, 3, 4};

// Pairs a blocking call with the call that ends it. `wait` runs in a high-priority thread; `wake`
// runs in the test thread, or in a simulated interrupt when from_interrupt is set. Both work on
// the same Objects, so they must name the same member and the same bits or value.
struct WakeCase {
    const char* name;
    void (*wait)(Objects&);
    void (*wake)(Objects&);
    bool from_interrupt;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const WakeCase& c, std::ostream* os) {
    *os << c.name;
}

void wait_semaphore(Objects& o) {
    EXPECT_EQ(vela_semaphore_acquire(o.semaphore, VelaWaitForever), VelaStatusOk);
}
void wait_queue(Objects& o) {
    uint32_t message = 0;
    EXPECT_EQ(vela_message_queue_get(o.queue, &message, VelaWaitForever), VelaStatusOk);
    EXPECT_EQ(message, kMessage);
}
void wait_mutex(Objects& o) {
    EXPECT_EQ(vela_mutex_acquire(o.mutex, VelaWaitForever), VelaStatusOk);
}
void wait_event_flag(Objects& o) {
    // The wait names no other bits, and none are set elsewhere in this object, so the returned
    // value is exactly the 0x10 that set_event_flag sets.
    EXPECT_EQ(vela_event_flag_wait(o.flag, 0x10, VelaFlagWaitAny, VelaWaitForever), 0x10U);
}
void wait_thread_flags(Objects&) {
    EXPECT_EQ(vela_thread_flags_wait(0x4, VelaFlagWaitAny, VelaWaitForever), 0x4U);
}
void wait_stream(Objects& o) {
    uint8_t data[8] = {};
    // The buffer asks for up to 8 bytes but 4 are expected: a blocked receive returns with what
    // has arrived once the trigger level is met and does not wait to fill the buffer.
    EXPECT_EQ(vela_stream_buffer_receive(o.stream, data, sizeof(data), VelaWaitForever), 4U);
}

void give_semaphore(Objects& o) {
    EXPECT_EQ(vela_semaphore_release(o.semaphore), VelaStatusOk);
}
void send_message(Objects& o) {
    // The timeout must be 0 because this function also runs inside an interrupt, where a put with
    // a non-zero timeout is refused with VelaStatusErrorParameter.
    EXPECT_EQ(vela_message_queue_put(o.queue, &kMessage, 0), VelaStatusOk);
}
void release_mutex(Objects& o) {
    EXPECT_EQ(vela_mutex_release(o.mutex), VelaStatusOk);
}
void set_event_flag(Objects& o) {
    vela_event_flag_set(o.flag, 0x10);
}
void notify_thread(Objects& o) {
    // Success and failure share one return value, so only the error bit is tested; the flag bits
    // that come back do not matter here.
    EXPECT_EQ(vela_thread_flags_set(o.waiter, 0x4) & VelaFlagError, 0U);
}
void send_bytes(Objects& o) {
    // A zero timeout suits both the thread and the interrupt case, and 4 bytes fit in the empty
    // 8-byte buffer, so the whole block is accepted at once.
    EXPECT_EQ(vela_stream_buffer_send(o.stream, kBytes, sizeof(kBytes), 0), 4U);
}

class Wake : public testing::TestWithParam<WakeCase> {};

} // namespace

// The order of the trace is the proof. The waiter has a higher priority than the test thread, so
// it runs and blocks before spawn returns, which puts "waiting" ahead of "wake". The wake call
// must then switch to it before returning, which puts "woke" ahead of "after". If the switch were
// left to the next tick, the last two would change places.
TEST_P(Wake, HigherPriorityWaiterRunsAtOnce) {
    const WakeCase c = GetParam();
    run([c] {
        Objects o = make_objects();
        Trace trace;
        VelaThread* waiter = spawn("Waiter", VelaThreadPriorityHigh, [&] {
            trace.add("waiting");
            c.wait(o);
            trace.add("woke");
        });
        // The waiter is already blocked when its id is stored. That is early enough, because
        // wait_thread_flags does not read the id and notify_thread runs later.
        o.waiter = vela_thread_get_id(waiter);
        trace.add("wake");
        if (c.from_interrupt) {
            // The switch to the waiter has to happen as the interrupt ends, so the next statement
            // of the test thread already finds "woke" in the trace.
            vela_test::interrupt([&] { c.wake(o); });
        } else {
            c.wake(o);
        }
        trace.add("after");
        EXPECT_EQ(trace.names(), (std::vector<std::string>{"waiting", "wake", "woke", "after"}));
        vela_thread_join(waiter);
    });
}

// Two pairs have no interrupt variant here. A mutex refuses calls from an interrupt, and an event
// flag set from one is carried out later by the timer thread, so its waiter would not run before
// "after"; that case has its own test below.
INSTANTIATE_TEST_SUITE_P(
    Cases, Wake,
    testing::Values(WakeCase{"SemaphoreRelease", wait_semaphore, give_semaphore, false},
                    WakeCase{"MessageQueuePut", wait_queue, send_message, false},
                    WakeCase{"MutexRelease", wait_mutex, release_mutex, false},
                    WakeCase{"EventFlagSet", wait_event_flag, set_event_flag, false},
                    WakeCase{"ThreadFlagsSet", wait_thread_flags, notify_thread, false},
                    WakeCase{"StreamBufferSend", wait_stream, send_bytes, false},
                    WakeCase{"SemaphoreReleaseFromIsr", wait_semaphore, give_semaphore, true},
                    WakeCase{"MessageQueuePutFromIsr", wait_queue, send_message, true},
                    WakeCase{"ThreadFlagsSetFromIsr", wait_thread_flags, notify_thread, true},
                    WakeCase{"StreamBufferSendFromIsr", wait_stream, send_bytes, true}),
    [](const testing::TestParamInfo<WakeCase>& info) { return std::string(info.param.name); });

TEST(EventFlag, SetFromInterruptWakesTheWaiterThroughTheTimerThread) {
    run([] {
        Objects o = make_objects();
        Trace trace;
        VelaThread* waiter = spawn("Waiter", VelaThreadPriorityHigh, [&] {
            wait_event_flag(o);
            trace.add("woke");
        });
        // The waiter outranks the test thread and is already blocked on bit 0x10 at this point, so
        // the set made in the interrupt has someone to wake.
        uint32_t result = 0;
        vela_test::interrupt([&] { result = vela_event_flag_set(o.flag, 0x10); });
        // The call reports the bit although the set has not been carried out yet: the trace below
        // shows the waiter still asleep after the interrupt.
        EXPECT_EQ(result, 0x10U);
        // The set waits for "TimersSrv", which runs below us.
        trace.add("after interrupt");
        // Blocking for a tick lets the lower-priority timer thread run. It performs the set, the
        // waiter wakes and adds "woke", and only then is the trace compared.
        vela_delay_tick(1);
        EXPECT_EQ(trace.names(), (std::vector<std::string>{"after interrupt", "woke"}));
        vela_thread_join(waiter);
    });
}

// ---- The failed-wait rule -----------------------------------------------------------------------

namespace {

// One attempt function is called with timeout 0 and then with a real timeout. Results are held as
// uint32_t because flag waits return bits or a flag error while the other calls return a
// VelaStatus, which is cast.
struct TimeoutCase {
    const char* name;
    uint32_t (*attempt)(Objects&, uint32_t timeout);
    uint32_t poll_result;
    uint32_t wait_result;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << c.name;
}

uint32_t get_from_empty_queue(Objects& o, uint32_t timeout) {
    uint32_t message;
    return (uint32_t)vela_message_queue_get(o.queue, &message, timeout);
}
uint32_t put_into_full_queue(Objects& o, uint32_t timeout) {
    // The attempt runs twice on the same queue. The first call fills the single slot; the second
    // finds it full and must skip this step, or the filling put itself would fail.
    if (vela_message_queue_get_space(o.queue) > 0) {
        EXPECT_EQ(vela_message_queue_put(o.queue, &kMessage, 0), VelaStatusOk);
    }
    return (uint32_t)vela_message_queue_put(o.queue, &kMessage, timeout);
}
uint32_t acquire_empty_semaphore(Objects& o, uint32_t timeout) {
    return (uint32_t)vela_semaphore_acquire(o.semaphore, timeout);
}
uint32_t acquire_mutex_held_elsewhere(Objects& o, uint32_t timeout) {
    // The test thread holds it; another thread tries. Waking on `done` keeps the tick exact.
    uint32_t result = 0;
    // Holds no token at first, so the test thread sleeps until the other thread has stored its
    // result. With timeout 0 the higher-priority thread finishes before spawn returns and the
    // token is already there; with timeout 5 it arrives when the mutex wait runs out.
    VelaSemaphore* done = vela_semaphore_alloc(1, 0);
    VelaThread* other = spawn("Other", VelaThreadPriorityHigh, [&] {
        result = (uint32_t)vela_mutex_acquire(o.mutex, timeout);
        vela_semaphore_release(done);
    });
    EXPECT_EQ(vela_semaphore_acquire(done, VelaWaitForever), VelaStatusOk);
    // The join comes before the free, so the other thread has left vela_semaphore_release before
    // the semaphore goes away. It also ends that thread's use of `result`, a local captured by
    // reference.
    vela_thread_join(other);
    vela_semaphore_free(done);
    return result;
}
uint32_t wait_unset_event_flag(Objects& o, uint32_t timeout) {
    // No code sets bit 0x1 on this flag, so both attempts have to fail.
    return vela_event_flag_wait(o.flag, 0x1, VelaFlagWaitAny, timeout);
}
uint32_t wait_thread_flag(Objects&, uint32_t timeout) {
    return vela_thread_flags_wait(0x1, VelaFlagWaitAny, timeout);
}

class FailedWait : public testing::TestWithParam<TimeoutCase> {};

} // namespace

// The same unmet condition gives two different errors: a poll with timeout 0 reports a resource
// error without using a tick, and a wait of 5 reports a timeout after exactly 5 ticks. Callers can
// therefore tell "not available now" from "waited in vain".
TEST_P(FailedWait, PollIsResourceErrorWaitIsTimeout) {
    const TimeoutCase c = GetParam();
    run([c] {
        Objects o = make_objects();
        uint32_t start = vela_get_tick();
        EXPECT_EQ(c.attempt(o, 0), c.poll_result);
        EXPECT_EQ(vela_get_tick() - start, 0U);
        // The start is taken again so that the second measurement covers the waiting attempt
        // alone. The unsigned difference stays right even if the tick counter wraps in between.
        start = vela_get_tick();
        EXPECT_EQ(c.attempt(o, 5), c.wait_result);
        EXPECT_EQ(vela_get_tick() - start, 5U);
    });
}

// The first four cases expect VelaStatus values and the last two expect flag errors, which belong
// to a separate set of constants. The rule is the same for both families, but the numbers must not
// be mixed.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedWait,
    testing::Values(
        TimeoutCase{"MessageQueueGet", get_from_empty_queue, (uint32_t)VelaStatusErrorResource,
                    (uint32_t)VelaStatusErrorTimeout},
        TimeoutCase{"MessageQueuePut", put_into_full_queue, (uint32_t)VelaStatusErrorResource,
                    (uint32_t)VelaStatusErrorTimeout},
        TimeoutCase{"Semaphore", acquire_empty_semaphore, (uint32_t)VelaStatusErrorResource,
                    (uint32_t)VelaStatusErrorTimeout},
        TimeoutCase{"Mutex", acquire_mutex_held_elsewhere, (uint32_t)VelaStatusErrorResource,
                    (uint32_t)VelaStatusErrorTimeout},
        TimeoutCase{"EventFlag", wait_unset_event_flag, VelaFlagErrorResource,
                    VelaFlagErrorTimeout},
        TimeoutCase{"ThreadFlags", wait_thread_flag, VelaFlagErrorResource, VelaFlagErrorTimeout}),
    [](const testing::TestParamInfo<TimeoutCase>& info) { return std::string(info.param.name); });

// ---- Mutexes ------------------------------------------------------------------------------------

TEST(Mutex, RecursiveNeedsAsManyReleasesAsAcquires) {
    // Follows one recursive mutex through a hold depth of 0, 1, 2, 1 and 0 while a higher-priority
    // thread waits for it. The waiter may get it only at the final 0.
    run([] {
        VelaMutex* mutex = vela_mutex_alloc(VelaMutexTypeRecursive);
        const VelaThreadId self = vela_thread_get_current_id();
        EXPECT_EQ(vela_mutex_get_owner(mutex), nullptr);
        EXPECT_EQ(vela_mutex_acquire(mutex, 0), VelaStatusOk);
        EXPECT_EQ(vela_mutex_acquire(mutex, 0), VelaStatusOk);
        EXPECT_EQ(vela_mutex_get_owner(mutex), self);

        Trace trace;
        VelaStatus release_by_other = VelaStatusOk;
        // The contender outranks the test thread, so it runs during spawn: its release is refused
        // because it is not the owner, and it then blocks in the acquire. That is why
        // release_by_other can be checked right after spawn returns.
        VelaThread* contender = spawn("Contender", VelaThreadPriorityHigh, [&] {
            release_by_other = vela_mutex_release(mutex);
            EXPECT_EQ(vela_mutex_acquire(mutex, VelaWaitForever), VelaStatusOk);
            trace.add("taken");
            EXPECT_EQ(vela_mutex_release(mutex), VelaStatusOk);
        });
        EXPECT_EQ(release_by_other, VelaStatusErrorResource);
        // The waiter lends us its priority while we hold the mutex.
        EXPECT_EQ(uxTaskPriorityGet(nullptr), (UBaseType_t)VelaThreadPriorityHigh);

        // Takes the depth from 2 to 1. The mutex is still held, so the contender stays blocked and
        // "released once" is recorded before "taken".
        EXPECT_EQ(vela_mutex_release(mutex), VelaStatusOk);
        trace.add("released once");
        // Takes the depth from 1 to 0 and hands the mutex over. The contender runs at once, takes
        // and releases it, and only then does the test thread reach "released twice".
        EXPECT_EQ(vela_mutex_release(mutex), VelaStatusOk);
        trace.add("released twice");
        EXPECT_EQ(trace.names(),
                  (std::vector<std::string>{"released once", "taken", "released twice"}));
        // The lent priority is gone as soon as the mutex is given up, so the test thread is back
        // at the level it had before the contender waited.
        EXPECT_EQ(uxTaskPriorityGet(nullptr), (UBaseType_t)VelaThreadPriorityNormal);
        // A release beyond the number of acquires is refused and does not drive the depth below
        // zero.
        EXPECT_EQ(vela_mutex_release(mutex), VelaStatusErrorResource);
        vela_thread_join(contender);
        vela_mutex_free(mutex);
    });
}

TEST(Mutex, NormalIsNotRecursiveAndRefusesInterrupts) {
    run([] {
        VelaMutex* mutex = vela_mutex_alloc(VelaMutexTypeNormal);
        // Releasing a mutex that nobody holds is an error result, not a crash.
        EXPECT_EQ(vela_mutex_release(mutex), VelaStatusErrorResource);
        EXPECT_EQ(vela_mutex_acquire(mutex, 0), VelaStatusOk);
        // The owner gets no special treatment with the normal type: a second acquire fails like
        // anyone else's. It is a poll on purpose, because a wait without limit would have the
        // thread waiting for itself.
        EXPECT_EQ(vela_mutex_acquire(mutex, 0), VelaStatusErrorResource);

        // The three results start with values other than the expected ones, so the checks below
        // would also fail if the interrupt body never ran.
        VelaStatus acquire_in_isr = VelaStatusOk;
        VelaStatus release_in_isr = VelaStatusOk;
        VelaThreadId owner_in_isr = nullptr;
        vela_test::interrupt([&] {
            acquire_in_isr = vela_mutex_acquire(mutex, 0);
            release_in_isr = vela_mutex_release(mutex);
            owner_in_isr = vela_mutex_get_owner(mutex);
        });
        EXPECT_EQ(acquire_in_isr, VelaStatusErrorISR);
        EXPECT_EQ(release_in_isr, VelaStatusErrorISR);
        // Unlike acquire and release, asking for the owner works in an interrupt. It names the
        // interrupted test thread, which still holds the mutex; the refused release changed
        // nothing.
        EXPECT_EQ(owner_in_isr, vela_thread_get_current_id());
        EXPECT_EQ(vela_mutex_release(mutex), VelaStatusOk);
        EXPECT_EQ(vela_mutex_get_owner(mutex), nullptr);
    });
}

// ---- Semaphores ---------------------------------------------------------------------------------

TEST(Semaphore, CountsAndLimits) {
    run([] {
        // The arguments are the maximum and the initial count. With a maximum of 1 the first
        // release brings the count to 1 and the second is refused because there is no space left.
        VelaSemaphore* empty_binary = vela_semaphore_alloc(1, 0);
        EXPECT_EQ(vela_semaphore_acquire(empty_binary, 0), VelaStatusErrorResource);
        EXPECT_EQ(vela_semaphore_release(empty_binary), VelaStatusOk);
        EXPECT_EQ(vela_semaphore_release(empty_binary), VelaStatusErrorResource);
        EXPECT_EQ(vela_semaphore_acquire(empty_binary, 0), VelaStatusOk);

        VelaSemaphore* full_binary = vela_semaphore_alloc(1, 1);
        EXPECT_EQ(vela_semaphore_get_count(full_binary), 1U);
        EXPECT_EQ(vela_semaphore_get_space(full_binary), 0U);
        EXPECT_EQ(vela_semaphore_acquire(full_binary, 0), VelaStatusOk);
        EXPECT_EQ(vela_semaphore_acquire(full_binary, 0), VelaStatusErrorResource);

        // Starts at 1 of 3, so two releases succeed (2, then 3) and the third is refused, leaving
        // the count at 3.
        VelaSemaphore* counting = vela_semaphore_alloc(3, 1);
        EXPECT_EQ(vela_semaphore_get_count(counting), 1U);
        EXPECT_EQ(vela_semaphore_get_space(counting), 2U);
        EXPECT_EQ(vela_semaphore_release(counting), VelaStatusOk);
        EXPECT_EQ(vela_semaphore_release(counting), VelaStatusOk);
        EXPECT_EQ(vela_semaphore_release(counting), VelaStatusErrorResource);
        EXPECT_EQ(vela_semaphore_get_count(counting), 3U);

        VelaStatus waiting_in_isr = VelaStatusOk;
        VelaStatus poll_in_isr = VelaStatusOk;
        uint32_t count_in_isr = 0;
        vela_test::interrupt([&] {
            // Refused for its timeout alone: three tokens are available, yet any wait in an
            // interrupt is a parameter error. The count read two lines later is still 3, so the
            // refused call took no token.
            waiting_in_isr = vela_semaphore_acquire(counting, 1);
            // Timeout 0 is allowed in an interrupt, and full_binary was emptied above, so this
            // gives the ordinary resource error of a failed poll.
            poll_in_isr = vela_semaphore_acquire(full_binary, 0);
            count_in_isr = vela_semaphore_get_count(counting);
        });
        EXPECT_EQ(waiting_in_isr, VelaStatusErrorParameter);
        EXPECT_EQ(poll_in_isr, VelaStatusErrorResource);
        EXPECT_EQ(count_in_isr, 3U);
        vela_semaphore_free(counting);
    });
}

// ---- Event flags --------------------------------------------------------------------------------

TEST(EventFlag, SetClearAndWaitAll) {
    run([] {
        VelaEventFlag* flag = vela_event_flag_alloc();
        // Set returns the bits as they are after the call, here just the new 0x1.
        EXPECT_EQ(vela_event_flag_set(flag, 0x1), 0x1U);
        // Wait-all needs both bits of 0x3 and only 0x1 is set, so the poll fails.
        EXPECT_EQ(vela_event_flag_wait(flag, 0x3, VelaFlagWaitAll, 0), VelaFlagErrorResource);
        // The failed wait took nothing.
        EXPECT_EQ(vela_event_flag_wait(flag, 0x1, VelaFlagNoClear, 0), 0x1U);
        // The earlier 0x1 is still there, so 0x1 | 0x800002 gives 0x800003. Bit 23 is the highest
        // one used; the misuse cases below show that bit 24 is refused.
        EXPECT_EQ(vela_event_flag_set(flag, 0x800002), 0x800003U);
        // The result holds every bit that was set when the wait succeeded, including 0x800000,
        // which was not asked for. Only the bits waited for are then cleared, so 0x800000 remains.
        EXPECT_EQ(vela_event_flag_wait(flag, 0x3, VelaFlagWaitAll, 0), 0x800003U);
        // Clear returns the bits from before the call. Nothing is set afterwards, which the next
        // poll over all 24 bits confirms.
        EXPECT_EQ(vela_event_flag_clear(flag, 0x800000), 0x800000U);
        EXPECT_EQ(vela_event_flag_wait(flag, 0xFFFFFF, VelaFlagWaitAny, 0), VelaFlagErrorResource);

        // A clear from an interrupt reports the bits before it and lands via the timer thread.
        vela_event_flag_set(flag, 0x6);
        uint32_t before_clear = 0;
        vela_test::interrupt([&] { before_clear = vela_event_flag_clear(flag, 0x2); });
        EXPECT_EQ(before_clear, 0x6U);
        vela_delay_tick(1);
        // 0x6 without 0x2 leaves 0x4. VelaFlagWaitAll is not given, so one of the two bits is
        // enough, and the result shows that the other is gone.
        EXPECT_EQ(vela_event_flag_wait(flag, 0x6, VelaFlagNoClear, 0), 0x4U);
        vela_event_flag_free(flag);
    });
}

// The service has the same priority as the test thread and unlocks after 3 ticks, so the requester
// must sleep for exactly those 3. The waiting call also frees the lock, so neither side may touch
// it afterwards.
TEST(ApiLock, RequesterWaitsForTheService) {
    run([] {
        VelaApiLock lock = vela_api_lock_alloc();
        VelaThread* service = spawn("Service", VelaThreadPriorityNormal, [lock] {
            vela_delay_tick(3);
            vela_api_lock_unlock(lock);
        });
        const uint32_t start = vela_get_tick();
        vela_api_lock_wait_unlock_and_free(lock);
        EXPECT_EQ(vela_get_tick() - start, 3U);
        vela_thread_join(service);
    });
}

// ---- Message queues -----------------------------------------------------------------------------

TEST(MessageQueue, CopiesInOrderAndFollowsInterruptRules) {
    run([] {
        struct Message {
            uint32_t id;
            char text[12];
        };
        // The queue is told the size of one message and copies that many bytes on each put and
        // get. Every buffer passed to it must therefore be at least sizeof(Message) long.
        VelaMessageQueue* queue = vela_message_queue_alloc(3, sizeof(Message));
        EXPECT_EQ(vela_message_queue_get_space(queue), 3U);
        for (uint32_t id = 1; id <= 3; id++) {
            // Each message is a local that ends with its loop pass, so the later gets only work
            // because the queue keeps its own copy.
            Message message = {id, "message"};
            EXPECT_EQ(vela_message_queue_put(queue, &message, 0), VelaStatusOk);
        }
        EXPECT_EQ(vela_message_queue_get_count(queue), 3U);
        EXPECT_EQ(vela_message_queue_get_space(queue), 0U);
        Message out = {};
        EXPECT_EQ(vela_message_queue_get(queue, &out, 0), VelaStatusOk);
        EXPECT_EQ(out.id, 1U);
        EXPECT_STREQ(out.text, "message");
        // A null pointer is refused by the parameter check, not for lack of room: one of the three
        // slots is free after the get above.
        EXPECT_EQ(vela_message_queue_put(queue, nullptr, 0), VelaStatusErrorParameter);
        EXPECT_EQ(vela_message_queue_get(queue, nullptr, 0), VelaStatusErrorParameter);

        VelaStatus put_waiting = VelaStatusOk;
        VelaStatus put_poll = VelaStatusOk;
        VelaStatus put_full = VelaStatusOk;
        VelaStatus get_poll = VelaStatusOk;
        uint32_t count_in_isr = 0;
        Message from_isr = {};
        // Enters with ids 2 and 3 queued and one slot free. The waiting put is refused in spite of
        // the free slot, the poll adds id 9, the next put finds the queue full, and the get takes
        // id 2. Ids 3 and 9 remain for the checks below.
        vela_test::interrupt([&] {
            Message message = {9, "isr"};
            put_waiting = vela_message_queue_put(queue, &message, 5);
            put_poll = vela_message_queue_put(queue, &message, 0);
            put_full = vela_message_queue_put(queue, &message, 0);
            count_in_isr = vela_message_queue_get_count(queue);
            get_poll = vela_message_queue_get(queue, &from_isr, 0);
        });
        EXPECT_EQ(put_waiting, VelaStatusErrorParameter);
        EXPECT_EQ(put_poll, VelaStatusOk);
        EXPECT_EQ(put_full, VelaStatusErrorResource);
        EXPECT_EQ(count_in_isr, 3U);
        EXPECT_EQ(get_poll, VelaStatusOk);
        EXPECT_EQ(from_isr.id, 2U);

        // Masked interrupts follow the interrupt rules too.
        sim_cpu_disable_irq();
        // A message is available, yet the non-zero timeout is refused, just as in an interrupt.
        // The result is kept and checked only after interrupts are enabled again, so the test
        // macros do not run masked.
        const VelaStatus masked = vela_message_queue_get(queue, &out, 5);
        sim_cpu_enable_irq();
        EXPECT_EQ(masked, VelaStatusErrorParameter);
        EXPECT_EQ(vela_message_queue_get_count(queue), 2U);
        EXPECT_EQ(vela_message_queue_get(queue, &out, 0), VelaStatusOk);
        EXPECT_EQ(out.id, 3U);
        EXPECT_EQ(vela_message_queue_get(queue, &out, 0), VelaStatusOk);
        EXPECT_EQ(out.id, 9U);
    });
}

// ---- Stream buffers -----------------------------------------------------------------------------

TEST(StreamBuffer, HoldsItsSizeAndWakesTheReaderAtTheTriggerLevel) {
    run([] {
        VelaStreamBuffer* full = vela_stream_buffer_alloc(16, 1);
        uint8_t data[17] = {};
        EXPECT_EQ(vela_stream_buffer_send(full, data, 16, 0), 16U);
        uint32_t start = vela_get_tick();
        // The 17th byte has no room. With nobody reading, the send waits its full 5 ticks and
        // reports 0 bytes written, and the 16 stored bytes stay as they were.
        EXPECT_EQ(vela_stream_buffer_send(full, data, 1, 5), 0U);
        EXPECT_EQ(vela_get_tick() - start, 5U);
        EXPECT_EQ(vela_stream_buffer_bytes_available(full), 16U);
        vela_stream_buffer_free(full);

        // A trigger level of 4 means that a reader already blocked on the empty buffer is not
        // woken until 4 bytes are there.
        VelaStreamBuffer* stream = vela_stream_buffer_alloc(16, 4);
        size_t received = 0;
        Trace trace;
        VelaThread* reader = spawn("Reader", VelaThreadPriorityHigh, [&] {
            uint8_t in[16];
            received = vela_stream_buffer_receive(stream, in, sizeof(in), VelaWaitForever);
            trace.add("read");
        });
        // Three bytes are below the trigger level, so the higher-priority reader stays blocked and
        // "sent 3" comes first in the trace.
        EXPECT_EQ(vela_stream_buffer_send(stream, kBytes, 3, 0), 3U);
        trace.add("sent 3");
        // The fourth byte reaches the level. The reader takes over before this send returns, so
        // "read" precedes "sent 4", and it receives all 4 bytes in one call.
        EXPECT_EQ(vela_stream_buffer_send(stream, kBytes, 1, 0), 1U);
        trace.add("sent 4");
        EXPECT_EQ(trace.names(), (std::vector<std::string>{"sent 3", "read", "sent 4"}));
        EXPECT_EQ(received, 4U);
        vela_thread_join(reader);

        // The trigger level is what a blocked reader waits for; bytes already there are taken.
        EXPECT_EQ(vela_stream_buffer_send(stream, kBytes, 2, 0), 2U);
        start = vela_get_tick();
        // Two bytes are below the trigger level of 4, but the receive does not have to block for
        // them: it returns both at once and no tick passes.
        EXPECT_EQ(vela_stream_buffer_receive(stream, data, sizeof(data), 5), 2U);
        EXPECT_EQ(vela_get_tick(), start);
        // Now the buffer is empty, so the call blocks for all 5 ticks and returns 0. The old start
        // value still serves because the previous receive did not use a tick.
        EXPECT_EQ(vela_stream_buffer_receive(stream, data, sizeof(data), 5), 0U);
        EXPECT_EQ(vela_get_tick() - start, 5U);
    });
}

// ---- Timers -------------------------------------------------------------------------------------

namespace {

// Filled by the timer thread through the timer's context pointer and read by the test thread, so
// it has to outlive every firing of its timer.
struct TimerLog {
    std::vector<uint32_t> ticks;
    std::vector<std::string> threads;
};

void timer_fired(void* context) {
    // The context comes back exactly as it was given to vela_timer_alloc, so the cast is valid
    // only for timers allocated with a TimerLog.
    auto* log = static_cast<TimerLog*>(context);
    log->ticks.push_back(vela_get_tick());
    log->threads.push_back(vela_test::current_name());
}

} // namespace

TEST(Timer, OnceAndPeriodicRunInTheTimerThread) {
    run([] {
        TimerLog once_log;
        TimerLog periodic_log;
        VelaTimer* once = vela_timer_alloc(timer_fired, VelaTimerTypeOnce, &once_log);
        VelaTimer* periodic = vela_timer_alloc(timer_fired, VelaTimerTypePeriodic, &periodic_log);
        const uint32_t start = vela_get_tick();
        EXPECT_EQ(vela_timer_start(once, 10), VelaStatusOk);
        EXPECT_EQ(vela_timer_start(periodic, 4), VelaStatusOk);
        // Moves to start + 6, past the first periodic firing at 4 but before the one-shot timer is
        // due at 10.
        vela_delay_tick(6);
        // Starting again counts from now.
        EXPECT_EQ(vela_timer_start(once, 10), VelaStatusOk);
        // Moves to start + 17. The restarted one-shot timer fires at 6 + 10 = 16, and the periodic
        // one at 4, 8, 12 and 16.
        vela_delay_tick(11);
        EXPECT_EQ(vela_timer_stop(periodic), VelaStatusOk);
        // The next periodic firing would have been at 20. Waiting until 37 shows that the stopped
        // timer stays silent and that the one-shot timer does not repeat.
        vela_delay_tick(20);

        EXPECT_EQ(once_log.ticks, (std::vector<uint32_t>{start + 16}));
        EXPECT_EQ(periodic_log.ticks,
                  (std::vector<uint32_t>{start + 4, start + 8, start + 12, start + 16}));
        // Inside the callback vela_test::current_name reports "kernel", while the FreeRTOS task
        // itself is called "TimersSrv", so the two names are checked separately.
        EXPECT_EQ(once_log.threads, (std::vector<std::string>{"kernel"}));
        EXPECT_EQ(std::string(pcTaskGetName(xTimerGetTimerDaemonTaskHandle())), "TimersSrv");
    });
}

// ---- Critical sections --------------------------------------------------------------------------

// Every call that may be made from an interrupt, made from one: each must use the kernel's
// interrupt forms, or the kernel's own assertion ends the run.
TEST(Primitives, InterruptSafeCallsWorkFromAnInterrupt) {
    run([] {
        // The starting amounts are chosen so that the table below can tell its results apart: 1
        // token of 2, 1 message of 3 and 2 bytes of 8.
        VelaSemaphore* semaphore = vela_semaphore_alloc(2, 1);
        VelaMessageQueue* queue = vela_message_queue_alloc(3, sizeof(uint32_t));
        ASSERT_EQ(vela_message_queue_put(queue, &kMessage, 0), VelaStatusOk);
        VelaMutex* mutex = vela_mutex_alloc(VelaMutexTypeNormal);
        ASSERT_EQ(vela_mutex_acquire(mutex, 0), VelaStatusOk);
        VelaEventFlag* flag = vela_event_flag_alloc();
        VelaStreamBuffer* stream = vela_stream_buffer_alloc(8, 1);
        ASSERT_EQ(vela_stream_buffer_send(stream, kBytes, 2, 0), 2U);
        const VelaThreadId self = vela_thread_get_current_id();

        // One row of a sequence, not an independent case: the calls share the objects above, so
        // `expected` depends on the rows before it. Adding or moving a row can change the results
        // of later ones.
        struct Call {
            const char* name;
            std::function<uint32_t()> call;
            uint32_t expected;
        };
        uint32_t message = 0;
        uint8_t data[8] = {};
        // The rows run in order within a single interrupt. The semaphore goes 1, 0, stays at 0 for
        // the failed acquire and returns to 1. The queue space goes from 2 to 1 after the put. The
        // flag clear reports 0 although 0x6 was just set, because the timer thread has not yet
        // carried out the set. The stream holds 2 + 4 = 6 bytes when it is read.
        const Call calls[] = {
            {"mutex get owner", [&] { return (uint32_t)(vela_mutex_get_owner(mutex) == self); }, 1},
            {"semaphore count", [&] { return vela_semaphore_get_count(semaphore); }, 1},
            {"semaphore space", [&] { return vela_semaphore_get_space(semaphore); }, 1},
            {"semaphore acquire", [&] { return (uint32_t)vela_semaphore_acquire(semaphore, 0); },
             (uint32_t)VelaStatusOk},
            {"semaphore acquire empty",
             [&] { return (uint32_t)vela_semaphore_acquire(semaphore, 0); },
             (uint32_t)VelaStatusErrorResource},
            {"semaphore release", [&] { return (uint32_t)vela_semaphore_release(semaphore); },
             (uint32_t)VelaStatusOk},
            {"queue count", [&] { return vela_message_queue_get_count(queue); }, 1},
            {"queue space", [&] { return vela_message_queue_get_space(queue); }, 2},
            {"queue put", [&] { return (uint32_t)vela_message_queue_put(queue, &kMessage, 0); },
             (uint32_t)VelaStatusOk},
            {"queue space after put", [&] { return vela_message_queue_get_space(queue); }, 1},
            {"queue get", [&] { return (uint32_t)vela_message_queue_get(queue, &message, 0); },
             (uint32_t)VelaStatusOk},
            {"queue message", [&] { return message; }, kMessage},
            {"event flag set", [&] { return vela_event_flag_set(flag, 0x6); }, 0x6},
            {"event flag clear", [&] { return vela_event_flag_clear(flag, 0x2); }, 0},
            {"stream bytes available",
             [&] { return (uint32_t)vela_stream_buffer_bytes_available(stream); }, 2},
            {"stream send", [&] { return (uint32_t)vela_stream_buffer_send(stream, kBytes, 4, 0); },
             4},
            {"stream receive",
             [&] { return (uint32_t)vela_stream_buffer_receive(stream, data, sizeof(data), 0); },
             6},
            {"critical section",
             [&] {
                 __VelaCriticalInfo info = __vela_critical_enter();
                 const bool from_isr = info.from_isr;
                 // The section is left before the row returns, so the rows and the interrupt code
                 // after it do not run inside it.
                 __vela_critical_exit(info);
                 return (uint32_t)from_isr;
             },
             1},
        };
        // The interrupt only collects results; comparing and reporting them is left to the thread
        // afterwards.
        std::vector<uint32_t> results;
        vela_test::interrupt([&] {
            for (const Call& c : calls) {
                results.push_back(c.call());
            }
        });
        // Guards the loop below, which uses one index for both lists.
        ASSERT_EQ(results.size(), std::size(calls));
        for (size_t i = 0; i < results.size(); i++) {
            EXPECT_EQ(results[i], calls[i].expected) << calls[i].name;
        }
        // The deferred flag operations have landed once the timer thread ran.
        vela_delay_tick(1);
        // The deferred operations kept their order: set 0x6, then clear 0x2, leaves 0x4. The wait
        // returns all the bits that are set, so the exact match also proves that 0x2 is gone.
        EXPECT_EQ(vela_event_flag_wait(flag, 0x4, VelaFlagWaitAny, 0), 0x4U);
        // Succeeds because the test thread still owns the mutex; the interrupt only asked who did.
        EXPECT_EQ(vela_mutex_release(mutex), VelaStatusOk);
    });
}

TEST(Critical, DefersInterruptsAndNests) {
    // The first function runs as the test thread. The last one runs before the scheduler has
    // started, where a critical section has no running kernel to rely on.
    run(
        [] {
            Trace trace;
            __VelaCriticalInfo outer = __vela_critical_enter();
            EXPECT_FALSE(outer.from_isr);
            EXPECT_TRUE(outer.kernel_running);
            // Raised inside the section, so it stays pending. "isr" may appear only once the outer
            // section is left.
            vela_test::interrupt([&] { trace.add("isr"); });
            __VelaCriticalInfo inner = __vela_critical_enter();
            trace.add("inside");
            // Leaving the inner section must not let the interrupt in, because the outer one is
            // still open. "inner left" therefore comes before "isr".
            __vela_critical_exit(inner);
            trace.add("inner left");
            // The pending interrupt runs during this call, which places "isr" before "outer left".
            __vela_critical_exit(outer);
            trace.add("outer left");
            EXPECT_EQ(trace.names(),
                      (std::vector<std::string>{"inside", "inner left", "isr", "outer left"}));

            bool from_isr = false;
            vela_test::interrupt([&] {
                // The macro pair keeps its state in a local named __vela_critical_info, so enter
                // and exit have to stand in the same scope.
                VELA_CRITICAL_ENTER();
                from_isr = __vela_critical_info.from_isr;
                VELA_CRITICAL_EXIT();
            });
            EXPECT_TRUE(from_isr);
        },
        VelaThreadPriorityNormal,
        [] {
            // Before the scheduler: interrupts off, and an inner section takes the mask path.
            __VelaCriticalInfo outer = __vela_critical_enter();
            // Masking was off on entry and this is no interrupt, so from_isr is false;
            // kernel_running is false because the scheduler has not started.
            EXPECT_FALSE(outer.from_isr);
            EXPECT_FALSE(outer.kernel_running);
            EXPECT_EQ(sim_cpu_get_primask(), 1U);
            __VelaCriticalInfo inner = __vela_critical_enter();
            // from_isr also stands for "interrupts were already masked". Here the outer section
            // masked them, so the flag is true although no interrupt is running.
            EXPECT_TRUE(inner.from_isr);
            __vela_critical_exit(inner);
            // The inner exit puts back the mask it found, which was set. Only the outer exit
            // brings it down to 0; clearing it here would open the outer section too early.
            EXPECT_EQ(sim_cpu_get_primask(), 1U);
            __vela_critical_exit(outer);
            EXPECT_EQ(sim_cpu_get_primask(), 0U);
        });
}

// ---- Event-loop links ---------------------------------------------------------------------------

namespace {

// Shared by all users of record_notify, in order of arrival. The bool tells whether the
// notification came from an interrupt or with interrupts masked. A test has to clear the list
// before it relies on the contents.
std::vector<std::pair<VelaEventLoopItem*, bool>> notified;

void record_notify(VelaEventLoopItem* item) {
    notified.emplace_back(item, vela_kernel_is_irq_or_masked());
}

// Makes a recognisable pointer value that is not the address of any object. It may be stored and
// compared but must not be dereferenced; record_notify keeps to that.
VelaEventLoopItem* fake_item(uintptr_t n) {
    return reinterpret_cast<VelaEventLoopItem*>(n);
}

} // namespace

TEST(EventLoopLink, PrimitivesNotifyTheirSubscriptions) {
    run([] {
        // This sets one notify function for the event-loop links, not one for this queue, so the
        // stream buffer further down reports through it as well.
        vela_event_loop_link_set_item_notify(record_notify);
        notified.clear();
        VelaMessageQueue* queue = vela_message_queue_alloc(2, 4);
        VelaEventLoopLink* link = vela_message_queue_event_loop_contract.get_link(queue);
        EXPECT_TRUE(vela_event_loop_link_is_empty(link));
        // Nobody subscribed: nothing happens.
        EXPECT_EQ(vela_message_queue_put(queue, &kMessage, 0), VelaStatusOk);
        EXPECT_TRUE(notified.empty());

        link->item_in = fake_item(0x10);
        link->item_out = fake_item(0x20);
        // One message sits in a queue of two slots, so it can be read and written at the same time
        // and both levels are true.
        EXPECT_TRUE(vela_message_queue_event_loop_contract.get_level(queue, VelaEventLoopEventIn));
        EXPECT_TRUE(vela_message_queue_event_loop_contract.get_level(queue, VelaEventLoopEventOut));
        // The put notifies the reading side, item 0x10, and fills the second slot, which is why
        // the Out level turns false.
        EXPECT_EQ(vela_message_queue_put(queue, &kMessage, 0), VelaStatusOk);
        EXPECT_FALSE(
            vela_message_queue_event_loop_contract.get_level(queue, VelaEventLoopEventOut));
        uint32_t out;
        // Frees a slot and so notifies the writing side, item 0x20; the put that follows notifies
        // 0x10 again.
        EXPECT_EQ(vela_message_queue_get(queue, &out, 0), VelaStatusOk);
        EXPECT_EQ(vela_message_queue_put(queue, &kMessage, 0), VelaStatusOk);
        // A failed operation notifies nobody.
        EXPECT_EQ(vela_message_queue_put(queue, &kMessage, 1), VelaStatusErrorTimeout);
        // Three successful operations gave three entries in order: in, out, in. The bool is false
        // each time because the calls came from the thread with interrupts enabled.
        EXPECT_EQ(notified,
                  (std::vector<std::pair<VelaEventLoopItem*, bool>>{{fake_item(0x10), false},
                                                                    {fake_item(0x20), false},
                                                                    {fake_item(0x10), false}}));
        link->item_in = link->item_out = nullptr;

        // A stream buffer tells its reader only once the trigger level is reached.
        notified.clear();
        VelaStreamBuffer* stream = vela_stream_buffer_alloc(8, 3);
        vela_stream_buffer_event_loop_contract.get_link(stream)->item_in = fake_item(0x30);
        vela_stream_buffer_send(stream, kBytes, 2, 0);
        EXPECT_TRUE(notified.empty());
        // The level is already true at 2 bytes, since they could be read, although no notification
        // was sent below the trigger level of 3. Level and notification answer different
        // questions.
        EXPECT_TRUE(vela_stream_buffer_event_loop_contract.get_level(stream, VelaEventLoopEventIn));
        // Brings the total to 3 and reaches the trigger level. It is sent from an interrupt, so
        // the recorded bool is true.
        vela_test::interrupt([&] { vela_stream_buffer_send(stream, kBytes, 1, 0); });
        EXPECT_EQ(notified,
                  (std::vector<std::pair<VelaEventLoopItem*, bool>>{{fake_item(0x30), true}}));

        // Semaphores: In when a token is there, Out when one can be given back.
        VelaSemaphore* semaphore = vela_semaphore_alloc(2, 0);
        // With 0 tokens of 2 there is nothing to take, but there is room for a release.
        EXPECT_FALSE(vela_semaphore_event_loop_contract.get_level(semaphore, VelaEventLoopEventIn));
        EXPECT_TRUE(vela_semaphore_event_loop_contract.get_level(semaphore, VelaEventLoopEventOut));
    });
}

// ---- Misuse -------------------------------------------------------------------------------------

namespace {

// `action` is a plain function pointer, so the lambdas in the table cannot capture and have to
// create what they misuse. `message` becomes part of a regular expression.
struct MisuseCase {
    const char* name;
    void (*action)();
    const char* message;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MisuseCase& c, std::ostream* os) {
    *os << c.name;
}

class PrimitiveMisuse : public testing::TestWithParam<MisuseCase> {};

// Leaves the link with a subscriber, the condition under which freeing the owning object has to be
// refused.
VelaEventLoopLink* subscribe_fake(VelaEventLoopLink* link) {
    vela_event_loop_link_set_item_notify(record_notify);
    link->item_in = fake_item(0x10);
    return link;
}

} // namespace

// The action runs in a child process of the death test, so the fatal exit does not end the test
// program. Exit code 2 and the report text must both match; the brackets are escaped because the
// text is a regular expression, and "Test" is the name reported for the thread.
TEST_P(PrimitiveMisuse, EndsInTheFatalReport) {
    EXPECT_EXIT(run(GetParam().action), testing::ExitedWithCode(2),
                std::string("\\[CRASH\\]\\[Test\\] ") + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrimitiveMisuse,
    testing::Values(
        MisuseCase{"SemaphoreInitialAboveMax", [] { vela_semaphore_alloc(2, 3); },
                   "vela_check failed"},
        MisuseCase{"SemaphoreMaxZero", [] { vela_semaphore_alloc(0, 0); }, "vela_check failed"},
        MisuseCase{"EventFlagBit24", [] { vela_event_flag_set(vela_event_flag_alloc(), 1U << 24); },
                   "vela_check failed"},
        MisuseCase{"EventFlagWaitBit24",
                   [] { vela_event_flag_wait(vela_event_flag_alloc(), 1U << 24, 0, 0); },
                   "vela_check failed"},
        MisuseCase{"MutexUnknownType", [] { vela_mutex_alloc((VelaMutexType)2); }, "Fatal Error"},
        MisuseCase{"NullMutex", [] { vela_mutex_acquire(nullptr, 0); }, "vela_check failed"},
        MisuseCase{"QueueWithoutSlots", [] { vela_message_queue_alloc(0, 4); },
                   "vela_check failed"},
        MisuseCase{"QueueOfEmptyMessages", [] { vela_message_queue_alloc(4, 0); },
                   "vela_check failed"},
        MisuseCase{"StreamBufferOfNothing", [] { vela_stream_buffer_alloc(0, 1); },
                   "vela_check failed"},
        MisuseCase{"TimerWithoutCallback",
                   [] { vela_timer_alloc(nullptr, VelaTimerTypeOnce, nullptr); },
                   "vela_check failed"},
        MisuseCase{"TimerForever",
                   [] {
                       // The callback is valid here, so the check that fails is the one on the
                       // time: VelaWaitForever is not accepted as a timer period.
                       vela_timer_start(vela_timer_alloc([](void*) {}, VelaTimerTypeOnce, nullptr),
                                        VelaWaitForever);
                   },
                   "vela_check failed"},
        MisuseCase{"FreeSubscribedSemaphore",
                   [] {
                       VelaSemaphore* semaphore = vela_semaphore_alloc(1, 0);
                       // Without this subscription the free would succeed, as it does for the
                       // semaphores freed in the tests above.
                       subscribe_fake(vela_semaphore_event_loop_contract.get_link(semaphore));
                       vela_semaphore_free(semaphore);
                   },
                   "vela_check failed"},
        MisuseCase{"FreeSubscribedStreamBuffer",
                   [] {
                       VelaStreamBuffer* stream = vela_stream_buffer_alloc(4, 1);
                       subscribe_fake(vela_stream_buffer_event_loop_contract.get_link(stream));
                       vela_stream_buffer_free(stream);
                   },
                   "vela_check failed"},
        MisuseCase{"LinkEventWithoutDirection",
                   [] {
                       // The link itself is valid and empty. The failure comes from the event
                       // value, which carries the edge flag but neither In nor Out.
                       VelaEventLoopLink link = {};
                       vela_event_loop_link_notify(&link, VelaEventLoopEventFlagEdge);
                   },
                   "Fatal Error"}),
    [](const testing::TestParamInfo<MisuseCase>& info) { return std::string(info.param.name); });

// The report names the interrupt in place of the thread, which is why the expected prefix differs
// from the one in the cases above.
TEST(PrimitiveMisuseInInterrupt, AllocationIsRefused) {
    EXPECT_EXIT(run([] { vela_test::interrupt([] { vela_semaphore_alloc(1, 0); }); }),
                testing::ExitedWithCode(2), "\\[CRASH\\]\\[ISR WWDG\\] vela_check failed");
    EXPECT_EXIT(run([] {
                    // The flag is allocated in the thread, because doing so in the interrupt would
                    // already end the run. What fails is the wait: it is refused in an interrupt
                    // even with a timeout of 0.
                    VelaEventFlag* flag = vela_event_flag_alloc();
                    vela_test::interrupt([flag] { vela_event_flag_wait(flag, 1, 0, 0); });
                }),
                testing::ExitedWithCode(2), "\\[CRASH\\]\\[ISR WWDG\\] vela_check failed");
}
