#include "model_uart_line.h"

#include <algorithm>

#include "model_uart.h"

namespace uart_line {

namespace {

// Bit times stay below 2^36 sub-cycles and frames below 64 bits, so 64 bits hold every
// product here.
uint64_t scale(uint64_t count, BitTime bit) {
    return count * bit.num / bit.den;
}

// Index of the frame that starts last at or before t, or of the first frame when none does.
size_t frame_at(const Line& line, uint64_t t) {
    // Mostly asked about the newest frame.
    const size_t n = line.frames.size();
    if (n != 0 && line.frames[n - 1].start <= t) {
        return n - 1;
    }
    auto it = std::upper_bound(line.frames.begin(), line.frames.end(), t,
                               [](uint64_t v, const Frame& f) { return v < f.start; });
    return it == line.frames.begin() ? 0 : (size_t)(it - line.frames.begin()) - 1;
}

bool level_before(const Line& line, uint64_t t) {
    return t == 0 ? true : line_level(line, t - 1);
}

bool frame_bit(const Frame& f, uint32_t i) {
    return i < 32 ? ((f.bits >> i) & 1U) != 0 : false;
}

// The level of a frame at t, idle (high) outside it.
bool frame_level(const Frame& f, uint64_t t) {
    if (t < f.start || t >= f.stop_at || t >= f.cut) {
        return true; // idle or stop bits
    }
    uint64_t i = (t - f.start) * f.bit.den / f.bit.num;
    while (i + 1 <= f.count && frame_edge(f, (uint32_t)i + 1) <= t) {
        i++;
    }
    while (i > 0 && frame_edge(f, (uint32_t)i) > t) {
        i--;
    }
    return frame_bit(f, (uint32_t)i);
}

// Every time at or after `from` where the level may change, in order, with the levels just
// before and at it, until `stop` says so.
template <typename Stop> bool scan(const Line& line, uint64_t from, Stop stop, uint64_t* at) {
    for (size_t k = frame_at(line, from); k < line.frames.size(); k++) {
        const Frame& f = line.frames[k];
        const uint64_t end = frame_end(f);
        if (end < from) {
            continue;
        }
        for (uint32_t i = 0; i <= f.count + 1U; i++) {
            uint64_t c = i <= f.count ? frame_edge(f, i) : end;
            const bool inside = c < end;
            if (!inside) {
                c = end; // cut short: nothing after the cut belongs to this frame
                i = f.count + 1U;
            }
            if (c < from) {
                continue;
            }
            bool before, level;
            if (inside) {
                // Between two of the frame's own edges, read its bits directly.
                level = i < f.count ? frame_bit(f, i) : true;
                before = i == 0 ? level_before(line, c) : frame_bit(f, i - 1);
            } else {
                level = line_level(line, c);
                before = level_before(line, c);
            }
            if (stop(before, level)) {
                *at = c;
                return true;
            }
        }
    }
    return false;
}

} // namespace

// Fills in the frame's cached edges. Their distances from the start depend only on the bit time
// and the frame's shape: the last ones worked out are kept, as a line sends frame after frame
// alike. The frame is filled in place: a copy of it (or of a key) made of separate stores and
// read back at once would stall.
static void frame_complete(Frame* frame) {
    static uint64_t last_num = 0, last_den = 0, last_stop = 0, last_end = 0;
    static uint16_t last_count = 0;
    static uint8_t last_stop_half = 0;
    if (last_num != frame->bit.num || last_den != frame->bit.den || last_count != frame->count ||
        last_stop_half != frame->stop_half || last_den == 0) {
        last_num = frame->bit.num;
        last_den = frame->bit.den;
        last_count = frame->count;
        last_stop_half = frame->stop_half;
        last_stop = scale(frame->count, frame->bit);
        last_end = scale(2U * frame->count + frame->stop_half,
                         BitTime{frame->bit.num, 2 * frame->bit.den});
    }
    frame->stop_at = frame->start + last_stop;
    frame->end_at = frame->start + last_end;
}

static void frame_fill(Frame* f, uint64_t start, BitTime bit, uint32_t bits, uint16_t count,
                       uint8_t stop_half, uint16_t word) {
    f->start = start;
    f->bit.num = bit.num;
    f->bit.den = bit.den;
    f->bits = bits;
    f->count = count;
    f->stop_half = stop_half;
    f->cut = UINT64_MAX;
    f->word = word;
    frame_complete(f);
}

void frame_make_in(Frame* frame, uint64_t start, BitTime bit, uint16_t word, const Format& format) {
    const uint32_t w = frame_word(word, format);
    frame_fill(frame, start, bit, w << 1, (uint16_t)(1U + format.word_bits), format.stop_half,
               (uint16_t)w);
}

Frame frame_make(uint64_t start, BitTime bit, uint16_t word, const Format& format) {
    Frame f;
    frame_make_in(&f, start, bit, word, format);
    return f;
}

Frame frame_break(uint64_t start, BitTime bit, uint16_t bits) {
    // Then one bit high, as after a stop bit.
    Frame f;
    frame_fill(&f, start, bit, 0, bits, 2, 0);
    return f;
}

uint64_t line_end(const Line& line) {
    return line.frames.empty() ? 0 : frame_end(line.frames.back());
}

bool line_level(const Line& line, uint64_t t) {
    return line.frames.empty() ? true : frame_level(line.frames[frame_at(line, t)], t);
}

bool line_next_fall_bits(const Line& line, uint64_t from, uint64_t* at) {
    return scan(
        line, from, [](bool before, bool level) { return before && !level; }, at);
}

bool line_next_fall_whole(const Line& line, uint64_t from, bool* found, uint64_t* at) {
    // The first frame starting at or after `from`, and the one before it: mostly the newest
    // frame or none.
    const size_t n = line.frames.size();
    const Frame* it;
    if (n == 0 || line.frames[n - 1].start < from) {
        it = line.frames.end();
    } else if (n == 1 || line.frames[n - 2].start < from) {
        it = line.frames.end() - 1;
    } else {
        it = std::lower_bound(line.frames.begin(), line.frames.end(), from,
                              [](const Frame& f, uint64_t v) { return f.start < v; });
    }
    if (it != line.frames.begin()) {
        // What is left of the frame before from `from` on must be high: its stop bits, or after
        // the point where it was cut. Then it cannot fall before the next frame.
        const Frame& p = *(it - 1);
        if (from < std::min(p.stop_at, p.cut)) {
            return false;
        }
        if (it != line.frames.end() && p.cut != UINT64_MAX && it->start <= p.cut) {
            return false; // cut right where the next frame starts: the level before is its data
        }
    }
    if (it == line.frames.end()) {
        *found = false;
        return true;
    }
    if ((it->bits & 1U) != 0 || it->count == 0 || it->cut <= it->start) {
        return false; // no start bit: the bit-level search knows what follows
    }
    *found = true;
    *at = it->start;
    return true;
}

bool line_next_fall(const Line& line, uint64_t from, uint64_t* at) {
    bool found;
    if (line_next_fall_whole(line, from, &found, at)) {
        return found;
    }
    return line_next_fall_bits(line, from, at);
}

bool line_next_change(const Line& line, uint64_t after, uint64_t* at) {
    return scan(
        line, after + 1, [](bool before, bool level) { return before != level; }, at);
}

void line_trim(Line& line, uint64_t t) {
    while (line.frames.size() >= 2 && frame_end(line.frames[1]) < t) {
        line.frames.pop_front();
    }
}

namespace {

uint64_t middle(uint64_t edge, BitTime bit, uint32_t k) {
    return edge + scale(2U * k + 1U, BitTime{bit.num, 2 * bit.den});
}

uint64_t sample_spread(BitTime bit) {
    return scale(1, BitTime{bit.num, 16 * bit.den});
}

} // namespace

uint64_t decode_done(uint64_t edge, BitTime bit, const Format& format) {
    // From the edge, the same for every frame at one rate and length: kept for the last pair.
    static uint64_t last_num = 0, last_den = 0, last_span = 0;
    static uint8_t last_word_bits = 0;
    if (last_num != bit.num || last_den != bit.den || last_word_bits != format.word_bits ||
        last_den == 0) {
        last_num = bit.num;
        last_den = bit.den;
        last_word_bits = format.word_bits;
        last_span = middle(0, bit, format.word_bits + 1U) + sample_spread(bit);
    }
    return edge + last_span;
}

bool decode_whole(const Line& line, uint64_t edge, BitTime bit, const Format& format,
                  Decoded* out) {
    if (line.frames.empty()) {
        return false;
    }
    const Frame& f = line.frames[frame_at(line, edge)];
    if (f.start != edge || f.count != format.word_bits + 1U) {
        return false;
    }
    if ((f.bits & 1U) != 0) {
        return false;
    }
    // Every sample (three around each middle) must fall inside the sender's bit it is meant
    // for, and the stop bit's inside the frame's stop bits: then each reads that bit with no
    // disagreement, whatever the two rates are. Frames after this one start after its end.
    // Relative to the edge that depends only on the two rates and the formats: the last pair
    // checked is remembered (a whole frame, never cut, is the usual case).
    // Kept field by field, so nothing is copied as a whole (see frame_complete).
    static uint64_t last_receiver_num = 0, last_receiver_den = 0, last_sender_num = 0,
                    last_sender_den = 0;
    static uint8_t last_word_bits = 0, last_stop_half = 0;
    static bool last_fits = false;
    const bool whole = f.cut == UINT64_MAX;
    if (!whole || last_receiver_num != bit.num || last_receiver_den != bit.den ||
        last_sender_num != f.bit.num || last_sender_den != f.bit.den ||
        last_word_bits != format.word_bits || last_stop_half != f.stop_half) {
        bool fits = true;
        const uint64_t spread = sample_spread(bit);
        for (uint32_t k = 0; k <= format.word_bits && fits; k++) {
            const uint64_t t = middle(edge, bit, k);
            fits = t - spread >= frame_edge(f, k) && t + spread < frame_edge(f, k + 1);
        }
        const uint64_t stop = middle(edge, bit, format.word_bits + 1U);
        fits = fits && stop - spread >= f.stop_at && stop + spread < frame_end(f);
        if (whole) {
            last_receiver_num = bit.num;
            last_receiver_den = bit.den;
            last_sender_num = f.bit.num;
            last_sender_den = f.bit.den;
            last_word_bits = format.word_bits;
            last_stop_half = f.stop_half;
            last_fits = fits;
        } else if (!fits) {
            return false;
        }
        if (whole && !fits) {
            return false;
        }
    } else if (!last_fits) {
        return false;
    }
    // Field by field into the caller's record (see frame_complete).
    const uint16_t word = (uint16_t)((f.bits >> 1) & ((1U << format.word_bits) - 1U));
    const uint8_t errors = parity_fails(word, format) ? ModelUartErrorParity : 0;
    out->started = true;
    out->word = word;
    out->errors = errors;
    out->done = decode_done(edge, bit, format);
    return true;
}

Decoded decode(const Line& line, uint64_t edge, BitTime bit, const Format& format) {
    Decoded d;
    if (!decode_whole(line, edge, bit, format, &d)) {
        d = decode_bits(line, edge, bit, format);
    }
    return d;
}

Decoded decode_bits(const Line& line, uint64_t edge, BitTime bit, const Format& format) {
    const uint64_t spread = sample_spread(bit);
    bool noise = false;
    // Samples only move forward: follow the frames instead of searching for each.
    size_t k_frame = line.frames.empty() ? 0 : frame_at(line, edge);
    auto level = [&](uint64_t t) {
        if (line.frames.empty()) {
            return true;
        }
        while (k_frame + 1 < line.frames.size() && line.frames[k_frame + 1].start <= t) {
            k_frame++;
        }
        return frame_level(line.frames[k_frame], t);
    };
    auto sample = [&](uint32_t k) {
        uint64_t t = middle(edge, bit, k);
        int high = level(t - spread) + level(t) + level(t + spread);
        if (high != 0 && high != 3) {
            noise = true;
        }
        return high >= 2;
    };

    Decoded d{};
    if (sample(0)) {
        d.started = false;
        d.done = middle(edge, bit, 0) + spread;
        return d;
    }
    d.started = true;
    for (uint32_t k = 1; k <= format.word_bits; k++) {
        if (sample(k)) {
            d.word |= (uint16_t)(1U << (k - 1));
        }
    }
    if (!sample(format.word_bits + 1U)) {
        d.errors |= ModelUartErrorFraming;
    }
    if (parity_fails(d.word, format)) {
        d.errors |= ModelUartErrorParity;
    }
    if (noise) {
        d.errors |= ModelUartErrorNoise;
    }
    d.done = decode_done(edge, bit, format);
    return d;
}

bool measure(const Line& line, uint64_t edge, uint8_t mode, BitTime* bit, uint64_t* done) {
    // Level changes the mode measures up to, and how many bit times that span.
    static const uint8_t changes_needed[4] = {1, 2, 2, 9};
    static const uint8_t bits_spanned[4] = {1, 2, 8, 9};
    const uint8_t need = changes_needed[mode & 3U];

    uint64_t change[9];
    uint64_t t = edge;
    for (uint8_t i = 0; i < need; i++) {
        if (!line_next_change(line, t, &change[i])) {
            // The line stays idle: the measurement runs out after about a frame.
            uint64_t unit = i == 0 ? 1 : change[0] - edge;
            *done = edge + 11 * unit;
            return false;
        }
        t = change[i];
    }
    const uint64_t span = change[need - 1] - edge;
    *bit = BitTime{span, bits_spanned[mode & 3U]};
    *done = change[need - 1];
    if (mode == 3) {
        // Every edge of 0x55 on its bit boundary, within a quarter of a bit.
        for (uint32_t i = 1; i <= 9; i++) {
            int64_t off = 9 * (int64_t)(change[i - 1] - edge) - (int64_t)(i * span);
            if (4 * (off < 0 ? -off : off) > (int64_t)span) {
                return false;
            }
        }
    }
    return true;
}

} // namespace uart_line
