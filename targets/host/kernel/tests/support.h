// Helpers for kernel scenarios: tasks from lambdas, a trace with tick stamps, one run per call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "sim_cpu.h"
#include "task.h"

// Exit status of a test program whose kernel assertion (or other crash) fired.
constexpr int kCrashExitCode = 70;

// Resets the simulation, runs `setup` (which creates tasks), starts the scheduler and returns
// once a task calls vTaskEndScheduler().
void run_kernel(const std::function<void()>& setup);

// A task running `body`; it deletes itself when the body returns.
TaskHandle_t spawn(const char* name, UBaseType_t priority, std::function<void()> body);

// Trace lines "<tick> <text>", collected across a run.
extern std::vector<std::string> trace_lines;
void trace(const std::string& text);

// Interrupt line `irqn` at controller priority `priority`, running `handler`.
void install_irq(uint32_t irqn, uint8_t priority, std::function<void()> handler);
