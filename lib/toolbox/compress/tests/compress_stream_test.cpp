// Compressed stream decoders over an in-memory source: data made by gzip(1) and
// corvina-heatshrink, read back in pieces; short streams, seeks, resets, source and data errors,
// container sizes the decoder cannot take.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <toolbox/compress/compress.h>

#include "compress_tools.h"
#include "kernel_test.h"
#include "test_log.h"

using namespace compress_tools;

namespace {

// Holds what a full decode must give (plain) and the compressed input with its read state
// (source). A decoder made by open keeps a pointer to source, so the Stream must outlive it.
struct Stream {
    CompressType type;
    Bytes plain;
    Source source;
    CompressConfigHeatshrink config{};
};

// A heatshrink container is split into its header values and the bit stream.
Stream make_stream(CompressType type, const Bytes& plain, unsigned window = 8,
                   unsigned lookahead = 4, uint16_t input_buffer = 16384) {
    Stream s{type, plain, {}, {}};
    if (type == CompressTypeGzip) {
        s.source.data = gzip(plain);
    } else {
        Bytes container = heatshrink(plain, window, lookahead);
        HeatshrinkStreamHeader header;
        memcpy(&header, container.data(), sizeof header);
        EXPECT_EQ(HEATSHRINK_STREAM_MAGIC, header.magic);
        // Window and look-ahead come from the header the tool wrote; the container stores no input
        // buffer size, so that one is the caller's choice.
        s.config = {header.window_sz2, header.lookahead_sz2, input_buffer};
        // The decoder expects the bare bit stream, so the 7 header bytes are left out of the
        // source.
        s.source.data.assign(container.begin() + sizeof header, container.end());
    }
    return s;
}

CompressStreamDecoder* open(Stream& s) {
    return compress_stream_decoder_alloc(s.type, &s.config, source_read, &s.source);
}

// Reads everything in `chunk`-byte requests; heatshrink's last request is cut to what remains,
// since it fails rather than returning short.
Bytes read_all(CompressStreamDecoder* d, size_t chunk, size_t expected_size) {
    Bytes out, buf(chunk);
    while (true) {
        size_t ask = chunk;
        // SIZE_MAX means reading until a 0 count, which suits gzip only. For 70000 bytes in
        // 512-byte pieces, the 137th request is cut to 368.
        if (expected_size != SIZE_MAX) {
            ask = std::min(chunk, expected_size - out.size());
            if (ask == 0) {
                break;
            }
        }
        int32_t n = compress_stream_decoder_read(d, buf.data(), ask);
        // Both 0 and -1 end the loop, but -1 also fails the expectation, so an error does not pass
        // for the end.
        if (n <= 0) {
            EXPECT_EQ(0, n);
            break;
        }
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}

std::string joined_log() {
    std::string all;
    for (const auto& l : test_log::lines("Compress")) {
        all += l + "\n";
    }
    return all;
}

TEST(CompressStream, DecodesWhatTheToolsMade) {
    const Bytes random = pseudo_random(40000, 3), text = listing(70000);
    struct Case {
        const char* label;
        CompressType type;
        const Bytes* plain;
        unsigned window, lookahead;
        size_t chunk, source_chunk;
    };
    // Source pieces of 1, 7 and 333 bytes make the decoders resume with partial input, and the
    // varied request sizes make them stop in the middle of their output. Window and look-ahead are
    // 0 for gzip because make_stream does not use them there.
    const Case cases[] = {
        {"gzip text, 512-byte reads", CompressTypeGzip, &text, 0, 0, 512, 0},
        {"gzip random, 7-byte source pieces", CompressTypeGzip, &random, 0, 0, 4096, 7},
        {"hs w8 l4 text", CompressTypeHeatshrink, &text, 8, 4, 512, 0},
        {"hs w4 l3 random, one-byte source", CompressTypeHeatshrink, &random, 4, 3, 16384, 1},
        {"hs w10 l5 random 16 KiB reads", CompressTypeHeatshrink, &random, 10, 5, 16384, 0},
        {"hs w14 l13 text odd reads", CompressTypeHeatshrink, &text, 14, 13, 1000, 333},
    };
    for (const Case& c : cases) {
        Stream s = make_stream(c.type, *c.plain, c.window, c.lookahead);
        s.source.max_chunk = c.source_chunk;
        vela_test::run([&] {
            CompressStreamDecoder* d = open(s);
            ASSERT_NE(nullptr, d) << c.label;
            // Heatshrink must be told the size, since asking past its end gives -1; gzip finds its
            // own end.
            size_t expect = c.type == CompressTypeHeatshrink ? c.plain->size() : SIZE_MAX;
            EXPECT_TRUE(read_all(d, c.chunk, expect) == *c.plain) << c.label;
            EXPECT_EQ(c.plain->size(), compress_stream_decoder_tell(d)) << c.label;
            compress_stream_decoder_free(d);
        });
    }
}

// The 1024-byte input buffer forces many refills within one request. The second read shows that a
// request is not shortened to the bytes that are left.
TEST(CompressStream, HeatshrinkFillsEveryReadOrFails) {
    // Poorly compressible: the 16 KiB request needs more input than the decoder buffer holds.
    Stream s = make_stream(CompressTypeHeatshrink, pseudo_random(16384 + 600, 9), 8, 4, 1024);
    vela_test::run([&] {
        CompressStreamDecoder* d = open(s);
        Bytes buf(16384);
        ASSERT_EQ(16384, compress_stream_decoder_read(d, buf.data(), buf.size()));
        EXPECT_TRUE(std::equal(buf.begin(), buf.end(), s.plain.begin()));
        EXPECT_EQ(-1, compress_stream_decoder_read(d, buf.data(), 1000)); // only 600 remain
        compress_stream_decoder_free(d);
    });
}

// 1500 bytes read in requests of 1000 arrive as 1000, 500 and 0, so a short count is no error.
TEST(CompressStream, GzipReturnsTheRestThenZero) {
    Stream s = make_stream(CompressTypeGzip, listing(1500));
    vela_test::run([&] {
        CompressStreamDecoder* d = open(s);
        Bytes buf(1000);
        EXPECT_EQ(1000, compress_stream_decoder_read(d, buf.data(), 1000));
        EXPECT_EQ(500, compress_stream_decoder_read(d, buf.data(), 1000));
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 500, s.plain.begin() + 1000));
        EXPECT_EQ(0, compress_stream_decoder_read(d, buf.data(), 1000));
        compress_stream_decoder_free(d);
    });
}

TEST(CompressStream, SeeksForwardAndResets) {
    for (CompressType type : {CompressTypeGzip, CompressTypeHeatshrink}) {
        Stream s = make_stream(type, pseudo_random(50000, 5), 9, 4, 4096);
        vela_test::run([&] {
            CompressStreamDecoder* d = open(s);
            uint8_t buf[100];
            unsigned calls = s.source.calls;
            EXPECT_TRUE(compress_stream_decoder_seek(d, 0));
            EXPECT_EQ(calls, s.source.calls); // the current position costs nothing
            // 30001 is a multiple of neither seek step, 1024 for gzip and 4096 for heatshrink
            // here, so the last step is a partial one.
            ASSERT_TRUE(compress_stream_decoder_seek(d, 30001));
            EXPECT_EQ(30001u, compress_stream_decoder_tell(d));
            ASSERT_EQ(100, compress_stream_decoder_read(d, buf, 100));
            EXPECT_EQ(0, memcmp(buf, s.plain.data() + 30001, 100)) << type;

            // The caller rewinds the source, then the decoder starts over.
            s.source.pos = 0;
            // At this point the decoder can still hold input read ahead of byte 30101; the
            // comparison of the first 100 bytes below would fail if any of it survived the reset.
            EXPECT_TRUE(compress_stream_decoder_reset(d));
            EXPECT_EQ(0u, compress_stream_decoder_tell(d));
            EXPECT_TRUE(compress_stream_decoder_seek(d, 0));
            ASSERT_EQ(100, compress_stream_decoder_read(d, buf, 100));
            EXPECT_EQ(0, memcmp(buf, s.plain.data(), 100)) << type;

            // From position 100, gzip's last step of 749 comes back as 748 and the next read, for
            // the missing byte, returns 0. Heatshrink fails its last step as a whole.
            EXPECT_FALSE(compress_stream_decoder_seek(d, 50001)) << type; // past the end
            compress_stream_decoder_free(d);
        });
    }
}

TEST(CompressStream, SourceErrorsFailTheRead) {
    for (CompressType type : {CompressTypeGzip, CompressTypeHeatshrink}) {
        Stream s = make_stream(type, listing(3000));
        // A value other than -1 shows that the source's own code goes to the log while the caller
        // just gets -1.
        s.source.fail_with = -2;
        vela_test::run([&] {
            test_log::start();
            CompressStreamDecoder* d = open(s);
            uint8_t buf[64];
            EXPECT_EQ(-1, compress_stream_decoder_read(d, buf, sizeof buf));
            const char* want = type == CompressTypeGzip
                                   ? "E[Compress] gz_read: read_cb failed with -2"
                                   : "E[Compress] hs_read: read_cb failed with -2";
            EXPECT_NE(std::string::npos, joined_log().find(want)) << joined_log();
            compress_stream_decoder_free(d);
        });
    }
}

TEST(CompressStream, CorruptGzipFailsWithZlibsMessage) {
    Stream s = make_stream(CompressTypeGzip, listing(20000));
    // Two neighbouring bytes in the middle are changed, so the gzip header still parses and the
    // damage is met while seeking.
    s.source.data[s.source.data.size() / 2] ^= 0x55;
    s.source.data[s.source.data.size() / 2 + 1] ^= 0xAA;
    Stream header = make_stream(CompressTypeGzip, listing(100));
    // Byte 3 of a gzip header holds the flags, and the format reserves the top three bits. 0xE0
    // sets just those, so inflate refuses the header before decoding any data.
    header.source.data[3] = 0xE0; // reserved flag bits
    vela_test::run([&] {
        test_log::start();
        CompressStreamDecoder* d = open(s);
        EXPECT_FALSE(compress_stream_decoder_seek(d, 20000));
        compress_stream_decoder_free(d);
        d = open(header);
        uint8_t buf[64];
        EXPECT_EQ(-1, compress_stream_decoder_read(d, buf, sizeof buf));
        compress_stream_decoder_free(d);
        std::string log = joined_log();
        EXPECT_NE(std::string::npos, log.find("E[Compress] gz_read: inflate returned -3 (")) << log;
        EXPECT_NE(std::string::npos,
                  log.find("E[Compress] gz_read: inflate returned -3 (unknown header flags set)"))
            << log;
        // Despite its text, this line is logged by gz_seek, when a read it made gave nothing or
        // failed.
        EXPECT_NE(std::string::npos, log.find("E[Compress] gz_read error")) << log;
    });
}

// The same cut gives different results: gzip hands over what it could decode as a short positive
// count, while heatshrink returns -1 because the request cannot be filled.
TEST(CompressStream, TruncatedStreams) {
    Bytes plain = pseudo_random(30000, 11);
    Stream gz = make_stream(CompressTypeGzip, plain);
    gz.source.data.resize(gz.source.data.size() / 2);
    Stream hs = make_stream(CompressTypeHeatshrink, plain, 10, 4);
    hs.source.data.resize(hs.source.data.size() / 2);
    vela_test::run([&] {
        Bytes buf(plain.size());
        CompressStreamDecoder* d = open(gz);
        int32_t n = compress_stream_decoder_read(d, buf.data(), buf.size());
        EXPECT_GT(n, 0);
        EXPECT_LT(n, (int32_t)plain.size()); // short: the caller decides it is truncated
        compress_stream_decoder_free(d);
        d = open(hs);
        EXPECT_EQ(-1, compress_stream_decoder_read(d, buf.data(), buf.size()));
        compress_stream_decoder_free(d);
    });
}

TEST(CompressStream, SizesTheDecoderCannotTakeFailTheAlloc) {
    // 259 is the look-ahead counterpart of 260: cut to 8 bits it would be 3, a valid size, so only
    // a check of the full 16-bit value catches it.
    const CompressConfigHeatshrink bad[] = {
        {3, 2, 64}, {16, 4, 64}, {260, 4, 64}, // 260 would reach an 8-bit parameter as 4
        {8, 2, 64}, {8, 8, 64},  {8, 259, 64}, {8, 4, 0},
    };
    Source src;
    vela_test::run([&] {
        test_log::start();
        for (const auto& c : bad) {
            EXPECT_EQ(nullptr,
                      compress_stream_decoder_alloc(CompressTypeHeatshrink, &c, source_read, &src))
                << c.window_sz2 << "/" << c.lookahead_sz2 << "/" << c.input_buffer_sz;
        }
        // Seven refused configs must leave seven lines in the log, one for each refusal.
        EXPECT_EQ(std::size(bad), test_log::lines("Compress").size());
        // These extremes must still pass: the smallest window with its only possible look-ahead
        // and a one-byte buffer, then the largest value of all three.
        const CompressConfigHeatshrink edge[] = {{4, 3, 1}, {15, 14, 65535}};
        for (const auto& c : edge) {
            CompressStreamDecoder* d =
                compress_stream_decoder_alloc(CompressTypeHeatshrink, &c, source_read, &src);
            EXPECT_NE(nullptr, d);
            compress_stream_decoder_free(d);
        }
    });
}

using CompressStreamDeathTest = testing::Test;

// EXPECT_DEATH runs its statement in a child process, so decoders left open there do not pile up
// in the test program.
TEST(CompressStreamDeathTest, MisuseIsFatal) {
    Stream s = make_stream(CompressTypeGzip, listing(5000));
    EXPECT_DEATH(vela_test::run([&] {
                     // The callback is checked before the type, so a real one is passed to get as
                     // far as the default branch and its message.
                     compress_stream_decoder_alloc(CompressTypeMax, nullptr, source_read,
                                                   &s.source);
                 }),
                 "Unimplemented");
    EXPECT_DEATH(vela_test::run([&] {
                     CompressStreamDecoder* d = open(s);
                     // Reaching 100 first makes 99 a backward seek, which gz_seek treats as fatal
                     // instead of returning false.
                     ASSERT_TRUE(compress_stream_decoder_seek(d, 100));
                     compress_stream_decoder_seek(d, 99);
                 }),
                 "vela_check failed");
    EXPECT_DEATH(vela_test::run([&] {
                     CompressStreamDecoder* d = open(s);
                     // The null pointer is caught in the dispatching function, before the codec is
                     // called.
                     compress_stream_decoder_read(d, nullptr, 1);
                 }),
                 "vela_check failed");
}

} // namespace
