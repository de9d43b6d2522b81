// Memory regions of the board: where the system heap lives, the heap-tracking mode and the
// separate memory pool (none on this board).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    VelaHalMemoryRegionIdHeap = 0,
} VelaHalMemoryRegionId;

typedef enum : uint8_t {
    VelaHalMemoryHeapTrackModeNone = 0,
    VelaHalMemoryHeapTrackModeMain = 1,
    VelaHalMemoryHeapTrackModeTree = 2,
    VelaHalMemoryHeapTrackModeAll = 3,
} VelaHalMemoryHeapTrackMode;

typedef struct {
    void* start;
    size_t size_bytes;
} VelaHalMemoryRegion;

// Only the heap region exists; any other id is a check failure.
const VelaHalMemoryRegion* vela_hal_memory_get_region(VelaHalMemoryRegionId id);

VelaHalMemoryHeapTrackMode vela_hal_memory_get_heap_track_mode(void);

// The memory pool for objects that live for ever; this board has none and returns null.
void* vela_hal_memory_alloc(size_t size);

#ifdef __cplusplus
}
#endif
