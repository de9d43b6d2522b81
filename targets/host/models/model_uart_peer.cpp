// USART model: the far end of the wire. The peer's frames go onto the device's receive line at
// the peer's rate; the device's frames reach the peer as sent (a peer at the device's rate) or
// through a receiver of its own sampling at the peer's rate.
#include "model_uart_i.h"

using uart_line::BitTime;
using uart_line::Decoded;
using uart_line::Format;
using uart_line::kSubPerCycle;

namespace uart_model {

// Parity counts as a word bit and stop bits become half bits: 8 data bits with parity and 2 stop
// bits give 9 word bits and a stop length of 4.
Format peer_line_format(const ModelUart* u) {
    const ModelUartLineFormat& p = u->peer_format;
    return Format{(uint8_t)(p.data_bits + (p.parity != 0 ? 1 : 0)), p.parity,
                  (uint8_t)(2 * p.stop_bits)};
}

static bool peer_has_own_rate(const ModelUart* u) {
    return u->peer != nullptr && u->peer_format.baud != 0;
}

BitTime peer_bit(const ModelUart* u) {
    if (u->peer_format.baud != 0) {
        // Kept as a fraction, so a baud rate that does not divide the clock adds no rounding here.
        return BitTime{(uint64_t)MODEL_UART_KERNEL_CLOCK_HZ * kSubPerCycle, u->peer_format.baud};
    }
    BitTime bit;
    if (!device_bit(u, &bit)) {
        fault(u, "the peer follows the device's rate, but none is set");
    }
    return bit;
}

uint16_t data_of(const ModelUart* u, uint16_t word) {
    return word & (uint16_t)((1U << u->peer_format.data_bits) - 1U);
}

void peer_schedule(ModelUart* u) {
    // At most one sample event is pending; a second would overwrite the edge that the first is to
    // decode.
    if (u->peer_event != 0 || !peer_has_own_rate(u)) {
        return;
    }
    uint64_t edge;
    if (!uart_line::line_next_fall(u->tx_line, u->peer_hunt, &edge)) {
        return;
    }
    u->peer_edge = edge;
    uint64_t done = uart_line::decode_done(edge, peer_bit(u), peer_line_format(u));
    u->peer_event = schedule(u, sub_to_cycle(done), peer_sample, &u->peer_event_cycle);
}

void peer_sample(void* context) {
    ModelUart* u = static_cast<ModelUart*>(context);
    // Cleared first, or peer_schedule below would take the event as still pending and return.
    u->peer_event = 0;
    if (!peer_has_own_rate(u)) {
        return;
    }
    Decoded d = uart_line::decode(u->tx_line, u->peer_edge, peer_bit(u), peer_line_format(u));
    // The search resumes at the last sample, inside the stop bits, so a start bit that follows
    // directly is still found. After a glitch that is just past the middle of the supposed start
    // bit.
    u->peer_hunt = d.done;
    uart_line::line_trim(u->tx_line, u->peer_hunt);
    // The next event is in place before the callback runs, so a callback that detaches the peer or
    // changes its format has it unscheduled by peer_restart.
    peer_schedule(u);
    if (d.started) {
        u->peer(u, data_of(u, d.word), d.errors, u->peer_context);
    }
}

void peer_frame_started(ModelUart* u) {
    peer_schedule(u);
}

void peer_frame_sent(ModelUart* u, uint16_t word, uint64_t end) {
    if (peer_has_own_rate(u)) {
        return; // its receiver reads the line
    }
    // line_trim compares strictly, so the + 1 makes a frame ending exactly at `end` count as
    // finished and lets those before it go.
    uart_line::line_trim(u->tx_line, end + 1);
    if (u->peer != nullptr) {
        u->peer(u, data_of(u, word), 0, u->peer_context);
    }
}

static void peer_restart(ModelUart* u) {
    unschedule(u, &u->peer_event);
    // The search only moves forward: frames from before the change are not read again in the new
    // format.
    if (u->peer_hunt < now_sub()) {
        u->peer_hunt = now_sub();
    }
    peer_schedule(u);
}

} // namespace uart_model

using namespace uart_model;

void model_uart_attach_peer(ModelUart* uart, ModelUartPeerReceive receive, void* context) {
    model_uart(0); // power-on state on first use
    uart->peer = receive;
    uart->peer_context = context;
    // Attaching replaces the format, so a format of the peer's own has to be set afterwards.
    uart->peer_format = ModelUartLineFormat{0, 8, 0, 1};
    peer_restart(uart);
}

void model_uart_detach_peer(ModelUart* uart) {
    uart->peer = nullptr;
    uart->peer_context = nullptr;
    peer_restart(uart);
}

void model_uart_peer_set_format(ModelUart* uart, const ModelUartLineFormat* format) {
    model_uart(0);
    if (format->data_bits < 7 || format->data_bits > 9 || format->parity > 2 ||
        format->stop_bits < 1 || format->stop_bits > 2) {
        fault(uart, "unsupported peer line format");
    }
    uart->peer_format = *format;
    peer_restart(uart);
}

// The later of the line's end and now, which keeps frames from overlapping: with the line ending
// at 5000 and now at 3000, the next starts at 5000.
static uint64_t send_start(const ModelUart* u) {
    uint64_t end = uart_line::line_end(u->rx_line);
    return end > now_sub() ? end : now_sub();
}

void model_uart_peer_send(ModelUart* uart, const uint8_t* data, size_t size) {
    model_uart(0);
    const BitTime bit = peer_bit(uart);
    const Format format = peer_line_format(uart);
    for (size_t i = 0; i < size; i++) {
        // The start is worked out anew for each byte, as the frame just added moved the line's
        // end; the bytes follow back to back.
        uart->rx_line.frames.push_back(
            uart_line::frame_make(send_start(uart), bit, data[i], format));
    }
    rx_schedule(uart);
}

void model_uart_peer_send_break(ModelUart* uart, uint32_t bits) {
    model_uart(0);
    uart->rx_line.frames.push_back(
        uart_line::frame_break(send_start(uart), peer_bit(uart), (uint16_t)bits));
    rx_schedule(uart);
}

uint64_t model_uart_peer_send_end(const ModelUart* uart) {
    return sub_to_cycle(uart_line::line_end(uart->rx_line));
}
