// DMA: the bus clocks of the general-purpose and low-power controllers, the allocator of the
// general-purpose controller's channels with their interrupt ids, and the channel programming
// that drivers use for peripheral transfers.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <vela_hal_interrupt.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELA_HAL_GPDMA_CHANNEL_COUNT 16U

// One per channel of GPDMA1.
typedef struct {
    bool allocated;
    VelaHalInterruptId interrupt_id;
} VelaHalGpdmaChannel;

// Clocks of GPDMA1 and LPDMA1 on / off.
void vela_hal_dma_init_early(void);
void vela_hal_dma_deinit_early(void);

// Takes the highest free channel of 11 down to 0 (12 to 15 are never handed out), drops any
// interrupt handler left on its id and resets it. False when none is free. Any thread.
bool vela_hal_dma_allocate_gpdma_channel(uint32_t* channel);
// Marks it free, resets it, removes its interrupt handler.
void vela_hal_dma_free_gpdma_channel(uint32_t channel);
// Fatal with "Invalid GPDMA channel" (channel >= 16) or "GPDMA channel is not allocated".
VelaHalInterruptId vela_hal_dma_get_gpdma_interrupt_id(uint32_t channel);

// ---- Channel programming ------------------------------------------------------------------------

// Request lines of GPDMA1 used by the drivers.
typedef enum : uint8_t {
    VelaHalGpdmaRequestOctospi1 = 40,
    VelaHalGpdmaRequestUcpd1Tx = 58,
    VelaHalGpdmaRequestUcpd1Rx = 59,
    VelaHalGpdmaRequestTim5Update = 98,
} VelaHalGpdmaRequest;

typedef enum : uint8_t {
    VelaHalGpdmaDirectionPeripheralToMemory = 0,
    VelaHalGpdmaDirectionMemoryToPeripheral = 1,
} VelaHalGpdmaDirection;

typedef enum : uint8_t {
    VelaHalGpdmaWidthByte = 0,
    VelaHalGpdmaWidthHalfWord = 1,
    VelaHalGpdmaWidthWord = 2,
} VelaHalGpdmaWidth;

// One block between a peripheral data register and memory; the memory side increments.
typedef struct {
    VelaHalGpdmaRequest request;
    VelaHalGpdmaDirection direction;
    VelaHalGpdmaWidth width;
    volatile void* peripheral;
    void* memory;
    uint32_t size; // bytes, 1 .. 65535, a multiple of the width
} VelaHalGpdmaTransfer;

// Programs an allocated, idle channel and enables it. Interrupt-safe.
void vela_hal_dma_gpdma_start(uint32_t channel, const VelaHalGpdmaTransfer* transfer);
// Stops the channel where it is (suspend, then reset). Interrupt-safe.
void vela_hal_dma_gpdma_stop(uint32_t channel);
// Bytes still to move in the current block.
uint32_t vela_hal_dma_gpdma_remaining(uint32_t channel);
// True once the block is complete (until the next start).
bool vela_hal_dma_gpdma_is_complete(uint32_t channel);

// Programs an allocated, idle channel without enabling it; vela_hal_dma_gpdma_enable starts it.
// Interrupt-safe.
void vela_hal_dma_gpdma_prepare(uint32_t channel, const VelaHalGpdmaTransfer* transfer);
void vela_hal_dma_gpdma_enable(uint32_t channel);
// The block-complete interrupt of the channel on or off, and its flag cleared. Interrupt-safe.
void vela_hal_dma_gpdma_set_complete_interrupt(uint32_t channel, bool enabled);
bool vela_hal_dma_gpdma_complete_interrupt_enabled(uint32_t channel);
void vela_hal_dma_gpdma_clear_complete(uint32_t channel);
// A read of the block-complete flag in a wait loop (lets a little time pass).
bool vela_hal_dma_gpdma_poll_complete(uint32_t channel);

// ---- Linked lists -------------------------------------------------------------------------------

// One node of a channel's linked list in memory: the registers of the next block and the link
// to the node after it (null ends the list). A node linked to itself repeats its block for ever.
typedef struct {
    uintptr_t ctr1;
    uintptr_t ctr2;
    uintptr_t cbr1;
    uintptr_t csar;
    uintptr_t cdar;
    uintptr_t cllr;
} VelaHalGpdmaNode;

void vela_hal_dma_gpdma_node_init(VelaHalGpdmaNode* node, const VelaHalGpdmaTransfer* transfer,
                                  const VelaHalGpdmaNode* next);
// Starts an allocated, idle channel on the list at `first`. Interrupt-safe.
void vela_hal_dma_gpdma_start_list(uint32_t channel, const VelaHalGpdmaNode* first);

#ifdef __cplusplus
}
#endif
