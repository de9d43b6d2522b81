// Test harness: a fresh simulated board and core runtime per run, a test body on a VelaThread,
// the reclaim loop in its own thread, helper threads and interrupts.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <core/thread.h>

namespace vela_test {

using Body = std::function<void()>;

// Resets the board (kernel, time, interrupt controller, heap) and brings up the thread, log and
// record subsystems as `vela_init` does; the log goes to stderr. `before_scheduler` then runs in
// main's context. Starts the kernel with `body` on the VelaThread "Test" at `priority` and the
// reclaim loop on "Init" at VelaThreadPriorityHighest; returns when `body` has returned. A run
// that passes 60 days of device time (a test stuck waiting) ends the program.
void run(Body body, VelaThreadPriority priority = VelaThreadPriorityNormal,
         Body before_scheduler = {});

// A started VelaThread running `body` (freed by the next run).
VelaThread* spawn(const char* name, VelaThreadPriority priority, Body body);

// Allocates a thread for `body` without starting it.
VelaThread* make_thread(const char* name, Body body);

// Runs `handler` in interrupt context at once (priority below the kernel's mask, so interrupt
// forms of kernel calls are allowed), returning after the interrupt and any switch it caused.
void interrupt(Body handler);

// What happened, in order, with the tick at which it happened.
struct Trace {
    std::vector<std::pair<std::string, uint32_t>> entries;

    void add(const std::string& what);
    std::vector<std::string> names() const;
};

// Collects the current run's log from here on as "Tag|L message" lines (the message as sent,
// without the line's final "\r\n"); `hook` sees each line as it arrives. Call inside a run.
void capture_log(std::function<void(const std::string&)> hook = {});

// The collected lines with this tag, as "L message".
std::vector<std::string> log_lines(const std::string& tag);

// The name of the running thread, "isr" in interrupts, "kernel" for kernel tasks.
std::string current_name();

} // namespace vela_test
