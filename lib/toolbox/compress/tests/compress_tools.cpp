/*
 * Runs byte buffers through command-line compressors and supplies test input. Each compressor call
 * writes its input to a temporary file, lets the shell run the tool from that file into a second
 * one, then reads the result back. The source callback instead serves bytes from memory and keeps
 * its position in the context between calls.
 */
#include "compress_tools.h"

#include "test_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace compress_tools {

namespace {

// The process id separates parallel test processes and the counter separates calls within one, so
// the two paths made for a filter run differ.
std::string temp_path(const char* what) {
    const char* base = getenv("VELA_TEST_TMP");
    std::filesystem::path dir = base ? base : "/tmp";
    std::filesystem::create_directories(dir);
    static unsigned counter = 0;
    return (dir /
            ("compress-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "." + what))
        .string();
}

void write_all(const std::string& path, const Bytes& data) {
    // The stream closes on return, so the bytes are flushed before the command reads them.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
}

Bytes read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes run_filter(const std::string& command_prefix, const Bytes& data) {
    std::string in = temp_path("in"), out = temp_path("out");
    write_all(in, data);
    std::string cmd = command_prefix + " '" + in + "' > '" + out + "'";
    int status = system(cmd.c_str());
    // This expectation is not fatal: after a failed command the output is still read and both
    // files removed.
    EXPECT_EQ(0, status) << cmd;
    Bytes result = read_all(out);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return result;
}

} // namespace

Bytes gzip(const Bytes& data, int level) {
    return run_filter("gzip -n -c -" + std::to_string(level), data);
}

Bytes heatshrink(const Bytes& data, unsigned window_sz2, unsigned lookahead_sz2) {
    // The prefix ends in a redirection, so the quoted input path appended to it becomes standard
    // input.
    return run_filter(std::string(CORVINA_HEATSHRINK) + " -e -w " + std::to_string(window_sz2) +
                          " -l " + std::to_string(lookahead_sz2) + " - - <",
                      data);
}

Bytes pseudo_random(size_t size, uint32_t seed) {
    return vela_test_data::pseudo_random(size, seed);
}

Bytes listing(size_t size) {
    Bytes out;
    for (unsigned i = 0; out.size() < size; i++) {
        std::string line = "F " + std::to_string(i * 7919 % 100000) + ":apps_assets/shared/" +
                           std::to_string(i % 13) + ".image\n";
        out.insert(out.end(), line.begin(), line.end());
    }
    // Cuts the last line short: size 40 builds lines of 31 and 34 bytes, then drops 25.
    out.resize(size);
    return out;
}

// With 10 bytes of data, max_chunk 4 and requests of 8, successive calls return 4, 4, 2, then 0 at
// the end.
ssize_t source_read(void* context, uint8_t* buffer, size_t size) {
    auto* src = static_cast<Source*>(context);
    src->calls++;
    if (src->fail_with != 0) {
        return src->fail_with;
    }
    size_t n = std::min(size, src->data.size() - src->pos);
    if (src->max_chunk != 0) {
        n = std::min(n, src->max_chunk);
    }
    memcpy(buffer, src->data.data() + src->pos, n);
    src->pos += n;
    return (ssize_t)n;
}

} // namespace compress_tools
