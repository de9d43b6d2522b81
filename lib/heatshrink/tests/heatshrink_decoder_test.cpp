// The firmware heatshrink decoder: the sizes it accepts, its buffers on the system heap, and
// decoding of streams made by corvina-heatshrink, by hand, and at random.
#include "test_bytes.h"
#include "test_heap.h"

#include <heatshrink_decoder.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Decoded {
    bool ok;
    Bytes out;
};

// Sinks as much as the decoder takes and polls `out_chunk` bytes at a time, as a streaming
// caller with small buffers would.
Decoded decode(const Bytes& in, uint8_t w, uint8_t l, uint16_t input_buffer, size_t out_chunk) {
    Decoded d{false, {}};
    heatshrink_decoder* hsd = heatshrink_decoder_alloc(input_buffer, w, l);
    if (hsd == nullptr) {
        return d;
    }
    Bytes buf(out_chunk);
    auto drain = [&](bool* produced) {
        HSD_poll_res pres;
        do {
            size_t n = 0;
            pres = heatshrink_decoder_poll(hsd, buf.data(), buf.size(), &n);
            if (pres < 0) {
                return false;
            }
            d.out.insert(d.out.end(), buf.begin(), buf.begin() + (long)n);
            *produced = *produced || n > 0;
        } while (pres == HSDR_POLL_MORE);
        return true;
    };
    size_t offset = 0;
    bool ok = true;
    while (ok && offset < in.size()) {
        size_t sunk = 0;
        uint8_t* rest = const_cast<uint8_t*>(in.data()) + offset;
        ok = heatshrink_decoder_sink(hsd, rest, in.size() - offset, &sunk) >= 0;
        offset += sunk;
        bool produced = false;
        ok = ok && drain(&produced);
    }
    while (ok) {
        HSD_finish_res fres = heatshrink_decoder_finish(hsd);
        if (fres == HSDR_FINISH_DONE) {
            d.ok = true;
            break;
        }
        bool produced = false;
        ok = fres >= 0 && drain(&produced) && produced;
    }
    heatshrink_decoder_free(hsd);
    return d;
}

using vela_test_data::pseudo_random;

// Text-like data: phrases repeated at varying distances, so every window size finds matches.
Bytes phrases(size_t size) {
    static const char* words[] = {"update ", "resource ", "archive ",   "firmware ",
                                  "/ext/",   "manifest ", "0123456789", "\n"};
    Bytes out;
    uint32_t x = 7;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        const char* word = words[(x >> 16) % 8];
        out.insert(out.end(), word, word + strlen(word));
    }
    out.resize(size);
    return out;
}

// Scratch folders go when the program ends, unless a test failed and left them to look at.
struct ScratchCleanup {
    std::vector<std::string> dirs;
    ~ScratchCleanup() {
        if (!testing::UnitTest::GetInstance()->Failed()) {
            for (const auto& d : dirs) {
                std::filesystem::remove_all(d);
            }
        }
    }
};

std::string scratch_dir() {
    const char* base = getenv("VELA_TEST_TMP");
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    auto dir = std::filesystem::path(base ? base : "/tmp") /
               ("heatshrink-" + std::string(info->name()) + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    static ScratchCleanup cleanup;
    cleanup.dirs.push_back(dir.string());
    return dir.string();
}

void write_file(const std::string& path, const Bytes& data) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// MSB-first bit writer in heatshrink's format: tag 1 + 8-bit literal, or tag 0 + (w-bit
// offset - 1) + (l-bit count - 1).
struct BitWriter {
    Bytes out;
    int used = 8;
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; i--) {
            if (used == 8) {
                out.push_back(0);
                used = 0;
            }
            if (value & (1u << i)) {
                out.back() |= (uint8_t)(0x80 >> used);
            }
            used++;
        }
    }
};

TEST(HeatshrinkDecoder, AllocAcceptsOnlySizesItCanDecode) {
    struct {
        uint16_t input_buffer;
        uint8_t w, l;
        bool accepted;
    } cases[] = {{1, 4, 3, true},       {16384, 8, 4, true},   {16384, 15, 14, true},
                 {65535, 15, 3, true},  {0, 8, 4, false},      {16384, 3, 2, false},
                 {16384, 16, 4, false}, {16384, 8, 2, false},  {16384, 8, 8, false},
                 {16384, 4, 4, false},  {16384, 255, 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "input " << c.input_buffer << " w " << (int)c.w << " l " << (int)c.l);
        heatshrink_decoder* hsd = heatshrink_decoder_alloc(c.input_buffer, c.w, c.l);
        EXPECT_EQ(c.accepted, hsd != nullptr);
        if (hsd != nullptr) {
            // One block from the system heap: the struct, the window and the input buffer.
            EXPECT_EQ(1u, test_heap_live_blocks());
            EXPECT_EQ(sizeof(heatshrink_decoder) + (1u << c.w) + c.input_buffer,
                      test_heap_live_bytes());
            heatshrink_decoder_free(hsd);
        }
        EXPECT_EQ(0u, test_heap_live_blocks());
    }
}

TEST(HeatshrinkDecoder, DecodesHandMadeStreamsAtTheSizeLimits) {
    // A full window of literals, then one back-reference of the longest count from the
    // farthest offset: the output repeats the window's first 2^l bytes.
    const uint8_t sizes[][2] = {{4, 3}, {8, 4}, {12, 11}, {15, 3}, {15, 14}};
    for (const auto& s : sizes) {
        uint8_t w = s[0], l = s[1];
        SCOPED_TRACE(testing::Message() << "w " << (int)w << " l " << (int)l);
        Bytes data = pseudo_random(1u << w, w * 31u + l);
        BitWriter bits;
        for (uint8_t b : data) {
            bits.put(1, 1);
            bits.put(b, 8);
        }
        bits.put(0, 1);
        bits.put((1u << w) - 1, w);
        bits.put((1u << l) - 1, l);
        Bytes want = data;
        want.insert(want.end(), data.begin(), data.begin() + (1u << l));
        for (auto [input, chunk] : {std::pair<uint16_t, size_t>{1, 1}, {64, 7}, {16384, 4096}}) {
            Decoded d = decode(bits.out, w, l, input, chunk);
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(want, d.out);
        }
    }
}

TEST(HeatshrinkDecoder, DecodesWhatCorvinaHeatshrinkEncodes) {
    std::string dir = scratch_dir();
    const struct {
        const char* label;
        Bytes data;
    } inputs[] = {
        {"empty", {}},
        {"one byte", {0x42}},
        {"phrases", phrases(60000)},
        {"random", pseudo_random(40000, 3)},
        {"zeros", Bytes(70000, 0)},
    };
    const uint8_t sizes[][2] = {{4, 3}, {8, 4}, {11, 6}, {13, 8}, {14, 10}};
    for (const auto& in : inputs) {
        write_file(dir + "/in", in.data);
        for (const auto& s : sizes) {
            SCOPED_TRACE(testing::Message()
                         << in.label << " w " << (int)s[0] << " l " << (int)s[1]);
            std::string cmd = std::string(CORVINA_HEATSHRINK) + " -w " + std::to_string(s[0]) +
                              " -l " + std::to_string(s[1]) + " '" + dir + "/in' '" + dir +
                              "/out.hs'";
            ASSERT_EQ(0, system(cmd.c_str())) << cmd;
            Bytes file = read_file(dir + "/out.hs");
            ASSERT_GE(file.size(), 7u);
            ASSERT_EQ(Bytes({'H', 'S', 'D', 'S'}), Bytes(file.begin(), file.begin() + 4));
            ASSERT_EQ(s[0], file[5]);
            ASSERT_EQ(s[1], file[6]);
            Bytes stream(file.begin() + 7, file.end());
            // A small input buffer makes the compressed form far longer than the buffer.
            for (auto [input, chunk] : {std::pair<uint16_t, size_t>{64, 100}, {16384, 16384}}) {
                Decoded d = decode(stream, file[5], file[6], input, chunk);
                ASSERT_TRUE(d.ok);
                EXPECT_TRUE(d.out == in.data) << "decoded " << d.out.size() << " bytes";
            }
        }
    }
    EXPECT_EQ(0u, test_heap_live_blocks());
}

TEST(HeatshrinkDecoder, ArbitraryInputDecodesBoundedAndAlike) {
    // Any bytes are a valid stream. Output is bounded by the cheapest back-reference, and the
    // state machine gives the same result whatever the buffer sizes.
    const uint8_t sizes[][2] = {{4, 3}, {8, 4}, {15, 6}};
    for (const auto& s : sizes) {
        for (uint32_t seed = 1; seed <= 4; seed++) {
            uint8_t w = s[0], l = s[1];
            SCOPED_TRACE(testing::Message()
                         << "w " << (int)w << " l " << (int)l << " seed " << seed);
            Bytes in = pseudo_random(3000, seed);
            Decoded whole = decode(in, w, l, 4096, 1 << 20);
            Decoded bytewise = decode(in, w, l, 1, 1);
            ASSERT_TRUE(whole.ok);
            ASSERT_TRUE(bytewise.ok);
            EXPECT_EQ(whole.out, bytewise.out);
            size_t bits = in.size() * 8;
            EXPECT_LE(whole.out.size(), bits / (1 + w + l) * (1u << l) + bits / 9);
        }
    }
    EXPECT_EQ(0u, test_heap_live_blocks());
}

} // namespace
