/*
 * Gathers the log's bytes in one buffer through a handler and parses the whole buffer again on
 * each query, so a test calls start first.
 */
#include "test_log.h"

#include <regex>

#include <core/log.h>

namespace test_log {

namespace {

std::string raw;

void capture(const uint8_t* data, size_t size, void*) {
    raw.append(reinterpret_cast<const char*>(data), size);
}

} // namespace

void start() {
    raw.clear();
    vela_log_add_handler(VelaLogHandler{capture, nullptr});
}

std::vector<std::string> lines() {
    // Text that doesn't fit the pattern, such as a record still lacking its CR LF, is left out.
    static const std::regex line(
        "[0-9]+ \x1b\\[[0-9;]+m\\[(.)\\]\\[([^\\]]*)\\] \x1b\\[0m([^\r]*)\r\n");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(raw.begin(), raw.end(), line); it != std::sregex_iterator();
         ++it) {
        out.push_back((*it)[1].str() + "[" + (*it)[2].str() + "] " + (*it)[3].str());
    }
    return out;
}

std::vector<std::string> lines(const std::string& tag) {
    std::vector<std::string> out;
    for (const std::string& l : lines()) {
        // Compared from position 1, past the level letter; the closing bracket keeps "Tar" from
        // matching "TarArch".
        if (l.compare(1, tag.size() + 2, "[" + tag + "]") == 0) {
            out.push_back(l);
        }
    }
    return out;
}

} // namespace test_log
