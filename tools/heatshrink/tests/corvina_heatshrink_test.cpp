// corvina-heatshrink as a user runs it: round trips, the container header, and refusals.
#include "test_bytes.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Scratch folders go when the program ends, unless a test failed and left them to look at.
struct ScratchCleanup {
    // Gets one path from each call of scratch_dir.
    std::vector<std::string> dirs;
    ~ScratchCleanup() {
        // Failed() speaks for the whole program, so a single failing test keeps the folders of all
        // of them.
        if (!testing::UnitTest::GetInstance()->Failed()) {
            for (const auto& d : dirs) {
                std::filesystem::remove_all(d);
            }
        }
    }
};

// The test name and the process id keep tests and parallel runs apart. The folder is emptied first
// in case an earlier process had the same id.
std::string scratch_dir() {
    const char* base = getenv("VELA_TEST_TMP");
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    auto dir = fs::path(base ? base : "/tmp") /
               ("corvina-heatshrink-" + std::string(info->name()) + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Created on the first call and destroyed when the program ends, which is what delays the
    // removal until all tests have run.
    static ScratchCleanup cleanup;
    cleanup.dirs.push_back(dir.string());
    return dir.string();
}

void write_file(const std::string& path, const Bytes& data) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool opens the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
}

// A file that cannot be opened gives an empty result instead of an error, so callers check the
// exit status or the size first.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using vela_test_data::pseudo_random;

// Lines of a listing with runs of repetition, like a resource index.
Bytes listing(size_t size) {
    Bytes out;
    for (unsigned i = 0; out.size() < size; i++) {
        std::string line = "F:" + std::to_string(i * 7919 % 100000) + ":/ext/apps_assets/shared/" +
                           std::to_string(i % 13) + ".image\n";
        out.insert(out.end(), line.begin(), line.end());
    }
    // The loop stops after a whole line, so the last line is cut to give exactly the size asked
    // for.
    out.resize(size);
    return out;
}

// Runs the tool with `args` (shell syntax); returns its exit status.
int tool(const std::string& args) {
    std::string cmd = std::string(CORVINA_HEATSHRINK) + " " + args + " 2>/dev/null";
    int status = system(cmd.c_str());
    // Anything but a normal exit becomes -1, which matches none of the statuses 0, 1 and 2 that
    // the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes make the shell take the path literally, blanks included. This holds for paths that
// contain no single quote themselves.
std::string q(const std::string& path) {
    return "'" + path + "'";
}

TEST(CorvinaHeatshrink, RoundTripsAtManySizes) {
    std::string dir = scratch_dir();
    const struct {
        const char* label;
        Bytes data;
        bool compressible;
    } inputs[] = {
        {"empty", {}, false},
        {"one byte", {'x'}, false},
        {"listing", listing(120000), true},
        {"random", pseudo_random(50000, 1), false},
        {"zeros", Bytes(100000, 0), true},
    };
    // Pairs of window and look-ahead, among them the smallest, 4 and 3, and the largest the
    // encoder takes, 14 and 13. With five inputs this makes 40 round trips.
    const int sizes[][2] = {{4, 3}, {6, 5}, {8, 4}, {10, 5}, {12, 8}, {13, 6}, {14, 3}, {14, 13}};
    for (const auto& in : inputs) {
        write_file(dir + "/in", in.data);
        for (const auto& s : sizes) {
            SCOPED_TRACE(testing::Message() << in.label << " -w " << s[0] << " -l " << s[1]);
            std::string opts = "-w " + std::to_string(s[0]) + " -l " + std::to_string(s[1]);
            // This must stop the test: the output files are reused for every pair, so after a
            // failure the checks below could read the result of an earlier round.
            ASSERT_EQ(0, tool(opts + " " + q(dir + "/in") + " " + q(dir + "/c.hs")));
            Bytes packed = read_file(dir + "/c.hs");
            // Guards the range of seven bytes taken from the start just below.
            ASSERT_GE(packed.size(), 7u);
            EXPECT_EQ(Bytes({'H', 'S', 'D', 'S', 1, (uint8_t)s[0], (uint8_t)s[1]}),
                      Bytes(packed.begin(), packed.begin() + 7));
            // A 16- or 64-byte window is shorter than the listing's lines.
            if (in.compressible && s[0] >= 8) {
                // The bound is half the input: under 60000 bytes for the listing and under 50000
                // for the zeros.
                EXPECT_LT(packed.size(), in.data.size() / 2);
            }
            ASSERT_EQ(0, tool("-d " + q(dir + "/c.hs") + " " + q(dir + "/out")));
            EXPECT_TRUE(read_file(dir + "/out") == in.data);
        }
    }
}

TEST(CorvinaHeatshrink, WorksAsAFilter) {
    std::string dir = scratch_dir();
    Bytes data = listing(30000);
    write_file(dir + "/in", data);
    ASSERT_EQ(0, tool("-w 11 -l 5 - - <" + q(dir + "/in") + " >" + q(dir + "/c.hs")));
    // No sizes are given here; the decoder finds window 11 and look-ahead 5 in the header.
    ASSERT_EQ(0, tool("-d - - <" + q(dir + "/c.hs") + " >" + q(dir + "/out")));
    EXPECT_TRUE(read_file(dir + "/out") == data);
    // Defaults: window 8, look-ahead 4.
    ASSERT_EQ(0, tool(q(dir + "/in") + " " + q(dir + "/d.hs")));
    Bytes packed = read_file(dir + "/d.hs");
    ASSERT_GE(packed.size(), 7u);
    EXPECT_EQ(8, packed[5]);
    EXPECT_EQ(4, packed[6]);
}

TEST(CorvinaHeatshrink, RefusesSizesAndArgumentsItCannotTake) {
    std::string dir = scratch_dir();
    write_file(dir + "/in", listing(1000));
    // Most entries leave the other size at a legal value, so that one thing is at fault: "-w 15"
    // runs with the default look-ahead 4. The sizes out of range, the unreadable numbers and the
    // unknown option must all give the same status.
    const char* bad[] = {
        "-w 15",     // the encoder's offsets overflow at 15
        "-w 3 -l 2", // below the minimum window
        "-w 8 -l 2", // below the minimum look-ahead
        "-w 8 -l 8", // look-ahead must be smaller than the window
        "-w 300",    // not a size at all
        "-w eight",  // not a number
        "-x",        // unknown option
    };
    for (const char* opts : bad) {
        SCOPED_TRACE(opts);
        EXPECT_EQ(2, tool(std::string(opts) + " " + q(dir + "/in") + " " + q(dir + "/out")));
        // Bad sizes have to be refused before the output is opened, so not even an empty file may
        // appear.
        EXPECT_FALSE(fs::exists(dir + "/out"));
    }
    EXPECT_EQ(2, tool(q(dir + "/in")));
    // A missing input is an input error, status 1, unlike the missing argument above, which is a
    // bad command line.
    EXPECT_EQ(1, tool(q(dir + "/missing") + " " + q(dir + "/out")));
    EXPECT_FALSE(fs::exists(dir + "/out"));
}

TEST(CorvinaHeatshrink, DecodeRefusesBadContainersAndLeavesNoOutput) {
    std::string dir = scratch_dir();
    Bytes body = pseudo_random(100, 2);
    // Puts the same 100 bytes after each header, so the cases that use it differ only in the
    // header.
    auto with_header = [&](std::initializer_list<uint8_t> header) {
        Bytes out(header);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    const struct {
        const char* label;
        Bytes file;
    } cases[] = {
        {"empty file", {}},
        {"short header", {'H', 'S', 'D', 'S', 1, 8}},
        {"wrong magic", with_header({'H', 'S', 'D', 'X', 1, 8, 4})},
        {"window 16", with_header({'H', 'S', 'D', 'S', 1, 16, 4})},
        {"window 3", with_header({'H', 'S', 'D', 'S', 1, 3, 2})},
        {"look-ahead equal to window", with_header({'H', 'S', 'D', 'S', 1, 8, 8})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_file(dir + "/in.hs", c.file);
        // The tool creates its output before it reads the header, so these cases also test that
        // the file is removed again after the failure.
        EXPECT_EQ(1, tool("-d " + q(dir + "/in.hs") + " " + q(dir + "/out")));
        EXPECT_FALSE(fs::exists(dir + "/out"));
    }
    // The version byte is not examined, and window 15 decodes.
    write_file(dir + "/in.hs", with_header({'H', 'S', 'D', 'S', 0x7F, 15, 14}));
    // Only the status is checked, because the body is random bytes with no original to compare
    // with. The header is written by hand since the encoder refuses window 15.
    EXPECT_EQ(0, tool("-d " + q(dir + "/in.hs") + " " + q(dir + "/out")));
}

} // namespace
