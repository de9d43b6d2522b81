// Allocation and memory helpers; everything goes through malloc/free so the system heap serves
// the library. Each block carries a small header so the library can report what it holds.
#ifndef LV_MEM_H
#define LV_MEM_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t total_size; // bytes the library holds now (payloads)
    uint32_t free_cnt;
    uint32_t free_size;
    uint32_t free_biggest_size;
    uint32_t used_cnt; // blocks the library holds now
    uint32_t max_used; // high-water mark of total_size
    uint8_t used_pct;
    uint8_t frag_pct;
} lv_mem_monitor_t;

void* lv_malloc(size_t size);
void* lv_malloc_zeroed(size_t size);
void* lv_zalloc(size_t size);
void* lv_calloc(size_t num, size_t size);
void* lv_realloc(void* data_p, size_t new_size);
void lv_free(void* data);
void lv_mem_monitor(lv_mem_monitor_t* mon_p);

void* lv_memcpy(void* dst, const void* src, size_t len);
void* lv_memset(void* dst, uint8_t v, size_t len);
void* lv_memmove(void* dst, const void* src, size_t len);
int lv_memcmp(const void* p1, const void* p2, size_t len);
void lv_memzero(void* dst, size_t len);
size_t lv_strlen(const char* str);
size_t lv_strlcpy(char* dst, const char* src, size_t dst_size);
char* lv_strncpy(char* dst, const char* src, size_t dest_size);
char* lv_strcpy(char* dst, const char* src);
int lv_strcmp(const char* s1, const char* s2);
int lv_strncmp(const char* s1, const char* s2, size_t len);
char* lv_strdup(const char* src);
char* lv_strndup(const char* src, size_t max_len);
char* lv_strchr(const char* str, int c);
int lv_snprintf(char* buffer, size_t count, const char* format, ...);
int lv_vsnprintf(char* buffer, size_t count, const char* format, va_list va);

#ifdef __cplusplus
}
#endif

#endif
