/*
 * Serves the vela_heap_* calls from the host allocator and notes the requested size of live blocks
 * in one shared map, from which both counters are worked out.
 */
#include "test_heap.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

std::map<void*, size_t>& blocks() {
    static std::map<void*, size_t> live;
    return live;
}

void* track(void* p, size_t size) {
    // A failed allocation is not counted.
    if (p != nullptr) {
        blocks()[p] = size;
    }
    return p;
}

} // namespace

size_t test_heap_live_blocks() {
    return blocks().size();
}

size_t test_heap_live_bytes() {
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
    // Dropped first: realloc may return the same address, and erasing afterwards would remove the
    // new entry.
    blocks().erase(p);
    return track(realloc(p, size), size);
}

char* vela_heap_strdup(const char* s) {
    return static_cast<char*>(track(strdup(s), strlen(s) + 1));
}

void vela_heap_free(void* p) {
    blocks().erase(p);
    free(p);
}

} // extern "C"
