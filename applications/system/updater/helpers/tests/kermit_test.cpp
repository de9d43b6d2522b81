// The Kermit sender against a scripted in-memory receiver.
#include "kermit_script.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) {
        x = static_cast<uint8_t>(rng());
    }
    return b;
}

// Every byte that must travel prefixed, in a repeating cycle: the worst case for packet size.
Bytes prefixed_bytes(size_t n) {
    // Selects 66 values: 0x00-0x1F and 0x80-0x9F through the mask, plus DEL and '#'. 0xFF is left
    // out because its 0x60 bits are set and it travels as itself.
    Bytes set;
    for (int b = 0; b < 256; b++) {
        if ((b & 0x60) == 0 || b == 0x7F || b == '#') {
            set.push_back(static_cast<uint8_t>(b));
        }
    }
    Bytes out(n);
    for (size_t i = 0; i < n; i++) {
        out[i] = set[i % set.size()];
    }
    return out;
}

class KermitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kermit_test_runtime_init();
        log_capture_begin(&log);
        // Read after the runtime and the log capture are set up, and compared before the capture
        // ends, so the difference is what the test body used. A ScriptedLink must therefore go out
        // of scope within the body.
        heap_free = kermit_test_heap_free();
    }
    void TearDown() override {
        // Every sender is gone by now: whatever it took from the heap must be back.
        EXPECT_EQ(kermit_test_heap_free(), heap_free);
        log_capture_end(&log);
    }
    bool logged(const std::string& line) const {
        return log.text.find(line) != std::string::npos;
    }
    // Starts a transfer and acknowledges the send-init packet.
    void start(ScriptedLink* link, uint32_t max_ext = 9023, size_t extra_fields = 9) {
        // A failed ASSERT returns from start alone, not from the test. On success the file header
        // packet, sequence 1, waits in link->sent, so callers take it and answer 1 next.
        ASSERT_TRUE(kermit_start(link->kermit, 5));
        link->take();
        ASSERT_TRUE(link->feed(wire_packet(0, 'Y', wire_init_fields(94, max_ext, extra_fields))));
    }
    LogCapture log;
    size_t heap_free = 0;
};

TEST_F(KermitTest, SendInitAndFileHeaderAreExact) {
    ScriptedLink link;
    ASSERT_TRUE(kermit_start(link.kermit, 2));
    // The literal is split after \x01 because the hex escape would swallow the following 0. That
    // '0' is length 16: sequence, type, 13 fields and check. The second field is 34 - 32 = 2, the
    // time-out passed to kermit_start. The 16 bytes before the check sum to 976, low byte 208;
    // (208 + 208 / 64) & 63 = 19, and 19 + 32 is '3'.
    EXPECT_EQ(link.sent, text("\x01"
                              "0 S~\" @-#N1 \" ~~3\r"));
    link.sent.clear();
    ASSERT_TRUE(link.feed(wire_packet(0, 'Y', wire_init_fields(94, 9023))));
    EXPECT_EQ(link.sent, text("\x01-!FFIRMWA.RPS^\r"));
    EXPECT_TRUE(logged("Established max len: 94, max ext len: 9023"));
}

// Answers captured from real receivers: 22 fields each, sums well past 8 bits.
TEST_F(KermitTest, AcceptsRealReceiversInitAnswers) {
    // '9' is 57 - 32 = 25: 22 fields plus sequence, type and check. Fields 11 and 12, counted from
    // zero, are the long length in base 95: '~' and '}' give 94 * 95 + 93 = 9023, '~' and 'f' give
    // 94 * 95 + 70 = 9000.
    struct Case {
        const char* wire;
        const char* established;
    } cases[] = {
        {"\x01"
         "9 Y~/ @-#Y1~^>~}0___J\"U1AN\r",
         "Established max len: 94, max ext len: 9023"},
        {"\x01"
         "9 Y~' @-#Y1~*!~f0+++N\"U1AF\r",
         "Established max len: 94, max ext len: 9000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.established);
        ScriptedLink link;
        ASSERT_TRUE(kermit_start(link.kermit, 2));
        link.take();
        EXPECT_TRUE(link.feed(text(c.wire)));
        EXPECT_TRUE(logged(c.established));
        auto packets = link.take();
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].type, 'F');
    }
}

// A wrong check is not an error: feed returns true, nothing is sent, and the next packet is still
// taken. '#', ' ' and 'Y' sum to 156, and (156 + 2) & 63 = 30 gives '>', so '?' is off by one.
TEST_F(KermitTest, BadChecksumIsDroppedAndTheRepeatIsAccepted) {
    ScriptedLink link;
    ASSERT_TRUE(kermit_start(link.kermit, 2));
    link.take();
    // The empty acknowledgement of sequence 0, first with a wrong check.
    EXPECT_TRUE(link.feed(text("\x01# Y?\r")));
    EXPECT_TRUE(logged("Checksum mismatch"));
    EXPECT_TRUE(link.sent.empty());
    // Correct check: it reaches the protocol, which wants the receiver's parameters.
    EXPECT_FALSE(link.feed(text("\x01# Y>\r")));
    EXPECT_TRUE(logged("Invalid ACK packet size: 0"));
}

TEST_F(KermitTest, InitAnswerNeedsThirteenFieldsAndAcceptsMore) {
    // Thirteen is the minimum because field 12, counted from zero, holds the low digit of the long
    // length, and the 12-field answer has it cut off. Further fields leave the established lengths
    // unchanged.
    struct Case {
        size_t fields;
        bool ok;
    } cases[] = {{12, false}, {13, true}, {22, true}, {60, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        log.text.clear();
        ScriptedLink link;
        ASSERT_TRUE(kermit_start(link.kermit, 2));
        link.take();
        Bytes fields = wire_init_fields(94, 4000, c.fields > 13 ? c.fields - 13 : 0);
        fields.resize(c.fields);
        EXPECT_EQ(link.feed(wire_packet(0, 'Y', fields)), c.ok);
        EXPECT_EQ(logged("Invalid ACK packet size: " + std::to_string(c.fields)), !c.ok);
        EXPECT_EQ(logged("Established max len: 94, max ext len: 4000"), c.ok);
        EXPECT_EQ(link.take().size(), c.ok ? 1u : 0u);
    }
}

// Lengths from the peer size buffers and packets; nonsense must fail cleanly, not crash.
TEST_F(KermitTest, UnusableInitParametersFail) {
    // Numbers are sent with 32 added, so a usable one lies in 32 to 126; 0x7F would be 95, too
    // large for a base-95 digit. The 12 in the first row is one less than the file header packet's
    // length of 13.
    struct Case {
        size_t index;
        uint8_t value;
    } cases[] = {
        {0, 32 + 12}, // too short for the file header packet
        {0, 0x10},    // not a printable number
        {11, 32 + 0}, // long packets of 2 bytes cannot carry a prefixed byte
        {11, 0x7F},   {12, 0x01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        log.text.clear();
        ScriptedLink link;
        ASSERT_TRUE(kermit_start(link.kermit, 2));
        link.take();
        Bytes fields = wire_init_fields(94, 9000);
        fields[c.index] = c.value;
        // With a high digit of 0, the low digit 2 makes the long length 0 * 95 + 2 = 2. A prefixed
        // byte and the check need 3.
        if (c.index == 11 && c.value == 32) {
            fields[12] = 32 + 2;
        }
        EXPECT_FALSE(link.feed(wire_packet(0, 'Y', fields)));
        EXPECT_TRUE(logged("Unusable session parameters")) << log.text;
        EXPECT_TRUE(link.sent.empty());
    }
}

TEST_F(KermitTest, ControlBytesAndPrefixAreEncoded) {
    // A prefixed control byte is '#' followed by the byte with bit 0x40 flipped: 0x0D becomes 'M'
    // (0x4D), 0x8D becomes 0xCD. '#' itself is doubled without the flip. Bit 0x80 needs no prefix
    // of its own, so 0xE5 and 0xFF take one byte.
    struct Case {
        uint8_t byte;
        Bytes wire;
    } cases[] = {
        {0x0D, {'#', 'M'}},  {0x23, {'#', '#'}}, {0x7F, {'#', '?'}}, {0x8D, {'#', 0xCD}},
        {0xE5, {0xE5}},      {0x00, {'#', '@'}}, {0x1F, {'#', '_'}}, {0x80, {'#', 0xC0}},
        {0x9F, {'#', 0xDF}}, {0x20, {0x20}},     {0x40, {0x40}},     {0x7E, {0x7E}},
        {0xA0, {0xA0}},      {0xA3, {0xA3}},     {0xFF, {0xFF}},     {'A', {'A'}},
    };
    Bytes file, expected;
    for (const auto& c : cases) {
        file.push_back(c.byte);
        expected.insert(expected.end(), c.wire.begin(), c.wire.end());
    }
    ScriptedLink link(file);
    start(&link);
    link.take(); // 'F'
    ASSERT_TRUE(link.feed(wire_packet(1, 'Y', {})));
    auto packets = link.take();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_TRUE(packets[0].ext);
    EXPECT_EQ(packets[0].type, 'D');
    EXPECT_EQ(packets[0].data, expected);
}

TEST_F(KermitTest, EveryByteValueRoundTrips) {
    Bytes file(256);
    for (int i = 0; i < 256; i++) {
        file[i] = static_cast<uint8_t>(i);
    }
    ScriptedLink link(file);
    TransferResult r = scripted_transfer(&link, 9023);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.received, file);
    ASSERT_EQ(r.packets.size(), 5u);
    // 64 control bytes, DEL and the prefix itself travel as two bytes.
    EXPECT_EQ(r.packets[2].data.size(), 256u + 66u);
}

TEST_F(KermitTest, TransferSequences) {
    // With a long length of 9023 a packet takes (9023 - 1) / 2 = 4511 file bytes, which leaves
    // room for doubling and the check. So 4511 bytes make one D and 4512 make two, while an empty
    // file goes from F straight to Z.
    struct Case {
        size_t size;
        std::string types;
    } cases[] = {
        {0, "SFZB"},
        {1, "SFDZB"},
        {4511, "SFDZB"},
        {4512, "SFDDZB"},
        {4511 * 70, "SF" + std::string(70, 'D') + "ZB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        log.text.clear();
        Bytes file = random_bytes(c.size, static_cast<uint32_t>(c.size));
        ScriptedLink link(file);
        TransferResult r = scripted_transfer(&link, 9023);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.received, file);
        std::string types;
        for (size_t i = 0; i < r.packets.size(); i++) {
            types += r.packets[i].type;
            // The largest case has 74 packets; index 64 carries sequence 0 again.
            EXPECT_EQ(r.packets[i].seq, i % 64);
            EXPECT_EQ(r.packets[i].ext, r.packets[i].type == 'D');
        }
        EXPECT_EQ(types, c.types);
        EXPECT_TRUE(logged("EOF packet"));
        EXPECT_TRUE(logged("File transfer done"));
        EXPECT_FALSE(kermit_is_active(link.kermit));
    }
}

// Data packets follow the receiver's long length, check included, even for the worst content.
TEST_F(KermitTest, DataPacketsFitTheNegotiatedLongLength) {
    // The smallest limit, 3, leaves a chunk of one file byte. Odd limits can be filled exactly, as
    // in 4511 * 2 + 1 = 9023, while 9024 gives the same chunk and leaves one byte spare.
    uint32_t limits[] = {9024, 9023, 9000, 500, 95, 94, 4, 3};
    for (uint32_t max_ext : limits) {
        for (bool worst : {true, false}) {
            SCOPED_TRACE(std::to_string(max_ext) + (worst ? " prefixed" : " random"));
            size_t chunk = (max_ext - 1) / 2;
            // Three full chunks and a last one of a single byte: four data packets whatever the
            // limit.
            size_t size = chunk * 3 + 1;
            Bytes file = worst ? prefixed_bytes(size) : random_bytes(size, max_ext);
            ScriptedLink link(file);
            TransferResult r = scripted_transfer(&link, max_ext);
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.received, file);
            size_t largest = 0, data_packets = 0;
            for (const auto& p : r.packets) {
                if (p.type == 'D') {
                    data_packets++;
                    largest = std::max(largest, p.data.size());
                    EXPECT_LE(p.data.size() + 1, max_ext);
                }
            }
            EXPECT_EQ(data_packets, 4u);
            if (worst) {
                // The first chunk is full and each of its bytes doubles, so the maximum is reached
                // exactly, not just respected.
                EXPECT_EQ(largest, chunk * 2);
            }
        }
    }
}

TEST_F(KermitTest, NakRetransmitsTheLastPacketUnchanged) {
    // 10000 bytes need three data packets, of 4511, 4511 and 978 file bytes, so data is still due
    // after sequence 2.
    Bytes file = random_bytes(10000, 7);
    ScriptedLink link(file);
    ASSERT_TRUE(kermit_start(link.kermit, 2));
    Bytes init = link.sent;
    link.sent.clear();
    // A NAK carries the sequence of the packet it wants again: 0 for send-init here, 2 for the
    // first data packet below.
    ASSERT_TRUE(link.feed(wire_packet(0, 'N', {})));
    EXPECT_EQ(link.sent, init);
    EXPECT_TRUE(logged("NAK received, retransmitting last packet"));
    link.sent.clear();
    ASSERT_TRUE(link.feed(wire_packet(0, 'Y', wire_init_fields(94, 9023))));
    link.take();
    ASSERT_TRUE(link.feed(wire_packet(1, 'Y', {})));
    Bytes data = link.sent;
    link.sent.clear();
    // Twice in a row, as after a receiver time-out following a damaged packet.
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(link.feed(wire_packet(2, 'N', {})));
        EXPECT_EQ(link.sent, data);
        link.sent.clear();
    }
    // The sequence goes on where it was.
    ASSERT_TRUE(link.feed(wire_packet(2, 'Y', {})));
    auto packets = link.take();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].seq, 3);
    EXPECT_EQ(packets[0].type, 'D');
}

// An empty file runs S 0, F 1, Z 2, B 3. Once the break is acknowledged the sender has no packet
// left to repeat, so a late NAK is refused instead of putting stale bytes on the line.
TEST_F(KermitTest, NakAfterTheEndHasNothingToRetransmit) {
    ScriptedLink link;
    ASSERT_TRUE(scripted_transfer(&link, 9023).ok);
    // The break packet had sequence 3.
    EXPECT_FALSE(link.feed(wire_packet(3, 'N', {})));
    EXPECT_TRUE(logged("NAK received with no packet to retransmit"));
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(KermitTest, OutOfSequenceAnswersFail) {
    {
        ScriptedLink link;
        ASSERT_TRUE(kermit_start(link.kermit, 2));
        link.take();
        EXPECT_FALSE(link.feed(wire_packet(5, 'Y', wire_init_fields(94, 9023))));
        EXPECT_TRUE(logged("Broken sequencing"));
        EXPECT_TRUE(link.sent.empty());
    }
    log.text.clear();
    {
        // A receiver that answers a damaged packet by repeating its previous acknowledgement.
        ScriptedLink link(random_bytes(100, 1));
        // The file header is sequence 1. Its first acknowledgement releases data packet 2, so the
        // second one is stale; accepting it would move on past data the receiver has refused.
        start(&link);
        link.take();
        ASSERT_TRUE(link.feed(wire_packet(1, 'Y', text("FIRMWA.RPS"))));
        link.take();
        EXPECT_FALSE(link.feed(wire_packet(1, 'Y', text("FIRMWA.RPS"))));
        EXPECT_TRUE(logged("Broken sequencing"));
        EXPECT_TRUE(link.sent.empty());
    }
}

TEST_F(KermitTest, UnsupportedPacketTypeFails) {
    ScriptedLink link;
    start(&link);
    link.take();
    // Sequence 1 is the one the sender waits for, so it is the type that is refused.
    EXPECT_FALSE(link.feed(wire_packet(1, 'E', text("disk full"))));
    EXPECT_TRUE(logged("Unsupported packet type: 'E' (45h)"));
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(KermitTest, FramingFaultsStopTheReceiver) {
    // A length counts at least sequence, type and check, hence the minimum of 3. 0x7F reads as 95
    // and fails before another byte arrives. In the last row '&' promises 6 bytes, three of them
    // data, and a CR turns up as the first of those.
    struct Case {
        const char* name;
        Bytes wire;
        const char* line;
    } cases[] = {
        {"long form", {0x01, ' ', ' ', 'Y', ' ', '#', '0'}, "Invalid packet length: 0 < 3"},
        {"length 1", {0x01, '!', ' '}, "Invalid packet length: 1 < 3"},
        {"length 95", {0x01, 0x7F}, "Invalid packet length: 95 > 94"},
        {"bad end", {0x01, '#', ' ', 'Y', '>', 'X'}, "Invalid end of packet"},
        {"cut data", {0x01, '&', ' ', 'Y', 0x0D, 'a', 'b'}, "Unexpected end of packet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.text.clear();
        ScriptedLink link;
        ASSERT_TRUE(kermit_start(link.kermit, 2));
        link.take();
        EXPECT_FALSE(link.feed(c.wire));
        EXPECT_TRUE(logged(c.line)) << log.text;
        // Stuck until reset, even for a valid packet.
        EXPECT_FALSE(link.feed(wire_packet(0, 'Y', wire_init_fields(94, 9023))));
        EXPECT_TRUE(logged("Error state"));
        EXPECT_TRUE(link.sent.empty());
        // A reset gives a fresh transfer.
        kermit_reset_state(link.kermit);
        // kermit_start aborts on an active transfer, as the death test shows, so the reset has to
        // come first. Numbering begins again at 0.
        ASSERT_TRUE(kermit_start(link.kermit, 2));
        auto packets = link.take();
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].type, 'S');
        EXPECT_EQ(packets[0].seq, 0);
    }
}

TEST_F(KermitTest, NoiseBetweenPacketsIsIgnored) {
    ScriptedLink link;
    ASSERT_TRUE(kermit_start(link.kermit, 2));
    link.take();
    Bytes noise = text("Send MCU firmware(*.rps)\r\n\x1b[0m");
    EXPECT_TRUE(link.feed(noise));
    // The cut after five bytes falls inside the fields, so the parser must keep its place between
    // calls.
    Bytes ack = wire_packet(0, 'Y', wire_init_fields(94, 9023));
    // Split across feeds, as the owner pushes whatever arrived.
    EXPECT_TRUE(link.feed(Bytes(ack.begin(), ack.begin() + 5)));
    EXPECT_TRUE(link.sent.empty());
    EXPECT_TRUE(link.feed(Bytes(ack.begin() + 5, ack.end())));
    EXPECT_EQ(link.take().size(), 1u);
}

TEST_F(KermitTest, ShortReadsGiveSmallerPacketsAndTheWholeFile) {
    Bytes file = random_bytes(100, 3);
    ScriptedLink link(file);
    link.read_limit = 7;
    TransferResult r = scripted_transfer(&link, 9023);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.received, file);
    // Each short read becomes a packet: 100 bytes in sevens make 15, plus S, F, Z and B. A read
    // shorter than requested is not taken as the end of the file.
    EXPECT_EQ(r.packets.size(), 4u + (100 + 6) / 7);
}

// A failed read must not look like the end of the file.
TEST_F(KermitTest, ReadFailureStopsWithoutEof) {
    for (size_t fail_after : {0, 1}) {
        SCOPED_TRACE(fail_after);
        log.text.clear();
        ScriptedLink link(random_bytes(10000, 5));
        start(&link);
        link.take();
        // With 0 the first read fails, on the acknowledgement of the file header; with 1 a data
        // packet goes out first. 10000 bytes need three packets, so a read of real data is due in
        // both cases.
        for (size_t i = 0; i < fail_after; i++) {
            ASSERT_TRUE(link.feed(wire_packet(static_cast<uint8_t>(1 + i), 'Y', {})));
            link.take();
        }
        link.read_result = -1;
        EXPECT_FALSE(link.feed(wire_packet(static_cast<uint8_t>(1 + fail_after), 'Y', {})));
        EXPECT_TRUE(logged("File read failed: -1"));
        EXPECT_FALSE(logged("EOF packet"));
        EXPECT_TRUE(link.sent.empty());
        // A failed read leaves the transfer active, so a new kermit_start needs a reset before it.
        EXPECT_TRUE(kermit_is_active(link.kermit));
    }
}

TEST_F(KermitTest, UnsentPacketsAreNotKept) {
    ScriptedLink link;
    // The link accepts one byte fewer than it is given. The sender treats that as a failed send
    // and does not keep the packet, so a later NAK cannot repeat something that did not go out
    // whole.
    link.send_short_by = 1;
    EXPECT_FALSE(kermit_start(link.kermit, 2));
    EXPECT_TRUE(kermit_is_active(link.kermit));
    link.send_short_by = 0;
    link.sent.clear();
    EXPECT_FALSE(link.feed(wire_packet(0, 'N', {})));
    EXPECT_TRUE(logged("NAK received with no packet to retransmit"));

    ScriptedLink second;
    start(&second);
    second.take();
    second.send_short_by = 1;
    EXPECT_FALSE(second.feed(wire_packet(1, 'Y', {})));
    second.sent.clear();
    second.send_short_by = 0;
    log.text.clear();
    // The data packet that did not go out had sequence 2.
    EXPECT_FALSE(second.feed(wire_packet(2, 'N', {})));
    EXPECT_TRUE(logged("NAK received with no packet to retransmit"));
    EXPECT_TRUE(second.sent.empty());
}

using KermitDeathTest = KermitTest;

// EXPECT_DEATH runs its statement in a child process, so this process's link and heap are
// untouched and TearDown's heap check still holds. The empty pattern accepts whatever message is
// printed.
TEST_F(KermitDeathTest, MisuseIsFatal) {
    EXPECT_DEATH(kermit_alloc(nullptr, nullptr), "");
    ScriptedLink link;
    uint8_t byte = 0;
    EXPECT_DEATH(kermit_feed_serial_data(link.kermit, nullptr, 1), "");
    EXPECT_DEATH(kermit_feed_serial_data(link.kermit, &byte, 0), "");
    ASSERT_TRUE(kermit_start(link.kermit, 2));
    EXPECT_DEATH(kermit_start(link.kermit, 2), "");
}

} // namespace
