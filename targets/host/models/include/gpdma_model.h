// The STM32U5 general-purpose DMA controller GPDMA1 as its drivers see it: 16 channels, each
// with its control, status, flag-clear, transfer, block and address registers, moving beats
// between memory and peripheral data registers when the peripheral selected by the channel's
// request raises that request. The enable bits of the GPDMA1 and LPDMA1 bus clocks are kept here
// too (the low-power controller has no channels in this model).
//
// Address registers are as wide as a host pointer. A peripheral data register is a host address
// that its model maps as a port (model_gpdma_map_port): the channel's reads and writes there go to
// the model's callbacks; any other address is plain host memory.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MODEL_GPDMA_CHANNEL_COUNT 16U

typedef enum : uint8_t {
    ModelGpdmaRegCcr,  // control
    ModelGpdmaRegCsr,  // status (read only)
    ModelGpdmaRegCfcr, // flag clear (write only: 1 clears)
    ModelGpdmaRegCtr1, // data widths and increments
    ModelGpdmaRegCtr2, // request selection and direction
    ModelGpdmaRegCbr1, // block size in bytes (counts down)
    ModelGpdmaRegCsar, // source address
    ModelGpdmaRegCdar, // destination address
    ModelGpdmaRegCllr, // address of the next linked-list node, 0 for none
    ModelGpdmaRegCount,
} ModelGpdmaReg;

#define MODEL_GPDMA_CCR_EN (1U << 0)
#define MODEL_GPDMA_CCR_RESET (1U << 1) // write 1: channel back to its reset state
#define MODEL_GPDMA_CCR_SUSP (1U << 2)
#define MODEL_GPDMA_CCR_TCIE (1U << 8)
#define MODEL_GPDMA_CCR_USEIE (1U << 12)

#define MODEL_GPDMA_CSR_IDLEF (1U << 0)
#define MODEL_GPDMA_CSR_TCF (1U << 8)
#define MODEL_GPDMA_CSR_USEF (1U << 12) // user setting error (widths differ, zero block)
#define MODEL_GPDMA_CSR_SUSPF (1U << 13)

// Data width as log2 of bytes: 0 byte, 1 half word, 2 word.
#define MODEL_GPDMA_CTR1_SDW_SHIFT 0U
#define MODEL_GPDMA_CTR1_SINC (1U << 3)
#define MODEL_GPDMA_CTR1_DDW_SHIFT 16U
#define MODEL_GPDMA_CTR1_DINC (1U << 19)
#define MODEL_GPDMA_CTR1_DW_MASK 0x3U

#define MODEL_GPDMA_CTR2_REQSEL_MASK 0x7FU
// Set: the request comes from the destination (memory to peripheral).
#define MODEL_GPDMA_CTR2_DREQ (1U << 10)

#define MODEL_GPDMA_CBR1_BNDT_MASK 0xFFFFU

// Request lines of the peripherals on this board's controller.
#define MODEL_GPDMA_REQUEST_OCTOSPI1 40U
#define MODEL_GPDMA_REQUEST_UCPD1_TX 58U
#define MODEL_GPDMA_REQUEST_UCPD1_RX 59U
#define MODEL_GPDMA_REQUEST_TIM5_UP 98U

// Linked-list mode: at the end of a block a channel with a non-zero CLLR loads the node it points
// to, sets TCF (the block-complete event) and goes on with the node's block; without one it stops.
// Nodes on this board always carry all six registers, in this order (as with every update bit
// set on the part).
typedef struct {
    uintptr_t ctr1;
    uintptr_t ctr2;
    uintptr_t cbr1;
    uintptr_t csar;
    uintptr_t cdar;
    uintptr_t cllr;
} ModelGpdmaNode;

// A channel raises its interrupt line (channels 0..7: 29..36, 8..15: 80..87) while TCF is set
// with TCIE, or USEF with USEIE.

// Bus clocks. While GPDMA1's is off its registers read 0, writes are ignored and requests are not
// served.
void model_gpdma_set_clock(bool on);
bool model_gpdma_clock_enabled(void);
void model_lpdma_set_clock(bool on);
bool model_lpdma_clock_enabled(void);

uintptr_t model_gpdma_read(uint32_t channel, ModelGpdmaReg reg);
void model_gpdma_write(uint32_t channel, ModelGpdmaReg reg, uintptr_t value);

// ---- Peripheral side ----------------------------------------------------------------------------

typedef uint32_t (*ModelGpdmaPortRead)(void* context);
typedef void (*ModelGpdmaPortWrite)(void* context, uint32_t value);

// A peripheral data register at `address`; mapping the same address again replaces it.
void model_gpdma_map_port(const void* address, ModelGpdmaPortRead read, ModelGpdmaPortWrite write,
                          void* context);
// The same for a register that takes bytes, half words and words alike: the write gets the width
// in bytes.
typedef void (*ModelGpdmaPortWriteSized)(void* context, uint32_t value, uint32_t width);
void model_gpdma_map_port_sized(const void* address, ModelGpdmaPortWriteSized write, void* context);

// Called (from an event right after) when a channel selecting `request` is enabled, so that a
// peripheral whose request is already raised can serve it.
typedef void (*ModelGpdmaEnabled)(void* context);
void model_gpdma_on_enable(uint32_t request, ModelGpdmaEnabled callback, void* context);

// The peripheral raises `request`: the enabled channel selecting it moves one beat. False when no
// channel served it (none enabled for it, clock off, suspended).
bool model_gpdma_request(uint32_t request);

// ---- Test side ----------------------------------------------------------------------------------

// Beats moved by a channel since power-on.
uint32_t model_gpdma_beats(uint32_t channel);

// Power-on: clocks off, every channel idle with zero registers, no ports.
void model_gpdma_reset(void);

#ifdef __cplusplus
}
#endif
