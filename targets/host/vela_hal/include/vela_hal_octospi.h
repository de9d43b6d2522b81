// OCTOSPI1 of the host board: its registers and bits as the driver programs them, and its clock.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <octospi_model.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef ModelOctospiReg VelaHalOctospiReg;
#define OCTOSPI_CR ModelOctospiRegCr
#define OCTOSPI_DCR1 ModelOctospiRegDcr1
#define OCTOSPI_DCR2 ModelOctospiRegDcr2
#define OCTOSPI_SR ModelOctospiRegSr
#define OCTOSPI_DLR ModelOctospiRegDlr
#define OCTOSPI_CCR ModelOctospiRegCcr
#define OCTOSPI_TCR ModelOctospiRegTcr

#define OCTOSPI_CR_EN (1U << 0)
#define OCTOSPI_CR_ABORT (1U << 1)
#define OCTOSPI_CR_DMAEN (1U << 2)
#define OCTOSPI_CR_FTHRES_SHIFT 8U
#define OCTOSPI_CR_FMODE_INDIRECT_WRITE (0U << 28)
#define OCTOSPI_DCR1_DEVSIZE_SHIFT 16U
#define OCTOSPI_DCR2_PRESCALER_SHIFT 0U
#define OCTOSPI_CCR_DMODE_2_LINES (2U << 24)
#define OCTOSPI_DLR_UNLIMITED 0xFFFFFFFFU

void vela_hal_octospi_write(VelaHalOctospiReg reg, uint32_t value);
uint32_t vela_hal_octospi_read(VelaHalOctospiReg reg);
// A single byte into the data register (the FIFO).
void vela_hal_octospi_write_byte(uint8_t value);
volatile void* vela_hal_octospi_data_register(void);
void vela_hal_octospi_clock(bool enabled);

#ifdef __cplusplus
}
#endif
