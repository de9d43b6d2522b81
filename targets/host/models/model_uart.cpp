// USART model: the six instances, their registers and the transmitter.
//
// Timing: a frame lasts its bits at the programmed rate (start, word, stop: 10 bits at 8N1); the
// transmitter sends frames back to back while its FIFO holds words. Register changes take effect
// at once: a new rate applies to the next frame sent and to the frame being received. Clearing UE
// stops both directions on the spot (the frame on the wire is cut) and empties the FIFOs.
#include "model_uart_i.h"

#include <cstdio>
#include <cstdlib>

using uart_line::BitTime;
using uart_line::Format;
using uart_line::kSubPerCycle;

ModelUart model_uart_usart1{.name = "USART1", .irq_line = 61},
    model_uart_usart2{.name = "USART2", .irq_line = 62},
    model_uart_usart3{.name = "USART3", .irq_line = 63},
    model_uart_uart4{.name = "UART4", .irq_line = 64},
    model_uart_uart5{.name = "UART5", .irq_line = 65},
    model_uart_usart6{.name = "USART6", .irq_line = 126};

static ModelUart* const uarts[MODEL_UART_COUNT] = {
    &model_uart_usart1, &model_uart_usart2, &model_uart_usart3,
    &model_uart_uart4,  &model_uart_uart5,  &model_uart_usart6,
};

static bool uarts_ready = false;
static ModelUartConsoleSink console_sink = nullptr;
static void* console_sink_context = nullptr;

static void power_on(ModelUart* u) {
    const char* name = u->name;
    uint32_t line = u->irq_line;
    *u = ModelUart{};
    u->name = name;
    u->irq_line = line;
    u->sticky = MODEL_UART_ISR_TC;
    u->console = u == &model_uart_usart6;
    u->peer_format = ModelUartLineFormat{0, 8, 0, 1};
}

static ModelUart* ready(ModelUart* u) {
    if (!uarts_ready) {
        uarts_ready = true;
        for (ModelUart* each : uarts) {
            power_on(each);
        }
    }
    return u;
}

namespace uart_model {

uint64_t now_sub() {
    return sim_time_cycles() * kSubPerCycle;
}

uint64_t sub_to_cycle(uint64_t sub) {
    return (sub + kSubPerCycle - 1) / kSubPerCycle;
}

void fault(const ModelUart* u, const char* what) {
    fflush(stdout);
    fprintf(stderr, "uart model: %s: %s\n", u->name, what);
    abort();
}

SimEventId schedule(ModelUart* u, uint64_t cycle, SimEventCallback callback, uint64_t* at) {
    const uint64_t now = sim_time_cycles();
    *at = cycle < now ? now : cycle;
    return u->holding ? sim_event_reserve_id() : sim_event_at(cycle, callback, u);
}

void unschedule(ModelUart* u, SimEventId* id) {
    if (*id != 0 && !u->holding) {
        sim_event_cancel(*id);
    }
    *id = 0;
}

uint32_t status(const ModelUart* u) {
    uint32_t isr = u->sticky;
    if (u->rx_count != 0) {
        isr |= MODEL_UART_ISR_RXFNE;
    }
    if (u->rx_count == fifo_size(u)) {
        isr |= MODEL_UART_ISR_RXFF;
    }
    if (u->tx_count < fifo_size(u)) {
        isr |= MODEL_UART_ISR_TXFNF;
    }
    if (u->tx_count == 0) {
        isr |= MODEL_UART_ISR_TXFE;
    }
    if (enabled(u) && (u->cr1 & MODEL_UART_CR1_TE) != 0) {
        isr |= MODEL_UART_ISR_TEACK;
    }
    if (enabled(u) && (u->cr1 & MODEL_UART_CR1_RE) != 0) {
        isr |= MODEL_UART_ISR_REACK;
    }
    if (u->rx_event != 0 && now_sub() >= u->rx_edge) {
        isr |= MODEL_UART_ISR_BUSY;
    }
    return isr;
}

// The interrupt is a level: pending while an enabled flag is set, withdrawn once none is.
void update_irq(ModelUart* u) {
    uint32_t mask = 0;
    if ((u->cr1 & MODEL_UART_CR1_RXFNEIE) != 0) {
        mask |= MODEL_UART_ISR_RXFNE | MODEL_UART_ISR_ORE;
    }
    if ((u->cr1 & MODEL_UART_CR1_PEIE) != 0) {
        mask |= MODEL_UART_ISR_PE;
    }
    if ((u->cr3 & MODEL_UART_CR3_EIE) != 0) {
        mask |= MODEL_UART_ISR_FE | MODEL_UART_ISR_NE | MODEL_UART_ISR_ORE;
    }
    if ((u->cr1 & MODEL_UART_CR1_TCIE) != 0) {
        mask |= MODEL_UART_ISR_TC;
    }
    if ((u->cr1 & MODEL_UART_CR1_TXFNFIE) != 0) {
        mask |= MODEL_UART_ISR_TXFNF;
    }
    if ((u->cr1 & MODEL_UART_CR1_IDLEIE) != 0) {
        mask |= MODEL_UART_ISR_IDLE;
    }
    bool asserted = enabled(u) && (status(u) & mask) != 0;
    bool was = u->irq_asserted;
    u->irq_asserted = asserted;
    // Last: pending an enabled line may run its handler at once.
    if (asserted) {
        sim_nvic_set_pending(u->irq_line);
    } else if (was) {
        sim_nvic_clear_pending(u->irq_line);
    }
}

} // namespace uart_model

using namespace uart_model;

// ---- Transmitter --------------------------------------------------------------------------------

static void tx_start_next(ModelUart* u);

void uart_model::tx_done(void* context) {
    ModelUart* u = static_cast<ModelUart*>(context);
    u->tx_event = 0;
    u->tx_busy = false;
    const uart_line::Frame& sent = u->tx_line.frames.back();
    const uint16_t word = sent.word;
    u->tx_free_at = uart_line::frame_end(sent);
    tx_start_next(u);
    peer_frame_sent(u, word, u->tx_free_at);
    if (!tx_keeps_irq(u)) {
        update_irq(u);
    }
}

static void tx_start_next(ModelUart* u) {
    if (u->tx_busy || !enabled(u) || (u->cr1 & MODEL_UART_CR1_TE) == 0) {
        return;
    }
    if (u->tx_count == 0) {
        u->sticky |= MODEL_UART_ISR_TC;
        return;
    }
    BitTime bit;
    if (!device_bit(u, &bit)) {
        fault(u, "transmitting without a baud rate");
    }
    uint16_t word = u->tx_fifo[u->tx_head];
    u->tx_head = (u->tx_head + 1) % MODEL_UART_FIFO_SIZE;
    u->tx_count--;
    // Back to back with the frame before: the event that ended it ran up to a cycle late.
    uint64_t start = u->tx_free_at + kSubPerCycle > now_sub() ? u->tx_free_at : now_sub();
    uart_line::Frame& frame = u->tx_line.frames.append();
    uart_line::frame_make_in(&frame, start, bit, word, device_format(u));
    u->tx_busy = true;
    u->tx_frames++;
    u->tx_end_cycle = sub_to_cycle(uart_line::frame_end(frame));
    u->tx_event = schedule(u, u->tx_end_cycle, tx_done, &u->tx_end_cycle);
    peer_frame_started(u);
}

void uart_model::tx_write(ModelUart* u, uint16_t word) {
    if (u->console) {
        // Printed as it enters the transmitter, so a report cut short by the end of the
        // process is still complete on the console.
        if (console_sink) {
            console_sink((uint8_t)(word & 0xFF), console_sink_context);
        } else {
            fputc(word & 0xFF, stdout);
            if ((word & 0xFF) == '\n') {
                fflush(stdout);
            }
        }
    }
    if (u->tx_count == fifo_size(u)) {
        return; // written while full: lost, as on the chip
    }
    u->tx_fifo[(u->tx_head + u->tx_count) % MODEL_UART_FIFO_SIZE] = word;
    u->tx_count++;
    u->sticky &= ~MODEL_UART_ISR_TC;
    tx_start_next(u);
}

// The frame on the wire ends now and the FIFO is emptied.
static void tx_abort(ModelUart* u) {
    if (u->tx_busy) {
        unschedule(u, &u->tx_event);
        u->tx_busy = false;
        uart_line::Frame& f = u->tx_line.frames.back();
        f.cut = now_sub() > f.start ? now_sub() : f.start;
        u->tx_free_at = f.cut;
    }
    u->tx_count = 0;
    u->sticky |= MODEL_UART_ISR_TC;
}

// ---- Registers ----------------------------------------------------------------------------------

static void write_cr1(ModelUart* u, uint32_t value) {
    const uint32_t old = u->cr1;
    u->cr1 = value;
    const uint32_t changed = old ^ value;
    if ((old & MODEL_UART_CR1_UE) != 0 && (value & MODEL_UART_CR1_UE) == 0) {
        tx_abort(u);
        rx_stop(u);
        rx_flush(u);
        u->sticky = MODEL_UART_ISR_TC;
        u->abr_done = false;
        return;
    }
    if ((value & MODEL_UART_CR1_UE) == 0) {
        return;
    }
    const uint32_t receiver = MODEL_UART_CR1_UE | MODEL_UART_CR1_RE;
    const uint32_t frame = MODEL_UART_CR1_M0 | MODEL_UART_CR1_M1 | MODEL_UART_CR1_PCE |
                           MODEL_UART_CR1_PS | MODEL_UART_CR1_OVER8;
    if ((changed & receiver) != 0) {
        if ((value & receiver) == receiver) {
            rx_restart(u, true);
        } else {
            rx_stop(u);
        }
    } else if ((changed & frame) != 0) {
        rx_restart(u, false);
    }
    tx_start_next(u);
}

uint32_t model_uart_read(ModelUart* uart, ModelUartReg reg) {
    ModelUart* u = ready(uart);
    switch (reg) {
    case ModelUartRegCr1:
        return u->cr1;
    case ModelUartRegCr2:
        return u->cr2;
    case ModelUartRegCr3:
        return u->cr3;
    case ModelUartRegBrr:
        return u->brr;
    case ModelUartRegPresc:
        return u->presc;
    case ModelUartRegIsr:
        return status(u);
    case ModelUartRegRdr:
        return rx_read(u);
    default:
        return 0; // write-only registers read as zero
    }
}

void model_uart_write(ModelUart* uart, ModelUartReg reg, uint32_t value) {
    ModelUart* u = ready(uart);
    switch (reg) {
    case ModelUartRegCr1:
        write_cr1(u, value);
        break;
    case ModelUartRegCr2: {
        bool arm = (value & MODEL_UART_CR2_ABREN) != 0 && (u->cr2 & MODEL_UART_CR2_ABREN) == 0;
        u->cr2 = value;
        if (arm) {
            rx_request_auto_baud(u);
        } else {
            rx_restart(u, false);
        }
        break;
    }
    case ModelUartRegCr3:
        u->cr3 = value;
        break;
    case ModelUartRegBrr:
        u->brr = value & 0xFFFFU;
        rx_restart(u, false);
        break;
    case ModelUartRegPresc:
        u->presc = value & 0xFU;
        rx_restart(u, false);
        break;
    case ModelUartRegRqr:
        if ((value & MODEL_UART_RQR_ABRRQ) != 0) {
            rx_request_auto_baud(u);
        }
        if ((value & MODEL_UART_RQR_RXFRQ) != 0) {
            rx_flush(u);
        }
        if ((value & MODEL_UART_RQR_TXFRQ) != 0) {
            u->tx_count = 0; // the frame already on the wire goes on
        }
        break;
    case ModelUartRegIcr: {
        const uint32_t clearable = MODEL_UART_ISR_PE | MODEL_UART_ISR_FE | MODEL_UART_ISR_NE |
                                   MODEL_UART_ISR_ORE | MODEL_UART_ISR_IDLE | MODEL_UART_ICR_TCCF;
        u->sticky &= ~(value & clearable);
        break;
    }
    case ModelUartRegTdr:
        tx_write(u, (uint16_t)(value & 0x1FFU));
        break;
    default:
        break; // ISR and RDR are read only
    }
    update_irq(u);
}

// ---- Outside world ------------------------------------------------------------------------------

ModelUart* model_uart(unsigned index) {
    return index < MODEL_UART_COUNT ? ready(uarts[index]) : nullptr;
}

const char* model_uart_name(const ModelUart* uart) {
    return uart->name;
}

uint32_t model_uart_irq_line(const ModelUart* uart) {
    return uart->irq_line;
}

uint32_t model_uart_get_baud(const ModelUart* uart) {
    BitTime bit;
    if (!device_bit(ready(const_cast<ModelUart*>(uart)), &bit)) {
        return 0;
    }
    return (uint32_t)((uint64_t)MODEL_UART_KERNEL_CLOCK_HZ * kSubPerCycle * bit.den / bit.num);
}

// Whole cycles in a bit: the device's bit times are whole cycles times 256 over 1 or 2, so this
// needs no 64-bit division.
uint64_t uart_model::bit_whole_cycles(BitTime bit) {
    const uint64_t cycles = bit.num / kSubPerCycle;
    return bit.den == 1 ? cycles : bit.den == 2 ? cycles / 2 : cycles / bit.den;
}

// A busy-wait on the transmitter's flags: its step (at most a bit, up to the end of the frame on
// the wire) and how many polls in a row keep that step (UINT64_MAX: all of them); false while no
// frame is on the wire.
static bool poll_plan(const ModelUart* uart, uint64_t* step, uint64_t* steady) {
    BitTime bit;
    if (!uart->tx_busy || !device_bit(uart, &bit)) {
        return false;
    }
    const uint64_t end = uart->tx_end_cycle;
    const uint64_t now = sim_time_cycles();
    const uint64_t left = end > now ? end - now : 0;
    const uint64_t bit_cycles = bit_whole_cycles(bit);
    *step = left < bit_cycles ? left : bit_cycles;
    if (bit_cycles < SIM_CPU_POLL_CYCLES) {
        *steady = UINT64_MAX; // always the smallest step
    } else if (left < bit_cycles) {
        *steady = 1; // one step to the frame's end
    } else {
        // Whole bits while at least one is left.
        *steady = (left | bit_cycles) >> 32 == 0 ? (uint32_t)left / (uint32_t)bit_cycles
                                                 : left / bit_cycles;
    }
    return true;
}

uint64_t model_uart_tx_poll_cycles(const ModelUart* uart) {
    uint64_t step, steady;
    return poll_plan(uart, &step, &steady) ? step : 0;
}

uint64_t model_uart_tx_steady_polls(const ModelUart* uart) {
    uint64_t step, steady;
    // Until a frame starts, the smallest step.
    return poll_plan(uart, &step, &steady) ? steady : UINT64_MAX;
}

void model_uart_set_console(ModelUart* uart, bool on) {
    ready(uart)->console = on;
}

void model_uart_set_console_sink(ModelUartConsoleSink sink, void* context) {
    console_sink = sink;
    console_sink_context = context;
}

uint64_t model_uart_tx_frame_count(const ModelUart* uart) {
    return uart->tx_frames;
}

uint64_t model_uart_rx_frame_count(const ModelUart* uart) {
    return uart->rx_frames;
}

void model_uart_reset(void) {
    // Events of the old run are gone with the simulation's reset; nothing to cancel.
    uarts_ready = true;
    for (ModelUart* u : uarts) {
        power_on(u);
    }
}
