// The SiWx917 model's Kermit receiver on its own: its send-init answer, long packets with
// prefixed bytes, NAKs for bad checks, wrong sequence numbers and time-outs, a repeated answer
// for a repeated packet, and the error packet when it gives up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "si917_kermit.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint8_t tochar(uint32_t x) {
    return (uint8_t)(x + 32);
}

uint8_t check(const Bytes& p, size_t from, size_t to) {
    uint32_t s = 0;
    for (size_t i = from; i < to; i++) {
        s += p[i];
    }
    s &= 0xFF;
    return tochar((s + (s >> 6)) & 63);
}

Bytes normal(uint8_t seq, char type, const std::string& data) {
    Bytes p = {0x01, tochar((uint32_t)data.size() + 3), tochar(seq), (uint8_t)type};
    p.insert(p.end(), data.begin(), data.end());
    p.push_back(check(p, 1, p.size()));
    p.push_back('\r');
    return p;
}

Bytes extended(uint8_t seq, char type, const std::string& data) {
    const uint32_t n = (uint32_t)data.size() + 1;
    Bytes p = {0x01, tochar(0), tochar(seq), (uint8_t)type, tochar(n / 95), tochar(n % 95)};
    p.push_back(check(p, 1, p.size()));
    p.insert(p.end(), data.begin(), data.end());
    p.push_back(check(p, 1, p.size()));
    p.push_back('\r');
    return p;
}

struct Receiver {
    Si917KermitRx rx;
    std::vector<Bytes> sent;
    uint32_t armed_ms = 0;

    explicit Receiver(uint16_t max_ext = 4096) {
        rx.start(max_ext, Si917KermitRx::Hooks{[this](const Bytes& p) { sent.push_back(p); },
                                               [this](uint32_t ms) { armed_ms = ms; }, nullptr});
    }

    // The first result that ends the transfer, else Busy.
    Si917KermitRx::Result feed(const Bytes& p) {
        Si917KermitRx::Result r = Si917KermitRx::Result::Busy;
        for (uint8_t c : p) {
            Si917KermitRx::Result one = rx.feed(c);
            if (r == Si917KermitRx::Result::Busy) {
                r = one;
            }
        }
        return r;
    }

    // Type and sequence number of the last answer.
    std::string last() const {
        const Bytes& p = sent.back();
        return std::string(1, (char)p[3]) + std::to_string(p[2] - 32);
    }
};

const std::string kInit = std::string("~") + (char)tochar(2) + " @-#N1 \"" + " " + "_W";

} // namespace

TEST(Si917KermitRx, AnswersTheSendInitWithItsOwnParameters) {
    Receiver r(4096);
    r.feed(normal(0, 'S', kInit));
    ASSERT_EQ(r.sent.size(), 1U);
    const Bytes& ack = r.sent[0];
    ASSERT_EQ(ack.size(), 13U + 6U);
    EXPECT_EQ(r.last(), "Y0");
    EXPECT_EQ(ack[4], tochar(94));             // normal length
    EXPECT_EQ(ack[4 + 9], tochar(2));          // long packets
    EXPECT_EQ(ack[4 + 11], tochar(4096 / 95)); // long length, high part
    EXPECT_EQ(ack[4 + 12], tochar(4096 % 95)); // low part
    EXPECT_EQ(ack[17], check(ack, 1, 17));     // its own block check
    EXPECT_EQ(r.armed_ms, 2000U);              // the sender's time-out
}

TEST(Si917KermitRx, StoresLongPacketsAndNaksWhatItCannotTrust) {
    Receiver r;
    r.feed(normal(0, 'S', kInit));
    r.feed(normal(1, 'F', "FIRMWA.RPS"));
    // 0x0D, '#', 0x7F, 0x8D and 0xE5 as the sender encodes them.
    const std::string encoded = std::string("#M##") + "#?" + "#\xCD" + "\xE5" + "abc";
    r.feed(extended(2, 'D', encoded));
    EXPECT_EQ(r.last(), "Y2");

    Bytes damaged = extended(3, 'D', "xyz");
    damaged[8] ^= 0x04;
    r.feed(damaged);
    EXPECT_EQ(r.last(), "N3");
    r.feed(extended(3, 'D', "xyz"));
    EXPECT_EQ(r.last(), "Y3");
    // The sender did not hear that answer and sends the packet again: same answer, no copy.
    const size_t before = r.sent.size();
    r.feed(extended(3, 'D', "xyz"));
    EXPECT_EQ(r.sent.size(), before + 1);
    EXPECT_EQ(r.last(), "Y3");
    // Out of step, or a bad header check: NAK for the packet it waits for.
    r.feed(extended(9, 'D', "q"));
    EXPECT_EQ(r.last(), "N4");
    Bytes header = extended(4, 'D', "q");
    header[6] ^= 0x01;
    r.feed(header);
    EXPECT_EQ(r.last(), "N4");

    r.feed(normal(4, 'Z', ""));
    EXPECT_EQ(r.feed(normal(5, 'B', "")), Si917KermitRx::Result::Done);
    EXPECT_EQ(r.last(), "Y5");
    const std::string want = std::string("\r#\x7F\x8D\xE5", 5) + "abc" + "xyz";
    EXPECT_EQ(std::string(r.rx.file().begin(), r.rx.file().end()), want);
    EXPECT_EQ(r.rx.naks(), 3U);
}

TEST(Si917KermitRx, GivesUpWithAnErrorPacketAfterTenFailures) {
    Receiver r;
    r.feed(normal(0, 'S', kInit));
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(r.rx.timeout(), Si917KermitRx::Result::Busy);
        EXPECT_EQ(r.last(), "N1");
    }
    EXPECT_EQ(r.rx.timeout(), Si917KermitRx::Result::Aborted);
    EXPECT_EQ(r.sent.back()[3], 'E');
    EXPECT_EQ(r.armed_ms, 0U);
    EXPECT_EQ(r.rx.timeouts(), 11U);
}
