// The STM32U5 OCTOSPI1 port in indirect-write mode as its driver sees it: control, device
// configuration, communication configuration, timing, data length, status and flag-clear
// registers, the 32-byte FIFO behind the data register, its DMA request, and the reset-and-clock
// controller's enable bit. Bytes leave on the data lines IO0..IO1 (two-line data phase) with the
// port clock; the device on the port (the front display's LED drivers) sees each clock's IO0 and
// IO1 levels. Pins: CLK PB10, IO0 PB1, IO1 PB0, all in alternate function 10.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    ModelOctospiRegCr,
    ModelOctospiRegDcr1,
    ModelOctospiRegDcr2, // PRESCALER: the clock is the 160 MHz kernel clock / (PRESCALER + 1)
    ModelOctospiRegSr,   // read only
    ModelOctospiRegFcr,  // write only
    ModelOctospiRegDlr,  // data length - 1; all ones: unlimited
    ModelOctospiRegAr,
    ModelOctospiRegCcr,
    ModelOctospiRegTcr,
    ModelOctospiRegIr,
    ModelOctospiRegDr,
    ModelOctospiRegCount,
} ModelOctospiReg;

#define MODEL_OCTOSPI_CR_EN (1U << 0)
#define MODEL_OCTOSPI_CR_ABORT (1U << 1)
#define MODEL_OCTOSPI_CR_DMAEN (1U << 2)
#define MODEL_OCTOSPI_CR_FTHRES_SHIFT 8U // threshold - 1, in bytes
#define MODEL_OCTOSPI_CR_FTHRES_MASK (0x1FU << MODEL_OCTOSPI_CR_FTHRES_SHIFT)
#define MODEL_OCTOSPI_CR_FMODE_SHIFT 28U // 0: indirect write
#define MODEL_OCTOSPI_CR_FMODE_MASK (3U << MODEL_OCTOSPI_CR_FMODE_SHIFT)

#define MODEL_OCTOSPI_CCR_IMODE_MASK (7U << 0)
#define MODEL_OCTOSPI_CCR_ADMODE_MASK (7U << 8)
#define MODEL_OCTOSPI_CCR_ABMODE_MASK (7U << 16)
#define MODEL_OCTOSPI_CCR_DMODE_SHIFT 24U // 2: data on two lines
#define MODEL_OCTOSPI_CCR_DMODE_MASK (7U << MODEL_OCTOSPI_CCR_DMODE_SHIFT)
#define MODEL_OCTOSPI_TCR_DCYC_MASK 0x1FU

#define MODEL_OCTOSPI_SR_FTF (1U << 2)
#define MODEL_OCTOSPI_SR_BUSY (1U << 5)
#define MODEL_OCTOSPI_SR_FLEVEL_SHIFT 8U

#define MODEL_OCTOSPI_FIFO_BYTES 32U

uint32_t model_octospi_read(ModelOctospiReg reg);
void model_octospi_write(ModelOctospiReg reg, uint32_t value);
// A processor write of 1, 2 or 4 bytes to the data register.
void model_octospi_write_data(uint32_t value, uint32_t width);

void model_octospi_set_clock_enabled(bool enabled);
bool model_octospi_clock_enabled(void);

// The data register's address, for a DMA channel.
volatile void* model_octospi_dr_address(void);

// ---- Device side --------------------------------------------------------------------------------

// One call per port clock with the levels of IO0 and IO1; `idle` once the FIFO has run dry and
// the clock stopped (the data lines then rest low).
typedef struct {
    void (*clock)(void* context, bool io0, bool io1);
    void (*idle)(void* context);
} ModelOctospiDeviceOps;
void model_octospi_attach(const ModelOctospiDeviceOps* ops, void* context);

// Bytes that left the port since power-on (test side).
uint64_t model_octospi_bytes_sent(void);

// Power-on: clock off, registers at reset values, FIFO empty; the device stays attached.
void model_octospi_reset(void);

#ifdef __cplusplus
}
#endif
