/*
 * Serves the C allocation functions and FreeRTOS's own allocations from one memory region, first
 * fit. Free blocks form a list in address order from xStart to pxEnd; heap_allocate cuts from the
 * first block that is large enough, and heap_free returns blocks through heap_insert_free, which
 * merges neighbours. The first allocation sets the heap up. Both functions suspend the scheduler
 * while they change the list and refuse to run in interrupts, and a request that cannot be met
 * ends the system, so heap_allocate returns no null. Selected threads can have their blocks
 * recorded, in tables taken from the same heap.
 */
#include <core/memmgr.h>

#include <core/check.h>

#include <FreeRTOS.h>
#include <task.h>
#include <vela_hal_cortex.h>
#include <vela_hal_memory.h>

#include <string.h>

// Under AddressSanitizer the heap's free space and the bytes past each block's requested size
// are poisoned, so that overflows of firmware buffers inside the heap region are reported. Block
// headers stay addressable: the allocator itself walks them.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_POISONING 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HEAP_POISONING 1
#endif

#ifdef HEAP_POISONING
#include <sanitizer/asan_interface.h>
#define HEAP_POISON(address, size) __asan_poison_memory_region((address), (size))
#define HEAP_UNPOISON(address, size) __asan_unpoison_memory_region((address), (size))
#else
#define HEAP_POISON(address, size) ((void)(address), (void)(size))
#define HEAP_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

// Every block starts with this header. Links are 32-bit so that the header stays 8 bytes on any
// host: 0 is null, otherwise the block's offset from the heap start plus one header.
typedef struct {
    uint32_t pxNextFreeBlock; // next free block while free, 0 while allocated
    uint32_t xBlockSize;      // bytes including the header; xBlockAllocatedBit while allocated
} BlockLink_t;

// Block sizes and addresses are multiples of this, which heap_block_of relies on to reject stray
// pointers.
#define HEAP_ALIGNMENT 8u
#define HEAP_HEADER_SIZE ((uint32_t)sizeof(BlockLink_t))
// A free remainder is split off only when it is larger than this.
#define HEAP_MINIMUM_SPLIT (HEAP_HEADER_SIZE * 2u)
// Requests with bit 31 (or anything above it) set can never be served.
#define HEAP_MAXIMUM_REQUEST 0x7FFFFFFFu

static const uint32_t xBlockAllocatedBit = 0x80000000u;

static const VelaHalMemoryRegion* heap_region;
static uint8_t* heap_start;
static size_t heap_total;
// List head outside the region: only its link is used, and it is never merged with a block.
static BlockLink_t xStart;
// Header at the top of the region that ends the list; null means the heap is not set up.
static BlockLink_t* pxEnd;
static size_t xFreeBytesRemaining;
static size_t xMinimumEverFreeBytesRemaining;

// Tracing: per traced thread, the blocks it allocated (address and block size).
typedef struct {
    uint8_t* block;
    uint32_t size;
} MemmgrTraceRecord;

typedef struct MemmgrTraceThread {
    VelaThreadId thread_id;
    MemmgrTraceRecord* records;
    size_t count;
    size_t capacity;
    struct MemmgrTraceThread* next;
} MemmgrTraceThread;

static MemmgrTraceThread* memmgr_heap_thread_dict;
// Above 0, tracing pauses, so the tracer's own allocations are not recorded and cannot recurse
// into it.
static uint32_t memmgr_heap_thread_trace_depth;

static void* heap_allocate(size_t size);
static void heap_free(void* pv);

static BlockLink_t* link_to_block(uint32_t link) {
    // A block at offset 0 has link 8 and one at offset 0x100 has link 0x108, which keeps 0 free to
    // mean null.
    return link ? (BlockLink_t*)(heap_start + link - HEAP_HEADER_SIZE) : NULL;
}

static uint32_t block_to_link(const BlockLink_t* block) {
    return (uint32_t)((const uint8_t*)block - heap_start) + HEAP_HEADER_SIZE;
}

static void heap_setup(void) {
    heap_region = vela_hal_memory_get_region(VelaHalMemoryRegionIdHeap);
    uintptr_t start = (uintptr_t)heap_region->start;
    size_t size = heap_region->size_bytes;
    uintptr_t aligned = (start + HEAP_ALIGNMENT - 1) & ~(uintptr_t)(HEAP_ALIGNMENT - 1);
    size -= aligned - start;
    heap_start = (uint8_t*)aligned;
    heap_total = size;

    // Rounded down, so that the end header fits: 1003 usable bytes put it at offset 992, and the
    // first free block gets those 992 bytes.
    uintptr_t end = (aligned + size - HEAP_HEADER_SIZE) & ~(uintptr_t)(HEAP_ALIGNMENT - 1);
    pxEnd = (BlockLink_t*)end;
    pxEnd->xBlockSize = 0;
    pxEnd->pxNextFreeBlock = 0;

    BlockLink_t* first = (BlockLink_t*)heap_start;
    first->xBlockSize = (uint32_t)(end - aligned);
    HEAP_POISON((uint8_t*)first + HEAP_HEADER_SIZE, first->xBlockSize - HEAP_HEADER_SIZE);
    first->pxNextFreeBlock = block_to_link(pxEnd);
    xStart.pxNextFreeBlock = block_to_link(first);
    xStart.xBlockSize = 0;

    xFreeBytesRemaining = first->xBlockSize;
    xMinimumEverFreeBytesRemaining = first->xBlockSize;
    memmgr_heap_thread_dict = NULL;
}

// Links the block in address order, merging it with the free neighbours it touches. A merged
// block's header becomes payload of the block below, so it is cleared: free space reads as zero.
static void heap_insert_free(BlockLink_t* block) {
    BlockLink_t* iterator = &xStart;
    // Stops at pxEnd at the latest, since it lies above every block.
    while (link_to_block(iterator->pxNextFreeBlock) < block) {
        iterator = link_to_block(iterator->pxNextFreeBlock);
    }
    // A block of 0x20 bytes at offset 0x20 between free ones at 0x00 (0x20 bytes) and 0x40 (0x40
    // bytes) ends up as one block of 0x80 at 0x00.
    if (iterator != &xStart && (uint8_t*)iterator + iterator->xBlockSize == (uint8_t*)block) {
        iterator->xBlockSize += block->xBlockSize;
        memset(block, 0, HEAP_HEADER_SIZE);
        HEAP_POISON(block, HEAP_HEADER_SIZE);
        block = iterator;
    }
    BlockLink_t* next = link_to_block(iterator->pxNextFreeBlock);
    // pxEnd is left out of merging because it must stay as the end mark.
    if ((uint8_t*)block + block->xBlockSize == (uint8_t*)next && next != pxEnd) {
        block->xBlockSize += next->xBlockSize;
        block->pxNextFreeBlock = next->pxNextFreeBlock;
        memset(next, 0, HEAP_HEADER_SIZE);
        HEAP_POISON(next, HEAP_HEADER_SIZE);
    } else if (block != iterator) {
        block->pxNextFreeBlock = iterator->pxNextFreeBlock;
    }
    if (block != iterator) {
        iterator->pxNextFreeBlock = block_to_link(block);
    }
}

static MemmgrTraceThread* trace_find(VelaThreadId thread_id) {
    for (MemmgrTraceThread* t = memmgr_heap_thread_dict; t; t = t->next) {
        if (t->thread_id == thread_id) {
            return t;
        }
    }
    return NULL;
}

// The traced thread of the running task, or null when tracing does not apply now.
static MemmgrTraceThread* trace_current(void) {
    if (memmgr_heap_thread_trace_depth != 0 || memmgr_heap_thread_dict == NULL ||
        xTaskGetSchedulerState() == taskSCHEDULER_NOT_STARTED) {
        return NULL;
    }
    TaskHandle_t task = xTaskGetCurrentTaskHandle();
    return task ? trace_find((VelaThreadId)task) : NULL;
}

static void trace_record(BlockLink_t* block) {
    MemmgrTraceThread* t = trace_current();
    if (!t) {
        return;
    }
    memmgr_heap_thread_trace_depth++;
    uint32_t size = block->xBlockSize & ~xBlockAllocatedBit;
    size_t i = 0;
    // An address can still be listed from a block that another thread freed; the entry is then
    // reused instead of doubled.
    while (i < t->count && t->records[i].block != (uint8_t*)block) {
        i++;
    }
    if (i == t->count) {
        if (t->count == t->capacity) {
            // Grows 16, 32, 64 and so on; the new table is filled before the old one goes.
            size_t capacity = t->capacity ? t->capacity * 2 : 16;
            MemmgrTraceRecord* records =
                (MemmgrTraceRecord*)heap_allocate(capacity * sizeof(MemmgrTraceRecord));
            if (t->records) {
                memcpy(records, t->records, t->count * sizeof(MemmgrTraceRecord));
                heap_free(t->records);
            }
            t->records = records;
            t->capacity = capacity;
        }
        t->records[t->count++].block = (uint8_t*)block;
    }
    t->records[i].size = size;
    memmgr_heap_thread_trace_depth--;
}

static void trace_erase(BlockLink_t* block) {
    // Only the freeing thread's own records are searched, so a block freed by a different thread
    // keeps its entry.
    MemmgrTraceThread* t = trace_current();
    if (!t) {
        return;
    }
    // Recent blocks are usually the first to go, so search from the end.
    for (size_t i = t->count; i > 0; i--) {
        if (t->records[i - 1].block == (uint8_t*)block) {
            t->records[i - 1] = t->records[t->count - 1];
            t->count--;
            return;
        }
    }
}

static void* heap_allocate(size_t size) {
    if (vela_hal_cortex_is_isr()) {
        vela_crash("memmgt in ISR");
    }
    uint8_t* result = NULL;
    // Keeps other tasks off the list; the calls nest, so callers may already have suspended the
    // scheduler.
    vTaskSuspendAll();
    if (pxEnd == NULL) {
        heap_setup();
    }
    if (size != 0 && size <= HEAP_MAXIMUM_REQUEST) {
        // 13 bytes round up to 16 and take a block of 24 with the header.
        size_t wanted =
            HEAP_HEADER_SIZE + ((size + HEAP_ALIGNMENT - 1) & ~(size_t)(HEAP_ALIGNMENT - 1));
        // Enough bytes in total may still be split over blocks that are each too small; the walk
        // then ends at pxEnd and the result stays null.
        if (wanted <= xFreeBytesRemaining) {
            BlockLink_t* previous = &xStart;
            BlockLink_t* block = link_to_block(xStart.pxNextFreeBlock);
            while (block->xBlockSize < wanted && block->pxNextFreeBlock != 0) {
                previous = block;
                block = link_to_block(block->pxNextFreeBlock);
            }
            if (block != pxEnd) {
                result = (uint8_t*)block + HEAP_HEADER_SIZE;
                previous->pxNextFreeBlock = block->pxNextFreeBlock;
                // For 40 wanted bytes, a block of 64 leaves 24 and is split, while one of 56
                // leaves only 16 and is handed out whole.
                if (block->xBlockSize - wanted > HEAP_MINIMUM_SPLIT) {
                    BlockLink_t* rest = (BlockLink_t*)((uint8_t*)block + wanted);
                    HEAP_UNPOISON(rest, HEAP_HEADER_SIZE);
                    rest->xBlockSize = block->xBlockSize - (uint32_t)wanted;
                    block->xBlockSize = (uint32_t)wanted;
                    // The block has left the list by now, so the remainder cannot merge back into
                    // it.
                    heap_insert_free(rest);
                }
                xFreeBytesRemaining -= block->xBlockSize;
                if (xFreeBytesRemaining < xMinimumEverFreeBytesRemaining) {
                    xMinimumEverFreeBytesRemaining = xFreeBytesRemaining;
                }
                // The set bit together with a zero link marks a block in use; heap_block_of checks
                // for both.
                block->xBlockSize |= xBlockAllocatedBit;
                block->pxNextFreeBlock = 0;
                // Only the requested bytes open up, so a write into the rounding is reported as
                // well.
                HEAP_UNPOISON(result, size);
                // Comes last because recording may allocate from this heap, which must be
                // consistent by then.
                trace_record(block);
            }
        }
    }
    (void)xTaskResumeAll();
    if (result == NULL) {
        vela_crash(size == 0 ? "malloc(0)" : "out of memory");
    }
    memset(result, 0, size);
    return result;
}

// The header of a block handed out by the heap; anything else ends the system.
static BlockLink_t* heap_block_of(void* pv) {
    uintptr_t address = (uintptr_t)pv;
    vela_assert(pxEnd != NULL);
    // The range and alignment are tested before the header is read, so that a stray address is not
    // dereferenced.
    vela_assert(address >= (uintptr_t)heap_start + HEAP_HEADER_SIZE && address < (uintptr_t)pxEnd &&
                (address - (uintptr_t)heap_start) % HEAP_ALIGNMENT == 0);
    BlockLink_t* block = (BlockLink_t*)(address - HEAP_HEADER_SIZE);
    // A second free of a block not yet reused ends here, since the first one cleared the bit.
    if ((block->xBlockSize & xBlockAllocatedBit) == 0 || block->pxNextFreeBlock != 0) {
        vela_crash("FreeRTOS Assert");
    }
    uint32_t size = block->xBlockSize & ~xBlockAllocatedBit;
    // Even a 1-byte request takes 16 bytes, so anything smaller is a damaged header.
    vela_assert(size >= HEAP_MINIMUM_SPLIT && size % HEAP_ALIGNMENT == 0 &&
                size <= (uintptr_t)pxEnd - (uintptr_t)block);
    return block;
}

static void heap_free(void* pv) {
    if (pv == NULL) {
        return;
    }
    if (vela_hal_cortex_is_isr()) {
        vela_crash("memmgt in ISR");
    }
    vTaskSuspendAll();
    BlockLink_t* block = heap_block_of(pv);
    block->xBlockSize &= ~xBlockAllocatedBit;
    xFreeBytesRemaining += block->xBlockSize;
    trace_erase(block);
    const uint32_t payload = block->xBlockSize - HEAP_HEADER_SIZE;
    // Opens the whole payload, including the rounding that stayed poisoned, so that it can be
    // cleared.
    HEAP_UNPOISON((uint8_t*)block + HEAP_HEADER_SIZE, payload);
    memset((uint8_t*)block + HEAP_HEADER_SIZE, 0, payload);
    HEAP_POISON((uint8_t*)block + HEAP_HEADER_SIZE, payload);
    heap_insert_free(block);
    (void)xTaskResumeAll();
}

// The standard names; the build renames them to vela_heap_* for firmware code.
extern "C" void* malloc(size_t size) noexcept {
    return heap_allocate(size);
}

extern "C" void free(void* pv) noexcept {
    heap_free(pv);
}

extern "C" void* calloc(size_t count, size_t size) noexcept {
    // An overflowing product must not turn into a small block.
    if (size != 0 && count > SIZE_MAX / size) {
        vela_crash("out of memory");
    }
    // A zero count or size arrives as 0 and is fatal there.
    return heap_allocate(count * size);
}

// Moves the data to a new block even when shrinking, so old and new must fit in the heap together;
// size 0 frees and returns null, and a null pointer just allocates.
extern "C" void* realloc(void* pv, size_t size) noexcept {
    if (size == 0) {
        heap_free(pv);
        return NULL;
    }
    if (pv == NULL) {
        return heap_allocate(size);
    }
    vTaskSuspendAll();
    size_t old_payload = (heap_block_of(pv)->xBlockSize & ~xBlockAllocatedBit) - HEAP_HEADER_SIZE;
    (void)xTaskResumeAll();
#ifdef HEAP_POISONING
    // Only the requested bytes are addressable; the rest of the payload is zero anyway.
    const void* poisoned = __asan_region_is_poisoned(pv, old_payload);
    if (poisoned) {
        // The first poisoned byte marks the requested size: 13 bytes asked for in a 16-byte
        // payload give 13.
        old_payload = (size_t)((const uint8_t*)poisoned - (const uint8_t*)pv);
    }
#endif
    void* block = heap_allocate(size);
    memcpy(block, pv, old_payload < size ? old_payload : size);
    heap_free(pv);
    return block;
}

extern "C" char* strdup(const char* text) noexcept {
    // The library declares the argument non-null; keep the compiler from dropping the check.
    __asm__("" : "+r"(text));
    vela_check(text);
    size_t size = strlen(text) + 1;
    char* copy = (char*)heap_allocate(size);
    memcpy(copy, text, size);
    return copy;
}

void* pvPortMalloc(size_t xWantedSize) {
    return heap_allocate(xWantedSize);
}

void vPortFree(void* pv) {
    heap_free(pv);
}

size_t xPortGetTotalHeapSize(void) {
    vela_assert(pxEnd != NULL);
    return heap_total;
}

size_t xPortGetFreeHeapSize(void) {
    return xFreeBytesRemaining;
}

size_t xPortGetMinimumEverFreeHeapSize(void) {
    return xMinimumEverFreeBytesRemaining;
}

void memmgr_heap_get_figures(size_t* total, size_t* free_bytes, size_t* minimum_ever) {
    *total = pxEnd ? heap_total : 0;
    *free_bytes = xFreeBytesRemaining;
    *minimum_ever = xMinimumEverFreeBytesRemaining;
}

// The result does not tell which source served it, so callers cannot know whether free applies.
void* memmgr_alloc_from_pool(size_t size) {
    void* pool = vela_hal_memory_alloc(size);
    return pool ? pool : heap_allocate(size);
}

// FreeRTOS calls this hook for the idle task's buffers, which must outlive the task; the stack
// size goes back in words of StackType_t, not bytes.
void vApplicationGetIdleTaskMemory(StaticTask_t** ppxIdleTaskTCBBuffer,
                                   StackType_t** ppxIdleTaskStackBuffer,
                                   uint32_t* pulIdleTaskStackSize) {
    *ppxIdleTaskTCBBuffer = (StaticTask_t*)memmgr_alloc_from_pool(sizeof(StaticTask_t));
    *ppxIdleTaskStackBuffer =
        (StackType_t*)memmgr_alloc_from_pool(configMINIMAL_STACK_SIZE * sizeof(StackType_t));
    *pulIdleTaskStackSize = configMINIMAL_STACK_SIZE;
}

void vApplicationGetTimerTaskMemory(StaticTask_t** ppxTimerTaskTCBBuffer,
                                    StackType_t** ppxTimerTaskStackBuffer,
                                    uint32_t* pulTimerTaskStackSize) {
    *ppxTimerTaskTCBBuffer = (StaticTask_t*)memmgr_alloc_from_pool(sizeof(StaticTask_t));
    *ppxTimerTaskStackBuffer =
        (StackType_t*)memmgr_alloc_from_pool(configTIMER_TASK_STACK_DEPTH * sizeof(StackType_t));
    *pulTimerTaskStackSize = configTIMER_TASK_STACK_DEPTH;
}

void memmgr_heap_enable_thread_trace(VelaThreadId thread_id) {
    vTaskSuspendAll();
    memmgr_heap_thread_trace_depth++;
    // Enabling a thread twice is fatal, as is disabling one that is not traced.
    vela_check(trace_find(thread_id) == NULL);
    MemmgrTraceThread* t = (MemmgrTraceThread*)heap_allocate(sizeof(MemmgrTraceThread));
    t->thread_id = thread_id;
    t->next = memmgr_heap_thread_dict;
    memmgr_heap_thread_dict = t;
    memmgr_heap_thread_trace_depth--;
    (void)xTaskResumeAll();
}

void memmgr_heap_disable_thread_trace(VelaThreadId thread_id) {
    vTaskSuspendAll();
    memmgr_heap_thread_trace_depth++;
    MemmgrTraceThread** link = &memmgr_heap_thread_dict;
    while (*link && (*link)->thread_id != thread_id) {
        link = &(*link)->next;
    }
    vela_check(*link != NULL);
    MemmgrTraceThread* t = *link;
    *link = t->next;
    // Null when the thread recorded nothing, which heap_free accepts. The recorded blocks
    // themselves stay allocated.
    heap_free(t->records);
    heap_free(t);
    memmgr_heap_thread_trace_depth--;
    (void)xTaskResumeAll();
}

size_t memmgr_heap_get_thread_memory(VelaThreadId thread_id) {
    // SIZE_MAX means the thread is not traced, 0 that no recorded block is still in use.
    size_t total = SIZE_MAX;
    vTaskSuspendAll();
    MemmgrTraceThread* t = trace_find(thread_id);
    if (t) {
        total = 0;
        for (size_t i = 0; i < t->count; i++) {
            const BlockLink_t* block = (const BlockLink_t*)t->records[i].block;
            // A block freed by another thread is still recorded here but no longer counts.
            if ((block->xBlockSize & xBlockAllocatedBit) && block->pxNextFreeBlock == 0) {
                // Counts whole blocks, headers included: a 13-byte request adds at least 24.
                total += t->records[i].size;
            }
        }
    }
    (void)xTaskResumeAll();
    return total;
}

// Drops the whole heap at once: pointers into it are dead, and the cleared pxEnd makes the next
// allocation set it up again.
void memmgr_heap_reset(void) {
    if (heap_region) {
        HEAP_UNPOISON(heap_region->start, heap_region->size_bytes);
        memset(heap_region->start, 0, heap_region->size_bytes);
    }
    heap_start = NULL;
    heap_total = 0;
    xStart.pxNextFreeBlock = 0;
    xStart.xBlockSize = 0;
    pxEnd = NULL;
    xFreeBytesRemaining = 0;
    xMinimumEverFreeBytesRemaining = 0;
    // The trace tables lived in the cleared heap, so there is nothing to free.
    memmgr_heap_thread_dict = NULL;
    memmgr_heap_thread_trace_depth = 0;
}
