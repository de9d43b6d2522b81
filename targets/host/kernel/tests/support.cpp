#include "support.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <unistd.h>

std::vector<std::string> trace_lines;

namespace {

struct SpawnedTask {
    StaticTask_t tcb;
    StackType_t stack[512];
    std::function<void()> body;
};

std::deque<std::unique_ptr<SpawnedTask>> spawned;
std::function<void()> irq_bodies[SIM_NVIC_IRQ_COUNT];

void task_entry(void* parameter) {
    static_cast<SpawnedTask*>(parameter)->body();
    vTaskDelete(nullptr);
}

void irq_entry(void* context) {
    irq_bodies[reinterpret_cast<uintptr_t>(context)]();
}

} // namespace

extern "C" [[noreturn]] void __vela_crash_implementation(const char* message) {
    fprintf(stderr, "CRASH: %s\n", message);
    fflush(stderr);
    _exit(kCrashExitCode);
}

void run_kernel(const std::function<void()>& setup) {
    sim_reset();
    spawned.clear();
    trace_lines.clear();
    setup();
    vTaskStartScheduler();
}

TaskHandle_t spawn(const char* name, UBaseType_t priority, std::function<void()> body) {
    spawned.push_back(std::make_unique<SpawnedTask>());
    SpawnedTask* task = spawned.back().get();
    task->body = std::move(body);
    return xTaskCreateStatic(task_entry, name, 512, task, priority, task->stack, &task->tcb);
}

void trace(const std::string& text) {
    trace_lines.push_back(std::to_string(xTaskGetTickCountFromISR()) + " " + text);
}

void install_irq(uint32_t irqn, uint8_t priority, std::function<void()> handler) {
    irq_bodies[irqn] = std::move(handler);
    sim_nvic_set_handler(irqn, irq_entry, reinterpret_cast<void*>(static_cast<uintptr_t>(irqn)));
    sim_nvic_set_priority(irqn, priority);
    sim_nvic_enable(irqn);
}
