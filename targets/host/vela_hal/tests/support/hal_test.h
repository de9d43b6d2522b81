// Helpers of the hardware layer's tests, on top of the core runtime's kernel harness.
#pragma once

#include <string>
#include <vector>

#include "kernel_test.h"

namespace hal_test {

// Adds a log sink collecting lines; call after vela_log_init. Lines before that are not seen.
void log_capture_start();
// The complete lines seen so far as "L[Tag] message": level letter, tag, message.
std::vector<std::string> log_lines();
// The lines whose tag is one of `tags`.
std::vector<std::string> log_lines(const std::vector<std::string>& tags);

// Sends the log to stderr, where death tests read the crash report (the harness does so
// itself once its test thread runs).
void log_to_stderr();

// A fresh board with its log on stderr; `call` runs in main's context before the scheduler.
void before_scheduler(void (*call)());
// The same with `call` in the "Test" thread.
void in_thread(void (*call)());

} // namespace hal_test
