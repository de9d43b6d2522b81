// The clock controller's clock-security part. The oscillators start at once; only the failures
// and their flags matter to the system.
#include <model_rcc.h>

#include <sim_cpu.h>

namespace {

struct Rcc {
    uint32_t cr;
    uint32_t cifr;
    uint32_t bdcr;
};

// Starts with the LSE on and ready, the state model_rcc_reset also restores.
Rcc rcc = {0, 0, MODEL_RCC_BDCR_LSEON | MODEL_RCC_BDCR_LSERDY};

} // namespace

void model_rcc_reset(void) {
    rcc = {0, 0, MODEL_RCC_BDCR_LSEON | MODEL_RCC_BDCR_LSERDY};
}

uint32_t model_rcc_read(ModelRccReg reg) {
    switch (reg) {
    case ModelRccRegCr:
        return rcc.cr;
    case ModelRccRegCifr:
        return rcc.cifr;
    case ModelRccRegCicr:
        return 0;
    case ModelRccRegBdcr:
        return rcc.bdcr;
    }
    return 0;
}

void model_rcc_write(ModelRccReg reg, uint32_t value) {
    switch (reg) {
    case ModelRccRegCr: {
        uint32_t cr = rcc.cr & MODEL_RCC_CR_CSSON; // set only, cleared by reset
        cr |= value & (MODEL_RCC_CR_HSEON | MODEL_RCC_CR_CSSON);
        // HSERDY is not carried over from the old value but follows HSEON, so writing HSEON again
        // after model_rcc_hse_fail brings it back.
        if (cr & MODEL_RCC_CR_HSEON) {
            cr |= MODEL_RCC_CR_HSERDY;
        }
        rcc.cr = cr;
        break;
    }
    case ModelRccRegCifr:
        break;
    case ModelRccRegCicr:
        if (value & MODEL_RCC_CICR_HSECSSC) {
            rcc.cifr &= ~MODEL_RCC_CIFR_HSECSSF;
        }
        break;
    case ModelRccRegBdcr: {
        // LSERDY and LSECSSD come from the old value only, so a write can't set them; the tests
        // below drop each one once its enable bit is off.
        uint32_t bdcr = rcc.bdcr & (MODEL_RCC_BDCR_LSERDY | MODEL_RCC_BDCR_LSECSSD);
        bdcr |= value & (MODEL_RCC_BDCR_LSEON | MODEL_RCC_BDCR_LSECSSON);
        if (!(bdcr & MODEL_RCC_BDCR_LSECSSON)) {
            bdcr &= ~MODEL_RCC_BDCR_LSECSSD;
        }
        if (!(bdcr & MODEL_RCC_BDCR_LSEON)) {
            bdcr &= ~MODEL_RCC_BDCR_LSERDY;
        }
        rcc.bdcr = bdcr;
        break;
    }
    }
}

void model_rcc_hse_fail(void) {
    rcc.cr &= ~MODEL_RCC_CR_HSERDY;
    if (rcc.cr & MODEL_RCC_CR_CSSON) {
        // Set before the NMI is pended, so that the handler finds the cause; it stays until
        // HSECSSC is written to CICR.
        rcc.cifr |= MODEL_RCC_CIFR_HSECSSF;
        sim_cpu_pend_nmi();
    }
}

// With `stopped` false LSERDY stays set and only the detection is reported. Without LSECSSON there
// is neither flag nor interrupt.
void model_rcc_lse_fail(bool stopped) {
    if (stopped) {
        rcc.bdcr &= ~MODEL_RCC_BDCR_LSERDY;
    }
    if (rcc.bdcr & MODEL_RCC_BDCR_LSECSSON) {
        rcc.bdcr |= MODEL_RCC_BDCR_LSECSSD;
        sim_nvic_set_pending(MODEL_RCC_TAMP_IRQ);
    }
}
