// Helpers of the event-loop tests on top of the kernel test harness.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <FreeRTOS.h>
#include <task.h>

#include <core/kernel.h>
#include <core/thread.h>

#include "support/kernel_test.h"

namespace event_loop_test {

using vela_test::Body;
using vela_test::Trace;

// The ticks at which `what` was recorded.
inline std::vector<uint32_t> ticks_of(const Trace& trace, const std::string& what) {
    std::vector<uint32_t> result;
    for (const auto& entry : trace.entries) {
        if (entry.first == what) {
            result.push_back(entry.second);
        }
    }
    return result;
}

// Runs `handler` in interrupt context `ticks` ticks from now.
inline void interrupt_after(uint32_t ticks, Body handler) {
    vela_test::spawn("Irq", VelaThreadPriorityIsr, [ticks, handler] {
        vela_delay_tick(ticks);
        vela_test::interrupt(handler);
    });
}

// A plain kernel task, not a VelaThread; it deletes itself when `body` returns.
inline void spawn_kernel_task(Body body) {
    auto* copy = new Body(std::move(body));
    auto entry = [](void* context) {
        auto* task_body = static_cast<Body*>(context);
        (*task_body)();
        delete task_body;
        vTaskDelete(NULL);
    };
    xTaskCreate(entry, "Kernel", 1024, copy, VelaThreadPriorityHigh, NULL);
}

} // namespace event_loop_test
