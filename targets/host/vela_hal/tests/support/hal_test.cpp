/*
 * Collects the log as raw text and turns it into short strings that tests can compare, and starts
 * test code in two contexts. The capture handler appends each chunk to one shared buffer, and
 * log_lines parses that buffer anew on each call, so reading doesn't consume it. Starting a
 * capture empties the buffer.
 */
#include "hal_test.h"

#include <cstdio>
#include <regex>

#include <core/log.h>

namespace hal_test {

namespace {

std::string raw;

void capture(const uint8_t* data, size_t size, void*) {
    raw.append(reinterpret_cast<const char*>(data), size);
}

void to_stderr(const uint8_t* data, size_t size, void*) {
    fwrite(data, 1, size, stderr);
}

} // namespace

void log_capture_start() {
    raw.clear();
    vela_log_add_handler(VelaLogHandler{capture, nullptr});
}

std::vector<std::string> log_lines() {
    // Matches a number, a colour code, the level letter, the tag and the message up to CR LF. An
    // unfinished last line doesn't match and is left out.
    static const std::regex line(
        "[0-9]+ \x1b\\[[0-9;]+m\\[(.)\\]\\[([^\\]]*)\\] \x1b\\[0m([^\r]*)\r\n");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(raw.begin(), raw.end(), line); it != std::sregex_iterator();
         ++it) {
        out.push_back((*it)[1].str() + "[" + (*it)[2].str() + "] " + (*it)[3].str());
    }
    return out;
}

std::vector<std::string> log_lines(const std::vector<std::string>& tags) {
    std::vector<std::string> out;
    for (const std::string& l : log_lines()) {
        for (const std::string& tag : tags) {
            // Comparing both brackets rules out tags that merely share a prefix: "VelaHalVersion"
            // compares 16 characters from index 1.
            if (l.compare(1, tag.size() + 2, "[" + tag + "]") == 0) {
                out.push_back(l);
            }
        }
    }
    return out;
}

void log_to_stderr() {
    vela_log_add_handler(VelaLogHandler{to_stderr, nullptr});
}

void before_scheduler(void (*call)()) {
    vela_test::run([] {}, VelaThreadPriorityNormal,
                   [call] {
                       log_to_stderr();
                       call();
                   });
}

void in_thread(void (*call)()) {
    // The harness sends the log of its test thread to stderr.
    vela_test::run([call] { call(); });
}

} // namespace hal_test
