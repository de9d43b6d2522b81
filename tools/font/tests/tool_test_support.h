// Scratch folders, files and running a tool, for the asset tools' tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tool_test {

using Bytes = std::vector<uint8_t>;

// Scratch folders go when the program ends, unless a test failed and left them to look at.
struct ScratchCleanup {
    std::vector<std::string> dirs;
    ~ScratchCleanup() {
        // Failed() covers the whole program, so one failed test keeps the folders of all of them.
        if (!testing::UnitTest::GetInstance()->Failed()) {
            for (const auto& d : dirs) {
                std::filesystem::remove_all(d);
            }
        }
    }
};

// Must be called from a running test, since the folder is named after it; the process id keeps
// parallel runs apart.
inline std::string scratch_dir(const char* prefix) {
    const char* base = getenv("VELA_TEST_TMP");
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    auto dir = std::filesystem::path(base ? base : "/tmp") /
               (std::string(prefix) + "-" + info->name() + "-" + std::to_string(getpid()));
    // The folder starts empty. A second call with the same prefix in the same test therefore wipes
    // the first one's files.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Created on the first call and destroyed at program exit, which is when the folders are
    // removed.
    static ScratchCleanup cleanup;
    cleanup.dirs.push_back(dir.string());
    return dir.string();
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline void write_bytes(const std::string& path, const Bytes& data) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
}

inline Bytes read_bytes(const std::string& path) {
    // A file that cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::string& path) {
    Bytes b = read_bytes(path);
    return std::string(b.begin(), b.end());
}

// Quotes a path for the shell, so spaces survive; s must not contain a single quote.
inline std::string q(const std::string& s) {
    return "'" + s + "'";
}

struct RunResult {
    int status = -1;
    std::string out, err;
};

// Runs a command line (shell syntax) and collects its exit status and both outputs.
inline RunResult run(const std::string& dir, const std::string& command) {
    RunResult r;
    std::string out = dir + "/.stdout", err = dir + "/.stderr";
    // The redirections come last, so in "a; b" they apply to b alone.
    int status = system((command + " >" + q(out) + " 2>" + q(err)).c_str());
    // Stays -1 when the shell could not be started or did not exit normally.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_text(out);
    r.err = read_text(err);
    return r;
}

// Counts newlines, so an unfinished last line is left out: "a\nb" gives 1.
inline int count_lines(const std::string& s) {
    int n = 0;
    for (char c : s) {
        n += c == '\n';
    }
    return n;
}

} // namespace tool_test
