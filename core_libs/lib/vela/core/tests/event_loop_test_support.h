// Harness for the event-loop tests: a body on a VelaThread under the simulated kernel, producer
// tasks, interrupts at a virtual time, and a record of what ran when.
#pragma once

#include <stdio.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <FreeRTOS.h>
#include <task.h>
#include <sim_cpu.h>

#include <core/kernel.h>
#include <core/log.h>
#include <core/thread.h>

namespace event_loop_test {

using Body = std::function<void()>;

inline int32_t thread_body(void* context) {
    (*static_cast<Body*>(context))();
    vTaskEndScheduler();
    return 0;
}

// The log (and so every crash report) goes to stderr, where death tests look for it.
inline void log_to_stderr(const uint8_t* data, size_t size, void* context) {
    fwrite(data, 1, size, stderr);
}

// Runs `body` on a Normal-priority VelaThread and returns once it has finished.
inline void run(Body body) {
    vela_thread_init();
    vela_log_init();
    vela_log_add_handler(VelaLogHandler{log_to_stderr, nullptr});
    VelaThread* thread = vela_thread_alloc_ex("LoopTest", 8192, thread_body, &body);
    vela_thread_start(thread);
    vTaskStartScheduler();
}

// A plain kernel task (no VelaThread); it deletes itself when `body` returns.
inline void spawn(UBaseType_t priority, Body body) {
    auto* copy = new Body(std::move(body));
    auto entry = [](void* context) {
        auto* task_body = static_cast<Body*>(context);
        (*task_body)();
        delete task_body;
        vTaskDelete(NULL);
    };
    xTaskCreate(entry, "Producer", 1024, copy, priority, NULL);
}

// Runs `handler` in interrupt context `ticks` ticks from now (0: at once).
inline void interrupt_after(uint32_t ticks, Body handler) {
    static uint32_t next_line = 0;
    const uint32_t line = next_line++;
    auto* copy = new Body(std::move(handler));
    sim_nvic_set_handler(
        line, [](void* context) { (*static_cast<Body*>(context))(); }, copy);
    sim_nvic_set_priority(line, 6); // below the kernel's masking level, so kernel calls are legal
    sim_nvic_enable(line);
    if (ticks == 0) {
        sim_nvic_set_pending(line);
        return;
    }
    sim_event_after_cycles(
        (uint64_t)ticks * SIM_CPU_CYCLES_PER_TICK,
        [](void* context) { sim_nvic_set_pending((uint32_t)(uintptr_t)context); },
        (void*)(uintptr_t)line);
}

// What happened, in order, with the tick at which it happened.
struct Trace {
    std::vector<std::pair<std::string, uint32_t>> entries;

    void add(const std::string& what) {
        entries.emplace_back(what, vela_get_tick());
    }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : entries) {
            result.push_back(entry.first);
        }
        return result;
    }
    std::vector<uint32_t> ticks_of(const std::string& what) const {
        std::vector<uint32_t> result;
        for (const auto& entry : entries) {
            if (entry.first == what) {
                result.push_back(entry.second);
            }
        }
        return result;
    }
};

} // namespace event_loop_test
