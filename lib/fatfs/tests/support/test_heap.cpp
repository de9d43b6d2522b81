// Test-only system heap: the library's allocations are renamed to these; here they reach the
// host allocator. Replace with the core heap once it is linked into these tests.
#include <stdlib.h>
#include <string.h>

extern "C" void* vela_heap_malloc(size_t size) {
    return malloc(size);
}
extern "C" void vela_heap_free(void* p) {
    free(p);
}
extern "C" void* vela_heap_calloc(size_t n, size_t size) {
    return calloc(n, size);
}
extern "C" void* vela_heap_realloc(void* p, size_t size) {
    return realloc(p, size);
}
extern "C" char* vela_heap_strdup(const char* s) {
    return strdup(s);
}
