// Test-only system heap: the library's malloc/free are renamed to vela_heap_*; here they reach
// the host allocator and are counted (the draw thread allocates too, hence the lock).
#include "test_heap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// A static inside the function is built on first use, so the lock exists even when an allocation
// comes before this file's globals are set up.
std::mutex& heap_lock() {
    static std::mutex m;
    return m;
}

// Requested size by block address. The map has no lock of its own, so callers hold heap_lock()
// while they use the reference.
std::map<void*, size_t>& blocks() {
    static std::map<void*, size_t> live;
    return live;
}

void* track(void* p, size_t size) {
    // A failed allocation returns null and is not counted as a live block.
    if (p != nullptr) {
        std::lock_guard<std::mutex> g(heap_lock());
        blocks()[p] = size;
    }
    return p;
}

void untrack(void* p) {
    std::lock_guard<std::mutex> g(heap_lock());
    // Erasing an address that is not in the map does nothing, which covers a null pointer.
    blocks().erase(p);
}

} // namespace

size_t test_heap_live_blocks() {
    std::lock_guard<std::mutex> g(heap_lock());
    return blocks().size();
}

size_t test_heap_live_bytes() {
    std::lock_guard<std::mutex> g(heap_lock());
    size_t total = 0;
    for (const auto& [p, size] : blocks()) {
        total += size;
    }
    return total;
}

extern "C" {

void* vela_heap_malloc(size_t size) {
    return track(malloc(size), size);
}

void* vela_heap_calloc(size_t count, size_t size) {
    return track(calloc(count, size), count * size);
}

void* vela_heap_realloc(void* p, size_t size) {
    // The entry goes before realloc runs: once the old address is released, another thread may be
    // given it and record it, and a later erase would drop that thread's entry.
    untrack(p);
    return track(realloc(p, size), size);
}

char* vela_heap_strdup(const char* s) {
    return static_cast<char*>(track(strdup(s), strlen(s) + 1));
}

void vela_heap_free(void* p) {
    untrack(p);
    free(p);
}

void vela_abort(void) {
    fprintf(stderr, "firmware abort\n");
    abort();
}

void vela_assert_fail(const char* expr, const char* file, unsigned int line, const char* func) {
    fprintf(stderr, "assertion failed: %s (%s:%u, %s)\n", expr, file, line, func);
    abort();
}

} // extern "C"
