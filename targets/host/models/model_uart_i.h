// Inside the USART model: the state of one UART and what its parts (registers and transmitter,
// receiver, peer) call in each other.
#pragma once

#include <sim_cpu.h>

#include "model_uart.h"
#include "model_uart_line.h"

struct ModelUartRxWord {
    uint16_t data;
    uint8_t errors;
};

struct ModelUart {
    const char* name = nullptr;
    uint32_t irq_line = 0;

    uint32_t cr1 = 0, cr2 = 0, cr3 = 0, brr = 0, presc = 0;
    uint32_t sticky = 0; // flags that stay until cleared
    bool irq_asserted = false;
    bool console = false;

    // Transmitter: FIFO, the frame on the wire, the wire towards the peer.
    uint16_t tx_fifo[MODEL_UART_FIFO_SIZE] = {};
    uint32_t tx_head = 0, tx_count = 0;
    bool tx_busy = false;
    SimEventId tx_event = 0;
    uint64_t tx_free_at = 0;   // end of the last frame sent
    uint64_t tx_end_cycle = 0; // while busy: the cycle its end event runs at
    uart_line::Line tx_line = {};
    uint64_t tx_frames = 0;

    // Receiver: the wire from the peer, the frame being sampled, the FIFO.
    uart_line::Line rx_line = {};
    uint64_t rx_hunt = 0; // where the search for the next start bit begins
    uint64_t rx_edge = 0; // start bit of the frame being sampled
    SimEventId rx_event = 0;
    ModelUartRxWord rx_fifo[MODEL_UART_FIFO_SIZE] = {};
    uint32_t rx_head = 0, rx_count = 0;
    bool abr_done = false; // detection finished (ABRF) until requested again
    uint8_t inject_errors = 0;
    uint32_t inject_count = 0;
    uint64_t rx_frames = 0;

    // The peer and its receiver (used when it listens at a rate of its own).
    ModelUartPeerReceive peer = nullptr;
    void* peer_context = nullptr;
    ModelUartLineFormat peer_format = {};
    uint64_t peer_hunt = 0;
    uint64_t peer_edge = 0;
    SimEventId peer_event = 0;
    uint64_t peer_event_cycle = 0;

    // While held, the transmitter's and the peer's events wait here instead of in the queue
    // (their ids reserved), and the hardware layer's transmit loop runs them.
    bool holding = false;
};

namespace uart_model {

// Times in the model are sub-cycles.
uint64_t now_sub();
uint64_t sub_to_cycle(uint64_t sub);
[[noreturn]] void fault(const ModelUart* u, const char* what);

inline constexpr uint16_t prescaler_divs[12] = {1, 2, 4, 6, 8, 10, 12, 16, 32, 64, 128, 256};

inline bool enabled(const ModelUart* u) {
    return (u->cr1 & MODEL_UART_CR1_UE) != 0;
}

inline uint32_t fifo_size(const ModelUart* u) {
    return (u->cr1 & MODEL_UART_CR1_FIFOEN) != 0 ? MODEL_UART_FIFO_SIZE : 1U;
}

inline uint32_t prescaler(const ModelUart* u) {
    return prescaler_divs[u->presc < 12 ? u->presc : 11];
}

// The bit time of a divisor under the given CR1 and PRESC; false below the minimum of 16.
inline bool divisor_bit(uint32_t cr1, uint32_t presc, uint32_t brr, uart_line::BitTime* bit) {
    const bool over8 = (cr1 & MODEL_UART_CR1_OVER8) != 0;
    // Oversampling by 8: BRR[2:0] holds the divisor's low bits shifted right by one.
    const uint32_t div = over8 ? (brr & 0xFFF0U) | ((brr & 0x7U) << 1) : brr & 0xFFFFU;
    if (div < 16) {
        return false;
    }
    // 16 samples per bit: prescaler x divisor clocks; 8 samples: half of that.
    const uint64_t clocks =
        (uint64_t)prescaler_divs[presc < 12 ? presc : 11] * div * uart_line::kSubPerCycle;
    *bit = over8 ? uart_line::BitTime{clocks, 2} : uart_line::BitTime{clocks, 1};
    return true;
}

// The device's bit time; false while the divisor is below its minimum of 16.
inline bool device_bit(const ModelUart* u, uart_line::BitTime* bit) {
    return divisor_bit(u->cr1, u->presc, u->brr, bit);
}

inline uart_line::Format device_format(const ModelUart* u) {
    uint8_t word = (u->cr1 & MODEL_UART_CR1_M1) != 0   ? 7
                   : (u->cr1 & MODEL_UART_CR1_M0) != 0 ? 9
                                                       : 8;
    uint8_t parity = (u->cr1 & MODEL_UART_CR1_PCE) == 0  ? 0
                     : (u->cr1 & MODEL_UART_CR1_PS) != 0 ? 2
                                                         : 1;
    static const uint8_t stop_half[4] = {2, 1, 4, 3}; // 1, 0.5, 2, 1.5 stop bits
    return uart_line::Format{word, parity, stop_half[(u->cr2 & MODEL_UART_CR2_STOP_MASK) >> 12]};
}

uint32_t status(const ModelUart* u);
// Whole cycles in one of the device's bits.
uint64_t bit_whole_cycles(uart_line::BitTime bit);
// Schedules one of the UART's own events (in the queue, or held); `cycle` is kept in `*at`.
SimEventId schedule(ModelUart* u, uint64_t cycle, SimEventCallback callback, uint64_t* at);
void unschedule(ModelUart* u, SimEventId* id);
void update_irq(ModelUart* u);

// The interrupt line cannot change through the transmitter: it is not asserted (the receiver's
// flags only change with an update of the line) and the transmitter's flags are not enabled.
inline bool tx_keeps_irq(const ModelUart* u) {
    return !u->irq_asserted && (u->cr1 & (MODEL_UART_CR1_TCIE | MODEL_UART_CR1_TXFNFIE)) == 0;
}

// A word written to the transmit register; the caller updates the interrupt line.
void tx_write(ModelUart* u, uint16_t word);
// The transmitter's and the peer's events held by the UART instead of the queue (their ids kept,
// so they go back to their places), for the transmit loop that runs them itself. Hold: false when
// already held. Release: back into the queue; it must come before anything else may run.
bool hold_events(ModelUart* u);
void release_events(ModelUart* u);

// The transmitter's end of frame and the peer's sample.
void tx_done(void* context);
void peer_sample(void* context);

// Receiver
void rx_reset(ModelUart* u);
// Starts sampling from now (receiver just enabled) or goes on after a configuration change.
void rx_restart(ModelUart* u, bool from_now);
void rx_stop(ModelUart* u);
// Looks for the next frame on the line if nothing is being sampled.
void rx_schedule(ModelUart* u);
uint16_t rx_read(ModelUart* u);
void rx_flush(ModelUart* u);
void rx_request_auto_baud(ModelUart* u);

// Peer
uart_line::Format peer_line_format(const ModelUart* u);
// The peer's bit time (its own rate, or the device's) and the data bits of a word it read.
uart_line::BitTime peer_bit(const ModelUart* u);
uint16_t data_of(const ModelUart* u, uint16_t word);
// Looks for the next frame for the peer to sample, when it has none scheduled.
void peer_schedule(ModelUart* u);
// A frame the device began to send.
void peer_frame_started(ModelUart* u);
// A frame the device finished sending: the word it carried and its end.
void peer_frame_sent(ModelUart* u, uint16_t word, uint64_t end);

} // namespace uart_model
