// The system heap: first fit over an address-ordered free list with coalescing, in the RAM region
// the hardware layer reports. Strict: never returns null, hands out and takes back zeroed memory,
// refuses interrupt context and ends the system on exhaustion. Firmware code reaches it through
// malloc, free, calloc, realloc and strdup.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <core/thread.h>

#ifdef __cplusplus
extern "C" {
#endif

// For objects that live for ever: the hardware layer's pool first, then the heap.
void* memmgr_alloc_from_pool(size_t size);

// Allocation tracing per thread. Enabling a traced thread or disabling an untraced one is a check
// failure.
void memmgr_heap_enable_thread_trace(VelaThreadId thread_id);
void memmgr_heap_disable_thread_trace(VelaThreadId thread_id);
// Bytes (headers included) of the thread's recorded blocks still allocated; SIZE_MAX when the
// thread is not traced.
size_t memmgr_heap_get_thread_memory(VelaThreadId thread_id);

// The three heap figures without the set-up assertion (all 0 before the first allocation), for
// the fatal-error report.
void memmgr_heap_get_figures(size_t* total, size_t* free_bytes, size_t* minimum_ever);

// Host tests only: forget every block and trace and zero the region, as after a power-up.
void memmgr_heap_reset(void);

#ifdef __cplusplus
}
#endif
