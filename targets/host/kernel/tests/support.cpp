/*
 * Runs kernel scenarios one after another in a single process and collects what their tasks
 * report. run_kernel drops the previous run's heap blocks, tasks and trace, lets the setup create
 * new ones and gives control to the scheduler. spawn and install_irq wrap callables in the plain
 * function pointers that the kernel and the simulated interrupt controller take. Clearing happens
 * when a run starts, so trace_lines can still be read after run_kernel returns.
 */
#include "support.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <unistd.h>
#include <unordered_set>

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
    // The context is the line number itself cast to a pointer, not an address; install_irq encodes
    // it.
    irq_bodies[reinterpret_cast<uintptr_t>(context)]();
}

// Kernel objects that scenarios create dynamically are released before the next run.
struct Heap {
    std::unordered_set<void*> blocks;
    void release_all() {
        for (void* block : blocks) {
            free(block);
        }
        blocks.clear();
    }
    ~Heap() {
        release_all();
    }
} heap;

} // namespace

void* pvPortMalloc(size_t size) {
    // A request for 0 bytes still allocates 1, and calloc hands out zeroed memory.
    void* block = calloc(1, size == 0 ? 1 : size);
    heap.blocks.insert(block);
    return block;
}

void vPortFree(void* block) {
    if (block != nullptr) {
        heap.blocks.erase(block);
        free(block);
    }
}

extern "C" [[noreturn]] void __vela_crash_implementation(const char* message) {
    fprintf(stderr, "CRASH: %s\n", message);
    fflush(stderr);
    _exit(kCrashExitCode);
}

void run_kernel(const std::function<void()>& setup) {
    sim_reset();
    heap.release_all();
    spawned.clear();
    trace_lines.clear();
    setup();
    vTaskStartScheduler();
}

TaskHandle_t spawn(const char* name, UBaseType_t priority, std::function<void()> body) {
    // The deque holds pointers, so each control block and stack keeps its address while more tasks
    // are added.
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
