// VelaString: owned, growable, zero-terminated byte string with a short in-object form.
// Lengths, indices and searches count bytes. A string belongs to one thread at a time.
#pragma once

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Returned by the searches when nothing is found.
#define VELA_STRING_NOT_FOUND ((size_t)-1)

typedef struct VelaString VelaString;

VelaString* vela_string_alloc(void);
VelaString* vela_string_alloc_set_str(const char* text);
VelaString* vela_string_alloc_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
VelaString* vela_string_alloc_vprintf(const char* format, va_list args);
void vela_string_free(VelaString* string);

// Releases the heap block; the string is empty and short again.
void vela_string_reset(VelaString* string);
// Capacity becomes exactly max(alloc, size + 1); 7 or less returns to the short form.
void vela_string_reserve(VelaString* string, size_t alloc);

// Valid until the next change of the string.
const char* vela_string_get_cstr(const VelaString* string);
size_t vela_string_size(const VelaString* string);
// Bytes the text may use, terminator included (7 in the short form).
size_t vela_string_capacity(const VelaString* string);
bool vela_string_empty(const VelaString* string);
char vela_string_get_char(const VelaString* string, size_t index);

void vela_string_set(VelaString* string, const VelaString* source);
void vela_string_set_str(VelaString* string, const char* text);
void vela_string_set_strn(VelaString* string, const char* text, size_t n);
void vela_string_push_back(VelaString* string, char c);
void vela_string_cat(VelaString* string, const VelaString* other);
void vela_string_cat_str(VelaString* string, const char* text);

// Replace (printf) or append (cat_printf); the formatter's result, negative on a format error
// (printf then leaves the string empty).
int vela_string_printf(VelaString* string, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int vela_string_vprintf(VelaString* string, const char* format, va_list args);
int vela_string_cat_printf(VelaString* string, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int vela_string_cat_vprintf(VelaString* string, const char* format, va_list args);

// Sign convention of strcmp.
int vela_string_cmp(const VelaString* a, const VelaString* b);
int vela_string_cmp_str(const VelaString* a, const char* text);
bool vela_string_start_with_str(const VelaString* string, const char* text);
bool vela_string_end_with_str(const VelaString* string, const char* text);

// First occurrence at or after start.
size_t vela_string_search_str(const VelaString* string, const char* needle, size_t start);
size_t vela_string_search_char(const VelaString* string, char c, size_t start);
// Last occurrence at or after start.
size_t vela_string_search_rchar(const VelaString* string, char c, size_t start);

// Keep the first index bytes.
void vela_string_left(VelaString* string, size_t index);
// Drop the first index bytes.
void vela_string_right(VelaString* string, size_t index);
void vela_string_replace_at(VelaString* string, size_t pos, size_t len, const char* text);
// Remove leading and trailing bytes that occur in chars.
void vela_string_trim(VelaString* string, const char* chars);

#ifdef __cplusplus
}
#endif
