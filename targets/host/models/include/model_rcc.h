// The clock controller's clock-security part: the high-speed external oscillator (HSE) with its
// clock security system, which raises the NMI when the oscillator fails, and the low-speed
// external oscillator (LSE) of the backup domain with its own detector, which raises the
// tamper interrupt (line 4) for the real-time clock. Register bits are the chip's.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    ModelRccRegCr,   // HSEON, HSERDY, CSSON
    ModelRccRegCifr, // HSECSSF (read only)
    ModelRccRegCicr, // HSECSSC (write 1 to clear HSECSSF)
    ModelRccRegBdcr, // LSEON, LSERDY, LSECSSON, LSECSSD
} ModelRccReg;

#define MODEL_RCC_CR_HSEON (1U << 16)
#define MODEL_RCC_CR_HSERDY (1U << 17)
#define MODEL_RCC_CR_CSSON (1U << 19)
#define MODEL_RCC_CIFR_HSECSSF (1U << 10)
#define MODEL_RCC_CICR_HSECSSC (1U << 10)
#define MODEL_RCC_BDCR_LSEON (1U << 0)
#define MODEL_RCC_BDCR_LSERDY (1U << 1)
#define MODEL_RCC_BDCR_LSECSSON (1U << 5)
#define MODEL_RCC_BDCR_LSECSSD (1U << 6)

// The tamper interrupt line, which carries the LSE failure.
#define MODEL_RCC_TAMP_IRQ 4U

// Power-on: HSE off, the LSE running (the clock's backup domain keeps it), both detectors off.
void model_rcc_reset(void);

uint32_t model_rcc_read(ModelRccReg reg);
// CR: HSEON starts the oscillator (ready at once), CSSON switches the security system on (it
// stays on until the next reset, as on the chip). BDCR: LSEON and LSECSSON; switching LSECSSON
// off also clears LSECSSD in this model, so the detector can be armed again.
void model_rcc_write(ModelRccReg reg, uint32_t value);

// The HSE stops. With the security system on: HSECSSF is set and the NMI raised.
void model_rcc_hse_fail(void);
// The LSE detector sees a failure. With it on: LSECSSD is set and the tamper line pends;
// `stopped` says whether the oscillator stays down (LSERDY drops) or keeps running.
void model_rcc_lse_fail(bool stopped);

#ifdef __cplusplus
}
#endif
