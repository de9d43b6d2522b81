// One direction of a UART wire as a level over virtual time, and a receiver that samples it at a
// rate of its own. Times are in sub-cycles (1/256 of a processor cycle), so rates that do not
// divide the clock still keep their exact frame lengths.
#pragma once

#include <cstdint>
#include <cstddef>
#include <vector>

namespace uart_line {

constexpr uint64_t kSubPerCycle = 256;

// Length of one bit: num / den sub-cycles.
struct BitTime {
    uint64_t num;
    uint64_t den;
};

// What a frame looks like: word bits (parity included) and stop length in half bits.
struct Format {
    uint8_t word_bits; // 7, 8, 9 or 10
    uint8_t parity;    // 0 none, 1 even, 2 odd: the last word bit is the parity bit
    uint8_t stop_half; // 1, 2, 3 or 4
};

struct Frame {
    uint64_t start;
    BitTime bit;
    uint32_t bits;     // bit 0 is the start bit, then the word, first bit on the wire first
    uint16_t count;    // bits in `bits` (start and word); bits beyond 32 are low
    uint8_t stop_half; // high stop bits after them
    uint64_t cut;      // the sender stopped here: high from then on (UINT64_MAX: never)
    uint16_t word;     // the word it carries, for a receiver that follows the sender exactly
    uint64_t stop_at;  // start of the stop bits and natural end (kept: read for every sample)
    uint64_t end_at;
};

// Frames in time order. Dropping the oldest only moves the start, so the searches over a line
// walk one block of memory.
class FrameList {
  public:
    bool empty() const {
        return head_ == items_.size();
    }
    size_t size() const {
        return items_.size() - head_;
    }
    const Frame* begin() const {
        return items_.data() + head_;
    }
    const Frame* end() const {
        return items_.data() + items_.size();
    }
    Frame& operator[](size_t i) {
        return items_[head_ + i];
    }
    const Frame& operator[](size_t i) const {
        return items_[head_ + i];
    }
    Frame& back() {
        return items_.back();
    }
    const Frame& back() const {
        return items_.back();
    }
    void push_back(const Frame& frame) {
        append() = frame;
    }
    // A new last frame for the caller to fill in.
    Frame& append() {
        // Dropped frames are removed in batches, when they are at least half of the list.
        if (head_ >= 32 && head_ >= items_.size() / 2) {
            items_.erase(items_.begin(), items_.begin() + (ptrdiff_t)head_);
            head_ = 0;
        }
        items_.emplace_back();
        return items_.back();
    }
    void pop_front() {
        head_++;
    }

  private:
    std::vector<Frame> items_;
    size_t head_ = 0;
};

struct Line {
    FrameList frames; // in time order, never overlapping
};

// Start of bit i of a frame (i == count: start of the stop bits).
inline uint64_t frame_edge(const Frame& frame, uint32_t i) {
    return frame.start + (uint64_t)i * frame.bit.num / frame.bit.den;
}
// End of the frame: after the stop bits, or where it was cut.
inline uint64_t frame_end(const Frame& frame) {
    return frame.end_at < frame.cut ? frame.end_at : frame.cut;
}

// The word bits a frame in `format` carries for `word`: its data bits, then the parity bit.
inline uint32_t frame_word(uint16_t word, const Format& format) {
    const uint8_t data_bits = format.word_bits - (format.parity != 0 ? 1 : 0);
    uint32_t w = word & ((1U << data_bits) - 1U);
    if (format.parity != 0) {
        const uint32_t ones = (uint32_t)__builtin_popcount(w);
        w |= (format.parity == 1 ? (ones & 1U) : ((ones & 1U) ^ 1U)) << data_bits;
    }
    return w;
}
// True when a word read in `format` (parity bit included) fails its parity.
inline bool parity_fails(uint16_t word, const Format& format) {
    const uint32_t ones = (uint32_t)__builtin_popcount(word);
    return format.parity != 0 && (ones & 1U) != (format.parity == 1 ? 0U : 1U);
}

// The frame carrying `word` in `format`, starting at `start`.
Frame frame_make(uint64_t start, BitTime bit, uint16_t word, const Format& format);
// The same, filled in where it lies.
void frame_make_in(Frame* frame, uint64_t start, BitTime bit, uint16_t word, const Format& format);
// A low level for `bits` bit times, then a high one.
Frame frame_break(uint64_t start, BitTime bit, uint16_t bits);

uint64_t line_end(const Line& line); // 0 for an empty line
bool line_level(const Line& line, uint64_t t);
// First time >= from at which the level falls.
bool line_next_fall(const Line& line, uint64_t from, uint64_t* at);
// The same from the frames as a whole, without looking at their bits: false when it cannot
// tell (`from` inside a frame's word, a frame without a start bit); else `found` and `at`.
bool line_next_fall_whole(const Line& line, uint64_t from, bool* found, uint64_t* at);
// The same bit by bit, whatever the frames.
bool line_next_fall_bits(const Line& line, uint64_t from, uint64_t* at);
// First time > after at which the level changes.
bool line_next_change(const Line& line, uint64_t after, uint64_t* at);
// Drops frames no receiver can look at any more: all but the last one that ends before `t`.
void line_trim(Line& line, uint64_t t);

// What a receiver read from a frame whose start bit fell at `edge`.
struct Decoded {
    bool started;   // false: the start bit did not hold (a glitch), nothing was received
    uint16_t word;  // every word bit, parity included
    uint8_t errors; // ModelUartError bits: framing, noise, parity
    uint64_t done;  // time of the last sample (the stop bit)
};

// Three samples around the middle of every bit, as the hardware takes them: a disagreement
// among them is noise, the majority is the level.
// A whole character when the frame at `edge` matches the receiver (rate, length, whole up to
// the stop sample), bit by bit otherwise: a mismatch, a break, a cut frame, noise.
Decoded decode(const Line& line, uint64_t edge, BitTime bit, const Format& format);
// The character of a matching frame without sampling it; false when the frame does not match.
bool decode_whole(const Line& line, uint64_t edge, BitTime bit, const Format& format, Decoded* out);
// Sampling every bit, whatever the frame.
Decoded decode_bits(const Line& line, uint64_t edge, BitTime bit, const Format& format);
// When `decode` would take its last sample.
uint64_t decode_done(uint64_t edge, BitTime bit, const Format& format);

// Automatic baud-rate detection from the frame starting at `edge`: 0 start bit, 1 falling edge,
// 2 0x7F frame, 3 0x55 frame. On success `bit` is the measured bit time; `done` is when the
// measurement (success or failure) is over.
bool measure(const Line& line, uint64_t edge, uint8_t mode, BitTime* bit, uint64_t* done);

} // namespace uart_line
