/*
 * Runs each test on a freshly reset simulated kernel and turns std::function bodies into the plain
 * callbacks that threads and interrupts take. run() resets everything, starts the reclaim loop and
 * the test thread, and blocks until the test body returns. Bodies and handlers are kept in
 * file-wide deques until the next run, and threads and interrupts get pointers into them. Log text
 * arrives through a sink that joins the pieces into lines for tests to search.
 */
#include "kernel_test.h"

#include <cstdio>
#include <deque>
#include <memory>

#include <FreeRTOS.h>
#include <sim_cpu.h>
#include <task.h>

#include <core/kernel.h>
#include <core/log.h>
#include <core/memmgr.h>
#include <core/record.h>
#include <vela_hal_cortex.h>

namespace vela_test {

namespace {

// Bodies of the current run; a run resets the heap, so threads never outlive it.
std::deque<Body> bodies;
// A deque, since push_back leaves the addresses of earlier elements unchanged and interrupts hold
// such addresses.
std::deque<Body> handlers;
uint32_t next_irq_line = 0;

constexpr size_t kStackSize = 4096;
constexpr uint8_t kIrqPriority = 6;
// Beyond one wrap of the 32-bit tick (49.7 days), which some tests cross on purpose.
constexpr uint64_t kDeviceTimeLimitNs = 60ULL * 24 * 3600 * 1000 * 1000 * 1000;

void log_to_stderr(const uint8_t* data, size_t size, void* context) {
    (void)context;
    fwrite(data, 1, size, stderr);
}

std::vector<std::string> log_collected;
std::string log_pending;
std::function<void(const std::string&)> log_hook;

// A line arrives in pieces: "tick colour[L][Tag] reset", the message, "\r\n".
void collect_log(const uint8_t* data, size_t size, void* context) {
    (void)context;
    log_pending.append(reinterpret_cast<const char*>(data), size);
    // The size test comes first because compare throws when size() - 2 wraps around for a shorter
    // string.
    if (log_pending.size() < 2 || log_pending.compare(log_pending.size() - 2, 2, "\r\n") != 0) {
        return;
    }
    const std::string line = log_pending;
    log_pending.clear();
    const size_t end = line.find("] \x1b[0m");
    const size_t sep = end == std::string::npos ? end : line.rfind("][", end);
    if (sep == std::string::npos || sep == 0) {
        return;
    }
    std::string text = line.substr(end + 6, line.size() - end - 8);
    log_collected.push_back(line.substr(sep + 2, end - sep - 2) + "|" + line[sep - 1] + " " + text);
    if (log_hook) {
        log_hook(log_collected.back());
    }
}

int32_t body_entry(void* context) {
    (*static_cast<Body*>(context))();
    return 0;
}

int32_t test_entry(void* context) {
    // Added here rather than before the scheduler: the log takes its mutex to add a sink.
    vela_log_add_handler(VelaLogHandler{log_to_stderr, nullptr});
    (*static_cast<Body*>(context))();
    // This makes vTaskStartScheduler in run() return, even with other threads still alive.
    vTaskEndScheduler();
    return 0;
}

int32_t init_entry(void* context) {
    (void)context;
    vela_thread_scrub();
    return 0;
}

void irq_entry(void* context) {
    (*static_cast<Body*>(context))();
}

} // namespace

void run(Body body, VelaThreadPriority priority, Body before_scheduler) {
    sim_reset();
    memmgr_heap_reset();
    bodies.clear();
    handlers.clear();
    next_irq_line = 0;

    // A test that hangs ends the program instead of spinning through virtual time.
    sim_set_time_limit_ns(kDeviceTimeLimitNs);

    vela_thread_init();
    vela_log_init();
    vela_record_init();

    if (before_scheduler) {
        before_scheduler();
    }

    // Init is started first and outranks a test of normal priority, so it already waits on the
    // reclaim queue when the body begins.
    VelaThread* init = vela_thread_alloc_ex("Init", kStackSize, init_entry, nullptr);
    vela_thread_set_priority(init, VelaThreadPriorityHighest);
    vela_thread_start(init);

    bodies.push_back(std::move(body));
    VelaThread* test = vela_thread_alloc_ex("Test", kStackSize, test_entry, &bodies.back());
    vela_thread_set_priority(test, priority);
    vela_thread_start(test);

    vTaskStartScheduler();
    fflush(stderr);
}

VelaThread* make_thread(const char* name, Body body) {
    bodies.push_back(std::move(body));
    return vela_thread_alloc_ex(name, kStackSize, body_entry, &bodies.back());
}

// The priority must be set before the start, as it cannot be set this way afterwards; a thread
// that outranks the caller runs before this returns.
VelaThread* spawn(const char* name, VelaThreadPriority priority, Body body) {
    VelaThread* thread = make_thread(name, std::move(body));
    vela_thread_set_priority(thread, priority);
    vela_thread_start(thread);
    return thread;
}

void interrupt(Body handler) {
    const uint32_t line = next_irq_line++;
    handlers.push_back(std::move(handler));
    sim_nvic_set_handler(line, irq_entry, &handlers.back());
    sim_nvic_set_priority(line, kIrqPriority);
    sim_nvic_enable(line);
    // Pending comes last: the interrupt fires here, with its handler and priority already in
    // place.
    sim_nvic_set_pending(line);
}

void Trace::add(const std::string& what) {
    entries.emplace_back(what, vela_get_tick());
}

std::vector<std::string> Trace::names() const {
    std::vector<std::string> result;
    for (const auto& entry : entries) {
        result.push_back(entry.first);
    }
    return result;
}

std::string current_name() {
    // Interrupts are tested first because the current task is then still the interrupted one.
    if (vela_hal_cortex_is_isr()) {
        return "isr";
    }
    if (vela_thread_get_current() == nullptr) {
        return "kernel";
    }
    return pcTaskGetName(nullptr);
}

void capture_log(std::function<void(const std::string&)> hook) {
    log_collected.clear();
    log_pending.clear();
    log_hook = std::move(hook);
    vela_log_add_handler(VelaLogHandler{collect_log, nullptr});
}

std::vector<std::string> log_lines(const std::string& tag) {
    std::vector<std::string> result;
    for (const std::string& line : log_collected) {
        // Comparing the separator too keeps tag "Srv" from matching "Srv2".
        if (line.compare(0, tag.size() + 1, tag + "|") == 0) {
            result.push_back(line.substr(tag.size() + 1));
        }
    }
    return result;
}

} // namespace vela_test
