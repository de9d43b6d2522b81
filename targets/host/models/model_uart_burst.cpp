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
    uint64_t next;  // first timed point of anything else
    uint64_t limit; // device-time limit (0: none)
};

// The first held event: the earlier, and at the same cycle the one scheduled first, as the
// queue would order them.
inline bool next_held(const ModelUart* u, uint64_t* cycle) {
    if (u->peer_event == 0 || u->tx_event == 0) {
        *cycle = u->tx_event != 0 ? u->tx_end_cycle : u->peer_event_cycle;
        return (u->tx_event | u->peer_event) != 0;
    }
    *cycle = u->tx_end_cycle < u->peer_event_cycle ? u->tx_end_cycle : u->peer_event_cycle;
    return true;
}

// True when only the held events and this loop may act now.
bool quiet(Burst* b) {
    uint64_t held;
    if (!sim_cpu_quiet(&b->next, &b->limit)) {
        return false;
    }
    return !next_held(b->u, &held) || held > sim_time_cycles();
}

// The rest of a round of polling handed to the kernel: `remaining` cycles of its spend.
bool hand_over(Burst* b, uint64_t remaining) {
    model_uart_release_events(b->u);
    if (remaining != 0) {
        sim_cpu_spend(remaining);
    }
    return false;
}

// The round's first step, as the hardware layer computes it: the transmitter's own step, at
// least one poll.
uint64_t poll_step(const ModelUart* u) {
    const uint64_t step = model_uart_tx_poll_cycles(u);
    return step < SIM_CPU_POLL_CYCLES ? SIM_CPU_POLL_CYCLES : step;
}

enum class Round { Done, HandedOver, NotStarted };

// One round of polling. HandedOver: the kernel finished it; NotStarted: nothing was done and the
// events are released (the loop's own poll must make it).
Round poll_round(Burst* b) {
    ModelUart* u = b->u;
    uint64_t now = sim_time_cycles();
    uint64_t step = poll_step(u);
    const uint64_t most = model_uart_tx_steady_polls(u);
    uint64_t held;

    // The quiet polls, up to the first timed point with the held events counted in.
    const uint64_t first = next_held(u, &held) && held < b->next ? held : b->next;
    const uint64_t span = first - now - 1;
    const uint64_t quiet_polls =
        (span | step) >> 32 == 0 ? (uint32_t)span / (uint32_t)step : span / step;
    const uint64_t count = quiet_polls < most ? quiet_polls : most;
    if (count != 0) {
        const uint64_t to = now + count * step;
        if (b->limit != 0 && to > b->limit) {
            model_uart_release_events(u);
            return Round::NotStarted;
        }
        sim_cpu_move_quiet(to);
        now = to;
        step = poll_step(u);
    }

    // The round's spend, through the held events it reaches.
    uint64_t remaining = step;
    while (remaining != 0) {
        const uint64_t target = now + remaining;
        const bool have = next_held(u, &held);
        if (b->next <= target && (!have || b->next <= held)) {
            hand_over(b, remaining);
            return Round::HandedOver;
        }
        if (have && held <= target) {
            if (b->limit != 0 && held > b->limit) {
                hand_over(b, remaining);
                return Round::HandedOver;
            }
            remaining -= held - now;
            now = held;
            uint64_t again;
            do {
                model_uart_run_held(u);
                if (!sim_cpu_quiet(&b->next, &b->limit)) {
                    // What the event started runs now, as after any event.
                    model_uart_release_events(u);
                    sim_cpu_run_due();
                    hand_over(b, remaining);
                    return Round::HandedOver;
                }
            } while (next_held(u, &again) && again <= now);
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
    Burst b{uart, 0, 0};
    if (!burst_enabled || !quiet(&b) || !model_uart_hold_events(uart)) {
        return 0;
    }
    // Without the held events, the next timed point may be later.
    if (!quiet(&b)) {
        model_uart_release_events(uart);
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
        if (poll_round(&b) != Round::Done) {
            break;
        }
    }
    model_uart_release_events(uart);
    burst_bytes += sent;
    return sent;
}
