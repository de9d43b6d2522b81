// The STM32U5 SPI controllers SPI1 and SPI2 as their drivers see them, in master transmit-only
// mode: control, configuration, status and flag-clear registers, the transmit data register with
// its FIFO, and the reset-and-clock controller's enable bit of each. Bytes go to the device
// attached to the controller (the back display's controller on SPI1, the scan shift register on
// SPI2) when their last bit has left, and only while SCK and MOSI are in the controller's
// alternate function.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ModelSpi ModelSpi;
extern ModelSpi model_spi_1, model_spi_2;

typedef enum : uint8_t {
    ModelSpiRegCr1,  // SPE, CSTART
    ModelSpiRegCfg1, // DSIZE, MBR; written only while SPE is 0
    ModelSpiRegCfg2, // COMM, MASTER, LSBFRST, CPHA, CPOL, SSM; written only while SPE is 0
    ModelSpiRegSr,   // read only
    ModelSpiRegIfcr, // write only: 1 clears the flag
    ModelSpiRegTxdr, // a write queues one frame
    ModelSpiRegCount,
} ModelSpiReg;

#define MODEL_SPI_CR1_SPE (1U << 0)
#define MODEL_SPI_CR1_CSTART (1U << 9)

#define MODEL_SPI_CFG1_DSIZE_MASK 0x1FU // bits per frame - 1
#define MODEL_SPI_CFG1_MBR_SHIFT 28U    // clock divided by 2 << MBR
#define MODEL_SPI_CFG1_MBR_MASK (7U << MODEL_SPI_CFG1_MBR_SHIFT)

#define MODEL_SPI_CFG2_COMM_SHIFT 17U // 1: simplex transmitter
#define MODEL_SPI_CFG2_COMM_MASK (3U << MODEL_SPI_CFG2_COMM_SHIFT)
#define MODEL_SPI_CFG2_MASTER (1U << 22)
#define MODEL_SPI_CFG2_LSBFRST (1U << 23)
#define MODEL_SPI_CFG2_CPHA (1U << 24)
#define MODEL_SPI_CFG2_CPOL (1U << 25)
#define MODEL_SPI_CFG2_SSM (1U << 26)

#define MODEL_SPI_SR_TXP (1U << 1) // room in the FIFO
#define MODEL_SPI_SR_EOT (1U << 3)
#define MODEL_SPI_SR_OVR (1U << 6)
#define MODEL_SPI_SR_TXC (1U << 12) // FIFO empty and the last frame sent

#define MODEL_SPI_IFCR_EOTC (1U << 3)
#define MODEL_SPI_IFCR_OVRC (1U << 6)

// Register access; with the controller's clock off reads give 0 and writes are lost.
uint32_t model_spi_read(ModelSpi* spi, ModelSpiReg reg);
void model_spi_write(ModelSpi* spi, ModelSpiReg reg, uint32_t value);

void model_spi_set_clock_enabled(ModelSpi* spi, bool enabled);
bool model_spi_clock_enabled(ModelSpi* spi);

// The register address a DMA channel writes to (mapped as a port of the DMA model).
volatile void* model_spi_txdr_address(ModelSpi* spi);

// ---- Device side --------------------------------------------------------------------------------

// Called once per frame when its last bit has been clocked out, with the controller's settings
// at that moment (the device checks the ones it needs).
typedef struct {
    uint32_t cfg1;
    uint32_t cfg2;
} ModelSpiFormat;
typedef void (*ModelSpiDeviceByte)(void* context, uint8_t byte, const ModelSpiFormat* format);
void model_spi_attach(ModelSpi* spi, ModelSpiDeviceByte byte, void* context);

// ---- Test side ----------------------------------------------------------------------------------

// Frames written while the FIFO was full (lost), and frames sent, since power-on.
uint32_t model_spi_lost(ModelSpi* spi);
uint32_t model_spi_sent(ModelSpi* spi);

// Power-on: clock off, registers at reset values, FIFO empty; the device stays attached.
void model_spi_reset(ModelSpi* spi);

#ifdef __cplusplus
}
#endif
