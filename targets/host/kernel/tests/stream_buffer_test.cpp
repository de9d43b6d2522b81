// Stream buffers against interrupts: a send or receive from an interrupt that lands while a task
// is on its way into a blocking receive or send must wake it.
#include <gtest/gtest.h>

#include "stream_buffer.h"
#include "support.h"

namespace {

constexpr uint32_t kLine = 24;
constexpr uint8_t kKernelSafePriority = 6;

StreamBufferHandle_t stream;
int hops_left;
bool isr_sends; // true: the interrupt sends a byte; false: it takes one out

void pend_again(void*) {
    sim_nvic_set_pending(kLine);
}

// Each hop leaves the rest to a peripheral event at the same cycle, so the interrupt's work
// lands at a later kernel call of the task that pended it: after `hops` of them.
void chain_handler() {
    if (--hops_left > 0) {
        sim_event_after_cycles(0, pend_again, nullptr);
        return;
    }
    BaseType_t woken = pdFALSE;
    uint8_t byte = 0x5a;
    if (isr_sends) {
        EXPECT_EQ(xStreamBufferSendFromISR(stream, &byte, 1, &woken), 1u);
    } else {
        EXPECT_EQ(xStreamBufferReceiveFromISR(stream, &byte, 1, &woken), 1u);
    }
    portYIELD_FROM_ISR(woken);
}

struct Outcome {
    size_t moved;
    TickType_t waited;
};

Outcome run_chain(bool receive_side, int hops) {
    static Outcome outcome;
    static bool side;
    static int chain;
    side = receive_side;
    chain = hops;
    outcome = {};
    run_kernel([] {
        stream = xStreamBufferCreate(4, 1);
        install_irq(kLine, kKernelSafePriority, chain_handler);
        spawn("task", 2, [] {
            uint8_t bytes[4] = {1, 2, 3, 4};
            if (!side) {
                ASSERT_EQ(xStreamBufferSend(stream, bytes, 4, 0), 4u); // full
            }
            isr_sends = side;
            hops_left = chain;
            const TickType_t start = xTaskGetTickCount();
            sim_nvic_set_pending(kLine);
            outcome.moved = side ? xStreamBufferReceive(stream, bytes, 1, 100)
                                 : xStreamBufferSend(stream, bytes, 1, 100);
            outcome.waited = xTaskGetTickCount() - start;
            vTaskEndScheduler();
        });
    });
    return outcome;
}

} // namespace

// Whichever kernel call on the way in the interrupt's work lands at, the task goes on at once.
TEST(StreamBuffers, InterruptDuringTheWayIntoAWaitWakesTheTask) {
    for (bool receive_side : {true, false}) {
        for (int hops = 1; hops <= 6; hops++) {
            Outcome o = run_chain(receive_side, hops);
            EXPECT_EQ(o.moved, 1u) << (receive_side ? "receive" : "send") << ", hops " << hops;
            EXPECT_EQ(o.waited, 0u) << (receive_side ? "receive" : "send") << ", hops " << hops;
        }
    }
}
