// UART layer: bring-up and tear-down, baud rate and frame settings.
#include <vela_hal_serial.h>

#include "vela_hal_serial_i.h"

#include <stdlib.h>

#include <core/check.h>
#include <core/critical.h>
#include <vela_hal_cortex.h>
#include <vela_hal_resources.h>
#include <sim_cpu.h>

// Runs the simulated UARTs: bring-up, tear-down, baud rate, frame format, flow control and
// direction. A constant table describes the hardware of each port, and init allocates a context
// that the other calls find through the handle's id until deinit frees it. Settings live in the
// model's registers and are read back from there, not cached. Waiting spends simulated processor
// time, so that the model can advance and raise its flags. Frame and flow control changes disable
// the UART briefly and restore its former enabled state.
#define SERIAL_BAUD_MIN 10U
#define SERIAL_BAUD_MAX 20000000U
// Above this the divisor with 16 samples per bit would fall below its minimum of 16.
#define SERIAL_BAUD_MAX_OVER16 10000000U
#define SERIAL_DIV_MAX 0xFFFFU

// Indexed by VelaHalSerialId, so the rows must keep the order of that enum. Null pins mark signals
// that are not brought out: serial_pins skips a port without a transmit pin, and only USART1 has
// the two pins that flow control needs.
static const VelaHalSerialPort vela_hal_serial_ports[VelaHalSerialIdMax] = {
    {&model_uart_usart1, VelaHalInterruptIdUsart1, GpioAltFn7USART1, &gpio_usart1_tx,
     &gpio_usart1_rx, &gpio_usart1_rts, &gpio_usart1_cts},
    {&model_uart_usart2, VelaHalInterruptIdUsart2, GpioAltFn7USART2, &gpio_usart2_tx,
     &gpio_usart2_rx, NULL, NULL},
    {&model_uart_usart3, VelaHalInterruptIdUsart3, GpioAltFn7USART3, NULL, NULL, NULL, NULL},
    {&model_uart_uart4, VelaHalInterruptIdUart4, GpioAltFn8UART4, NULL, NULL, NULL, NULL},
    {&model_uart_uart5, VelaHalInterruptIdUart5, GpioAltFn8UART5, NULL, NULL, NULL, NULL},
    // USART6 uses function 7 like USARTs 1 to 3.
    {&model_uart_usart6, VelaHalInterruptIdUsart6, GpioAltFn7USART1, &gpio_log_usart_tx,
     &gpio_log_usart_rx, NULL, NULL},
};

// Prescaler register values 0..11 divide the kernel clock by these.
static const uint16_t vela_hal_serial_prescalers[] = {1, 2, 4, 6, 8, 10, 12, 16, 32, 64, 128, 256};
#define SERIAL_PRESCALER_COUNT (sizeof(vela_hal_serial_prescalers) / sizeof(uint16_t))

// One slot per port, null while the port is not initialised. Init allocates the context and deinit
// frees it, so a pointer taken from here must not be kept across deinit.
static VelaHalSerial* vela_hal_serial[VelaHalSerialIdMax];

// Needs no context, so it works before init and after deinit too; the result points into the
// constant table.
const VelaHalSerialPort* vela_hal_serial_port(VelaHalSerialId id) {
    vela_check(id < VelaHalSerialIdMax);
    return &vela_hal_serial_ports[id];
}

VelaHalSerial* vela_hal_serial_get(VelaHalSerialHandle* handle) {
    if (handle == NULL) {
        vela_crash("Serial: handle is NULL");
    }
    vela_check(handle->id < VelaHalSerialIdMax);
    VelaHalSerial* serial = vela_hal_serial[handle->id];
    if (serial == NULL) {
        vela_crash("Serial: handle is not initialized");
    }
    return serial;
}

// Empties the slots only, without touching registers or contexts. Init then accepts each port
// again.
void vela_hal_serial_reset(void) {
    for (uint32_t i = 0; i < VelaHalSerialIdMax; i++) {
        vela_hal_serial[i] = NULL;
    }
}

static uint32_t reg_read(VelaHalSerial* serial, ModelUartReg reg) {
    return model_uart_read(serial->periph, reg);
}

static void reg_write(VelaHalSerial* serial, ModelUartReg reg, uint32_t value) {
    model_uart_write(serial->periph, reg, value);
}

// Clearing comes before setting, so a bit named in both masks ends up set.
static void reg_modify(VelaHalSerial* serial, ModelUartReg reg, uint32_t clear, uint32_t set) {
    reg_write(serial, reg, (reg_read(serial, reg) & ~clear) | set);
}

// Succeeds only when the requested flags are all set in the same read; with no flags requested it
// returns true at once. A limit of 0 cycles means no limit.
bool vela_hal_serial_wait_flags(VelaHalSerial* serial, uint32_t flags, uint64_t cycles) {
    const uint64_t start = sim_time_cycles();
    while ((reg_read(serial, ModelUartRegIsr) & flags) != flags) {
        uint64_t waited = sim_time_cycles() - start;
        // Returning on equality keeps the remainder passed to the poll below above zero. A
        // remainder of 0 would be taken as no bound.
        if (cycles != 0 && waited >= cycles) {
            return false;
        }
        vela_hal_serial_poll(serial, cycles == 0 ? 0 : cycles - waited);
    }
    return true;
}

static uint64_t serial_poll_step(VelaHalSerial* serial, uint64_t at_most) {
    // One poll costs at least SIM_CPU_POLL_CYCLES, unless the caller's bound is smaller, in which
    // case it lasts just as long as the bound.
    uint64_t step = model_uart_tx_poll_cycles(serial->periph);
    if (step < SIM_CPU_POLL_CYCLES) {
        step = SIM_CPU_POLL_CYCLES;
    }
    if (at_most != 0 && step > at_most) {
        step = at_most;
    }
    return step;
}

void vela_hal_serial_poll(VelaHalSerial* serial, uint64_t at_most) {
    uint64_t step = serial_poll_step(serial, at_most);
    // The transmitter's flags change only through the model's events: the polls before the next
    // event (or tick, or the caller's bound) would find them as they are, so they are skipped in
    // one go, and the one poll made lands where the first poll to see a change would have.
    uint64_t most = model_uart_tx_steady_polls(serial->periph);
    // Subtracting one keeps at least one cycle for the real poll. With a bound of 100 and steps of
    // 30, at most 99 / 30 = 3 polls are skipped, 10 cycles remain and the last step is cut to 10,
    // so the wait ends exactly at the bound. Without it the bound could drop to 0 and then mean no
    // bound.
    if (at_most != 0 && (at_most - 1) / step < most) {
        most = (at_most - 1) / step;
    }
    uint64_t skipped = sim_cpu_skip_quiet_polls(step, most);
    if (skipped != 0) {
        if (at_most != 0) {
            at_most -= skipped * step;
        }
        // The step is worked out again because time has moved on and the remaining bound may now
        // be shorter than a full step.
        step = serial_poll_step(serial, at_most);
    }
    sim_cpu_spend(step);
}

// Waits for the acknowledgements of the enabled directions.
static void serial_wait_enabled(VelaHalSerial* serial) {
    uint32_t cr1 = reg_read(serial, ModelUartRegCr1);
    uint32_t acks = ((cr1 & MODEL_UART_CR1_TE) != 0 ? MODEL_UART_ISR_TEACK : 0) |
                    ((cr1 & MODEL_UART_CR1_RE) != 0 ? MODEL_UART_ISR_REACK : 0);
    // This wait has no limit, so call it only with the UART enabled: the acknowledgements do not
    // come otherwise. With both directions off nothing is awaited.
    vela_hal_serial_wait_flags(serial, acks, 0);
}

static void serial_pins(const VelaHalSerialPort* port, GpioMode mode) {
    // The transmit pin stands for both: in the port table a port has either both data pins or
    // neither.
    if (port->tx != NULL) {
        if (mode == GpioModeAnalog) {
            vela_hal_gpio_init_simple(port->tx, GpioModeAnalog);
            vela_hal_gpio_init_simple(port->rx, GpioModeAnalog);
        } else {
            vela_hal_gpio_init_ex(port->tx, GpioModeAltFunctionPushPull, GpioPullNo,
                                  GpioSpeedVeryHigh, port->alt_fn);
            // An idle line is high, so the pull-up keeps an unconnected receive pin from looking
            // like a start bit.
            vela_hal_gpio_init_ex(port->rx, GpioModeAltFunctionPushPull, GpioPullUp,
                                  GpioSpeedVeryHigh, port->alt_fn);
        }
    }
}

void vela_hal_serial_init(VelaHalSerialHandle* handle, uint32_t baud) {
    if (handle == NULL) {
        vela_crash("Serial: handle is NULL");
    }
    vela_check(handle->id < VelaHalSerialIdMax);
    // A port has one owner at a time; a second init without a deinit in between fails this check.
    vela_check(vela_hal_serial[handle->id] == NULL);
    const VelaHalSerialPort* port = vela_hal_serial_port(handle->id);

    VelaHalSerial* serial = (VelaHalSerial*)calloc(1, sizeof(VelaHalSerial));
    // The context keeps the caller's pointer, not a copy of the handle.
    serial->handle = handle;
    serial->periph = port->periph;
    // The kernel clock is the system clock and the bus clock is always on: the host board's
    // clock controller has nothing to switch.
    serial_pins(port, GpioModeAltFunctionPushPull);

    // Disabled while configured: 8N1, no flow control, FIFOs with default thresholds.
    reg_write(serial, ModelUartRegCr1, 0);
    reg_write(serial, ModelUartRegCr2, 0);
    reg_write(serial, ModelUartRegCr3, 0);
    // The slot must be filled before the baud rate is set, because that call looks the context up
    // through the handle.
    vela_hal_serial[handle->id] = serial;
    vela_hal_serial_set_baud_rate(handle, baud);
    // The register is read back because the baud rate step may have set the oversampling bit,
    // which a plain write would lose.
    reg_write(serial, ModelUartRegCr1,
              reg_read(serial, ModelUartRegCr1) | MODEL_UART_CR1_FIFOEN | MODEL_UART_CR1_TE |
                  MODEL_UART_CR1_RE);
    reg_modify(serial, ModelUartRegCr1, 0, MODEL_UART_CR1_UE);
    serial_wait_enabled(serial);
    // Starts with both FIFOs empty, after the enabled directions have been acknowledged.
    reg_write(serial, ModelUartRegRqr, MODEL_UART_RQR_TXFRQ | MODEL_UART_RQR_RXFRQ);
}

void vela_hal_serial_deinit(VelaHalSerialHandle* handle) {
    if (handle == NULL) {
        vela_crash("Serial: handle is NULL");
    }
    vela_check(handle->id < VelaHalSerialIdMax);
    VelaHalSerial* serial = vela_hal_serial[handle->id];
    // Unlike the other calls, deinit accepts a port that is not initialised and does nothing.
    if (serial == NULL) {
        return;
    }
    if (serial->rx_routed) {
        // The interrupt slot would otherwise keep a context that is freed below.
        vela_hal_serial_async_rx_stop(handle);
    }
    // A suspended UART sends nothing, so waiting for it to finish would only use up the time
    // limit.
    if ((reg_read(serial, ModelUartRegCr1) & MODEL_UART_CR1_UE) != 0) {
        // Let the FIFO drain so the last bytes written are not cut off: at most the FIFO and
        // the shift register, 13 bits each at most, twice over for margin.
        uint32_t baud = vela_hal_serial_get_baud_rate(handle);
        uint64_t bound =
            baud == 0 ? 0 : 2ULL * (MODEL_UART_FIFO_SIZE + 1) * 13 * SystemCoreClock / baud;
        // A bound of 0 would wait without limit, so an unknown baud rate gets a single cycle
        // instead. The result is ignored: the port is shut down even if bytes are still pending.
        vela_hal_serial_wait_flags(serial, MODEL_UART_ISR_TC, bound == 0 ? 1 : bound);
    }
    reg_write(serial, ModelUartRegCr1, 0);
    serial_pins(vela_hal_serial_port(handle->id), GpioModeAnalog);
    // Cleared only now, since stopping reception and reading the baud rate above both take the
    // handle, and the latter needs the slot filled.
    vela_hal_serial[handle->id] = NULL;
    free(serial);
}

bool vela_hal_serial_is_baud_rate_supported(VelaHalSerialHandle* handle, uint32_t baud) {
    // Called only for its checks: a null or uninitialised handle crashes here, though the answer
    // is the same for each port.
    vela_hal_serial_get(handle);
    return baud >= SERIAL_BAUD_MIN && baud <= SERIAL_BAUD_MAX;
}

void vela_hal_serial_set_baud_rate(VelaHalSerialHandle* handle, uint32_t baud) {
    VelaHalSerial* serial = vela_hal_serial_get(handle);
    vela_check(vela_hal_serial_is_baud_rate_supported(handle, baud));
    const bool over8 = baud > SERIAL_BAUD_MAX_OVER16;
    // With 8 samples per bit the divisor counts half bits.
    const uint64_t clock = over8 ? 2ULL * SystemCoreClock : SystemCoreClock;
    uint32_t presc = 0;
    uint64_t div = 0;
    // Takes the smallest prescaler whose divisor fits 16 bits, which gives the finest rate steps.
    // At a 160 MHz system clock, 115200 baud fits at once with divisor 1389, while 1200 baud gives
    // 133333, then 66667, and fits with prescaler 4 (register value 2) and divisor 33333.
    for (presc = 0; presc < SERIAL_PRESCALER_COUNT; presc++) {
        uint64_t scaled = (uint64_t)vela_hal_serial_prescalers[presc] * baud;
        // Adding half the denominator rounds to the nearest divisor instead of down.
        div = (clock + scaled / 2) / scaled;
        if (div <= SERIAL_DIV_MAX) {
            break;
        }
    }
    // The slowest supported rate fits with the largest prescaler.
    vela_assert(presc < SERIAL_PRESCALER_COUNT);
    // With 8 samples per bit the low four bits are stored shifted right by one, and bit 3 stays
    // clear. At 160 MHz, 12 Mbaud gives divisor 27 (0x1B), stored as 0x15.
    uint32_t brr = over8 ? (uint32_t)((div & 0xFFF0U) | ((div & 0xFU) >> 1)) : (uint32_t)div;
    reg_modify(serial, ModelUartRegCr1, MODEL_UART_CR1_OVER8, over8 ? MODEL_UART_CR1_OVER8 : 0);
    reg_write(serial, ModelUartRegPresc, presc);
    reg_write(serial, ModelUartRegBrr, brr);
}

// Works back from the registers, so it returns the rate really set, rounded down, and not the one
// asked for: 115200 baud at 160 MHz reads back as 115190. Returns 0 when the divisor is zero or
// the prescaler is out of range.
uint32_t vela_hal_serial_get_baud_rate(VelaHalSerialHandle* handle) {
    VelaHalSerial* serial = vela_hal_serial_get(handle);
    uint32_t presc = reg_read(serial, ModelUartRegPresc);
    uint32_t brr = reg_read(serial, ModelUartRegBrr);
    bool over8 = (reg_read(serial, ModelUartRegCr1) & MODEL_UART_CR1_OVER8) != 0;
    // Undoes the shift made when setting the rate. The dropped lowest bit does not come back: 0x15
    // becomes 26, not 27.
    uint64_t div = over8 ? (brr & 0xFFF0U) | ((brr & 0x7U) << 1) : brr;
    if (div == 0 || presc >= SERIAL_PRESCALER_COUNT) {
        return 0;
    }
    uint64_t clock = over8 ? 2ULL * SystemCoreClock : SystemCoreClock;
    return (uint32_t)(clock / (vela_hal_serial_prescalers[presc] * div));
}

void vela_hal_serial_suspend(VelaHalSerialHandle* handle) {
    VelaHalSerial* serial = vela_hal_serial_get(handle);
    // Clears only the enable bit; the direction bits and other settings stay, so resume can pick
    // up from them.
    reg_modify(serial, ModelUartRegCr1, MODEL_UART_CR1_UE, 0);
}

void vela_hal_serial_resume(VelaHalSerialHandle* handle) {
    VelaHalSerial* serial = vela_hal_serial_get(handle);
    reg_modify(serial, ModelUartRegCr1, 0, MODEL_UART_CR1_UE);
    // On return the directions that are switched on are ready for use.
    serial_wait_enabled(serial);
}

bool vela_hal_serial_is_enabled(VelaHalSerialHandle* handle) {
    VelaHalSerial* serial = vela_hal_serial_get(handle);
    return (reg_read(serial, ModelUartRegCr1) & MODEL_UART_CR1_UE) != 0;
}

void vela_hal_serial_set_config(VelaHalSerialHandle* handle, VelaHalSerialConfigDataBits data_bits,
                                VelaHalSerialConfigParity parity,
                                VelaHalSerialConfigStopBits stop_bits) {
    VelaHalSerial* serial = vela_hal_serial_get(handle);
    // The checks also guard the three tables below, which are indexed directly by these values.
    vela_check(data_bits <= VelaHalSerialConfigDataBits9);
    vela_check(parity <= VelaHalSerialConfigParityOdd);
    vela_check(stop_bits <= VelaHalSerialConfigStopBits_2);
    // Word length counts the parity bit, as the UART does.
    static const uint32_t word[] = {MODEL_UART_CR1_M1, 0, MODEL_UART_CR1_M0};
    static const uint32_t parity_bits[] = {0, MODEL_UART_CR1_PCE,
                                           MODEL_UART_CR1_PCE | MODEL_UART_CR1_PS};
    // Register codes: 0.5 -> 01, 1 -> 00, 1.5 -> 11, 2 -> 10.
    static const uint32_t stop[] = {1, 0, 3, 2};

    // The UART accepts a new frame format only while disabled. A port that was already suspended
    // stays suspended afterwards.
    bool was_enabled = vela_hal_serial_is_enabled(handle);
    if (was_enabled) {
        vela_hal_serial_suspend(handle);
    }
    reg_modify(serial, ModelUartRegCr1,
               MODEL_UART_CR1_M0 | MODEL_UART_CR1_M1 | MODEL_UART_CR1_PCE | MODEL_UART_CR1_PS,
               word[data_bits] | parity_bits[parity]);
    reg_modify(serial, ModelUartRegCr2, MODEL_UART_CR2_STOP_MASK,
               stop[stop_bits] << MODEL_UART_CR2_STOP_SHIFT);
    if (was_enabled) {
        vela_hal_serial_resume(handle);
    }
}

void vela_hal_serial_set_hw_flow_control(VelaHalSerialHandle* handle,
                                         VelaHalSerialHwFlowControl flow_control) {
    VelaHalSerial* serial = vela_hal_serial_get(handle);
    const VelaHalSerialPort* port = vela_hal_serial_port(handle->id);
    // Both pins are required even when only one direction of flow control is asked for, or none.
    vela_check(port->rts != NULL && port->cts != NULL);
    vela_check(flow_control <= VelaHalSerialHwFlowControlRtsCts);
    // The setting is a bit mask, so the combined value turns on both signals.
    bool rts = (flow_control & VelaHalSerialHwFlowControlRts) != 0;
    bool cts = (flow_control & VelaHalSerialHwFlowControlCts) != 0;
    if (rts) {
        vela_hal_gpio_init_ex(port->rts, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedVeryHigh,
                              port->alt_fn);
    }
    if (cts) {
        vela_hal_gpio_init_ex(port->cts, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedVeryHigh,
                              port->alt_fn);
    }
    bool was_enabled = vela_hal_serial_is_enabled(handle);
    if (was_enabled) {
        vela_hal_serial_suspend(handle);
    }
    reg_modify(serial, ModelUartRegCr3, MODEL_UART_CR3_RTSE | MODEL_UART_CR3_CTSE,
               (rts ? MODEL_UART_CR3_RTSE : 0) | (cts ? MODEL_UART_CR3_CTSE : 0));
    if (was_enabled) {
        vela_hal_serial_resume(handle);
    }
}

static void serial_check_direction(VelaHalSerialDirection direction) {
    if (direction > VelaHalSerialDirectionTxRx) {
        vela_crash("Serial: Invalid transfer direction");
    }
}

void vela_hal_serial_set_transfer_direction(VelaHalSerialHandle* handle,
                                            VelaHalSerialDirection direction) {
    VelaHalSerial* serial = vela_hal_serial_get(handle);
    serial_check_direction(direction);
    uint32_t bits = ((direction & VelaHalSerialDirectionTx) != 0 ? MODEL_UART_CR1_TE : 0) |
                    ((direction & VelaHalSerialDirectionRx) != 0 ? MODEL_UART_CR1_RE : 0);
    reg_modify(serial, ModelUartRegCr1, MODEL_UART_CR1_TE | MODEL_UART_CR1_RE, bits);
    // On a suspended port the acknowledgements would not come and the wait has no limit;
    // vela_hal_serial_resume does the waiting later.
    if ((reg_read(serial, ModelUartRegCr1) & MODEL_UART_CR1_UE) != 0) {
        serial_wait_enabled(serial);
    }
}

void vela_hal_serial_clear(VelaHalSerialHandle* handle, VelaHalSerialDirection direction) {
    VelaHalSerial* serial = vela_hal_serial_get(handle);
    serial_check_direction(direction);
    uint32_t requests = ((direction & VelaHalSerialDirectionTx) != 0 ? MODEL_UART_RQR_TXFRQ : 0) |
                        ((direction & VelaHalSerialDirectionRx) != 0 ? MODEL_UART_RQR_RXFRQ : 0);
    // Written directly without a read first, because the register takes requests and holds no
    // settings. Flushing drops bytes: unsent ones for transmit, unread ones for receive.
    reg_write(serial, ModelUartRegRqr, requests);
}
