// USART model: the receiver. It looks for the next start bit on the line from the peer, samples
// the frame at the device's rate and puts the word into the FIFO at the sample of its stop bit.
// With automatic baud-rate detection armed, the first frame is measured instead and sets the
// divisor (then that frame is read at the new rate).
#include "model_uart_i.h"

using uart_line::BitTime;
using uart_line::Decoded;
using uart_line::kSubPerCycle;

namespace uart_model {

static bool receiving(const ModelUart* u) {
    return enabled(u) && (u->cr1 & MODEL_UART_CR1_RE) != 0;
}

static bool auto_baud_armed(const ModelUart* u) {
    return (u->cr2 & MODEL_UART_CR2_ABREN) != 0 && !u->abr_done;
}

static uint8_t auto_baud_mode(const ModelUart* u) {
    return (uint8_t)((u->cr2 & MODEL_UART_CR2_ABRMOD_MASK) >> MODEL_UART_CR2_ABRMOD_SHIFT);
}

// Error flags of the word at the head of the FIFO show in the status register.
static void head_flags(ModelUart* u) {
    if (u->rx_count == 0) {
        return;
    }
    uint8_t e = u->rx_fifo[u->rx_head].errors;
    if ((e & ModelUartErrorFraming) != 0) {
        u->sticky |= MODEL_UART_ISR_FE;
    }
    if ((e & ModelUartErrorNoise) != 0) {
        u->sticky |= MODEL_UART_ISR_NE;
    }
    if ((e & ModelUartErrorParity) != 0) {
        u->sticky |= MODEL_UART_ISR_PE;
    }
}

static void overrun(ModelUart* u) {
    if ((u->cr3 & MODEL_UART_CR3_OVRDIS) == 0) {
        u->sticky |= MODEL_UART_ISR_ORE;
    }
}

static void rx_push(ModelUart* u, uint16_t data, uint8_t errors) {
    u->rx_frames++;
    if (u->inject_count != 0) {
        u->inject_count--;
        if ((u->inject_errors & ModelUartErrorOverrun) != 0) {
            overrun(u);
            return;
        }
        errors |= u->inject_errors;
    }
    if (u->rx_count == fifo_size(u)) {
        overrun(u);
        return;
    }
    u->rx_fifo[(u->rx_head + u->rx_count) % MODEL_UART_FIFO_SIZE] = {data, errors};
    u->rx_count++;
    if (u->rx_count == 1) {
        head_flags(u);
    }
}

// The divisor for a measured bit time; false when the registers cannot hold it.
static bool divisor_for(const ModelUart* u, BitTime bit, uint32_t* brr) {
    const bool over8 = (u->cr1 & MODEL_UART_CR1_OVER8) != 0;
    const uint64_t unit = bit.den * kSubPerCycle * prescaler(u);
    const uint64_t scaled = over8 ? 2 * bit.num : bit.num;
    const uint64_t div = (scaled + unit / 2) / unit;
    if (div < 16 || div > 0xFFFF) {
        return false;
    }
    *brr = over8 ? (uint32_t)((div & 0xFFF0U) | ((div & 0xFU) >> 1)) : (uint32_t)div;
    return true;
}

// Measures the frame at rx_edge. On success the divisor is what the frame gave.
static bool auto_baud_measure(const ModelUart* u, uint32_t* brr, uint64_t* done) {
    BitTime measured;
    if (!uart_line::measure(u->rx_line, u->rx_edge, auto_baud_mode(u), &measured, done)) {
        return false;
    }
    return divisor_for(u, measured, brr);
}

static void rx_sample(void* context);

void rx_schedule(ModelUart* u) {
    BitTime bit;
    if (u->rx_event != 0 || !receiving(u) || !device_bit(u, &bit)) {
        return;
    }
    uint64_t edge;
    if (!uart_line::line_next_fall(u->rx_line, u->rx_hunt, &edge)) {
        return;
    }
    u->rx_edge = edge;
    uint64_t done = uart_line::decode_done(edge, bit, device_format(u));
    if (auto_baud_armed(u)) {
        uint32_t brr;
        uint64_t measured;
        if (auto_baud_measure(u, &brr, &measured)) {
            divisor_bit(u->cr1, u->presc, brr, &bit);
            done = uart_line::decode_done(edge, bit, device_format(u));
        } else {
            done = measured;
        }
        if (measured > done) {
            done = measured;
        }
    }
    u->rx_event = sim_event_at(sub_to_cycle(done), rx_sample, u);
}

static void rx_sample(void* context) {
    ModelUart* u = static_cast<ModelUart*>(context);
    u->rx_event = 0;
    BitTime bit;
    if (!device_bit(u, &bit)) {
        return;
    }
    if (auto_baud_armed(u)) {
        uint32_t brr;
        uint64_t measured;
        u->abr_done = true;
        u->sticky |= MODEL_UART_ISR_ABRF;
        bool ok = auto_baud_measure(u, &brr, &measured);
        if (ok) {
            uint32_t old = u->brr;
            u->brr = brr;
            device_bit(u, &bit);
            Decoded d = uart_line::decode(u->rx_line, u->rx_edge, bit, device_format(u));
            // In 0x55 mode the frame itself must read as 0x55 at the rate it gave.
            ok = d.started && (auto_baud_mode(u) != 3 || (d.word & 0xFF) == 0x55);
            if (ok) {
                rx_push(u, d.word, d.errors);
                u->rx_hunt = d.done;
            } else {
                u->brr = old;
            }
        }
        if (!ok) {
            u->sticky |= MODEL_UART_ISR_ABRE;
            u->rx_hunt = measured > u->rx_edge ? measured : u->rx_edge + 1;
        }
    } else {
        Decoded d = uart_line::decode(u->rx_line, u->rx_edge, bit, device_format(u));
        if (d.started) {
            rx_push(u, d.word, d.errors);
        }
        u->rx_hunt = d.done;
    }
    uart_line::line_trim(u->rx_line, u->rx_hunt);
    rx_schedule(u);
    update_irq(u);
}

void rx_stop(ModelUart* u) {
    if (u->rx_event != 0) {
        sim_event_cancel(u->rx_event);
        u->rx_event = 0;
    }
}

void rx_restart(ModelUart* u, bool from_now) {
    rx_stop(u);
    if (from_now && u->rx_hunt < now_sub()) {
        u->rx_hunt = now_sub();
    }
    rx_schedule(u);
}

uint16_t rx_read(ModelUart* u) {
    if (u->rx_count == 0) {
        return 0;
    }
    uint16_t data = u->rx_fifo[u->rx_head].data;
    u->rx_head = (u->rx_head + 1) % MODEL_UART_FIFO_SIZE;
    u->rx_count--;
    head_flags(u);
    update_irq(u);
    return data;
}

void rx_flush(ModelUart* u) {
    u->rx_count = 0;
}

void rx_request_auto_baud(ModelUart* u) {
    u->sticky &= ~(MODEL_UART_ISR_ABRE | MODEL_UART_ISR_ABRF);
    u->abr_done = false;
    rx_restart(u, false);
}

} // namespace uart_model

void model_uart_inject_rx_errors(ModelUart* uart, uint8_t errors, uint32_t count) {
    model_uart(0); // power-on state on first use
    uart->inject_errors = errors;
    uart->inject_count = count;
}
