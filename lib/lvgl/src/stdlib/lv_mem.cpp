/*
 * Serves the library's allocations from the system heap and keeps running totals of what is held.
 * lv_malloc puts a BlockHeader in front of the payload and returns the address just past it;
 * lv_free and lv_realloc step back over that header to learn the size, so they accept only
 * pointers that came from these allocators. The totals are atomics shared by all threads, and
 * lv_mem_monitor reads them.
 */
#include "lv_mem.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

namespace {

// Header in front of every block: its payload size, padded to keep payloads 16-byte aligned.
struct BlockHeader {
    size_t size;
    size_t pad;
};

// The draw thread allocates too.
std::atomic<uint32_t> held_bytes;
std::atomic<uint32_t> held_blocks;
std::atomic<uint32_t> held_max;

// Raises the peak without a lock. A failed exchange reloads max with the current peak, so the loop
// ends once another thread has stored one at least as high.
void note_max() {
    uint32_t now = held_bytes.load();
    uint32_t max = held_max.load();
    while (now > max && !held_max.compare_exchange_weak(max, now)) {
    }
}

void note_alloc(size_t size) {
    held_bytes += (uint32_t)size;
    held_blocks++;
    note_max();
}

} // namespace

extern "C" {

void* lv_malloc(size_t size) {
    // A zero-size request still reserves one byte, yet size is recorded as 0, so it adds a block
    // but no bytes to the totals.
    BlockHeader* h = (BlockHeader*)malloc(sizeof(BlockHeader) + (size == 0 ? 1 : size));
    if (h == NULL) {
        return NULL;
    }
    h->size = size;
    note_alloc(size);
    return h + 1;
}

void* lv_malloc_zeroed(size_t size) {
    void* p = lv_malloc(size);
    if (p != NULL) {
        memset(p, 0, size);
    }
    return p;
}

void* lv_zalloc(size_t size) {
    return lv_malloc_zeroed(size);
}

void* lv_calloc(size_t num, size_t size) {
    // Refuse a product that would wrap around size_t; testing size first avoids dividing by zero.
    if (size != 0 && num > SIZE_MAX / size) {
        return NULL;
    }
    return lv_malloc_zeroed(num * size);
}

void lv_free(void* data) {
    if (data == NULL) {
        return;
    }
    BlockHeader* h = (BlockHeader*)data - 1;
    held_bytes -= (uint32_t)h->size;
    held_blocks--;
    free(h);
}

void* lv_realloc(void* data_p, size_t new_size) {
    if (data_p == NULL) {
        return lv_malloc(new_size);
    }
    if (new_size == 0) {
        lv_free(data_p);
        return NULL;
    }
    BlockHeader* old = (BlockHeader*)data_p - 1;
    // Read the size now: a successful realloc may move the block and end the life of old.
    size_t old_size = old->size;
    BlockHeader* h = (BlockHeader*)realloc(old, sizeof(BlockHeader) + new_size);
    // On failure the old block stays valid and counted, so the caller still owns data_p.
    if (h == NULL) {
        return NULL;
    }
    held_bytes -= (uint32_t)old_size;
    held_bytes += (uint32_t)new_size;
    note_max();
    h->size = new_size;
    return h + 1;
}

void lv_mem_monitor(lv_mem_monitor_t* mon_p) {
    memset(mon_p, 0, sizeof(*mon_p));
    mon_p->total_size = held_bytes;
    mon_p->used_cnt = held_blocks;
    mon_p->max_used = held_max;
}

void* lv_memcpy(void* dst, const void* src, size_t len) {
    return memcpy(dst, src, len);
}

void* lv_memset(void* dst, uint8_t v, size_t len) {
    return memset(dst, v, len);
}

void* lv_memmove(void* dst, const void* src, size_t len) {
    return memmove(dst, src, len);
}

int lv_memcmp(const void* p1, const void* p2, size_t len) {
    return memcmp(p1, p2, len);
}

void lv_memzero(void* dst, size_t len) {
    memset(dst, 0, len);
}

size_t lv_strlen(const char* str) {
    return strlen(str);
}

size_t lv_strlcpy(char* dst, const char* src, size_t dst_size) {
    // The full source length is returned, so a result of dst_size or more means truncation:
    // "hello" into 4 bytes stores "hel" and returns 5.
    size_t len = strlen(src);
    if (dst_size > 0) {
        size_t n = len < dst_size - 1 ? len : dst_size - 1;
        memcpy(dst, src, n);
        dst[n] = '\0';
    }
    return len;
}

char* lv_strncpy(char* dst, const char* src, size_t dest_size) {
    return strncpy(dst, src, dest_size);
}

char* lv_strcpy(char* dst, const char* src) {
    return strcpy(dst, src);
}

int lv_strcmp(const char* s1, const char* s2) {
    return strcmp(s1, s2);
}

int lv_strncmp(const char* s1, const char* s2, size_t len) {
    return strncmp(s1, s2, len);
}

char* lv_strdup(const char* src) {
    size_t len = strlen(src) + 1;
    char* p = (char*)lv_malloc(len);
    if (p != NULL) {
        memcpy(p, src, len);
    }
    return p;
}

char* lv_strndup(const char* src, size_t max_len) {
    // strnlen stops at max_len, so src needs no terminator within that range.
    size_t len = strnlen(src, max_len);
    char* p = (char*)lv_malloc(len + 1);
    if (p != NULL) {
        memcpy(p, src, len);
        p[len] = '\0';
    }
    return p;
}

char* lv_strchr(const char* str, int c) {
    return (char*)strchr(str, c);
}

int lv_snprintf(char* buffer, size_t count, const char* format, ...) {
    va_list va;
    va_start(va, format);
    int r = vsnprintf(buffer, count, format, va);
    va_end(va);
    return r;
}

int lv_vsnprintf(char* buffer, size_t count, const char* format, va_list va) {
    return vsnprintf(buffer, count, format, va);
}

} // extern "C"
