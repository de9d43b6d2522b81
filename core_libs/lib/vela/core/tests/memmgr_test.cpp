// The system heap: block arithmetic, first fit, coalescing, zeroing, the fatal paths, tracing,
// and the split between the firmware's heap and the host's allocator.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <FreeRTOS.h>
#include <sim_cpu.h>
#include <task.h>

#include <core/log.h>
#include <core/memmgr.h>
#include <core/string.h>
#include <vela_hal_memory.h>

#include "heap_peek.h"
#include "support/kernel_test.h"

// Firmware code's malloc & co. after the build renamed them.
extern "C" {
void* vela_heap_malloc(size_t size);
void vela_heap_free(void* pointer);
void* vela_heap_calloc(size_t count, size_t size);
void* vela_heap_realloc(void* pointer, size_t size);
char* vela_heap_strdup(const char* text);
}

namespace {

constexpr size_t kRegionSize = 2065896;

void log_to_stderr(const uint8_t* data, size_t size, void*) {
    fwrite(data, 1, size, stderr);
}

bool in_heap_region(const void* pointer) {
    const VelaHalMemoryRegion* region = vela_hal_memory_get_region(VelaHalMemoryRegionIdHeap);
    auto address = reinterpret_cast<uintptr_t>(pointer);
    auto start = reinterpret_cast<uintptr_t>(region->start);
    return address >= start && address < start + region->size_bytes;
}

// Also for freed bytes and those past a block's requested size, which the sanitizer build
// keeps poisoned.
bool all_zero(const void* pointer, size_t size) {
    return vela_test::heap_all_zero(pointer, size);
}

uint8_t* bytes(void* pointer) {
    return static_cast<uint8_t*>(pointer);
}

// A fresh heap; the log (to stderr) only for the fatal reports.
class MemmgrTest : public testing::Test {
  protected:
    void SetUp() override {
        sim_reset();
        memmgr_heap_reset();
    }

    static void log_to_stderr_now() {
        vela_log_init();
        vela_log_add_handler(VelaLogHandler{log_to_stderr, nullptr});
    }
};

TEST_F(MemmgrTest, FirmwareAllocationsUseTheHeapRegionAndHostOnesDoNot) {
    void* firmware = vela_heap_malloc(24);
    VelaString* string = vela_string_alloc(); // a firmware library's own malloc call
    char* copy = vela_heap_strdup("text");
    void* host = malloc(24);
    EXPECT_TRUE(in_heap_region(firmware));
    EXPECT_TRUE(in_heap_region(string));
    EXPECT_TRUE(in_heap_region(copy));
    EXPECT_FALSE(in_heap_region(host));
    EXPECT_STREQ(copy, "text");
    free(host);
    vela_heap_free(copy);
    vela_string_free(string);
    vela_heap_free(firmware);
}

// The fatal-error report reads the figures without the set-up assertion, so a fault before the
// first allocation cannot fault again inside the report.
TEST_F(MemmgrTest, FiguresBeforeSetUp) {
    size_t total = 1, free_bytes = 1, minimum = 1;
    memmgr_heap_get_figures(&total, &free_bytes, &minimum);
    EXPECT_EQ(total + free_bytes + minimum, 0u);
    // The log needs the heap: set both up, then make the heap forget it was set up while the
    // log's objects stay where they are.
    EXPECT_EXIT(
        {
            log_to_stderr_now();
            const VelaHalMemoryRegion* region =
                vela_hal_memory_get_region(VelaHalMemoryRegionIdHeap);
            std::vector<uint8_t> kept(region->size_bytes);
            vela_test::heap_peek(region->start, kept.size(), kept.data());
            memmgr_heap_reset();
            vela_test::heap_poke(region->start, kept.data(), kept.size());
            xPortGetTotalHeapSize();
        },
        testing::ExitedWithCode(SimExitReboot),
        "\\[CRASH\\]\\[main\\] vela_assert failed.*heap total: 0\r\n\t      heap free: 0");
}

TEST_F(MemmgrTest, FiguresAfterSetUp) {
    void* block = pvPortMalloc(1);
    EXPECT_EQ(xPortGetTotalHeapSize(), kRegionSize);
    // One block from the start to the end marker, minus the 16 bytes handed out.
    EXPECT_EQ(xPortGetFreeHeapSize(), kRegionSize - 8 - 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
    vPortFree(block);
    EXPECT_EQ(xPortGetFreeHeapSize(), kRegionSize - 8);
    EXPECT_EQ(xPortGetMinimumEverFreeHeapSize(), kRegionSize - 8 - 16);
}

TEST_F(MemmgrTest, BlockSizesIncludeTheHeaderAndRoundToEight) {
    struct Case {
        size_t request;
        size_t block;
    } cases[] = {{1, 16}, {8, 16}, {9, 24}, {16, 24}, {17, 32}, {1000, 1008}};
    vPortFree(pvPortMalloc(1)); // set the heap up
    for (const Case& c : cases) {
        const size_t before = xPortGetFreeHeapSize();
        void* first = pvPortMalloc(c.request);
        EXPECT_EQ(before - xPortGetFreeHeapSize(), c.block) << c.request;
        // The next block follows directly: first fit from the lowest address.
        void* second = pvPortMalloc(1);
        EXPECT_EQ(bytes(second) - bytes(first), static_cast<ptrdiff_t>(c.block)) << c.request;
        vPortFree(second);
        vPortFree(first);
    }
}

TEST_F(MemmgrTest, RemaindersAreSplitOnlyWhenLargerThanSixteen) {
    // A 40-byte hole serving a 24-byte block leaves 16 bytes: the whole hole is used.
    void* hole = pvPortMalloc(32);
    void* barrier = pvPortMalloc(8);
    vPortFree(hole);
    size_t before = xPortGetFreeHeapSize();
    void* taken = pvPortMalloc(16);
    EXPECT_EQ(taken, hole);
    EXPECT_EQ(before - xPortGetFreeHeapSize(), 40u);
    void* next = pvPortMalloc(8);
    EXPECT_GT(bytes(next), bytes(barrier));
    vPortFree(next);
    vPortFree(taken);
    vPortFree(barrier);

    // A 48-byte hole leaves 24, which become a free block of their own.
    hole = pvPortMalloc(40);
    barrier = pvPortMalloc(8);
    vPortFree(hole);
    before = xPortGetFreeHeapSize();
    taken = pvPortMalloc(16);
    EXPECT_EQ(taken, hole);
    EXPECT_EQ(before - xPortGetFreeHeapSize(), 24u);
    next = pvPortMalloc(16);
    EXPECT_EQ(bytes(next), bytes(hole) + 24);
}

TEST_F(MemmgrTest, FreeingBetweenTwoFreeNeighboursLeavesOneBlock) {
    void* a = pvPortMalloc(16);
    void* b = pvPortMalloc(16);
    void* c = pvPortMalloc(16);
    void* barrier = pvPortMalloc(16);
    vPortFree(a);
    vPortFree(c);
    vPortFree(b);
    // Three 24-byte blocks make one of 72: room for 64 bytes at a's address.
    void* merged = pvPortMalloc(64);
    EXPECT_EQ(merged, a);
    void* after = pvPortMalloc(1);
    EXPECT_GT(bytes(after), bytes(barrier));
    (void)barrier;
}

TEST_F(MemmgrTest, MemoryIsZeroWhenHandedOutAndWhenFreed) {
    auto* block = bytes(pvPortMalloc(40));
    memset(block, 0xAB, 40);
    vPortFree(block);
    EXPECT_TRUE(all_zero(block, 40));

    // After merging, the upper block's header lies inside the merged block: allocation zeroes it.
    auto* lower = bytes(pvPortMalloc(16));
    auto* upper = bytes(pvPortMalloc(16));
    void* barrier = pvPortMalloc(16);
    memset(lower, 0xCD, 16);
    memset(upper, 0xCD, 16);
    vPortFree(upper);
    vPortFree(lower);
    auto* merged = bytes(pvPortMalloc(40));
    ASSERT_EQ(merged, lower);
    EXPECT_TRUE(all_zero(merged, 40));
    (void)barrier;
}

TEST_F(MemmgrTest, CallocAndRealloc) {
    auto* zeroed = static_cast<uint32_t*>(vela_heap_calloc(4, sizeof(uint32_t)));
    EXPECT_TRUE(all_zero(zeroed, 16));

    // Growing copies only the old block's contents; the rest is zero.
    memset(zeroed, 0x5A, 16);
    auto* grown = bytes(vela_heap_realloc(zeroed, 64));
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(grown[i], 0x5A) << i;
    }
    EXPECT_TRUE(all_zero(grown + 16, 48));

    // Shrinking copies the new size only. The 16-byte block goes into the 24-byte hole the
    // first block left, whole, since 8 bytes are too few to split off.
    auto* shrunk = bytes(vela_heap_realloc(grown, 3));
    EXPECT_EQ(static_cast<void*>(shrunk), static_cast<void*>(zeroed));
    EXPECT_EQ(shrunk[0], 0x5A);
    EXPECT_EQ(shrunk[2], 0x5A);
    EXPECT_TRUE(all_zero(shrunk + 3, 5));

    const size_t before = xPortGetFreeHeapSize();
    EXPECT_EQ(vela_heap_realloc(shrunk, 0), nullptr);
    EXPECT_EQ(xPortGetFreeHeapSize() - before, 24u);

    void* fresh = vela_heap_realloc(nullptr, 10);
    EXPECT_TRUE(in_heap_region(fresh));
    vela_heap_free(fresh);
    vela_heap_free(nullptr);
}

// Growing a block on a fragmented heap: merged free blocks keep no old headers, so the part of
// the new block past the old contents is zero wherever the new block lands.
TEST_F(MemmgrTest, ReallocOnAFragmentedHeapHandsOutZeros) {
    struct Case {
        const char* name;
        bool free_lower_first;
        bool barrier;
    } cases[] = {{"lower first", true, false},
                 {"upper first", false, false},
                 {"lower first, barrier", true, true},
                 {"upper first, barrier", false, true}};
    for (const Case& c : cases) {
        memmgr_heap_reset();
        void* lower = vela_heap_malloc(16);
        void* upper = vela_heap_malloc(8);
        void* barrier = c.barrier ? vela_heap_malloc(8) : nullptr;
        memset(lower, 0xEE, 16);
        memset(upper, 0xEE, 8);
        vela_heap_free(c.free_lower_first ? lower : upper);
        vela_heap_free(c.free_lower_first ? upper : lower);
        auto* block = bytes(vela_heap_malloc(16));
        memset(block, 0x11, 16);
        auto* grown = bytes(vela_heap_realloc(block, 32));
        for (int i = 0; i < 16; i++) {
            EXPECT_EQ(grown[i], 0x11) << c.name << " byte " << i;
        }
        EXPECT_TRUE(all_zero(grown + 16, 16)) << c.name;
        // The payload past the requested size is zero too: a later realloc copies it.
        auto* again = bytes(vela_heap_realloc(grown, 64));
        EXPECT_TRUE(all_zero(again + 16, 48)) << c.name;
        vela_heap_free(again);
        vela_heap_free(barrier);
    }
}

// The sanitizer build sees overflows inside the heap region: past the requested size (also in
// the block's rounding), and into freed blocks; growing copies only what was requested.
TEST_F(MemmgrTest, SanitizerSeesOverflowsInsideTheHeap) {
#ifndef VELA_TEST_HEAP_POISONED
    GTEST_SKIP() << "only the sanitizer build poisons the heap";
#else
    EXPECT_DEATH(
        {
            volatile char* p = static_cast<char*>(vela_heap_malloc(10));
            p[10] = 1; // inside the 16-byte block, past the 10 requested
        },
        // A partly addressable 8-byte granule reads as an unknown kind of access.
        "AddressSanitizer: (use-after-poison|unknown-crash)");
    EXPECT_DEATH(
        {
            volatile char* p = static_cast<char*>(vela_heap_malloc(32));
            vela_heap_free(const_cast<char*>(p));
            (void)p[0];
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            void* before = vela_heap_malloc(32);
            volatile char* p = static_cast<char*>(vela_heap_malloc(8));
            vela_heap_free(before);
            (void)p[-9]; // below the header: the freed block before
        },
        "use-after-poison");
    auto* p = bytes(vela_heap_malloc(10));
    memset(p, 0x77, 10);
    auto* grown = bytes(vela_heap_realloc(p, 100));
    EXPECT_EQ(grown[9], 0x77);
    grown[99] = 1; // the whole request is addressable
    EXPECT_TRUE(all_zero(grown + 10, 89));
    vela_heap_free(grown);
#endif
}

TEST_F(MemmgrTest, MinimumEverNeverRises) {
    void* a = pvPortMalloc(1000);
    const size_t low = xPortGetMinimumEverFreeHeapSize();
    EXPECT_EQ(low, xPortGetFreeHeapSize());
    vPortFree(a);
    EXPECT_EQ(xPortGetMinimumEverFreeHeapSize(), low);
    void* b = pvPortMalloc(100);
    EXPECT_EQ(xPortGetMinimumEverFreeHeapSize(), low);
    void* c = pvPortMalloc(1000);
    EXPECT_LT(xPortGetMinimumEverFreeHeapSize(), low);
    vPortFree(c);
    vPortFree(b);
}

TEST_F(MemmgrTest, PoolFallsBackToTheHeap) {
    EXPECT_EQ(vela_hal_memory_alloc(64), nullptr);
    void* object = memmgr_alloc_from_pool(64);
    EXPECT_TRUE(in_heap_region(object));
    EXPECT_TRUE(all_zero(object, 64));
}

TEST_F(MemmgrTest, BadRequestsAreFatal) {
    log_to_stderr_now();
    EXPECT_EXIT(vela_heap_malloc(0), testing::ExitedWithCode(SimExitReboot),
                "\\[CRASH\\]\\[main\\] malloc\\(0\\)");
    EXPECT_EXIT(vela_heap_malloc(0x80000000u), testing::ExitedWithCode(SimExitReboot),
                "\\[CRASH\\]\\[main\\] out of memory");
    EXPECT_EXIT(vela_heap_malloc(kRegionSize), testing::ExitedWithCode(SimExitReboot),
                "\\[CRASH\\]\\[main\\] out of memory");
    EXPECT_EXIT(vela_heap_calloc(SIZE_MAX / 2, 4), testing::ExitedWithCode(SimExitReboot),
                "\\[CRASH\\]\\[main\\] out of memory");
}

TEST_F(MemmgrTest, ExhaustionIsFatal) {
    log_to_stderr_now();
    // Room for exactly this many 1 KiB blocks, then nothing.
    EXPECT_EXIT(
        {
            for (;;) {
                pvPortMalloc(1024);
            }
        },
        testing::ExitedWithCode(SimExitReboot),
        "\\[CRASH\\]\\[main\\] out of memory.*heap total: 2065896\r\n\t      heap free: [0-9]+");
}

TEST_F(MemmgrTest, BadFreesAreFatal) {
    log_to_stderr_now();
    void* block = vela_heap_malloc(8);
    vela_heap_free(block);
    EXPECT_EXIT(vela_heap_free(block), testing::ExitedWithCode(SimExitReboot),
                "\\[CRASH\\]\\[main\\] FreeRTOS Assert");
    EXPECT_EXIT(vela_heap_realloc(block, 16), testing::ExitedWithCode(SimExitReboot),
                "\\[CRASH\\]\\[main\\] FreeRTOS Assert");
    void* host = malloc(8);
    EXPECT_EXIT(vela_heap_free(host), testing::ExitedWithCode(SimExitReboot),
                "\\[CRASH\\]\\[main\\] vela_assert failed");
    void* live = vela_heap_malloc(32);
    EXPECT_EXIT(vela_heap_free(bytes(live) + 4), testing::ExitedWithCode(SimExitReboot),
                "\\[CRASH\\]\\[main\\] vela_assert failed");
    free(host);
}

TEST_F(MemmgrTest, InterruptsMayNotAllocateOrFree) {
    EXPECT_EXIT(vela_test::run([] { vela_test::interrupt([] { vela_heap_malloc(8); }); }),
                testing::ExitedWithCode(SimExitReboot), "\\[CRASH\\]\\[ISR [^]]+\\] memmgt in ISR");
    EXPECT_EXIT(vela_test::run([] {
                    void* block = vela_heap_malloc(8);
                    vela_test::interrupt([block] { vela_heap_free(block); });
                }),
                testing::ExitedWithCode(SimExitReboot), "\\[CRASH\\]\\[ISR [^]]+\\] memmgt in ISR");
}

TEST_F(MemmgrTest, ThreadTracingCountsWhatTheThreadStillHolds) {
    vela_test::run([] {
        VelaThreadId self = vela_thread_get_current_id();
        // The helper threads are made before tracing starts, so their objects are not ours.
        void* small = nullptr;
        void* foreign = nullptr;
        VelaThread* freer = vela_test::make_thread("Freer", [&small] { vela_heap_free(small); });
        VelaThread* allocator =
            vela_test::make_thread("Alloc", [&foreign] { foreign = vela_heap_malloc(64); });
        vela_thread_set_priority(freer, VelaThreadPriorityHigh);
        vela_thread_set_priority(allocator, VelaThreadPriorityHigh);

        EXPECT_EQ(memmgr_heap_get_thread_memory(self), SIZE_MAX);
        memmgr_heap_enable_thread_trace(self);
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), 0u);

        small = vela_heap_malloc(1);         // 16-byte block
        void* large = vela_heap_malloc(100); // 112-byte block
        void* kept = vela_heap_malloc(9);    // 24-byte block
        // The tracer's own bookkeeping is not counted.
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), 16u + 112u + 24u);
        vela_heap_free(large);
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), 16u + 24u);

        // Freed by another thread: still recorded, no longer counted.
        vela_thread_start(freer);
        vela_thread_join(freer);
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), 24u);

        // Another thread's allocations are not ours.
        vela_thread_start(allocator);
        vela_thread_join(allocator);
        EXPECT_TRUE(in_heap_region(foreign));
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), 24u);

        memmgr_heap_disable_thread_trace(self);
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), SIZE_MAX);
        vela_heap_free(kept);
        vela_heap_free(foreign);
    });
}

TEST_F(MemmgrTest, TracingTwiceOrUntracedIsACheckFailure) {
    EXPECT_EXIT(vela_test::run([] {
                    memmgr_heap_enable_thread_trace(vela_thread_get_current_id());
                    memmgr_heap_enable_thread_trace(vela_thread_get_current_id());
                }),
                testing::ExitedWithCode(SimExitReboot), "\\[CRASH\\]\\[Test\\] vela_check failed");
    EXPECT_EXIT(
        vela_test::run([] { memmgr_heap_disable_thread_trace(vela_thread_get_current_id()); }),
        testing::ExitedWithCode(SimExitReboot), "\\[CRASH\\]\\[Test\\] vela_check failed");
}

} // namespace
