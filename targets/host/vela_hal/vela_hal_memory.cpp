#include <vela_hal_memory.h>

#include <core/check.h>

// The device's heap is the RAM from just after the zero-initialised data to 1 KiB below the top
// of RAM; the host board keeps a zero-initialised array of the same size.
#define VELA_HAL_MEMORY_HEAP_SIZE 2065896u

alignas(8) static uint8_t vela_hal_memory_heap[VELA_HAL_MEMORY_HEAP_SIZE];

static const VelaHalMemoryRegion vela_hal_memory_regions[] = {
    {vela_hal_memory_heap, VELA_HAL_MEMORY_HEAP_SIZE},
};

const VelaHalMemoryRegion* vela_hal_memory_get_region(VelaHalMemoryRegionId id) {
    vela_check(id < sizeof(vela_hal_memory_regions) / sizeof(vela_hal_memory_regions[0]));
    return &vela_hal_memory_regions[id];
}

VelaHalMemoryHeapTrackMode vela_hal_memory_get_heap_track_mode(void) {
    return VelaHalMemoryHeapTrackModeNone;
}

void* vela_hal_memory_alloc(size_t size) {
    (void)size;
    return NULL;
}
