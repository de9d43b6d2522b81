// The I2C bus: one controller shared by the drivers of the devices on it. A driver acquires its
// handle for a group of transfers (which locks the bus against other threads and configures the
// controller and pins for it), transfers with a timeout in milliseconds, and releases it.
//
// Addresses are in 8-bit form: the 7-bit address shifted left by one. Transfers poll the
// controller's flags and are bounded by their timeout. A missing acknowledge, a bus still in use
// at a START or an expired timeout gives false; the caller still holds the bus and releases it.
// Transfers or a release without holding the bus, and a second acquire while holding it, are
// fatal check failures.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <i2c_model.h>

#ifdef __cplusplus
extern "C" {
#endif

// The controllers of the host board.
#define I2C1 (&model_i2c_1)
typedef ModelI2c I2C_TypeDef;

typedef enum : uint8_t {
    VelaHalI2cBusEventInit = 0,
    VelaHalI2cBusEventDeinit = 1,
    VelaHalI2cBusEventLock = 2,
    VelaHalI2cBusEventUnlock = 3,
    VelaHalI2cBusEventActivate = 4,
    VelaHalI2cBusEventDeactivate = 5,
} VelaHalI2cBusEvent;

typedef enum : uint8_t {
    VelaHalI2cBusHandleEventActivate = 0,
    VelaHalI2cBusHandleEventDeactivate = 1,
} VelaHalI2cBusHandleEvent;

typedef struct VelaHalI2cBus VelaHalI2cBus;
typedef struct VelaHalI2cBusHandle VelaHalI2cBusHandle;

typedef void (*VelaHalI2cBusEventCallback)(VelaHalI2cBus* bus, VelaHalI2cBusEvent event);
typedef void (*VelaHalI2cBusHandleEventCallback)(VelaHalI2cBusHandle* handle,
                                                 VelaHalI2cBusHandleEvent event);

struct VelaHalI2cBus {
    I2C_TypeDef* i2c;
    VelaHalI2cBusHandle* current_handle; // null while the bus is free
    VelaHalI2cBusEventCallback callback;
};

struct VelaHalI2cBusHandle {
    VelaHalI2cBus* bus;
    VelaHalI2cBusHandleEventCallback callback;
};

typedef enum : uint8_t {
    VelaHalI2cBeginStart = 0,   // a START condition with the address
    VelaHalI2cBeginRestart = 1, // a repeated START
    VelaHalI2cBeginResume = 2,  // continues the previous transfer, no START
} VelaHalI2cBegin;

typedef enum : uint8_t {
    VelaHalI2cEndStop = 0,         // a STOP after the last byte
    VelaHalI2cEndAwaitRestart = 1, // no STOP; the next transfer begins with a restart
    VelaHalI2cEndPause = 2,        // no STOP; the next transfer resumes
} VelaHalI2cEnd;

// Controller I2C1 and the one handle on it (the charger's).
extern VelaHalI2cBus vela_hal_i2c_bus_1;
extern VelaHalI2cBusHandle vela_hal_i2c_handle_1;

// Early start-up and its undoing: the bus's init / deinit event (creates / frees the bus mutex).
void vela_hal_i2c_init_early(void);
void vela_hal_i2c_deinit_early(void);
// Late start-up: logs "Init OK".
void vela_hal_i2c_init(void);

// Blocks until the bus is free, then configures controller and pins for the handle.
void vela_hal_i2c_acquire(VelaHalI2cBusHandle* handle);
void vela_hal_i2c_release(VelaHalI2cBusHandle* handle);

// One transaction of `size` bytes, sent in pieces of at most 255 bytes; true when every piece
// completed within the timeout.
bool vela_hal_i2c_tx_ext(VelaHalI2cBusHandle* handle, uint16_t address, bool ten_bit,
                         const uint8_t* data, size_t size, VelaHalI2cBegin begin, VelaHalI2cEnd end,
                         uint32_t timeout_ms);
bool vela_hal_i2c_rx_ext(VelaHalI2cBusHandle* handle, uint16_t address, bool ten_bit, uint8_t* data,
                         size_t size, VelaHalI2cBegin begin, VelaHalI2cEnd end,
                         uint32_t timeout_ms);

// START, write, STOP. A timeout of 0 is a check failure.
bool vela_hal_i2c_tx(VelaHalI2cBusHandle* handle, uint8_t address, const uint8_t* data, size_t size,
                     uint32_t timeout_ms);
// A complete write, then a complete read; false as soon as the write fails.
bool vela_hal_i2c_trx(VelaHalI2cBusHandle* handle, uint8_t address, const uint8_t* tx_data,
                      size_t tx_size, uint8_t* rx_data, size_t rx_size, uint32_t timeout_ms);

// Register access: the register byte, then the data.
bool vela_hal_i2c_read_reg_8(VelaHalI2cBusHandle* handle, uint8_t address, uint8_t reg,
                             uint8_t* data, uint32_t timeout_ms);
bool vela_hal_i2c_read_mem(VelaHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint8_t* data,
                           size_t len, uint32_t timeout_ms);
bool vela_hal_i2c_write_reg_8(VelaHalI2cBusHandle* handle, uint8_t address, uint8_t reg,
                              uint8_t data, uint32_t timeout_ms);
// The upper byte first.
bool vela_hal_i2c_write_reg_16(VelaHalI2cBusHandle* handle, uint8_t address, uint8_t reg,
                               uint16_t data, uint32_t timeout_ms);

#ifdef __cplusplus
}
#endif
