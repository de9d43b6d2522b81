// The SPI bus layer: a device driver owns a shared SPI bus for a sequence of transfers, with its
// own bus settings and chip select. Bus 1 (controller SPI1) carries the back display.
//
// Misuse is fatal: a second owner getting past the bus lock, a release or transfer by a handle
// that does not own the bus, a null buffer or an empty transfer.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <spi_model.h>
#include <vela_hal_gpio.h>

#ifdef __cplusplus
extern "C" {
#endif

// The controllers of the host board.
typedef ModelSpi SPI_TypeDef;
// The controller numbered `number` (1 or 2).
SPI_TypeDef* vela_hal_spi_get(uint8_t number);
#define SPI1 (vela_hal_spi_get(1))
#define SPI2 (vela_hal_spi_get(2))

typedef enum : uint8_t {
    VelaHalSpiBusEventInit = 0,
    VelaHalSpiBusEventDeinit = 1,
    VelaHalSpiBusEventLock = 2,
    VelaHalSpiBusEventUnlock = 3,
    VelaHalSpiBusEventActivate = 4,
    VelaHalSpiBusEventDeactivate = 5,
} VelaHalSpiBusEvent;

typedef enum : uint8_t {
    VelaHalSpiBusHandleEventInit = 0,
    VelaHalSpiBusHandleEventDeinit = 1,
    VelaHalSpiBusHandleEventActivate = 2,
    VelaHalSpiBusHandleEventDeactivate = 3,
} VelaHalSpiBusHandleEvent;

typedef struct VelaHalSpiBus VelaHalSpiBus;
typedef struct VelaHalSpiBusHandle VelaHalSpiBusHandle;

typedef void (*VelaHalSpiBusEventCallback)(VelaHalSpiBus* bus, VelaHalSpiBusEvent event);
typedef void (*VelaHalSpiBusHandleEventCallback)(VelaHalSpiBusHandle* handle,
                                                 VelaHalSpiBusHandleEvent event);

struct VelaHalSpiBus {
    SPI_TypeDef* spi;
    VelaHalSpiBusEventCallback callback;
    VelaHalSpiBusHandle* current_handle; // null while the bus is free
};

struct VelaHalSpiBusHandle {
    VelaHalSpiBus* bus;
    VelaHalSpiBusHandleEventCallback callback;
    const GpioPin* miso; // may be null
    const GpioPin* mosi;
    const GpioPin* sck;
    const GpioPin* cs;
};

typedef enum : uint8_t {
    VelaHalSpiModeSlave = 0,
    VelaHalSpiModeMaster = 1,
} VelaHalSpiMode;

typedef enum : uint8_t {
    VelaHalSpiTransferDirFullDuplex = 0,
    VelaHalSpiTransferDirTxOnly = 1,
    VelaHalSpiTransferDirRxOnly = 2,
    VelaHalSpiTransferDirHalfDuplex = 3,
} VelaHalSpiTransferDir;

typedef enum : uint8_t {
    VelaHalSpiClockPolarityLow = 0,
    VelaHalSpiClockPolarityHigh = 1,
} VelaHalSpiClockPolarity;

typedef enum : uint8_t {
    VelaHalSpiClockPhase1Edge = 0,
    VelaHalSpiClockPhase2Edge = 1,
} VelaHalSpiClockPhase;

typedef enum : uint8_t {
    VelaHalSpiNssSoft = 0,
    VelaHalSpiNssHardOutput = 1,
} VelaHalSpiNssMode;

typedef enum : uint8_t {
    VelaHalSpiBitOrderMsbFirst = 0,
    VelaHalSpiBitOrderLsbFirst = 1,
} VelaHalSpiBitOrder;

typedef enum : uint8_t {
    VelaHalSpiCrcDisabled = 0,
    VelaHalSpiCrcEnabled = 1,
} VelaHalSpiCrcMode;

// A device's bus settings. `data_width` in bits (4 to 32); `baud_prescaller` divides the
// controller's kernel clock (a power of two, 2 to 256).
typedef struct {
    VelaHalSpiMode mode;
    VelaHalSpiTransferDir transfer_dir;
    uint8_t data_width;
    VelaHalSpiClockPolarity clk_polarity;
    VelaHalSpiClockPhase clk_phase;
    VelaHalSpiNssMode nss_mode;
    uint16_t baud_prescaller;
    VelaHalSpiBitOrder bit_order;
    VelaHalSpiCrcMode crc_mode;
    uint32_t crc_poly;
} VelaHalSpiBusCfg;

// Master, transmit only, 8-bit frames, SPI mode 3, software chip select, prescaler 2, MSB first.
extern const VelaHalSpiBusCfg vela_hal_spi_preset_back_display;

extern VelaHalSpiBus vela_hal_spi_bus_1;
extern VelaHalSpiBusHandle vela_hal_spi_bus_handle_back_display;

// Early start-up: the bus's and the back display handle's Init events.
void vela_hal_spi_config_init_early(void);
// Late start-up: logs "Init OK".
void vela_hal_spi_config_init(void);

void vela_hal_spi_bus_init(VelaHalSpiBus* bus);
void vela_hal_spi_bus_handle_init(VelaHalSpiBusHandle* handle);

// Blocks until the bus is free, then sets the controller up for the handle and selects it.
void vela_hal_spi_acquire(VelaHalSpiBusHandle* handle);
void vela_hal_spi_release(VelaHalSpiBusHandle* handle);

// Writes every byte as soon as the controller has room, waits for the end of the transfer and
// clears the overrun flag. The timeout is not applied; returns true.
bool vela_hal_spi_bus_tx(VelaHalSpiBusHandle* handle, const uint8_t* buffer, size_t size,
                         uint32_t timeout);
// Waits until the controller has sent everything (transmission complete).
void vela_hal_spi_bus_end_txrx(VelaHalSpiBusHandle* handle, uint32_t timeout);

// Programs a disabled controller with `cfg` (also used for controllers outside the bus layer).
void vela_hal_spi_configure(SPI_TypeDef* spi, const VelaHalSpiBusCfg* cfg);

// A controller outside the bus layer (the front display's scan on SPI2): clock on, `cfg`, enabled
// with the master transfer started; and back to reset and clock off.
void vela_hal_spi_controller_start(SPI_TypeDef* spi, const VelaHalSpiBusCfg* cfg);
void vela_hal_spi_controller_stop(SPI_TypeDef* spi);
// The transmit data register, for a DMA channel.
volatile void* vela_hal_spi_txdr(SPI_TypeDef* spi);

#ifdef __cplusplus
}
#endif
