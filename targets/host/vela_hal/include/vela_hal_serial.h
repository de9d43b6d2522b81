// The UARTs, driven through handles: initialisation at a baud rate, frame settings, automatic
// baud-rate detection, blocking transmission and interrupt-driven reception. Handles come from
// the serial control (vela_hal_serial_control.h), which gives each UART one owner at a time.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    VelaHalSerialIdUsart1 = 0,
    VelaHalSerialIdUsart2 = 1,
    VelaHalSerialIdUsart3 = 2,
    VelaHalSerialIdUart4 = 3,
    VelaHalSerialIdUart5 = 4,
    VelaHalSerialIdUsart6 = 5,
    VelaHalSerialIdMax = 6, // no UART
} VelaHalSerialId;

typedef struct {
    VelaHalSerialId id;
    bool in_use;
} VelaHalSerialHandle;

typedef enum : uint8_t {
    VelaHalSerialDirectionNone = 0,
    VelaHalSerialDirectionTx = 1,
    VelaHalSerialDirectionRx = 2,
    VelaHalSerialDirectionTxRx = 3,
} VelaHalSerialDirection;

typedef enum : uint8_t {
    VelaHalSerialConfigDataBits7 = 0,
    VelaHalSerialConfigDataBits8 = 1,
    VelaHalSerialConfigDataBits9 = 2,
} VelaHalSerialConfigDataBits;

typedef enum : uint8_t {
    VelaHalSerialConfigParityNone = 0,
    VelaHalSerialConfigParityEven = 1,
    VelaHalSerialConfigParityOdd = 2,
} VelaHalSerialConfigParity;

typedef enum : uint8_t {
    VelaHalSerialConfigStopBits_0_5 = 0,
    VelaHalSerialConfigStopBits_1 = 1,
    VelaHalSerialConfigStopBits_1_5 = 2,
    VelaHalSerialConfigStopBits_2 = 3,
} VelaHalSerialConfigStopBits;

typedef enum : uint8_t {
    VelaHalSerialHwFlowControlNone = 0,
    VelaHalSerialHwFlowControlRts = 1,
    VelaHalSerialHwFlowControlCts = 2,
    VelaHalSerialHwFlowControlRtsCts = 3,
} VelaHalSerialHwFlowControl;

typedef enum : uint8_t {
    VelaHalSerialAutoBaudRateModeStartBit = 0,
    VelaHalSerialAutoBaudRateModeFallingEdge = 1,
    VelaHalSerialAutoBaudRateMode0x7FFrame = 2,
    VelaHalSerialAutoBaudRateMode0x55Frame = 3,
} VelaHalSerialAutoBaudRateMode;

typedef enum : uint8_t {
    VelaHalSerialRxEventData = 1,
    VelaHalSerialRxEventIdle = 2,
    VelaHalSerialRxEventFrameError = 4,
    VelaHalSerialRxEventNoiseError = 8,
    VelaHalSerialRxEventParityError = 16,
    VelaHalSerialRxEventOverrunError = 32,
} VelaHalSerialRxEvent;

// Called in interrupt context with the events seen; reads the bytes with
// vela_hal_serial_rx_available and vela_hal_serial_rx and must not block.
typedef void (*VelaHalSerialRxCallback)(VelaHalSerialHandle* handle, VelaHalSerialRxEvent events,
                                        void* context);

// A null handle ends in "Serial: handle is NULL", one not initialised in "Serial: handle is not
// initialized" (init and deinit aside).

// Kernel clock, pins, 8N1 at `baud`, no flow control, FIFOs on, both directions enabled and
// flushed. The UART must not be initialised yet.
void vela_hal_serial_init(VelaHalSerialHandle* handle, uint32_t baud);
// Waits for the last byte to leave, disables the UART and its reception, pins to analog. A
// handle that is not initialised is ignored.
void vela_hal_serial_deinit(VelaHalSerialHandle* handle);

// 10 to 20000000 baud (else fatal): oversampling by 16 up to 10000000, by 8 above; the smallest
// prescaler that keeps the divisor within 16 bits; the divisor rounded to nearest.
void vela_hal_serial_set_baud_rate(VelaHalSerialHandle* handle, uint32_t baud);
// The rate the prescaler and divisor give.
uint32_t vela_hal_serial_get_baud_rate(VelaHalSerialHandle* handle);
bool vela_hal_serial_is_baud_rate_supported(VelaHalSerialHandle* handle, uint32_t baud);

// Arms detection in `mode` and waits (yielding) for a result or `timeout_ms`. False only when
// the UART flags a detection error; without a result in time the rate is kept, detection is
// disarmed and the result is true.
bool vela_hal_serial_set_auto_baud_rate(VelaHalSerialHandle* handle,
                                        VelaHalSerialAutoBaudRateMode mode, uint32_t timeout_ms);

// Suspends and resumes an enabled UART around the change; invalid values are fatal.
void vela_hal_serial_set_config(VelaHalSerialHandle* handle, VelaHalSerialConfigDataBits data_bits,
                                VelaHalSerialConfigParity parity,
                                VelaHalSerialConfigStopBits stop_bits);
// Only for UARTs with both RTS and CTS pins (USART1); fatal on the others.
void vela_hal_serial_set_hw_flow_control(VelaHalSerialHandle* handle,
                                         VelaHalSerialHwFlowControl flow_control);
// "Serial: Invalid transfer direction" for a value beyond TxRx.
void vela_hal_serial_set_transfer_direction(VelaHalSerialHandle* handle,
                                            VelaHalSerialDirection direction);
void vela_hal_serial_suspend(VelaHalSerialHandle* handle);
void vela_hal_serial_resume(VelaHalSerialHandle* handle);
bool vela_hal_serial_is_enabled(VelaHalSerialHandle* handle);
// Empties the transmit and/or receive FIFO.
void vela_hal_serial_clear(VelaHalSerialHandle* handle, VelaHalSerialDirection direction);

// Writes byte by byte as the transmitter has room and returns the count written: all of them
// with VelaWaitForever (0xFFFFFFFF), otherwise what fitted in `timeout_ms`. Returns before the
// last byte has left the wire. Null data or zero size is fatal.
size_t vela_hal_serial_tx(VelaHalSerialHandle* handle, const uint8_t* data, size_t size,
                          uint32_t timeout_ms);

void vela_hal_serial_set_rx_callback(VelaHalSerialHandle* handle, VelaHalSerialRxCallback callback,
                                     void* context);
// Routes the UART's interrupt to the layer and enables the receive interrupt, with
// `report_errors` also the error interrupts (framing, noise, overrun, parity).
void vela_hal_serial_async_rx_start(VelaHalSerialHandle* handle, bool report_errors);
void vela_hal_serial_async_rx_stop(VelaHalSerialHandle* handle);
bool vela_hal_serial_rx_available(VelaHalSerialHandle* handle);
uint8_t vela_hal_serial_rx(VelaHalSerialHandle* handle);

// The UART's interrupt: the events from its status, error flags cleared, then the receive
// callback.
void vela_hal_serial_irq_callback(void* context);

#ifdef __cplusplus
}
#endif
