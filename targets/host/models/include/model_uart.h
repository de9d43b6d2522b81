// The STM32U5 USART as its driver sees it (USART1, USART2, USART3, UART4, UART5, USART6): control,
// baud-rate and prescaler registers, status and clear flags, 8-byte FIFOs, automatic baud-rate
// detection, and an interrupt line raised while an enabled flag is set. Frames take their wire
// time at the programmed rate. The far end of each UART is a "peer" (another model or a test):
// it gets the bytes the device sends at their wire times and puts bytes on the device's receive
// line at a rate of its own; the device samples that line at its own rate, so a peer at the wrong
// rate gives framing errors, noise or garbage, as on the wire.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MODEL_UART_COUNT 6U
// The UARTs' kernel clock: the system clock of the host board.
#define MODEL_UART_KERNEL_CLOCK_HZ 160000000U
#define MODEL_UART_FIFO_SIZE 8U

typedef struct ModelUart ModelUart;
extern ModelUart model_uart_usart1, model_uart_usart2, model_uart_usart3, model_uart_uart4,
    model_uart_uart5, model_uart_usart6;

// 0 USART1, 1 USART2, 2 USART3, 3 UART4, 4 UART5, 5 USART6; null beyond.
ModelUart* model_uart(unsigned index);
const char* model_uart_name(const ModelUart* uart);
// The interrupt line the UART raises (vendor numbering).
uint32_t model_uart_irq_line(const ModelUart* uart);

typedef enum : uint8_t {
    ModelUartRegCr1,
    ModelUartRegCr2,
    ModelUartRegCr3,
    ModelUartRegBrr,
    ModelUartRegRqr,   // write only: requests
    ModelUartRegIsr,   // read only: status
    ModelUartRegIcr,   // write 1 to clear
    ModelUartRegRdr,   // reading takes the oldest received word
    ModelUartRegTdr,   // writing queues a word for transmission
    ModelUartRegPresc, // 0..11: kernel clock divided by 1, 2, 4, 6, 8, 10, 12, 16, 32, 64, 128, 256
    ModelUartRegCount,
} ModelUartReg;

// CR1
#define MODEL_UART_CR1_UE (1U << 0)
#define MODEL_UART_CR1_RE (1U << 2)
#define MODEL_UART_CR1_TE (1U << 3)
#define MODEL_UART_CR1_IDLEIE (1U << 4)
#define MODEL_UART_CR1_RXFNEIE (1U << 5) // also overrun
#define MODEL_UART_CR1_TCIE (1U << 6)
#define MODEL_UART_CR1_TXFNFIE (1U << 7)
#define MODEL_UART_CR1_PEIE (1U << 8)
#define MODEL_UART_CR1_PS (1U << 9) // odd parity
#define MODEL_UART_CR1_PCE (1U << 10)
#define MODEL_UART_CR1_M0 (1U << 12)
#define MODEL_UART_CR1_OVER8 (1U << 15)
#define MODEL_UART_CR1_M1 (1U << 28) // M1:M0 = 00 8 bits, 01 9 bits, 10 7 bits (parity included)
#define MODEL_UART_CR1_FIFOEN (1U << 29)
// CR2
#define MODEL_UART_CR2_STOP_SHIFT 12U // 00 1, 01 0.5, 10 2, 11 1.5 stop bits
#define MODEL_UART_CR2_STOP_MASK (3U << MODEL_UART_CR2_STOP_SHIFT)
#define MODEL_UART_CR2_ABREN (1U << 20)
#define MODEL_UART_CR2_ABRMOD_SHIFT 21U // 0 start bit, 1 falling edge, 2 0x7F frame, 3 0x55 frame
#define MODEL_UART_CR2_ABRMOD_MASK (3U << MODEL_UART_CR2_ABRMOD_SHIFT)
// CR3
#define MODEL_UART_CR3_EIE (1U << 0) // framing, noise, overrun
#define MODEL_UART_CR3_RTSE (1U << 8)
#define MODEL_UART_CR3_CTSE (1U << 9)
#define MODEL_UART_CR3_OVRDIS (1U << 12)
// RQR
#define MODEL_UART_RQR_ABRRQ (1U << 0)
#define MODEL_UART_RQR_RXFRQ (1U << 3)
#define MODEL_UART_RQR_TXFRQ (1U << 4)
// ISR (ICR clears the first five and TC with the same bit positions, TC at bit 6)
#define MODEL_UART_ISR_PE (1U << 0)
#define MODEL_UART_ISR_FE (1U << 1)
#define MODEL_UART_ISR_NE (1U << 2)
#define MODEL_UART_ISR_ORE (1U << 3)
#define MODEL_UART_ISR_IDLE (1U << 4)
#define MODEL_UART_ISR_RXFNE (1U << 5)
#define MODEL_UART_ISR_TC (1U << 6)
#define MODEL_UART_ISR_TXFNF (1U << 7)
#define MODEL_UART_ISR_ABRE (1U << 14)
#define MODEL_UART_ISR_ABRF (1U << 15)
#define MODEL_UART_ISR_BUSY (1U << 16)
#define MODEL_UART_ISR_TEACK (1U << 21)
#define MODEL_UART_ISR_REACK (1U << 22)
#define MODEL_UART_ISR_TXFE (1U << 23)
#define MODEL_UART_ISR_RXFF (1U << 24)
#define MODEL_UART_ICR_TCCF (1U << 6)

uint32_t model_uart_read(ModelUart* uart, ModelUartReg reg);
void model_uart_write(ModelUart* uart, ModelUartReg reg, uint32_t value);

// The rate the registers give, in bits per second (0 while the divisor is below 16).
uint32_t model_uart_get_baud(const ModelUart* uart);

// For drivers that busy-wait on the transmitter's flags: how many cycles may pass before they
// can next change, at most one bit time (the end of the frame on the wire); 0 when idle. A
// host busy-wait spends that at once instead of polling in steps of a few cycles.
uint64_t model_uart_tx_poll_cycles(const ModelUart* uart);
// How many polls in a row, from now, keep the step model_uart_tx_poll_cycles() gives now
// (UINT64_MAX: all of them until something happens), so a busy-wait can skip the quiet ones.
uint64_t model_uart_tx_steady_polls(const ModelUart* uart);

// ---- The far end --------------------------------------------------------------------------------

// Errors a receiver saw in a frame (the peer's, or the device's through injection).
typedef enum : uint8_t {
    ModelUartErrorFraming = 1U << 0,
    ModelUartErrorNoise = 1U << 1,
    ModelUartErrorParity = 1U << 2,
    ModelUartErrorOverrun = 1U << 3, // injection only: the frame is lost as if the FIFO were full
} ModelUartError;

// The peer's line settings, for both directions.
typedef struct {
    uint32_t baud;     // 0: the device's rate (sending: at the moment of sending; receiving: as
                       // each frame was sent, so nothing can be misread)
    uint8_t data_bits; // 7, 8 or 9
    uint8_t parity;    // 0 none, 1 even, 2 odd (an extra bit after the data)
    uint8_t stop_bits; // 1 or 2
} ModelUartLineFormat;

// A word the peer received: the data bits, with what its receiver saw wrong. Called at the end of
// the frame (stop-bit sample), in peripheral-event context; it may send bytes in return.
typedef void (*ModelUartPeerReceive)(ModelUart* uart, uint16_t data, uint8_t errors, void* context);

// One peer at a time; attaching replaces the previous one. The format becomes 8N1 at the
// device's rate.
void model_uart_attach_peer(ModelUart* uart, ModelUartPeerReceive receive, void* context);
void model_uart_detach_peer(ModelUart* uart);
void model_uart_peer_set_format(ModelUart* uart, const ModelUartLineFormat* format);

// Queues words on the device's receive line after what is queued already; with 7 data bits the
// top bit of each byte is ignored. Frames go out back to back from now on.
void model_uart_peer_send(ModelUart* uart, const uint8_t* data, size_t size);
// A low level for `bits` bit times of the peer's rate, then one bit time high (a break).
void model_uart_peer_send_break(ModelUart* uart, uint32_t bits);
// Virtual time (cycles) at which the last queued frame has left the peer.
uint64_t model_uart_peer_send_end(const ModelUart* uart);

// The next `count` frames the device receives get `errors` (noise, framing, parity are flagged
// with the word; overrun drops it and sets the overrun flag).
void model_uart_inject_rx_errors(ModelUart* uart, uint8_t errors, uint32_t count);

// Writes every word put into the transmitter to standard output, flushed at each line feed (and
// by the simulation's exit path). On for USART6 after a reset, off elsewhere.
void model_uart_set_console(ModelUart* uart, bool on);
// Where console words go instead of standard output (null: back to standard output); for a
// program that filters or watches the log. Kept across resets.
typedef void (*ModelUartConsoleSink)(uint8_t byte, void* context);
void model_uart_set_console_sink(ModelUartConsoleSink sink, void* context);

// The hardware layer's transmit loop without a time-out (write the next byte when TXFNF is set,
// else one round of polling as its busy-wait makes it) with the UART's events held, for as long
// as nothing else would happen; returns the bytes written. It returns at the top of the loop,
// before a status read, and the loop goes on from there. Every cycle, byte and event comes out
// as in the loop itself; tests turn it off to compare.
size_t model_uart_tx_burst(ModelUart* uart, const uint8_t* data, size_t size);
void model_uart_set_tx_burst(bool on);
// Bytes written that way since the program started.
uint64_t model_uart_tx_burst_bytes(void);

// Frames the device has sent and received since the reset (the peer's receiver aside).
uint64_t model_uart_tx_frame_count(const ModelUart* uart);
uint64_t model_uart_rx_frame_count(const ModelUart* uart);

// Power-on state of every UART, no peers; for a fresh simulation (after sim_reset).
void model_uart_reset(void);

#ifdef __cplusplus
}
#endif
