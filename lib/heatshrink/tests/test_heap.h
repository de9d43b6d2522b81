// Test-only system heap: the firmware library's malloc/free are renamed to vela_heap_*; until
// the real heap is linked, these definitions serve them from the host allocator and count.
#pragma once

#include <cstddef>

size_t test_heap_live_blocks();
size_t test_heap_live_bytes();
