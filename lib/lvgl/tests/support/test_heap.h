// Test-only system heap counters (see test_heap.cpp).
#pragma once

#include <cstddef>

size_t test_heap_live_blocks();
size_t test_heap_live_bytes();
