// Reading and writing the system heap's free space from a test. The sanitizer build keeps that
// space poisoned, so plain accesses there are reported; these copies are not instrumented.
#pragma once

#include <cstddef>
#include <cstdint>

// Set in the sanitizer build, where the heap is poisoned.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELA_TEST_HEAP_POISONED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELA_TEST_HEAP_POISONED 1
#endif

namespace vela_test {

__attribute__((no_sanitize_address)) inline void heap_peek(const void* address, size_t size,
                                                           void* out) {
    const volatile uint8_t* from = static_cast<const volatile uint8_t*>(address);
    uint8_t* to = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < size; i++) {
        to[i] = from[i];
    }
}

__attribute__((no_sanitize_address)) inline void heap_poke(void* address, const void* data,
                                                           size_t size) {
    volatile uint8_t* to = static_cast<volatile uint8_t*>(address);
    const uint8_t* from = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; i++) {
        to[i] = from[i];
    }
}

// Whether `size` bytes at `address` read as zero.
inline bool heap_all_zero(const void* address, size_t size) {
    for (size_t i = 0; i < size; i++) {
        uint8_t byte;
        heap_peek(static_cast<const uint8_t*>(address) + i, 1, &byte);
        if (byte != 0) {
            return false;
        }
    }
    return true;
}

} // namespace vela_test
