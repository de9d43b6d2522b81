// UCPD1, the USB Type-C / Power Delivery interface: its register block, bus clock, the power
// controller's dead-battery pull-downs, and the data registers the DMA moves bytes through.
// The USB-PD sink programs the peripheral with these.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    VelaHalUcpdRegCfgr1,
    VelaHalUcpdRegCfgr2,
    VelaHalUcpdRegCfgr3,
    VelaHalUcpdRegCr,
    VelaHalUcpdRegImr,
    VelaHalUcpdRegSr,
    VelaHalUcpdRegIcr,
    VelaHalUcpdRegTxOrdsetr,
    VelaHalUcpdRegTxPayszr,
    VelaHalUcpdRegTxdr,
    VelaHalUcpdRegRxOrdsetr,
    VelaHalUcpdRegRxPayszr,
    VelaHalUcpdRegRxdr,
    VelaHalUcpdRegCount,
} VelaHalUcpdReg;

// CFGR1 (written while UCPDEN is 0, except UCPDEN itself).
#define VELA_HAL_UCPD_CFGR1_HBITCLKDIV_SHIFT 0U
#define VELA_HAL_UCPD_CFGR1_IFRGAP_SHIFT 6U
#define VELA_HAL_UCPD_CFGR1_TRANSWIN_SHIFT 11U
#define VELA_HAL_UCPD_CFGR1_PSC_USBPDCLK_SHIFT 17U
#define VELA_HAL_UCPD_CFGR1_RXORDSETEN_SOP (1U << 20)
#define VELA_HAL_UCPD_CFGR1_RXORDSETEN_HRST (1U << 23)
#define VELA_HAL_UCPD_CFGR1_TXDMAEN (1U << 29)
#define VELA_HAL_UCPD_CFGR1_RXDMAEN (1U << 30)
#define VELA_HAL_UCPD_CFGR1_UCPDEN (1U << 31)

// CR.
#define VELA_HAL_UCPD_CR_TXMODE_MASK (3U << 0)
#define VELA_HAL_UCPD_CR_TXSEND (1U << 2)
#define VELA_HAL_UCPD_CR_TXHRST (1U << 3)
#define VELA_HAL_UCPD_CR_PHYRXEN (1U << 5)
#define VELA_HAL_UCPD_CR_PHYCCSEL (1U << 6)
#define VELA_HAL_UCPD_CR_ANASUBMODE_MASK (3U << 7)
#define VELA_HAL_UCPD_CR_ANAMODE (1U << 9)
#define VELA_HAL_UCPD_CR_CCENABLE_CC1 (1U << 10)
#define VELA_HAL_UCPD_CR_CCENABLE_CC2 (1U << 11)
#define VELA_HAL_UCPD_CR_CC1TCDIS (1U << 20)
#define VELA_HAL_UCPD_CR_CC2TCDIS (1U << 21)

// SR, and the same positions in IMR (interrupt enables) and ICR (clears).
#define VELA_HAL_UCPD_SR_TXIS (1U << 0)
#define VELA_HAL_UCPD_SR_TXMSGDISC (1U << 1)
#define VELA_HAL_UCPD_SR_TXMSGSENT (1U << 2)
#define VELA_HAL_UCPD_SR_TXMSGABT (1U << 3)
#define VELA_HAL_UCPD_SR_HRSTDISC (1U << 4)
#define VELA_HAL_UCPD_SR_HRSTSENT (1U << 5)
#define VELA_HAL_UCPD_SR_TXUND (1U << 6)
#define VELA_HAL_UCPD_SR_RXNE (1U << 8)
#define VELA_HAL_UCPD_SR_RXORDDET (1U << 9)
#define VELA_HAL_UCPD_SR_RXHRSTDET (1U << 10)
#define VELA_HAL_UCPD_SR_RXOVR (1U << 11)
#define VELA_HAL_UCPD_SR_RXMSGEND (1U << 12)
#define VELA_HAL_UCPD_SR_RXERR (1U << 13)
#define VELA_HAL_UCPD_SR_TYPECEVT1 (1U << 14)
#define VELA_HAL_UCPD_SR_TYPECEVT2 (1U << 15)
#define VELA_HAL_UCPD_SR_VSTATE_CC1_SHIFT 16U
#define VELA_HAL_UCPD_SR_VSTATE_CC2_SHIFT 18U
#define VELA_HAL_UCPD_SR_VSTATE_MASK 3U

// RX_ORDSETR.
#define VELA_HAL_UCPD_RX_ORDSET_MASK 7U

// TX_ORDSETR: ordered sets as four K-codes.
#define VELA_HAL_UCPD_ORDSET_SOP 0x0008E318U

uint32_t vela_hal_ucpd_read(VelaHalUcpdReg reg);
void vela_hal_ucpd_write(VelaHalUcpdReg reg, uint32_t value);
void vela_hal_ucpd_set_bits(VelaHalUcpdReg reg, uint32_t bits);
void vela_hal_ucpd_clear_bits(VelaHalUcpdReg reg, uint32_t bits);

// Bus clock of UCPD1 on.
void vela_hal_ucpd_clock_enable(void);
// Releases the dead-battery pull-downs (after the peripheral presents its own Rd).
void vela_hal_ucpd_dead_battery_release(void);

// Addresses of TXDR and RXDR for DMA transfers.
volatile void* vela_hal_ucpd_txdr_address(void);
volatile void* vela_hal_ucpd_rxdr_address(void);

#ifdef __cplusplus
}
#endif
