// The serial control: one owner per UART at a time, and the log's output on one UART. Its
// thread "SerialControlDriver" serialises every change; each call below waits for it.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vela_hal_serial.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELA_HAL_SERIAL_CONTROL_LOG_ID VelaHalSerialIdUsart6
#define VELA_HAL_SERIAL_CONTROL_LOG_BAUD 230400U

// Starts the control thread and sends the log to USART6 at 230400 baud.
void vela_hal_serial_control_init(void);
// Stops the control thread after what is queued, takes the log off its UART and frees the
// control. Handles handed out before are invalid afterwards.
void vela_hal_serial_control_deinit(void);

// The UART's handle, or null while another owner has it. Taking the log's UART suspends the
// log output until it is released.
VelaHalSerialHandle* vela_hal_serial_control_acquire(VelaHalSerialId id);
// De-initialises the UART and frees it; the log's UART takes the log back. The handle must be
// in use (fatal otherwise); null is fatal.
void vela_hal_serial_control_release(VelaHalSerialHandle* handle);
bool vela_hal_serial_control_is_busy(VelaHalSerialId id);

// The log's UART and rate: `id` up to VelaHalSerialIdMax (no UART logging), 9600 to 4000000
// baud; anything else is fatal. Does nothing before the control is initialised.
void vela_hal_serial_control_set_logging_config(VelaHalSerialId id, uint32_t baud);

#ifdef __cplusplus
}
#endif
