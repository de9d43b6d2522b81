// The event loop: subscriptions and their trigger modes, the order of work, stop, custom events,
// pending callbacks, signals and misuse.
#include <gtest/gtest.h>

#include <core/event_loop.h>
#include <core/event_loop_i.h>
#include <core/event_loop_timer.h>
#include <core/log.h>
#include <core/message_queue.h>
#include <core/semaphore.h>
#include <core/stream_buffer.h>

#include "event_loop_test_support.h"

using event_loop_test::interrupt_after;
using event_loop_test::ticks_of;
using vela_test::run;
using vela_test::Trace;

namespace {

// Producer threads run at this raised priority so that a whole group of puts, or a put and the get
// that takes it back, is done before the loop's thread gets its next turn. The expected call
// counts below depend on that.
constexpr VelaThreadPriority kProducerPriority = VelaThreadPriorityHigh;

// Context for take_one. A positive stop_after needs loop to be set; trace may stay null when only
// the number of calls matters.
struct Reader {
    VelaEventLoop* loop = nullptr;
    Trace* trace = nullptr;
    const char* name = "";
    int calls = 0;
    // The value -1 never matches, because calls is raised above zero before the two are compared.
    int stop_after = -1; // stop the loop after this many calls
};

// Takes exactly one message per call, so a level subscription has to come back for the rest.
void take_one(void* object, void* context) {
    auto* reader = static_cast<Reader*>(context);
    uint32_t message = 0;
    // The timeout is 0 and the result is not looked at, so a call that finds the queue empty still
    // counts in calls. The exact counts the tests expect would then expose an extra call.
    vela_message_queue_get(static_cast<VelaMessageQueue*>(object), &message, 0);
    reader->calls++;
    if (reader->trace) {
        reader->trace->add(reader->name);
    }
    // Stops on equality, so the stop is requested once, from inside the callback that reaches the
    // limit.
    if (reader->calls == reader->stop_after) {
        vela_event_loop_stop(reader->loop);
    }
}

// Returns void because ASSERT_EQ needs that. With a timeout of 0 a full queue fails the test at
// once instead of blocking; the failure leaves only this helper, not its caller.
void put(VelaMessageQueue* queue, uint32_t value) {
    ASSERT_EQ(vela_message_queue_put(queue, &value, 0), VelaStatusOk);
}

} // namespace

// Messages queued before the subscription arrive on the first wake; a level item that leaves
// messages behind is served again only after the other waiting items, and after the custom work
// of the next wake.
TEST(EventLoop, LevelItemsTakeTurnsOneItemPerWake) {
    Trace trace;
    run([&] {
        VelaEventLoop* loop = vela_event_loop_alloc();
        VelaMessageQueue* a = vela_message_queue_alloc(4, sizeof(uint32_t));
        VelaMessageQueue* b = vela_message_queue_alloc(4, sizeof(uint32_t));
        for (uint32_t i = 0; i < 3; i++) {
            put(a, i);
            put(b, i);
        }
        Reader reader_a{loop, &trace, "A"};
        // B is second in the turn order, so its third call is the last of the six and both queues
        // are empty when the loop stops.
        Reader reader_b{loop, &trace, "B", 0, 3};
        // Wraps take_one and raises a custom event on the first call only, at a moment when B is
        // already waiting and A still holds two messages. That puts all three kinds of waiting
        // work in competition.
        auto first_a = [](void* object, void* context) {
            take_one(object, context);
            auto* reader = static_cast<Reader*>(context);
            if (reader->calls == 1) {
                vela_event_loop_set_custom_event(reader->loop, 0x1);
            }
        };
        // The order of these two calls fixes the turn order: A is subscribed first and is served
        // first.
        vela_event_loop_subscribe_message_queue(loop, a, VelaEventLoopEventIn, first_a, &reader_a);
        vela_event_loop_subscribe_message_queue(loop, b, VelaEventLoopEventIn, take_one, &reader_b);
        auto custom = [](uint32_t events, void* context) {
            static_cast<Trace*>(context)->add("C" + std::to_string(events));
        };
        vela_event_loop_set_custom_event_callback(loop, custom, &trace);

        vela_event_loop_run(loop);

        EXPECT_EQ(vela_message_queue_get_count(a), 0u);
        EXPECT_EQ(vela_message_queue_get_count(b), 0u);
        vela_event_loop_unsubscribe(loop, a);
        vela_event_loop_unsubscribe(loop, b);
        vela_event_loop_free(loop);
    });
    // A's first call raises 0x1. B was already waiting, so it comes next, then C1, and only then
    // A's second turn. From there the two alternate until B's third call stops the loop.
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"A", "B", "C1", "A", "B", "A", "B"}));
}

// One scenario per trigger mode: three messages arrive in one burst while the loop sleeps, one
// more comes later; every call takes one message.
struct TriggerCase {
    // Becomes the suffix of the generated test name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // OR-ed with VelaEventLoopEventIn; 0 adds nothing and gives the plain level mode.
    uint32_t flags;
    int calls;
    // Messages still queued at the end. Four are sent and each call takes one, so calls plus left
    // is 4 in every case.
    uint32_t left;
    // False for the once modes, whose item is removed by its delivery. The test then must not
    // unsubscribe, since that is a check failure for an object without a subscription.
    bool still_subscribed;
};

// Adds no state of its own; it only ties the parameter type to the suite name used by TEST_P and
// the instantiation.
class EventLoopTrigger : public testing::TestWithParam<TriggerCase> {};

TEST_P(EventLoopTrigger, BurstThenOneMore) {
    const TriggerCase& c = GetParam();
    run([&] {
        VelaEventLoop* loop = vela_event_loop_alloc();
        VelaMessageQueue* queue = vela_message_queue_alloc(8, sizeof(uint32_t));
        Reader reader{loop};
        vela_event_loop_subscribe_message_queue(
            loop, queue, (VelaEventLoopEvent)(VelaEventLoopEventIn | c.flags), take_one, &reader);
        // Puts three messages at tick 5, one at tick 15 and stops the loop at tick 25. Capturing
        // locals by reference works because run returns only after that stop, which is the last
        // thing the thread does with them.
        vela_test::spawn("Producer", kProducerPriority, [&] {
            vela_delay_tick(5);
            for (uint32_t i = 0; i < 3; i++) {
                put(queue, i);
            }
            // The pause lets the loop finish with the burst and go back to sleep, so the fourth
            // message is a wake of its own and not part of the first.
            vela_delay_tick(10);
            put(queue, 3);
            vela_delay_tick(10);
            vela_event_loop_stop(loop);
        });
        vela_event_loop_run(loop);

        EXPECT_EQ(reader.calls, c.calls);
        EXPECT_EQ(vela_message_queue_get_count(queue), c.left);
        if (c.still_subscribed) {
            vela_event_loop_unsubscribe(loop, queue);
        } else {
            // Subscribing again would be a check failure had the item not been removed.
            vela_event_loop_subscribe_message_queue(loop, queue, VelaEventLoopEventIn, take_one,
                                                    &reader);
            vela_event_loop_unsubscribe(loop, queue);
        }
        vela_event_loop_free(loop);
    });
}

// Level comes back until the queue is empty: 4 calls, 0 left. Edge gets one call for the burst and
// one for the later message: 2 calls, 2 left. Both once modes end after the first call: 1 call, 3
// left, and the message at tick 15 finds no subscription.
INSTANTIATE_TEST_SUITE_P(
    Modes, EventLoopTrigger,
    testing::Values(TriggerCase{"Level", 0, 4, 0, true},
                    TriggerCase{"Edge", VelaEventLoopEventFlagEdge, 2, 2, true},
                    TriggerCase{"Once", VelaEventLoopEventFlagOnce, 1, 3, false},
                    TriggerCase{"EdgeOnce", VelaEventLoopEventFlagEdge | VelaEventLoopEventFlagOnce,
                                1, 3, false}),
    [](const testing::TestParamInfo<TriggerCase>& info) { return std::string(info.param.name); });

// A once subscription whose object was drained before its turn must not vanish unheard.
TEST(EventLoop, OnceItemSurvivesATurnWithoutData) {
    run([&] {
        VelaEventLoop* loop = vela_event_loop_alloc();
        VelaMessageQueue* queue = vela_message_queue_alloc(2, sizeof(uint32_t));
        Reader reader{loop, nullptr, "", 0, 1};
        vela_event_loop_subscribe_message_queue(
            loop, queue, (VelaEventLoopEvent)(VelaEventLoopEventIn | VelaEventLoopEventFlagOnce),
            take_one, &reader);
        // At tick 5 the queue is filled and emptied again before the loop's thread runs, so the
        // item gets a turn with nothing to read. Real data follows at tick 10.
        vela_test::spawn("Producer", kProducerPriority, [&] {
            vela_delay_tick(5);
            put(queue, 1);
            uint32_t stolen = 0;
            vela_message_queue_get(queue, &stolen, 0); // gone before the loop runs
            vela_delay_tick(5);
            put(queue, 2);
        });
        // Returns only through the reader's stop on its first call. If the empty turn had used up
        // the once subscription, the message at tick 10 would reach nobody and this would wait
        // forever.
        vela_event_loop_run(loop);
        EXPECT_EQ(reader.calls, 1);
        EXPECT_EQ(vela_message_queue_get_count(queue), 0u);
        // There is nothing to unsubscribe here: the once item went away with its delivery.
        vela_event_loop_free(loop);
    });
}

// Stream buffers and semaphores notified from interrupts, and the Out direction of a queue
// watched by a second loop while this one reads it.
TEST(EventLoop, ObjectsNotifyTheirSubscribersFromInterruptsAndOtherLoops) {
    Trace trace;
    std::vector<uint32_t> received;
    run([&] {
        VelaEventLoop* loop = vela_event_loop_alloc();
        VelaStreamBuffer* stream = vela_stream_buffer_alloc(16, 1);
        // Starts at zero, so the semaphore's In subscription stays quiet until the interrupt
        // releases it.
        VelaSemaphore* semaphore = vela_semaphore_alloc(3, 0);
        VelaMessageQueue* queue = vela_message_queue_alloc(1, sizeof(uint32_t));

        auto on_stream = [](void* object, void* context) {
            // One byte more than the 16 that receive may write, so the text always ends in a zero.
            char text[17] = {};
            vela_stream_buffer_receive(static_cast<VelaStreamBuffer*>(object), text, 16, 0);
            static_cast<Trace*>(context)->add(std::string("stream:") + text);
        };
        auto on_semaphore = [](void* object, void* context) {
            // A timeout of 0 has to succeed, as the callback is due only while a count is
            // available. Each call takes one count, so two releases need two calls.
            EXPECT_EQ(vela_semaphore_acquire(static_cast<VelaSemaphore*>(object), 0), VelaStatusOk);
            static_cast<Trace*>(context)->add("semaphore");
        };
        // The callbacks are plain function pointers, so their lambdas cannot capture; whatever
        // they need travels through a context struct such as this one.
        struct QueueReader {
            VelaEventLoop* loop;
            std::vector<uint32_t>* received;
        } queue_reader{loop, &received};
        auto on_message = [](void* object, void* context) {
            auto* reader = static_cast<QueueReader*>(context);
            uint32_t value = 0;
            EXPECT_EQ(vela_message_queue_get(static_cast<VelaMessageQueue*>(object), &value, 0),
                      VelaStatusOk);
            reader->received->push_back(value);
            if (reader->received->size() == 3) {
                vela_event_loop_stop(reader->loop);
            }
        };
        vela_event_loop_subscribe_stream_buffer(loop, stream, VelaEventLoopEventIn, on_stream,
                                                &trace);
        vela_event_loop_subscribe_semaphore(loop, semaphore, VelaEventLoopEventIn, on_semaphore,
                                            &trace);
        vela_event_loop_subscribe_message_queue(loop, queue, VelaEventLoopEventIn, on_message,
                                                &queue_reader);

        // Sends with a timeout of 0, since code in an interrupt must not block.
        interrupt_after(5, [stream] { vela_stream_buffer_send(stream, "abc", 3, 0); });
        interrupt_after(7, [semaphore] {
            vela_semaphore_release(semaphore);
            vela_semaphore_release(semaphore);
        });

        // The writer's loop waits for room and writes 1, 2, 3 into the one-slot queue.
        struct Writer {
            VelaMessageQueue* queue;
            // Filled in by the writer thread itself, because a loop takes subscriptions only from
            // the thread that owns it.
            VelaEventLoop* loop;
            uint32_t next;
        } writer{queue, nullptr, 1};
        vela_test::spawn("Writer", VelaThreadPriorityNormal, [&writer] {
            writer.loop = vela_event_loop_alloc();
            auto on_room = [](void* object, void* context) {
                auto* w = static_cast<Writer*>(context);
                vela_delay_tick(10); // the reader has to wait for each message
                // Cannot find the queue full: the Out direction calls back only when the single
                // slot is free, and this is the only writer.
                put(static_cast<VelaMessageQueue*>(object), w->next);
                // next goes 1, 2, 3 and becomes 4 after the third put, which ends the writer's
                // loop.
                if (++w->next > 3) {
                    vela_event_loop_stop(w->loop);
                }
            };
            // The same queue is now watched by two loops, one per direction. Within a single loop
            // a second subscription to it would be a check failure.
            vela_event_loop_subscribe_message_queue(writer.loop, writer.queue,
                                                    VelaEventLoopEventOut, on_room, &writer);
            vela_event_loop_run(writer.loop);
            // Must come before the free: once the reader takes the last message the slot is free
            // again, so the Out item may be waiting, and freeing a loop with a waiting item is a
            // check failure.
            vela_event_loop_unsubscribe(writer.loop, writer.queue);
            vela_event_loop_free(writer.loop);
        });

        vela_event_loop_run(loop);
        // Three writes, each after a delay of 10 ticks, land at 10, 20 and 30. The reader stops on
        // the third.
        EXPECT_EQ(vela_get_tick(), 30u);

        vela_event_loop_unsubscribe(loop, stream);
        vela_event_loop_unsubscribe(loop, semaphore);
        vela_event_loop_unsubscribe(loop, queue);
        vela_event_loop_free(loop);
        vela_stream_buffer_free(stream);
        vela_semaphore_free(semaphore);
    });
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"stream:abc", "semaphore", "semaphore"}));
    EXPECT_EQ(ticks_of(trace, "semaphore"), (std::vector<uint32_t>{7, 7}));
    EXPECT_EQ(ticks_of(trace, "stream:abc"), (std::vector<uint32_t>{5}));
    EXPECT_EQ(received, (std::vector<uint32_t>{1, 2, 3}));
}

// A stop seen together with waiting items returns at once; those items stay waiting and are
// served by a later run only once something wakes the loop with the Event bit again.
TEST(EventLoop, StopLeavesWaitingItemsForALaterWake) {
    Trace trace;
    run([&] {
        VelaEventLoop* loop = vela_event_loop_alloc();
        VelaMessageQueue* a = vela_message_queue_alloc(2, sizeof(uint32_t));
        VelaMessageQueue* b = vela_message_queue_alloc(2, sizeof(uint32_t));
        Reader reader_a{loop, &trace, "A"};
        Reader reader_b{loop, &trace, "B", 0, 1};
        vela_event_loop_subscribe_message_queue(loop, a, VelaEventLoopEventIn, take_one, &reader_a);
        vela_event_loop_subscribe_message_queue(loop, b, VelaEventLoopEventIn, take_one, &reader_b);
        put(a, 1);
        // The stop is requested before the loop runs and is kept until then, so the first run sees
        // it together with the waiting item for a.
        vela_event_loop_stop(loop);
        vela_event_loop_run(loop);
        EXPECT_EQ(reader_a.calls, 0);
        // The first run returned without sleeping and without serving a.
        EXPECT_EQ(vela_get_tick(), 0u);

        vela_test::spawn("Producer", kProducerPriority, [&] {
            vela_delay_tick(20);
            put(b, 2);
        });
        // The message in a does not wake this run by itself. The put into b at tick 20 does, and
        // a, which has waited longer, is then served before b. B's first call stops the loop.
        vela_event_loop_run(loop);

        vela_event_loop_unsubscribe(loop, a);
        vela_event_loop_unsubscribe(loop, b);
        vela_event_loop_free(loop);
    });
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"A", "B"}));
    // Tick 20 and not 0 shows that the old message had to wait for the later wake.
    EXPECT_EQ(ticks_of(trace, "A"), (std::vector<uint32_t>{20}));
}

// A callback may unsubscribe its own object (and another waiting one) and subscribe the object
// again; the old item is never called again.
TEST(EventLoop, CallbackUnsubscribesItselfAndAWaitingItem) {
    Trace trace;
    run([&] {
        VelaEventLoop* loop = vela_event_loop_alloc();
        VelaMessageQueue* a = vela_message_queue_alloc(4, sizeof(uint32_t));
        VelaMessageQueue* b = vela_message_queue_alloc(4, sizeof(uint32_t));
        for (uint32_t i = 0; i < 3; i++) {
            put(a, i);
        }
        // Gives b a message so that its item is already waiting when a's callback removes it.
        put(b, 0);
        struct Context {
            VelaEventLoop* loop;
            VelaMessageQueue* a;
            VelaMessageQueue* b;
            // Reader for the second subscription to a. Of three messages the first callback takes
            // one, so this one stops the loop after the other two.
            Reader second;
            Trace* trace;
        } context{loop, a, b, Reader{loop, &trace, "A2", 0, 2}, &trace};
        Reader reader_b{loop, &trace, "B"};
        auto first = [](void* object, void* raw) {
            auto* ctx = static_cast<Context*>(raw);
            uint32_t value = 0;
            vela_message_queue_get(ctx->a, &value, 0);
            ctx->trace->add("A1");
            // Removes the item whose callback is running right now, then b's item while it waits
            // its turn. The loop must not touch either of them after this callback returns.
            vela_event_loop_unsubscribe(ctx->loop, object);
            vela_event_loop_unsubscribe(ctx->loop, ctx->b);
            // Allowed only because the old item was removed first. The queue still holds two
            // messages, so the new item has work at once, without another put.
            vela_event_loop_subscribe_message_queue(ctx->loop, ctx->a, VelaEventLoopEventIn,
                                                    take_one, &ctx->second);
        };
        vela_event_loop_subscribe_message_queue(loop, a, VelaEventLoopEventIn, first, &context);
        vela_event_loop_subscribe_message_queue(loop, b, VelaEventLoopEventIn, take_one, &reader_b);
        vela_event_loop_run(loop);

        // The message is untouched, so b's callback never ran.
        EXPECT_EQ(vela_message_queue_get_count(b), 1u);
        // Only a is left to unsubscribe; the callback has already taken b off.
        vela_event_loop_unsubscribe(loop, a);
        vela_event_loop_free(loop);
    });
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"A1", "A2", "A2"}));
}

// Custom events wait for a callback; sets made before a wake arrive OR-ed in one call, from
// threads and interrupts alike.
TEST(EventLoop, CustomEventsWaitForACallbackAndMerge) {
    Trace trace;
    run([&] {
        VelaEventLoop* loop = vela_event_loop_alloc();
        VelaMessageQueue* queue = vela_message_queue_alloc(1, sizeof(uint32_t));
        // No callback is installed yet, so these two sets are kept and merged: 0x1 | 0x4 is 5.
        vela_event_loop_set_custom_event(loop, 0x1);
        vela_event_loop_set_custom_event(loop, 0x4);

        struct Context {
            VelaEventLoop* loop;
            Trace* trace;
        } context{loop, &trace};
        auto custom = [](uint32_t events, void* raw) {
            auto* ctx = static_cast<Context*>(raw);
            ctx->trace->add("custom:" + std::to_string(events));
            if (events & 0x8) {
                vela_event_loop_stop(ctx->loop);
            }
        };
        // Carries the custom callback to install, so that it can be put in place from inside a
        // running loop.
        struct Setter {
            Context* context;
            VelaEventLoopCustomCallback custom;
        } setter{&context, custom};
        auto install = [](void* object, void* raw) {
            auto* s = static_cast<Setter*>(raw);
            uint32_t value = 0;
            vela_message_queue_get(static_cast<VelaMessageQueue*>(object), &value, 0);
            s->context->trace->add("install");
            // Installing the callback must by itself get the kept events delivered. Nobody sets
            // another event before tick 10, yet custom:5 is expected at tick 5.
            vela_event_loop_set_custom_event_callback(s->context->loop, s->custom, s->context);
        };
        vela_event_loop_subscribe_message_queue(loop, queue, VelaEventLoopEventIn, install,
                                                &setter);
        vela_test::spawn("Producer", kProducerPriority, [&] {
            vela_delay_tick(5);
            put(queue, 0);
        });
        // Both sets happen in one interrupt, before the loop can wake, so they arrive as 0x2 |
        // 0x8, printed as decimal 10. The 0x8 bit ends the run.
        interrupt_after(10, [loop] {
            vela_event_loop_set_custom_event(loop, 0x2);
            vela_event_loop_set_custom_event(loop, 0x8);
        });
        vela_event_loop_run(loop);
        vela_event_loop_unsubscribe(loop, queue);
        vela_event_loop_free(loop);
    });
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"install", "custom:5", "custom:10"}));
    EXPECT_EQ(ticks_of(trace, "custom:5"), (std::vector<uint32_t>{5}));
    EXPECT_EQ(ticks_of(trace, "custom:10"), (std::vector<uint32_t>{10}));
}

// Pending callbacks run oldest first until the queue is empty, including ones added meanwhile.
TEST(EventLoop, PendingCallbacksRunInOrderUntilEmpty) {
    Trace trace;
    run([&] {
        VelaEventLoop* loop = vela_event_loop_alloc();
        struct Context {
            VelaEventLoop* loop;
            Trace* trace;
        } context{loop, &trace};
        auto second = [](void* raw) {
            auto* ctx = static_cast<Context*>(raw);
            ctx->trace->add("second");
            // The stop does not cut the queue short: the callback added by the first one still
            // runs before the loop returns.
            vela_event_loop_stop(ctx->loop);
        };
        auto first = [](void* raw) {
            auto* ctx = static_cast<Context*>(raw);
            ctx->trace->add("first");
            // Joins the end of the queue, behind second, which gives the order first, second,
            // added.
            vela_event_loop_pend_callback(
                ctx->loop,
                [](void* raw_inner) { static_cast<Context*>(raw_inner)->trace->add("added"); },
                raw);
        };
        vela_event_loop_pend_callback(loop, first, &context);
        vela_event_loop_pend_callback(loop, second, &context);
        vela_event_loop_run(loop);
        vela_event_loop_free(loop);
    });
    EXPECT_EQ(trace.names(), (std::vector<std::string>{"first", "second", "added"}));
}

// Objects outlive a loop freed with subscriptions left: they are detached, not left pointing at
// released items.
TEST(EventLoop, FreeDetachesObjectsStillSubscribed) {
    run([&] {
        VelaEventLoop* loop = vela_event_loop_alloc();
        VelaMessageQueue* queue = vela_message_queue_alloc(2, sizeof(uint32_t));
        VelaSemaphore* semaphore = vela_semaphore_alloc(1, 0);
        Reader reader{loop};
        vela_event_loop_subscribe_message_queue(loop, queue, VelaEventLoopEventIn, take_one,
                                                &reader);
        // The count is 0 of 1, so there is room to release and the Out item is waiting as soon as
        // it is subscribed.
        vela_event_loop_subscribe_semaphore(loop, semaphore, VelaEventLoopEventOut, take_one,
                                            &reader);
        vela_event_loop_unsubscribe(loop, semaphore); // its Out level held at once
        // With a count of 0 the In direction has nothing to report. Both remaining items are idle,
        // which is what lets the free below succeed; a waiting one would fail its check.
        vela_event_loop_subscribe_semaphore(loop, semaphore, VelaEventLoopEventIn, take_one,
                                            &reader);
        vela_event_loop_free(loop);

        EXPECT_TRUE(
            vela_event_loop_link_is_empty(vela_message_queue_event_loop_contract.get_link(queue)));
        EXPECT_TRUE(
            vela_event_loop_link_is_empty(vela_semaphore_event_loop_contract.get_link(semaphore)));
        // Using the objects after the free would reach a released item if a link to the loop had
        // been left behind.
        put(queue, 1);
        EXPECT_EQ(vela_semaphore_release(semaphore), VelaStatusOk);
        vela_semaphore_free(semaphore); // a subscribed semaphore could not be freed
        EXPECT_EQ(reader.calls, 0);
    });
}

// Wake-up bits nobody consumed are reported at Debug level when the loop is freed.
TEST(EventLoop, FreeReportsLeftOverWakeUpBits) {
    std::string log;
    run([&] {
        // The report is written at Debug level, so the level has to be raised before the loops are
        // freed.
        vela_log_set_level(VelaLogLevelDebug);
        auto capture = [](const uint8_t* data, size_t size, void* context) {
            static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
        };
        vela_log_add_handler(VelaLogHandler{capture, &log});

        // The counter-example: a loop with no bits pending is freed without a report.
        VelaEventLoop* clean = vela_event_loop_alloc();
        vela_event_loop_free(clean);
        EXPECT_EQ(log.find("Some events"), std::string::npos);

        VelaEventLoop* loop = vela_event_loop_alloc();
        // The loop is never run, so neither this event nor the stop is consumed before the free.
        vela_event_loop_set_custom_event(loop, 0x1);
        vela_event_loop_stop(loop);
        vela_event_loop_free(loop);
    });
    // 0x12 is 0x10 | 0x02, the wake-up bits left by the custom event and the stop together. It is
    // not the event value 0x1 passed above.
    EXPECT_NE(log.find("[D][VelaEventLoop] \x1b[0mSome events were not processed: 0x12\r\n"),
              std::string::npos)
        << log;
}

// VelaSignalExit stops the loop through the thread's signal callback; a loop only takes off the
// callback it put on.
TEST(EventLoop, ExitSignalStopsTheLoop) {
    run([&] {
        VelaThread* self = vela_thread_get_current();
        // The last check of this test means something only if the thread starts without a signal
        // callback.
        ASSERT_EQ(vela_thread_get_signal_callback(self), nullptr);
        VelaEventLoop* loop = vela_event_loop_alloc();
        ASSERT_NE(vela_thread_get_signal_callback(self), nullptr);

        // Both flags start as the opposite of what is expected, so a producer that never ran would
        // fail the test.
        bool about_to_exit_handled = true;
        bool exit_handled = false;
        vela_test::spawn("Producer", kProducerPriority, [&] {
            vela_delay_tick(5);
            // This signal is not handled and leaves the loop running; only the exit signal that
            // follows stops it.
            about_to_exit_handled = vela_thread_signal(self, VelaSignalAboutToExit, nullptr);
            exit_handled = vela_thread_signal(self, VelaSignalExit, nullptr);
        });
        vela_event_loop_run(loop);
        EXPECT_EQ(vela_get_tick(), 5u);
        EXPECT_FALSE(about_to_exit_handled);
        EXPECT_TRUE(exit_handled);

        // A second loop on the same thread finds a callback already in place. Freeing it must
        // leave the outer loop's callback alone, and only freeing the outer one clears it.
        VelaEventLoop* inner = vela_event_loop_alloc();
        vela_event_loop_free(inner);
        EXPECT_NE(vela_thread_get_signal_callback(self), nullptr);
        vela_event_loop_free(loop);
        EXPECT_EQ(vela_thread_get_signal_callback(self), nullptr);
    });
}

namespace {

void nothing(void*, void*) {}
void nothing_timer(void*) {}

void free_with_active_timer() {
    VelaEventLoop* loop = vela_event_loop_alloc();
    VelaEventLoopTimer* timer =
        vela_event_loop_timer_alloc(loop, nothing_timer, VelaEventLoopTimerTypeOnce, nullptr);
    // The loop never runs, so the timer is still active when the loop is freed.
    vela_event_loop_timer_start(timer, 100);
    vela_event_loop_free(loop);
}

void free_with_waiting_item() {
    VelaEventLoop* loop = vela_event_loop_alloc();
    VelaMessageQueue* queue = vela_message_queue_alloc(1, sizeof(uint32_t));
    // With data already queued, the item is waiting from the moment it is subscribed. An idle
    // subscription would not fail the free.
    put(queue, 1);
    vela_event_loop_subscribe_message_queue(loop, queue, VelaEventLoopEventIn, nothing, nullptr);
    vela_event_loop_free(loop);
}

void subscribe_twice() {
    VelaEventLoop* loop = vela_event_loop_alloc();
    VelaMessageQueue* queue = vela_message_queue_alloc(1, sizeof(uint32_t));
    vela_event_loop_subscribe_message_queue(loop, queue, VelaEventLoopEventIn, nothing, nullptr);
    // Asks for the other direction, to show that the limit is one subscription per object in a
    // loop and not one per direction.
    vela_event_loop_subscribe_message_queue(loop, queue, VelaEventLoopEventOut, nothing, nullptr);
}

void subscribe_both_directions_at_once() {
    VelaEventLoop* loop = vela_event_loop_alloc();
    VelaMessageQueue* queue = vela_message_queue_alloc(1, sizeof(uint32_t));
    // The mask covers both In and Out, while a subscription must name exactly one direction.
    vela_event_loop_subscribe_message_queue(loop, queue, VelaEventLoopEventMask, nothing, nullptr);
}

void unsubscribe_unknown() {
    VelaEventLoop* loop = vela_event_loop_alloc();
    VelaMessageQueue* queue = vela_message_queue_alloc(1, sizeof(uint32_t));
    vela_event_loop_unsubscribe(loop, queue);
}

void subscribe_from_another_thread() {
    VelaEventLoop* loop = vela_event_loop_alloc();
    VelaMessageQueue* queue = vela_message_queue_alloc(1, sizeof(uint32_t));
    // Copies the two pointers, so the thread does not depend on the locals of this function.
    vela_test::spawn("Producer", kProducerPriority, [=] {
        vela_event_loop_subscribe_message_queue(loop, queue, VelaEventLoopEventIn, nothing,
                                                nullptr);
    });
    // Gives the other thread time to run into the check before this body ends.
    vela_delay_tick(1);
}

void alloc_outside_a_vela_thread() {
    event_loop_test::spawn_kernel_task([] { vela_event_loop_alloc(); });
    vela_delay_tick(1);
}

// The custom callback gets the loop as its own context and frees it while vela_event_loop_run is
// still active below it on the stack.
void free_a_running_loop() {
    VelaEventLoop* loop = vela_event_loop_alloc();
    vela_event_loop_set_custom_event_callback(
        loop, [](uint32_t, void* raw) { vela_event_loop_free(static_cast<VelaEventLoop*>(raw)); },
        loop);
    // Set before the run, so the callback is reached on the first wake.
    vela_event_loop_set_custom_event(loop, 1);
    vela_event_loop_run(loop);
}

} // namespace

// Each body runs in a child process of its own, so a crash ends only that child and the next case
// starts fresh. A case passes if the child exits with code 2 and its error output matches the
// pattern.
TEST(EventLoopDeathTest, MisuseIsACheckFailure) {
    const std::vector<std::pair<const char*, void (*)()>> cases = {
        {"free with an active timer", free_with_active_timer},
        {"free with a waiting item", free_with_waiting_item},
        {"free while running", free_a_running_loop},
        {"same object twice in one loop", subscribe_twice},
        {"two directions in one subscription", subscribe_both_directions_at_once},
        {"unsubscribe an object never subscribed", unsubscribe_unknown},
        {"subscribe from another thread", subscribe_from_another_thread},
        {"alloc outside a VelaThread", alloc_outside_a_vela_thread},
    };
    for (const auto& [name, body] : cases) {
        // All cases share one EXPECT_EXIT line, so the name is what tells which of them failed.
        SCOPED_TRACE(name);
        EXPECT_EXIT(run(body), testing::ExitedWithCode(2), "\\[CRASH\\].* vela_check failed");
    }
}
