// Publish/subscribe: delivery order, unsubscribe, publishing against concurrent subscribers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <core/kernel.h>
#include <core/pubsub.h>
#include <core/thread.h>

#include "support/kernel_test.h"

using vela_test::run;
using vela_test::spawn;
using vela_test::Trace;

namespace {

// Checks in which order, in which thread and at what moment subscribers are called. Each test body
// runs inside `run`, and its callbacks append to one shared Trace that is compared with a single
// expected sequence at the end, so a missing, extra or misplaced delivery fails the same check.
// The contexts passed to subscribe are locals of the test body, so every publish has to finish
// before that body returns.
struct Subscriber {
    std::string name;
    Trace* trace;
    std::string thread;
};

// Reads the message as C text, so a publish that reaches it must pass a string. The thread name is
// overwritten on every call and tells only where the latest delivery ran.
void deliver(const void* message, void* context) {
    auto* subscriber = static_cast<Subscriber*>(context);
    subscriber->trace->add(subscriber->name + " got " + static_cast<const char*>(message));
    subscriber->thread = vela_test::current_name();
}

} // namespace

TEST(PubSub, NewestSubscriberFirstInThePublishingThread) {
    run([] {
        Trace trace;
        Subscriber a{"a", &trace, ""}, b{"b", &trace, ""}, c{"c", &trace, ""};
        VelaPubSub* pubsub = vela_pubsub_alloc();
        // With nobody subscribed this must return and leave no entry; the expected trace begins
        // with "c got 1".
        vela_pubsub_publish(pubsub, (void*)"nobody");
        vela_pubsub_subscribe(pubsub, deliver, &a);
        VelaPubSubSubscription* middle = vela_pubsub_subscribe(pubsub, deliver, &b);
        vela_pubsub_subscribe(pubsub, deliver, &c);
        vela_pubsub_publish(pubsub, (void*)"1");
        vela_pubsub_unsubscribe(pubsub, middle);
        VelaThread* publisher = spawn("Publisher", VelaThreadPriorityNormal,
                                      [pubsub] { vela_pubsub_publish(pubsub, (void*)"2"); });
        // The join makes sure the second publish has ended before the trace and thread names are
        // read.
        vela_thread_join(publisher);
        EXPECT_EQ(trace.names(), (std::vector<std::string>{"c got 1", "b got 1", "a got 1",
                                                           "c got 2", "a got 2"}));
        EXPECT_EQ(a.thread, "Publisher");
        // b was unsubscribed before "2", so it still holds the name from the first publish.
        EXPECT_EQ(b.thread, "Test");
    });
}

namespace {

// The thread pointer is also the flag for the first message: null means that no late subscriber
// has been started yet.
struct LateContext {
    VelaPubSub* pubsub;
    Trace* trace;
    Subscriber* late;
    VelaThread* subscriber_thread;
};

void spawn_late_subscriber(const void* message, void* context) {
    auto* c = static_cast<LateContext*>(context);
    c->trace->add(std::string("first got ") + static_cast<const char*>(message));
    if (c->subscriber_thread == nullptr) {
        // Outranks us, but the channel is busy until this publish has ended.
        c->subscriber_thread = spawn("Late", VelaThreadPriorityHigh, [c] {
            c->trace->add("late subscribing");
            vela_pubsub_subscribe(c->pubsub, deliver, c->late);
            c->trace->add("late subscribed");
        });
        // Keeps this publish open for three ticks. If subscribing did not wait, "late subscribed"
        // would be recorded before "first done".
        vela_delay_tick(3);
        c->trace->add("first done");
    }
}

} // namespace

TEST(PubSub, SubscriberAddedDuringAPublishWaitsAndMissesIt) {
    run([] {
        Trace trace;
        Subscriber late{"late", &trace, ""};
        VelaPubSub* pubsub = vela_pubsub_alloc();
        LateContext context{pubsub, &trace, &late, nullptr};
        vela_pubsub_subscribe(pubsub, spawn_late_subscriber, &context);
        vela_pubsub_publish(pubsub, (void*)"1");
        // The late subscriber is the newest by now, so it gets "2" ahead of the first one.
        vela_pubsub_publish(pubsub, (void*)"2");
        EXPECT_EQ(trace.names(),
                  (std::vector<std::string>{"first got 1", "late subscribing", "first done",
                                            "late subscribed", "late got 2", "first got 2"}));
        vela_thread_join(context.subscriber_thread);
    });
}

TEST(PubSubMisuse, EndsInTheFatalReport) {
    EXPECT_EXIT(run([] {
                    VelaPubSub* pubsub = vela_pubsub_alloc();
                    VelaPubSubSubscription* subscription =
                        vela_pubsub_subscribe(pubsub, deliver, nullptr);
                    vela_pubsub_unsubscribe(pubsub, subscription);
                    // The subscription is already gone from the list, so removing it a second time
                    // is fatal.
                    vela_pubsub_unsubscribe(pubsub, subscription);
                }),
                testing::ExitedWithCode(2), "\\[CRASH\\]\\[Test\\] vela_check failed");
    EXPECT_EXIT(run([] { vela_pubsub_subscribe(vela_pubsub_alloc(), nullptr, nullptr); }),
                testing::ExitedWithCode(2), "\\[CRASH\\]\\[Test\\] vela_check failed");
    EXPECT_EXIT(run([] { vela_pubsub_publish(nullptr, nullptr); }), testing::ExitedWithCode(2),
                "\\[CRASH\\]\\[Test\\] vela_check failed");
}
