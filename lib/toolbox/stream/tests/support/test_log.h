// Log lines of the running test, as "L[Tag] message".
#pragma once

#include <string>
#include <vector>

namespace test_log {

// Starts collecting; call in the test thread (after the harness set up the log).
void start();
std::vector<std::string> lines();
// Only the lines of one tag.
std::vector<std::string> lines(const std::string& tag);

} // namespace test_log
