// UCPD1 over the host board's peripheral model.
#include <vela_hal_ucpd.h>

#include <core/check.h>
#include <ucpd_model.h>

// Register numbers reach the model by a plain cast, so both enums must be numbered alike.
static_assert((int)VelaHalUcpdRegCount == (int)UcpdModelRegCount);
static_assert((int)VelaHalUcpdRegRxdr == (int)UcpdModelRegRxdr);
static_assert(VELA_HAL_UCPD_ORDSET_SOP == UCPD_MODEL_TX_ORDSET_SOP);

uint32_t vela_hal_ucpd_read(VelaHalUcpdReg reg) {
    // The count is one past the last register, so it is refused as well.
    vela_check(reg < VelaHalUcpdRegCount);
    return ucpd_model_read((UcpdModelReg)reg);
}

void vela_hal_ucpd_write(VelaHalUcpdReg reg, uint32_t value) {
    vela_check(reg < VelaHalUcpdRegCount);
    ucpd_model_write((UcpdModelReg)reg, value);
}

// Reads and then rewrites the whole register, two separate model accesses; bits outside `bits` go
// back as they were read.
void vela_hal_ucpd_set_bits(VelaHalUcpdReg reg, uint32_t bits) {
    vela_hal_ucpd_write(reg, vela_hal_ucpd_read(reg) | bits);
}

void vela_hal_ucpd_clear_bits(VelaHalUcpdReg reg, uint32_t bits) {
    vela_hal_ucpd_write(reg, vela_hal_ucpd_read(reg) & ~bits);
}

void vela_hal_ucpd_clock_enable(void) {
    ucpd_model_set_clock(true);
}

void vela_hal_ucpd_dead_battery_release(void) {
    ucpd_model_set_dead_battery(false);
}

// Accesses through this pointer reach the model's data register without passing
// `vela_hal_ucpd_write`.
volatile void* vela_hal_ucpd_txdr_address(void) {
    return (volatile void*)ucpd_model_data_register(UcpdModelRegTxdr);
}

volatile void* vela_hal_ucpd_rxdr_address(void) {
    return (volatile void*)ucpd_model_data_register(UcpdModelRegRxdr);
}
