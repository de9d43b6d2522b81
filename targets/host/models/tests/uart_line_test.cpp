// Serial lines: a receiver reading whole characters gets the same words, errors and times as one
// sampling every bit, and falls back to the bits whenever the frames do not match it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../model_uart_line.h"
#include "model_uart.h"

using namespace uart_line;

namespace {

constexpr uint64_t kClockSub = 160'000'000ULL * kSubPerCycle;

BitTime at_baud(uint64_t baud) {
    return BitTime{kClockSub, baud};
}

// The device's rate from a divisor (oversampling by 16, no prescaler).
BitTime from_divisor(uint64_t div) {
    return BitTime{div * kSubPerCycle, 1};
}

struct Reading {
    uint16_t word;
    uint8_t errors;
    uint64_t edge;
    uint64_t done;
    bool started;
};

// A receiver walking the line: next start bit, decode, on from its last sample. `whole` uses the
// character-level answers where they are given and counts them.
std::vector<Reading> receive(const Line& line, BitTime bit, const Format& format, bool whole,
                             size_t* whole_answers) {
    std::vector<Reading> out;
    uint64_t hunt = 0;
    for (;;) {
        uint64_t edge;
        bool found;
        if (whole && line_next_fall_whole(line, hunt, &found, &edge)) {
            ++*whole_answers;
        } else {
            found = line_next_fall_bits(line, hunt, &edge);
        }
        if (!found) {
            return out;
        }
        Decoded d;
        if (!(whole && decode_whole(line, edge, bit, format, &d))) {
            d = decode_bits(line, edge, bit, format);
        } else {
            ++*whole_answers;
        }
        out.push_back({d.word, d.errors, edge, d.done, d.started});
        hunt = d.done;
    }
}

struct Case {
    const char* name;
    BitTime sender;
    BitTime receiver;
    Format sent;
    Format read;
    bool gaps;      // idle time between some frames
    bool breaks;    // a break among the frames
    bool cut;       // the last frame cut short
    bool all_whole; // every answer comes from whole characters
};

Line make_line(const Case& c, std::mt19937* rng) {
    Line line;
    uint64_t t = 1000;
    for (int i = 0; i < 200; i++) {
        if (c.breaks && i == 77) {
            line.frames.push_back(frame_break(t, c.sender, 13));
        } else {
            line.frames.push_back(frame_make(t, c.sender, (uint16_t)((*rng)() & 0x3ff), c.sent));
        }
        t = frame_end(line.frames.back());
        if (c.gaps && i % 5 == 0) {
            t += (*rng)() % 50000;
        }
    }
    if (c.cut) {
        Frame& last = line.frames.back();
        last.cut = frame_edge(last, 4) + 3;
    }
    return line;
}

} // namespace

TEST(UartLine, WholeCharactersReadLikeSampledBits) {
    const Format f8n1{8, 0, 2}, f8e1{9, 1, 2}, f8o2{9, 2, 4}, f7n1{7, 0, 2}, f9n1{9, 0, 2},
        f8n_half{8, 0, 1};
    const Case cases[] = {
        {"same rate 8N1", at_baud(115200), at_baud(115200), f8n1, f8n1, true, false, false, true},
        {"divisor rounding 921600", at_baud(921600), from_divisor(174), f8n1, f8n1, true, false,
         false, true},
        {"divisor rounding 115200", from_divisor(1389), at_baud(115200), f8e1, f8e1, false, false,
         false, true},
        {"odd parity, two stop bits", at_baud(57600), at_baud(57600), f8o2, f8o2, true, false,
         false, true},
        {"7 and 9 bit words", at_baud(230400), at_baud(230400), f7n1, f7n1, false, false, false,
         true},
        {"9 bit words", at_baud(230400), from_divisor(694), f9n1, f9n1, true, false, false, true},
        {"parity read where none is sent", at_baud(115200), at_baud(115200), f9n1, f8e1, true,
         false, false, true},
        {"half a stop bit", at_baud(115200), at_baud(115200), f8n_half, f8n1, false, false, false,
         false},
        {"rate 3 % off", at_baud(115200), at_baud(118656), f8n1, f8n1, true, false, false, false},
        {"rate 8 % off", at_baud(115200), at_baud(124416), f8n1, f8n1, false, false, false, false},
        {"half the rate", at_baud(115200), at_baud(57600), f8n1, f8n1, true, false, false, false},
        {"word length mismatch", at_baud(115200), at_baud(115200), f8n1, f7n1, false, false, false,
         false},
        {"a break among them", at_baud(115200), at_baud(115200), f8n1, f8n1, true, true, false,
         false},
        {"last frame cut", at_baud(115200), at_baud(115200), f8n1, f8n1, false, false, true, false},
    };
    std::mt19937 rng(12);
    for (const Case& c : cases) {
        const Line line = make_line(c, &rng);
        size_t none = 0, answers = 0;
        const std::vector<Reading> bits = receive(line, c.receiver, c.read, false, &none);
        const std::vector<Reading> whole = receive(line, c.receiver, c.read, true, &answers);
        ASSERT_EQ(whole.size(), bits.size()) << c.name;
        for (size_t i = 0; i < bits.size(); i++) {
            EXPECT_EQ(whole[i].started, bits[i].started) << c.name << " frame " << i;
            EXPECT_EQ(whole[i].word, bits[i].word) << c.name << " frame " << i;
            EXPECT_EQ(whole[i].errors, bits[i].errors) << c.name << " frame " << i;
            EXPECT_EQ(whole[i].edge, bits[i].edge) << c.name << " frame " << i;
            EXPECT_EQ(whole[i].done, bits[i].done) << c.name << " frame " << i;
        }
        // Searches (one more than frames: the last finds nothing) and decodes.
        if (c.all_whole) {
            EXPECT_EQ(answers, 2 * bits.size() + 1) << c.name;
            for (size_t i = 0; i < bits.size(); i++) {
                EXPECT_EQ(bits[i].word, line.frames[i].word) << c.name << " frame " << i;
            }
        }
    }
}
