// Block transfers by the host's internal DMA with interrupt completion, and the interrupt
// handler that ends them.
#include "vela_hal_sdmmc_i.h"

#include <string.h>

#include <core/check.h>
#include <core/kernel.h>
#include <core/log.h>
#include <vela_hal_cortex.h>
#include <vela_hal_interrupt.h>

// Moves blocks between a caller's buffer and the card. transfer checks the range, installs the
// interrupt handler and splits the request into commands; transfer_dma programs the host, sends
// one command and sleeps or polls in dma_wait until sdmmc_irq signals the end. The two sides
// communicate through sdmmc_dma: its state tells the handler what is running, hal_error collects
// what went wrong. After a failure transfer_abandon quiets the host before the buffer goes back to
// the caller.
#define STA_DATA_ERRORS                                                                            \
    (MODEL_SDMMC_STA_DCRCFAIL | MODEL_SDMMC_STA_DTIMEOUT | MODEL_SDMMC_STA_TXUNDERR |              \
     MODEL_SDMMC_STA_RXOVERR)
#define STA_TRANSFER_IRQS (STA_DATA_ERRORS | MODEL_SDMMC_STA_DATAEND)
#define DMA_EVENTS (SdMmcDmaEventComplete | SdMmcDmaEventError)
// The data length register holds 25 bits: at most this many blocks per command.
#define MAX_BLOCKS_PER_TRANSFER 65535U

typedef enum : uint8_t {
    SdmmcRead,
    SdmmcWrite,
} SdmmcDirection;

// Called from the interrupt handler. Without an event object the bits are added to event_flags,
// which dma_wait polls.
static void dma_signal(uint32_t events) {
    if (sdmmc_dma.event) {
        vela_event_flag_set(sdmmc_dma.event, events);
    } else {
        sdmmc_dma.event_flags = sdmmc_dma.event_flags | events;
    }
}

static void dma_stop(void) {
    sdmmc_write(ModelSdmmcRegDctrl, 0);
    sdmmc_write(ModelSdmmcRegIdmaCtrl, 0);
}

// Data end closes the transfer: data path and DMA off, stop command if several blocks moved, flags
// cleared, waiter signalled. A data error instead records its bits, stops the card and signals the
// error.
static void sdmmc_irq(void* context) {
    (void)context;
    uint32_t sta = sdmmc_read(ModelSdmmcRegStatus);
    uint32_t state = sdmmc_dma.state;
    if (sta & MODEL_SDMMC_STA_DATAEND) {
        sdmmc_write(ModelSdmmcRegIcr, MODEL_SDMMC_STA_DATAEND);
        // No transfer is marked as running, so there is nobody to wake; acknowledging the flag is
        // enough.
        if (!(state & SdMmcDmaStateEnabled)) {
            return;
        }
        dma_stop();
        // Multi-block commands are open-ended: the card continues until it gets CMD12, even though
        // the host has counted all its bytes.
        if (state & (SdMmcDmaStateRxMulti | SdMmcDmaStateTxMulti)) {
            uint32_t error = sdmmc_cmd_stop_transfer();
            // The error is signalled ahead of the completion below, and transfer_dma tests the
            // error bit first, so a failed stop is not taken for success. A completion bit left
            // over is cleared when the next transfer starts.
            if (error) {
                sdmmc_dma.hal_error = sdmmc_dma.hal_error | error;
                dma_signal(SdMmcDmaEventError);
            }
        }
        sdmmc_write(ModelSdmmcRegIcr, MODEL_SDMMC_STA_STATIC_MASK);
        // The state is cleared before completion is signalled, so the transfer is already marked
        // ended when the waiter goes on.
        sdmmc_dma.state = 0;
        dma_signal(SdMmcDmaEventComplete);
        return;
    }
    if (sta & STA_DATA_ERRORS) {
        // Flag and error bits share their positions.
        sdmmc_dma.hal_error = sdmmc_dma.hal_error | (sta & STA_DATA_ERRORS);
        sdmmc_write(ModelSdmmcRegIcr, MODEL_SDMMC_STA_STATIC_MASK);
        // A failing stop adds its own bit. A data CRC failure alone maps to DataCrcFail, but
        // together with a stop error it becomes Other, since several bits are set.
        sdmmc_dma.hal_error = sdmmc_dma.hal_error | sdmmc_cmd_stop_transfer();
        if ((state & SdMmcDmaStateEnabled) && sdmmc_dma.hal_error) {
            dma_stop();
            sdmmc_dma.state = 0;
            dma_signal(SdMmcDmaEventError);
        }
    }
}

// Complete or error bits, 0 on timeout.
static uint32_t dma_wait(size_t timeout_ms) {
    if (sdmmc_dma.event) {
        // Timeouts at or above VelaWaitForever are passed as an endless wait instead of being
        // converted to ticks.
        uint32_t ticks = timeout_ms >= VelaWaitForever ? VelaWaitForever
                                                       : vela_ms_to_ticks((uint32_t)timeout_ms);
        uint32_t bits = vela_event_flag_wait(sdmmc_dma.event, DMA_EVENTS, VelaFlagWaitAny, ticks);
        return (bits & VelaFlagError) ? 0 : bits & DMA_EVENTS;
    }
    SdmmcTimer timer;
    sdmmc_timer_start(&timer, (uint64_t)timeout_ms * 1000U);
    for (;;) {
        // The flags are looked at before the deadline, so a completion that arrives just as time
        // runs out still counts.
        uint32_t bits = sdmmc_dma.event_flags & DMA_EVENTS;
        if (bits) {
            return bits;
        }
        if (sdmmc_timer_expired(&timer)) {
            return 0;
        }
    }
}

// One command moving `count` blocks between the card and an aligned buffer.
static VelaHalSdError transfer_dma(SdmmcDirection direction, uint8_t* data, uint32_t block,
                                   uint32_t count, size_t timeout_ms) {
    bool read = direction == SdmmcRead;
    if (((uintptr_t)data & 3U) != 0) {
        vela_crash(read ? "sdmmc_read_blocks_dma: data pointer is not aligned"
                        : "sdmmc_write_blocks_dma: data pointer is not aligned");
    }
    // Drops bits left by an earlier transfer, which would otherwise end this wait at once.
    sdmmc_dma.event_flags = 0;
    if (sdmmc_dma.event) {
        vela_event_flag_clear(sdmmc_dma.event, DMA_EVENTS);
    }
    sdmmc_dma.hal_error = 0;
    size_t size = (size_t)count * SDMMC_BLOCK_SIZE;
    sdmmc_dma.rx_buffer = read ? data : NULL;
    sdmmc_dma.rx_size = read ? size : 0;
    sdmmc_dma.tx_buffer = read ? NULL : data;
    sdmmc_dma.tx_size = read ? 0 : size;
    bool multi = count > 1;
    uint32_t kind = read ? (multi ? SdMmcDmaStateRxMulti : SdMmcDmaStateRxSingle)
                         : (multi ? SdMmcDmaStateTxMulti : SdMmcDmaStateTxSingle);
    // Must be set before the command goes out: the handler ignores data end unless the enabled bit
    // is there, and it reads the kind to decide on a stop command.
    sdmmc_dma.state = SdMmcDmaStateEnabled | kind;

    sdmmc_write(ModelSdmmcRegDtimer, SDMMC_DATA_TIMEOUT_CLOCKS);
    sdmmc_write(ModelSdmmcRegDlen, (uint32_t)size);
    // The block size is given as a power of two: 2^9 = 512 bytes. DTDIR selects card to host.
    sdmmc_write(ModelSdmmcRegDctrl,
                9U << MODEL_SDMMC_DCTRL_DBLOCKSIZE_SHIFT | (read ? MODEL_SDMMC_DCTRL_DTDIR : 0U));
    // Goes past sdmmc_write, which takes 32 bits and would cut off the upper half of a 64-bit host
    // pointer.
    model_sdmmc_write(ModelSdmmcRegIdmaBase, (uint64_t)(uintptr_t)data);
    sdmmc_write(ModelSdmmcRegIdmaCtrl, MODEL_SDMMC_IDMA_EN);
    sdmmc_write(ModelSdmmcRegMask, STA_TRANSFER_IRQS);

    // Block 100 is sent as 100 to a high-capacity card and as 51200 to one addressed by bytes.
    uint32_t address = sdmmc_is_high_capacity() ? block : block * SDMMC_BLOCK_SIZE;
    uint8_t index = read ? (multi ? 18 : 17) : (multi ? 25 : 24);
    // The host is fully programmed by now, because this command also starts the data path. On
    // failure the setup is left as it is and transfer cleans up.
    uint32_t error = sdmmc_cmd_block_transfer(index, address);
    if (error) {
        if (read) {
            VELA_LOG_E(SDMMC_TAG, "sdmmc_read_blocks_dma call failed for %lu blocks at 0x%08lx",
                       (unsigned long)count, (unsigned long)block);
        } else {
            VELA_LOG_E(SDMMC_TAG, "sdmmc_write_blocks_dma call failed for %lu blocks at 0x%08lx",
                       (unsigned long)count, (unsigned long)block);
        }
        return sdmmc_error_from_host(error);
    }

    uint32_t events = dma_wait(timeout_ms);
    if (events == 0) {
        VELA_LOG_E(SDMMC_TAG, "DMA operation timeout for %lu blocks at 0x%08lx",
                   (unsigned long)count, (unsigned long)block);
        return VelaHalSdErrorTimeout;
    }
    if (events & SdMmcDmaEventError) {
        VELA_LOG_E(SDMMC_TAG, "DMA operation error 0x%08lx for %lu blocks at 0x%08lx",
                   (unsigned long)sdmmc_dma.hal_error, (unsigned long)count, (unsigned long)block);
        return sdmmc_error_from_host(sdmmc_dma.hal_error);
    }

    // Data end concerns the bus; after a write the card may still be programming, so its state is
    // polled before another command follows.
    error = sdmmc_wait_for_transfer_state(SDMMC_STATE_TIMEOUT_MS);
    if (error) {
        if (read) {
            VELA_LOG_E(SDMMC_TAG,
                       "sdmmc_wait_for_transfer_state failed after DMA for %lu blocks at "
                       "0x%08lx: %u",
                       (unsigned long)count, (unsigned long)block, (unsigned)error);
        } else {
            VELA_LOG_E(SDMMC_TAG,
                       "sdmmc_wait_for_transfer_state failed after DMA for %lu blocks at 0x%08lx",
                       (unsigned long)count, (unsigned long)block);
        }
    }
    return VelaHalSdErrorNone;
}

// After a failure nothing may still move: interrupts off, DMA off, the data path aborted (the
// DMA must not write into a buffer its caller has already taken back).
static void transfer_abandon(void) {
    // Masking comes first, so that the handler does not run while the registers and the state are
    // taken down.
    sdmmc_write(ModelSdmmcRegMask, 0);
    sdmmc_write(ModelSdmmcRegIcr, MODEL_SDMMC_STA_STATIC_MASK);
    sdmmc_write(ModelSdmmcRegIdmaCtrl, 0);
    sdmmc_dma.state = 0;
    if (sdmmc_read(ModelSdmmcRegStatus) & MODEL_SDMMC_STA_DPSMACT) {
        (void)sdmmc_cmd_stop_transfer();
    }
    sdmmc_write(ModelSdmmcRegDctrl, 0);
    // Clears once more, as the stop command and the abort may have raised new flags.
    sdmmc_write(ModelSdmmcRegIcr, MODEL_SDMMC_STA_STATIC_MASK);
}

// The timeout applies to each command, not to the whole call: an unaligned request of 10 blocks
// makes 10 commands, each with its own wait. A count of 0 succeeds before the buffer is checked.
static VelaHalSdError transfer(SdmmcDirection direction, uint8_t* buffer, uint32_t block,
                               uint32_t count, size_t timeout_ms) {
    if (count == 0) {
        return VelaHalSdErrorNone;
    }
    vela_check(buffer);
    // Added in 64 bits, so block 0xFFFFFFFF with count 1 gives 0x100000000 and is refused instead
    // of wrapping to 0.
    if ((uint64_t)block + count > sdmmc_card.info.logical_block_count) {
        VELA_LOG_E(SDMMC_TAG, "Address out of range");
        return VelaHalSdErrorParam;
    }
    // Old flags are masked and cleared before the handler is installed, so they cannot trigger it.
    sdmmc_write(ModelSdmmcRegMask, 0);
    sdmmc_write(ModelSdmmcRegIcr, MODEL_SDMMC_STA_STATIC_MASK);
    vela_hal_interrupt_set_isr(VelaHalInterruptIdSdMmc1, sdmmc_irq, NULL);

    VelaHalSdError result = VelaHalSdErrorNone;
    while (count > 0) {
        bool aligned = ((uintptr_t)buffer & 3U) == 0;
        if (aligned) {
            // 65535 * 512 = 33553920 still fits in 25 bits, while 65536 blocks would need a 26th.
            // A request for 70000 blocks is split into 65535 and 4465.
            uint32_t n = count < MAX_BLOCKS_PER_TRANSFER ? count : MAX_BLOCKS_PER_TRANSFER;
            result = transfer_dma(direction, buffer, block, n, timeout_ms);
            if (result != VelaHalSdErrorNone) {
                break;
            }
            // Steps are multiples of 512 bytes, so the buffer's alignment is the same on each
            // pass.
            buffer += (size_t)n * SDMMC_BLOCK_SIZE;
            block += n;
            count -= n;
            continue;
        }
        // Through an aligned bounce block, one block per command.
        uint32_t bounce[SDMMC_BLOCK_SIZE / sizeof(uint32_t)];
        if (direction == SdmmcWrite) {
            memcpy(bounce, buffer, SDMMC_BLOCK_SIZE);
        }
        result = transfer_dma(direction, (uint8_t*)bounce, block, 1, timeout_ms);
        if (result != VelaHalSdErrorNone) {
            break;
        }
        // Copied after success, so a block that failed does not reach the caller's buffer.
        if (direction == SdmmcRead) {
            memcpy(buffer, bounce, SDMMC_BLOCK_SIZE);
        }
        buffer += SDMMC_BLOCK_SIZE;
        block++;
        count--;
    }
    if (result != VelaHalSdErrorNone) {
        transfer_abandon();
        // One failed transfer marks the card as gone; vela_hal_sdmmc_init_card has to succeed to
        // bring it back.
        sdmmc_card.card_alive = false;
    } else {
        sdmmc_write(ModelSdmmcRegMask, 0);
    }
    // The handler is registered only while a transfer runs.
    vela_hal_interrupt_set_isr(VelaHalInterruptIdSdMmc1, NULL, NULL);
    return result;
}

VelaHalSdError vela_hal_sdmmc_read_blocks(uint8_t* buffer, uint32_t block, uint32_t count,
                                          size_t timeout_ms) {
    return transfer(SdmmcRead, buffer, block, count, timeout_ms);
}

VelaHalSdError vela_hal_sdmmc_write_blocks(const uint8_t* buffer, uint32_t block, uint32_t count,
                                           size_t timeout_ms) {
    // The DMA only reads from the buffer in this direction.
    return transfer(SdmmcWrite, (uint8_t*)buffer, block, count, timeout_ms);
}
