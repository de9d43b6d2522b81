// GPDMA1 channel allocation and programming over the host board's controller model.
#include <vela_hal_dma.h>

#include <core/check.h>
#include <core/critical.h>
#include <gpdma_model.h>

// The search for a free channel starts at this index and goes down to 0, so higher channels are
// never handed out.
#define GPDMA_FIRST_ALLOCATABLE 11U

#define GPDMA_CCR_EN (1U << 0)
#define GPDMA_CCR_RESET (1U << 1)
#define GPDMA_CCR_SUSP (1U << 2)
#define GPDMA_CSR_IDLEF (1U << 0)
#define GPDMA_CSR_TCF (1U << 8)
#define GPDMA_CSR_SUSPF (1U << 13)
// Bits 8 to 14, which include the transfer complete flag (8) and the suspended flag (13).
#define GPDMA_CFCR_ALL 0x00007F00U
#define GPDMA_CTR1_SDW_SHIFT 0U
#define GPDMA_CTR1_SINC (1U << 3)
#define GPDMA_CTR1_DDW_SHIFT 16U
#define GPDMA_CTR1_DINC (1U << 19)
#define GPDMA_CTR2_DREQ (1U << 10)
// Bounds the wait in the stop function, so a channel that never reports its suspension can't hang
// the caller.
#define GPDMA_SUSPEND_POLLS 100U

static_assert(VELA_HAL_GPDMA_CHANNEL_COUNT == MODEL_GPDMA_CHANNEL_COUNT);
// Request numbers go into CTR2 unconverted, so the enum has to agree with the model's numbering.
static_assert(VelaHalGpdmaRequestUcpd1Rx == MODEL_GPDMA_REQUEST_UCPD1_RX);
static_assert(VelaHalGpdmaRequestUcpd1Tx == MODEL_GPDMA_REQUEST_UCPD1_TX);

// Ownership of the channels, indexed by channel number. Allocating and freeing change it inside a
// critical section.
static VelaHalGpdmaChannel vela_hal_gpdma_channel[VELA_HAL_GPDMA_CHANNEL_COUNT];

void vela_hal_dma_init_early(void) {
    model_gpdma_set_clock(true);
    model_lpdma_set_clock(true);
}

void vela_hal_dma_deinit_early(void) {
    model_gpdma_set_clock(false);
    model_lpdma_set_clock(false);
}

// Every register of the channel back to its reset value.
static void gpdma_channel_reset(uint32_t channel) {
    // The reset bit acts on the channel itself; the configuration registers are then cleared one
    // by one, and the flags last.
    model_gpdma_write(channel, ModelGpdmaRegCcr, GPDMA_CCR_RESET);
    model_gpdma_write(channel, ModelGpdmaRegCcr, 0);
    model_gpdma_write(channel, ModelGpdmaRegCtr1, 0);
    model_gpdma_write(channel, ModelGpdmaRegCtr2, 0);
    model_gpdma_write(channel, ModelGpdmaRegCbr1, 0);
    model_gpdma_write(channel, ModelGpdmaRegCsar, 0);
    model_gpdma_write(channel, ModelGpdmaRegCdar, 0);
    model_gpdma_write(channel, ModelGpdmaRegCllr, 0);
    model_gpdma_write(channel, ModelGpdmaRegCfcr, GPDMA_CFCR_ALL);
}

static VelaHalInterruptId gpdma_interrupt_id(uint32_t channel) {
    // Relies on the interrupt ids of the channels being consecutive: channel 3 is the id of
    // channel 0 plus 3.
    return (VelaHalInterruptId)(VelaHalInterruptIdGPDMA1Channel0 + channel);
}

// Hands out the highest free channel. When none is free it returns false and leaves the output
// untouched.
bool vela_hal_dma_allocate_gpdma_channel(uint32_t* channel) {
    vela_check(channel);
    bool found = false;
    VELA_CRITICAL_ENTER();
    // The test decrements after comparing, so the body sees 11 down to 0 and the unsigned index
    // never wraps inside it.
    for (uint32_t i = GPDMA_FIRST_ALLOCATABLE + 1U; i-- > 0U;) {
        VelaHalGpdmaChannel* ch = &vela_hal_gpdma_channel[i];
        if (ch->allocated) {
            continue;
        }
        // Claimed in the same critical section as the search, so two callers can't end up with the
        // same channel.
        ch->allocated = true;
        ch->interrupt_id = gpdma_interrupt_id(i);
        // Removes any handler; the owner installs its own through the channel's interrupt id.
        vela_hal_interrupt_set_isr_ex(ch->interrupt_id, VelaHalInterruptPriorityNormal, NULL, NULL);
        gpdma_channel_reset(i);
        *channel = i;
        found = true;
        break;
    }
    VELA_CRITICAL_EXIT();
    return found;
}

void vela_hal_dma_free_gpdma_channel(uint32_t channel) {
    vela_check(channel < VELA_HAL_GPDMA_CHANNEL_COUNT);
    VELA_CRITICAL_ENTER();
    vela_hal_gpdma_channel[channel].allocated = false;
    // The channel is reset before its handler is removed, so it is no longer running when the
    // handler goes away.
    gpdma_channel_reset(channel);
    vela_hal_interrupt_set_isr_ex(gpdma_interrupt_id(channel), VelaHalInterruptPriorityNormal, NULL,
                                  NULL);
    VELA_CRITICAL_EXIT();
}

VelaHalInterruptId vela_hal_dma_get_gpdma_interrupt_id(uint32_t channel) {
    if (channel >= VELA_HAL_GPDMA_CHANNEL_COUNT) {
        vela_crash("Invalid GPDMA channel");
    }
    // The linked-list code relies on this crash as its own check that a channel is allocated.
    if (!vela_hal_gpdma_channel[channel].allocated) {
        vela_crash("GPDMA channel is not allocated");
    }
    return vela_hal_gpdma_channel[channel].interrupt_id;
}

void vela_hal_dma_gpdma_start(uint32_t channel, const VelaHalGpdmaTransfer* transfer) {
    vela_check(channel < VELA_HAL_GPDMA_CHANNEL_COUNT);
    vela_check(vela_hal_gpdma_channel[channel].allocated);
    vela_check(transfer && transfer->peripheral && transfer->memory);
    vela_check(transfer->size > 0U && transfer->size <= 0xFFFFU);
    // The width is a power of two exponent: width 2 means 4-byte beats, so a size of 8 passes and
    // 10 fails.
    vela_check(transfer->size % (1U << transfer->width) == 0U);
    vela_check(!(model_gpdma_read(channel, ModelGpdmaRegCcr) & GPDMA_CCR_EN));

    uintptr_t width = transfer->width;
    // Source and destination use the same width; width 2 gives 0x00020002.
    uintptr_t ctr1 = width << GPDMA_CTR1_SDW_SHIFT | width << GPDMA_CTR1_DDW_SHIFT;
    uintptr_t ctr2 = transfer->request;
    uintptr_t source, destination;
    // Only the memory address advances. The peripheral address stays on its data register in both
    // directions.
    if (transfer->direction == VelaHalGpdmaDirectionPeripheralToMemory) {
        ctr1 |= GPDMA_CTR1_DINC;
        source = (uintptr_t)transfer->peripheral;
        destination = (uintptr_t)transfer->memory;
    } else {
        ctr1 |= GPDMA_CTR1_SINC;
        // Tells the controller that the request comes from the destination, which is the
        // peripheral in this direction.
        ctr2 |= GPDMA_CTR2_DREQ;
        source = (uintptr_t)transfer->memory;
        destination = (uintptr_t)transfer->peripheral;
    }
    // Clears the flags of the previous transfer, or the completion query would report this one as
    // done at once.
    model_gpdma_write(channel, ModelGpdmaRegCfcr, GPDMA_CFCR_ALL);
    model_gpdma_write(channel, ModelGpdmaRegCtr1, ctr1);
    model_gpdma_write(channel, ModelGpdmaRegCtr2, ctr2);
    model_gpdma_write(channel, ModelGpdmaRegCbr1, transfer->size);
    model_gpdma_write(channel, ModelGpdmaRegCsar, source);
    model_gpdma_write(channel, ModelGpdmaRegCdar, destination);
    // Enabling comes last, as the channel starts with whatever the registers hold. The write
    // replaces the whole register, so an interrupt enable set earlier is dropped.
    model_gpdma_write(channel, ModelGpdmaRegCcr, GPDMA_CCR_EN);
}

void vela_hal_dma_gpdma_stop(uint32_t channel) {
    vela_check(channel < VELA_HAL_GPDMA_CHANNEL_COUNT);
    // An idle channel skips the suspension and goes straight to the reset.
    uintptr_t ccr = model_gpdma_read(channel, ModelGpdmaRegCcr);
    if (ccr & GPDMA_CCR_EN) {
        // A running channel finishes its beat before it reports the suspension.
        model_gpdma_write(channel, ModelGpdmaRegCcr, ccr | GPDMA_CCR_SUSP);
        for (uint32_t i = 0; i < GPDMA_SUSPEND_POLLS; i++) {
            if (model_gpdma_read(channel, ModelGpdmaRegCsr) & GPDMA_CSR_SUSPF) {
                break;
            }
        }
    }
    // Done whether or not the suspension was seen in time.
    model_gpdma_write(channel, ModelGpdmaRegCcr, GPDMA_CCR_RESET);
    model_gpdma_write(channel, ModelGpdmaRegCfcr, GPDMA_CFCR_ALL);
}

uint32_t vela_hal_dma_gpdma_remaining(uint32_t channel) {
    vela_check(channel < VELA_HAL_GPDMA_CHANNEL_COUNT);
    // Counts in bytes, like the size written at the start, and falls as the transfer proceeds.
    return (uint32_t)(model_gpdma_read(channel, ModelGpdmaRegCbr1) & MODEL_GPDMA_CBR1_BNDT_MASK);
}

bool vela_hal_dma_gpdma_is_complete(uint32_t channel) {
    vela_check(channel < VELA_HAL_GPDMA_CHANNEL_COUNT);
    // The flag stays set until it is cleared, so a finished transfer can be queried repeatedly.
    return (model_gpdma_read(channel, ModelGpdmaRegCsr) & GPDMA_CSR_TCF) != 0U;
}
