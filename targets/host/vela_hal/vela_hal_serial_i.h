// Between the parts of the UART layer: the per-UART state and the board's ports.
#pragma once

#include <vela_hal_gpio.h>
#include <vela_hal_interrupt.h>
#include <vela_hal_serial.h>

#include <model_uart.h>

typedef void (*VelaHalSerialTxCallback)(VelaHalSerialHandle* handle, void* context);

// State of an initialised UART.
typedef struct {
    VelaHalSerialHandle* handle;
    ModelUart* periph;
    VelaHalSerialRxCallback rx_callback;
    void* rx_context;
    VelaHalSerialTxCallback tx_callback; // not used on this board
    void* tx_context;
    uint8_t tx_dma_channel; // not used on this board
    uint8_t rx_dma_channel; // not used on this board
    bool rx_routed;         // the interrupt goes to the layer
} VelaHalSerial;

// A UART of the board: its registers, interrupt and pins (null: none assigned).
typedef struct {
    ModelUart* periph;
    VelaHalInterruptId interrupt;
    GpioAltFn alt_fn;
    const GpioPin* tx;
    const GpioPin* rx;
    const GpioPin* rts;
    const GpioPin* cts;
} VelaHalSerialPort;

const VelaHalSerialPort* vela_hal_serial_port(VelaHalSerialId id);

// The state of an initialised handle; null and uninitialised handles are fatal.
VelaHalSerial* vela_hal_serial_get(VelaHalSerialHandle* handle);

// Busy-waits until every bit of `flags` is set in the status register; false when `cycles`
// passed first (0: no limit).
bool vela_hal_serial_wait_flags(VelaHalSerial* serial, uint32_t flags, uint64_t cycles);
// One round of a busy-wait on the UART's flags: the time its transmitter leaves them unchanged
// (at most a bit time), at least one poll, at most `at_most` cycles (0: no bound).
void vela_hal_serial_poll(VelaHalSerial* serial, uint64_t at_most);

// Back to power-on for a fresh simulated board: no UART is initialised (their state belonged
// to the previous run's heap).
void vela_hal_serial_reset(void);
// Likewise: no serial control.
void vela_hal_serial_control_reset(void);
