// GPDMA1: channels prepared and enabled in two steps, their block-complete interrupt, and
// linked lists.
#include <vela_hal_dma.h>

#include <string.h>

#include <core/check.h>
#include <gpdma_model.h>
#include <sim_cpu.h>

#define GPDMA_CCR_EN (1U << 0)
#define GPDMA_CCR_TCIE (1U << 8)
#define GPDMA_CSR_TCF (1U << 8)
#define GPDMA_CFCR_ALL 0x00007F00U
#define GPDMA_CTR1_SDW_SHIFT 0U
#define GPDMA_CTR1_SINC (1U << 3)
#define GPDMA_CTR1_DDW_SHIFT 16U
#define GPDMA_CTR1_DINC (1U << 19)
#define GPDMA_CTR2_DREQ (1U << 10)

// Nodes are passed on as plain addresses and read with the model's layout, so the sizes have to
// agree.
static_assert(sizeof(VelaHalGpdmaNode) == sizeof(ModelGpdmaNode));
static_assert(VelaHalGpdmaRequestOctospi1 == MODEL_GPDMA_REQUEST_OCTOSPI1);
static_assert(VelaHalGpdmaRequestTim5Update == MODEL_GPDMA_REQUEST_TIM5_UP);

// The channel registers of one block.
static void gpdma_block_registers(const VelaHalGpdmaTransfer* transfer, VelaHalGpdmaNode* out) {
    // Rejects null pointers, an empty block, more than 65535 bytes, and a size that isn't a whole
    // number of beats.
    vela_check(transfer && transfer->peripheral && transfer->memory);
    vela_check(transfer->size > 0U && transfer->size <= 0xFFFFU);
    vela_check(transfer->size % (1U << transfer->width) == 0U);
    uintptr_t width = transfer->width;
    // The same width on both sides: width 1 gives 0x00010001, two bytes per beat.
    out->ctr1 = width << GPDMA_CTR1_SDW_SHIFT | width << GPDMA_CTR1_DDW_SHIFT;
    out->ctr2 = transfer->request;
    if (transfer->direction == VelaHalGpdmaDirectionPeripheralToMemory) {
        out->ctr1 |= GPDMA_CTR1_DINC;
        out->csar = (uintptr_t)transfer->peripheral;
        out->cdar = (uintptr_t)transfer->memory;
    } else {
        out->ctr1 |= GPDMA_CTR1_SINC;
        out->ctr2 |= GPDMA_CTR2_DREQ;
        out->csar = (uintptr_t)transfer->memory;
        out->cdar = (uintptr_t)transfer->peripheral;
    }
    out->cbr1 = transfer->size;
    // No link, so the channel stops after this block unless the caller sets one afterwards.
    out->cllr = 0;
}

// Loads the registers without starting the channel. The control register is only read, so a
// completion interrupt enabled beforehand stays enabled.
static void gpdma_program(uint32_t channel, const VelaHalGpdmaNode* regs) {
    vela_check(channel < VELA_HAL_GPDMA_CHANNEL_COUNT);
    vela_check(!(model_gpdma_read(channel, ModelGpdmaRegCcr) & GPDMA_CCR_EN));
    // Asking for the id checks that the channel is allocated.
    (void)vela_hal_dma_get_gpdma_interrupt_id(channel);
    model_gpdma_write(channel, ModelGpdmaRegCfcr, GPDMA_CFCR_ALL);
    model_gpdma_write(channel, ModelGpdmaRegCtr1, regs->ctr1);
    model_gpdma_write(channel, ModelGpdmaRegCtr2, regs->ctr2);
    model_gpdma_write(channel, ModelGpdmaRegCbr1, regs->cbr1);
    model_gpdma_write(channel, ModelGpdmaRegCsar, regs->csar);
    model_gpdma_write(channel, ModelGpdmaRegCdar, regs->cdar);
    // Also written when it is zero, which removes the link of a list that ran on this channel
    // before.
    model_gpdma_write(channel, ModelGpdmaRegCllr, regs->cllr);
}

// Leaves the channel ready but stopped, so the completion interrupt can be set up before the
// separate enable call.
void vela_hal_dma_gpdma_prepare(uint32_t channel, const VelaHalGpdmaTransfer* transfer) {
    VelaHalGpdmaNode regs;
    gpdma_block_registers(transfer, &regs);
    gpdma_program(channel, &regs);
}

void vela_hal_dma_gpdma_enable(uint32_t channel) {
    vela_check(channel < VELA_HAL_GPDMA_CHANNEL_COUNT);
    uintptr_t ccr = model_gpdma_read(channel, ModelGpdmaRegCcr);
    // Keeps the other control bits, above all the completion interrupt enable.
    model_gpdma_write(channel, ModelGpdmaRegCcr, ccr | GPDMA_CCR_EN);
}

void vela_hal_dma_gpdma_set_complete_interrupt(uint32_t channel, bool enabled) {
    vela_check(channel < VELA_HAL_GPDMA_CHANNEL_COUNT);
    uintptr_t ccr = model_gpdma_read(channel, ModelGpdmaRegCcr);
    // The cast comes before the inversion so that the mask covers the full register width; a
    // 32-bit mask would clear the upper half of a 64-bit value.
    ccr = enabled ? ccr | GPDMA_CCR_TCIE : ccr & ~(uintptr_t)GPDMA_CCR_TCIE;
    model_gpdma_write(channel, ModelGpdmaRegCcr, ccr);
}

bool vela_hal_dma_gpdma_complete_interrupt_enabled(uint32_t channel) {
    vela_check(channel < VELA_HAL_GPDMA_CHANNEL_COUNT);
    return (model_gpdma_read(channel, ModelGpdmaRegCcr) & GPDMA_CCR_TCIE) != 0U;
}

void vela_hal_dma_gpdma_clear_complete(uint32_t channel) {
    vela_check(channel < VELA_HAL_GPDMA_CHANNEL_COUNT);
    // Writing a one clears the flag, which has the same bit position here as in the status
    // register. The other flags stay as they are.
    model_gpdma_write(channel, ModelGpdmaRegCfcr, GPDMA_CSR_TCF);
}

void vela_hal_dma_gpdma_node_init(VelaHalGpdmaNode* node, const VelaHalGpdmaTransfer* transfer,
                                  const VelaHalGpdmaNode* next) {
    vela_check(node);
    gpdma_block_registers(transfer, node);
    // Replaces the zero link set just above, so it must come second. Null ends the list. Only the
    // address is kept, so the next node must stay in place while the list runs.
    node->cllr = (uintptr_t)next;
}

void vela_hal_dma_gpdma_start_list(uint32_t channel, const VelaHalGpdmaNode* first) {
    vela_check(first);
    // The first node is copied into the registers; later ones are reached through the link
    // address, so they must be filled in before the start.
    gpdma_program(channel, first);
    vela_hal_dma_gpdma_enable(channel);
}

bool vela_hal_dma_gpdma_poll_complete(uint32_t channel) {
    // Moves simulated time on, so a loop around this call lets the transfer progress.
    sim_cpu_poll();
    return vela_hal_dma_gpdma_is_complete(channel);
}
