// The SDMMC1 host controller as its driver sees it: power, clock, command and data path
// registers, status flags and interrupt mask, the receive FIFO and the internal DMA. Commands
// and data move over a simulated bus to the card of card_model.h in virtual time; flags appear
// through scheduled events and raise interrupt line MODEL_SDMMC_IRQ while an unmasked flag is
// set. Register values are those of the chip; the DMA base register takes a host pointer.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MODEL_SDMMC_IRQ 78U
// The host's kernel clock on this board unless a test chooses another.
#define MODEL_SDMMC_DEFAULT_KERNEL_CLOCK_HZ 48000000U
// Receive FIFO depth in 32-bit words.
#define MODEL_SDMMC_FIFO_WORDS 16U

typedef enum : uint8_t {
    ModelSdmmcRegPower,    // PWRCTRL in bits 1..0: 0 off, 3 on
    ModelSdmmcRegClkcr,    // clock divider, bus width, power saving, flow control, DDR
    ModelSdmmcRegArg,      // command argument
    ModelSdmmcRegCmd,      // writing it with CPSMEN sends a command
    ModelSdmmcRegRespCmd,  // index of the last response's command (read only)
    ModelSdmmcRegResp1,    // short response, or bits 127..96 of a long one (read only)
    ModelSdmmcRegResp2,    // bits 95..64
    ModelSdmmcRegResp3,    // bits 63..32
    ModelSdmmcRegResp4,    // bits 31..0 (bit 0 reads 0)
    ModelSdmmcRegDtimer,   // data timeout in bus clock cycles
    ModelSdmmcRegDlen,     // data length in bytes (25 bits)
    ModelSdmmcRegDctrl,    // data path control
    ModelSdmmcRegDcount,   // bytes still to move (read only)
    ModelSdmmcRegStatus,   // flags (read only)
    ModelSdmmcRegIcr,      // write 1 to clear the static flags
    ModelSdmmcRegMask,     // interrupt enable, one bit per flag
    ModelSdmmcRegIdmaCtrl, // internal DMA enable
    ModelSdmmcRegIdmaBase, // internal DMA buffer address (host pointer)
    ModelSdmmcRegFifo,     // receive FIFO: each read takes one word
    ModelSdmmcRegCount,
} ModelSdmmcReg;

// Power register.
#define MODEL_SDMMC_POWER_ON 0x3U

// Clock control register.
#define MODEL_SDMMC_CLKCR_CLKDIV_MASK 0x3FFU // bus clock = kernel / (2 * CLKDIV); 0 undivided
#define MODEL_SDMMC_CLKCR_PWRSAV (1U << 12)  // clock stops while the bus is idle
#define MODEL_SDMMC_CLKCR_WIDBUS_SHIFT 14U   // 0: 1 bit, 1: 4 bits, 2: 8 bits
#define MODEL_SDMMC_CLKCR_WIDBUS_MASK (3U << 14)
#define MODEL_SDMMC_CLKCR_WIDBUS_4 (1U << 14)
#define MODEL_SDMMC_CLKCR_WIDBUS_8 (2U << 14)
#define MODEL_SDMMC_CLKCR_HWFC_EN (1U << 17) // the bus clock stops while the FIFO is full
#define MODEL_SDMMC_CLKCR_DDR (1U << 18)     // data on both clock edges (needs CLKDIV > 0)

// Command register.
#define MODEL_SDMMC_CMD_INDEX_MASK 0x3FU
#define MODEL_SDMMC_CMD_CMDTRANS (1U << 6) // the command starts the data path
#define MODEL_SDMMC_CMD_CMDSTOP (1U << 7)  // the command aborts the data path
#define MODEL_SDMMC_CMD_WAITRESP_SHIFT 8U
#define MODEL_SDMMC_CMD_WAITRESP_NONE (0U << 8)
#define MODEL_SDMMC_CMD_WAITRESP_SHORT (1U << 8)       // with CRC check
#define MODEL_SDMMC_CMD_WAITRESP_SHORT_NOCRC (2U << 8) // R3: no CRC in the response
#define MODEL_SDMMC_CMD_WAITRESP_LONG (3U << 8)        // R2
#define MODEL_SDMMC_CMD_WAITRESP_MASK (3U << 8)
#define MODEL_SDMMC_CMD_CPSMEN (1U << 12)

// Data control register.
#define MODEL_SDMMC_DCTRL_DTEN (1U << 0)      // starts the data path at once (without a command)
#define MODEL_SDMMC_DCTRL_DTDIR (1U << 1)     // 1: card to host
#define MODEL_SDMMC_DCTRL_DBLOCKSIZE_SHIFT 4U // block size 2^n bytes
#define MODEL_SDMMC_DCTRL_DBLOCKSIZE_MASK (0xFU << 4)
#define MODEL_SDMMC_DCTRL_FIFORST (1U << 13)

// Status flags (and the same bits in the interrupt mask and clear registers).
#define MODEL_SDMMC_STA_CCRCFAIL (1U << 0)
#define MODEL_SDMMC_STA_DCRCFAIL (1U << 1)
#define MODEL_SDMMC_STA_CTIMEOUT (1U << 2)
#define MODEL_SDMMC_STA_DTIMEOUT (1U << 3)
#define MODEL_SDMMC_STA_TXUNDERR (1U << 4)
#define MODEL_SDMMC_STA_RXOVERR (1U << 5)
#define MODEL_SDMMC_STA_CMDREND (1U << 6)
#define MODEL_SDMMC_STA_CMDSENT (1U << 7)
#define MODEL_SDMMC_STA_DATAEND (1U << 8)
#define MODEL_SDMMC_STA_DBCKEND (1U << 10)
#define MODEL_SDMMC_STA_DABORT (1U << 11)
#define MODEL_SDMMC_STA_DPSMACT (1U << 12)  // dynamic: data path busy
#define MODEL_SDMMC_STA_CPSMACT (1U << 13)  // dynamic: command in flight
#define MODEL_SDMMC_STA_RXFIFOHF (1U << 15) // dynamic: at least half the FIFO filled
#define MODEL_SDMMC_STA_RXFIFOE (1U << 19)  // dynamic: FIFO empty
#define MODEL_SDMMC_STA_BUSYD0 (1U << 20)   // dynamic: the card holds data line 0 low
#define MODEL_SDMMC_STA_IDMATE (1U << 27)
// The flags the clear register clears.
#define MODEL_SDMMC_STA_STATIC_MASK 0x1FE00FFFU

// Internal DMA control register.
#define MODEL_SDMMC_IDMA_EN (1U << 0)

uint64_t model_sdmmc_read(ModelSdmmcReg reg);
void model_sdmmc_write(ModelSdmmcReg reg, uint64_t value);

// The host's kernel clock (the board's clock tree), from which the bus clock is divided.
uint32_t model_sdmmc_kernel_clock_hz(void);
void model_sdmmc_set_kernel_clock_hz(uint32_t hz);
// The bus clock the divider gives now, in Hz.
uint32_t model_sdmmc_bus_clock_hz(void);

// Power-on state of the host (registers, flags, transfers in flight); the card keeps its image.
void model_sdmmc_reset(void);

// The last data transfer the host ran, for timing checks.
typedef struct {
    uint8_t command;      // index of the command that started it
    bool to_card;         // write
    uint32_t blocks;      // blocks moved
    uint64_t start_cycle; // the command was sent
    uint64_t end_cycle;   // the data path ended (data end or an error)
    uint32_t end_flags;   // the flag that ended it
} ModelSdmmcTransfer;
ModelSdmmcTransfer model_sdmmc_last_transfer(void);

#ifdef __cplusplus
}
#endif
