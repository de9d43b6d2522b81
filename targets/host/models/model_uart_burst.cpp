// USART model: the hardware layer's transmit loop without a time-out, run here with the UART's
// own events held (see model_uart_tx_burst).
//
// While that loop waits for room in the FIFO, usually nothing happens but the transmitter ending
// a frame and the peer sampling one. Here the loop's polls and those two events run without the
// kernel's queue and busy-wait, with exactly the arithmetic of the loop and its polls (and of
// sim_cpu_skip_quiet_polls and sim_cpu_spend under them), so every cycle, byte and event comes
// out the same. The moment anything else could happen (another event or a tick is due, an
// interrupt could be taken, the device-time limit is near), the events go back to the queue and
// the kernel finishes the round as the plain loop would.
#include "model_uart_i.h"

using namespace uart_model;

namespace {

bool burst_enabled = true;
uint64_t burst_bytes = 0;

struct Burst {
    ModelUart* u;
    // The peer's line as last seen, what follows from it, and whether frames of the device's bit
    // time and stop length were found to be read whole at it (see uart_line::decode_whole).
    bool peer_known;
    ModelUartLineFormat peer_line;
    uart_line::BitTime peer_bit;
    uart_line::Format peer_format;
    uint64_t peer_span; // from a frame's edge to the peer's last sample
    bool whole_known;
    uint64_t whole_num, whole_den;
    uint8_t whole_stop_half;
    uint64_t next;  // first timed point of anything else
    uint64_t limit; // device-time limit (0: none)
    // Whole cycles of a device bit for these registers (0: no valid rate), and its reciprocal.
    uint32_t cr1, brr, presc;
    uint64_t bit;
    uint64_t bit_inverse;
};

// The first held event: the earlier, and at the same cycle the one scheduled first, as the
// queue would order them.
inline bool next_held(const ModelUart* u, uint64_t* cycle, bool* tx) {
    if (u->peer_event == 0 || u->tx_event == 0) {
        *tx = u->tx_event != 0;
        *cycle = *tx ? u->tx_end_cycle : u->peer_event_cycle;
        return (u->tx_event | u->peer_event) != 0;
    }
    *tx = u->tx_end_cycle != u->peer_event_cycle ? u->tx_end_cycle < u->peer_event_cycle
                                                 : u->tx_event < u->peer_event;
    *cycle = *tx ? u->tx_end_cycle : u->peer_event_cycle;
    return true;
}

// True when only the held events and this loop may act now.
bool quiet(Burst* b) {
    uint64_t held;
    bool tx;
    if (!sim_cpu_quiet(&b->next, &b->limit)) {
        return false;
    }
    return !next_held(b->u, &held, &tx) || held > sim_time_cycles();
}

uint64_t bit_cycles(Burst* b) {
    const ModelUart* u = b->u;
    if (u->cr1 != b->cr1 || u->brr != b->brr || u->presc != b->presc) {
        b->cr1 = u->cr1;
        b->brr = u->brr;
        b->presc = u->presc;
        uart_line::BitTime bit;
        b->bit = device_bit(u, &bit) ? bit_whole_cycles(bit) : 0;
        b->bit_inverse = b->bit != 0 ? UINT64_MAX / b->bit : 0;
    }
    return b->bit;
}

// n / bit, rounded down, by a multiplication.
uint64_t per_bit(const Burst* b, uint64_t n) {
    if (n >> 32 != 0) {
        return n / b->bit;
    }
    uint64_t q = (uint64_t)(((unsigned __int128)n * b->bit_inverse) >> 64);
    return n - q * b->bit >= b->bit ? q + 1 : q;
}

// ---- The steady stream --------------------------------------------------------------------------

// Frames alike, back to back from the FIFO, each sampled whole by a peer at a rate of its own:
// the two events reduced to what they do then. Anything else goes to the model's own events.

bool peer_listens(const ModelUart* u) {
    return u->peer != nullptr && u->peer_format.baud != 0;
}

// The peer's bit time, format and sample span, worked out again when its line changed.
void peer_line(Burst* b) {
    const ModelUartLineFormat& now = b->u->peer_format;
    const ModelUartLineFormat& was = b->peer_line;
    if (b->peer_known && now.baud == was.baud && now.data_bits == was.data_bits &&
        now.parity == was.parity && now.stop_bits == was.stop_bits) {
        return;
    }
    b->peer_known = true;
    b->peer_line = now;
    b->peer_bit = peer_bit(b->u);
    b->peer_format = peer_line_format(b->u);
    b->peer_span = uart_line::decode_done(0, b->peer_bit, b->peer_format);
    b->whole_known = false;
}

// The end of a frame with the next word waiting: tx_done, then the peer's search for the frame.
void stream_tx_done(void* context) {
    Burst* b = static_cast<Burst*>(context);
    ModelUart* u = b->u;
    uart_line::FrameList& frames = u->tx_line.frames;
    const uart_line::Frame& last = frames.back();
    uart_line::BitTime bit;
    const uart_line::Format format = device_format(u);
    if (u->tx_count == 0 || !enabled(u) || (u->cr1 & MODEL_UART_CR1_TE) == 0 || !tx_keeps_irq(u) ||
        !peer_listens(u) || u->peer_event != 0 || !device_bit(u, &bit) || last.cut != UINT64_MAX ||
        last.bit.num != bit.num || last.bit.den != bit.den || last.count != 1U + format.word_bits ||
        last.stop_half != format.stop_half) {
        tx_done(u);
        return;
    }
    u->tx_event = 0;
    // The transmitter stays busy: the next word starts as this frame ends.
    const uint64_t free_at = last.end_at;
    const uint64_t last_start = last.start;
    const uint64_t stop_offset = last.stop_at - last.start;
    const uint64_t end_offset = last.end_at - last.start;
    u->tx_free_at = free_at;
    const uint16_t word = u->tx_fifo[u->tx_head];
    u->tx_head = (u->tx_head + 1) % MODEL_UART_FIFO_SIZE;
    u->tx_count--;
    const uint64_t now = now_sub();
    const uint64_t start = free_at + uart_line::kSubPerCycle > now ? free_at : now;
    // The frame as frame_make gives it: the same shape as the last one, so the same offsets.
    const uint32_t w = uart_line::frame_word(word, format);
    uart_line::Frame& f = frames.append();
    f.start = start;
    f.bit.num = bit.num;
    f.bit.den = bit.den;
    f.bits = w << 1;
    f.count = (uint16_t)(1U + format.word_bits);
    f.stop_half = format.stop_half;
    f.cut = UINT64_MAX;
    f.word = (uint16_t)w;
    f.stop_at = start + stop_offset;
    f.end_at = start + end_offset;
    u->tx_frames++;
    u->tx_end_cycle = sub_to_cycle(f.end_at);
    u->tx_event = schedule(u, u->tx_end_cycle, tx_done, &u->tx_end_cycle);

    // The peer's next falling edge: this frame's start bit, when what is left of the frame before
    // from where it hunts is high (as uart_line::line_next_fall finds it).
    const size_t n = frames.size();
    const uint64_t hunt = u->peer_hunt;
    const bool after_last = n >= 2 && last_start < hunt && hunt >= frames[n - 2].stop_at;
    if (hunt > start || !after_last) {
        peer_schedule(u);
        return;
    }
    peer_line(b);
    u->peer_edge = start;
    const uint64_t done = start + b->peer_span;
    u->peer_event = schedule(u, sub_to_cycle(done), peer_sample, &u->peer_event_cycle);
}

// The peer's sample of the newest frame, read whole.
void stream_peer_sample(void* context) {
    Burst* b = static_cast<Burst*>(context);
    ModelUart* u = b->u;
    const uart_line::FrameList& frames = u->tx_line.frames;
    if (!peer_listens(u) || frames.empty()) {
        peer_sample(u);
        return;
    }
    const uart_line::Frame& f = frames.back();
    peer_line(b);
    const uart_line::Format format = b->peer_format;
    if (f.start != u->peer_edge || f.cut != UINT64_MAX || f.count != format.word_bits + 1U ||
        (f.bits & 1U) != 0) {
        peer_sample(u);
        return;
    }
    if (!b->whole_known || f.bit.num != b->whole_num || f.bit.den != b->whole_den ||
        f.stop_half != b->whole_stop_half) {
        uart_line::Decoded d;
        if (!uart_line::decode_whole(u->tx_line, u->peer_edge, b->peer_bit, format, &d)) {
            peer_sample(u);
            return;
        }
        b->whole_known = true;
        b->whole_num = f.bit.num;
        b->whole_den = f.bit.den;
        b->whole_stop_half = f.stop_half;
    }
    u->peer_event = 0;
    const uint16_t word = (uint16_t)((f.bits >> 1) & ((1U << format.word_bits) - 1U));
    const uint8_t errors = uart_line::parity_fails(word, format) ? ModelUartErrorParity : 0;
    u->peer_hunt = u->peer_edge + b->peer_span;
    uart_line::line_trim(u->tx_line, u->peer_hunt);
    // Nothing follows the newest frame, and its stop bits are high from the sample on: the
    // search finds no edge (peer_schedule would schedule nothing).
    u->peer(u, data_of(u, word), errors, u->peer_context);
}

// The rest of a round of polling handed to the kernel: `remaining` cycles of its spend.
void hand_over(Burst* b, uint64_t remaining) {
    release_events(b->u);
    if (remaining != 0) {
        sim_cpu_spend(remaining);
    }
}

enum class Round { Done, HandedOver, NotStarted };

// One round of polling, as the hardware layer makes it: a step of the frame's time left, at most
// a bit and at least one poll; the quiet ones skipped (model_uart_tx_steady_polls,
// sim_cpu_skip_quiet_polls); then the step is spent. HandedOver: the kernel finished it;
// NotStarted: nothing was done and the events are released (the loop's own poll must make it).
// Flattened: its small calls into the kernel and the transmitter are the round's cost.
[[gnu::flatten]] Round poll_round(Burst* b) {
    ModelUart* u = b->u;
    const uint64_t bit = bit_cycles(b);
    if (!u->tx_busy || bit == 0) {
        release_events(u);
        return Round::NotStarted;
    }
    uint64_t now = sim_time_cycles();
    uint64_t left = u->tx_end_cycle > now ? u->tx_end_cycle - now : 0;
    uint64_t step = left < bit ? left : bit;
    step = step < SIM_CPU_POLL_CYCLES ? SIM_CPU_POLL_CYCLES : step;
    uint64_t held;
    bool tx;

    // The quiet polls, up to the first timed point with the held events counted in: the least
    // of those and of model_uart_tx_steady_polls, the two divisions by the bit fused into one.
    const uint64_t first = next_held(u, &held, &tx) && held < b->next ? held : b->next;
    const uint64_t span = first - now - 1;
    uint64_t count;
    if (bit < SIM_CPU_POLL_CYCLES) {
        count = span / step; // every poll the smallest step
    } else if (left < bit) {
        count = span >= step ? 1 : 0; // one step to the frame's end
    } else {
        // Whole bits while at least one is left: both bounds in the same unit.
        count = per_bit(b, span < left ? span : left);
    }
    if (count != 0) {
        const uint64_t to = now + count * step;
        if (b->limit != 0 && to > b->limit) {
            release_events(u);
            return Round::NotStarted;
        }
        sim_cpu_move_quiet(to);
        now = to;
        left = u->tx_end_cycle > now ? u->tx_end_cycle - now : 0;
        step = left < bit ? left : bit;
        step = step < SIM_CPU_POLL_CYCLES ? SIM_CPU_POLL_CYCLES : step;
    }

    // The round's spend, through the held events it reaches.
    uint64_t remaining = step;
    while (remaining != 0) {
        const uint64_t target = now + remaining;
        const bool have = next_held(u, &held, &tx);
        if (b->next <= target && (!have || b->next <= held)) {
            // A tick that only counts passes here; anything else is the kernel's.
            const uint64_t at = b->next;
            if ((have && held == at) || !sim_cpu_pass_quiet_tick()) {
                hand_over(b, remaining);
                return Round::HandedOver;
            }
            remaining -= at - now;
            now = at;
            if (!quiet(b)) {
                hand_over(b, remaining);
                return Round::HandedOver;
            }
            continue;
        }
        if (have && held <= target) {
            if (b->limit != 0 && held > b->limit) {
                hand_over(b, remaining);
                return Round::HandedOver;
            }
            remaining -= held - now;
            now = held;
            do {
                // The end of a frame, with the line kept and a peer that samples on its own,
                // touches nothing but the UART: no need to look around after it.
                const bool inside =
                    tx && tx_keeps_irq(u) && (u->peer == nullptr || u->peer_format.baud != 0);
                sim_event_run_held(held, tx ? stream_tx_done : stream_peer_sample, b);
                if (!inside && !sim_cpu_quiet(&b->next, &b->limit)) {
                    // What the event started runs now, as after any event.
                    release_events(u);
                    sim_cpu_run_due();
                    hand_over(b, remaining);
                    return Round::HandedOver;
                }
            } while (next_held(u, &held, &tx) && held <= now);
            continue;
        }
        if (b->limit != 0 && target > b->limit) {
            hand_over(b, remaining);
            return Round::HandedOver;
        }
        sim_cpu_move_quiet(target);
        now = target;
        remaining = 0;
    }
    return Round::Done;
}

} // namespace

void model_uart_set_tx_burst(bool on) {
    burst_enabled = on;
}

uint64_t model_uart_tx_burst_bytes(void) {
    return burst_bytes;
}

size_t model_uart_tx_burst(ModelUart* uart, const uint8_t* data, size_t size) {
    Burst b{};
    b.u = uart;
    b.cr1 = ~uart->cr1; // worked out at the first round
    if (!burst_enabled || !quiet(&b) || !hold_events(uart)) {
        return 0;
    }
    // Without the held events, the next timed point may be later.
    if (!quiet(&b)) {
        release_events(uart);
        return 0;
    }
    const uint32_t tx_interrupts = MODEL_UART_CR1_TCIE | MODEL_UART_CR1_TXFNFIE;
    size_t sent = 0;
    // Between rounds only the loop's own writes act: the rounds check after every event.
    while (sent < size) {
        if (uart->tx_count < fifo_size(uart)) { // TXFNF
            // A write that may raise the interrupt could run its handler at once.
            if ((uart->cr1 & tx_interrupts) != 0) {
                break;
            }
            if (tx_keeps_irq(uart)) {
                tx_write(uart, data[sent++]);
            } else {
                model_uart_write(uart, ModelUartRegTdr, data[sent++]);
            }
            continue;
        }
        const Round round = poll_round(&b);
        if (round == Round::HandedOver) {
            burst_bytes += sent;
            return sent;
        }
        if (round == Round::NotStarted) {
            break;
        }
    }
    release_events(uart);
    burst_bytes += sent;
    return sent;
}
