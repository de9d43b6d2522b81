/*
 * Implements an owned byte string that keeps short text inside the object and moves longer text to
 * a heap block. The public functions check their arguments and leave the storage to the value_
 * helpers, which hide which of the two forms is in use. Capacity counts the terminator, so the
 * size stays below the capacity in both forms. Cutting or replacing text keeps a heap block for
 * later use; reset, free and a small enough reserve give it back.
 */
#include <core/string.h>

#include <core/check.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// A failed condition ends the system with its own text as the message.
#define string_assert(condition)                                                                   \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            vela_crash(#condition);                                                                \
        }                                                                                          \
    } while (0)

// The short form keeps up to 6 bytes of text, the terminator, and the length in the last byte.
#define STRING_SHORT_SIZE 8u
// Indices 0 to 6 hold text and terminator; index 7 is left for the length.
#define STRING_SHORT_CAPACITY (STRING_SHORT_SIZE - 1u)

// The two forms share their bytes, so is_heap stands outside the union and has to be tested before
// either is read.
typedef struct {
    union {
        char sso[STRING_SHORT_SIZE];
        struct {
            size_t size;
            size_t alloc;
            char* ptr;
        } heap;
    };
    bool is_heap;
} VelaStringValue;

struct VelaString {
    VelaStringValue string;
};

// All zero bytes make a valid empty short string: not on the heap, length 0, and a terminator at
// index 0.
static void value_init(VelaStringValue* v) {
    memset(v, 0, sizeof(*v));
}

static char* value_ptr(VelaStringValue* v) {
    return v->is_heap ? v->heap.ptr : v->sso;
}

static const char* value_cptr(const VelaStringValue* v) {
    return v->is_heap ? v->heap.ptr : v->sso;
}

static size_t value_size(const VelaStringValue* v) {
    return v->is_heap ? v->heap.size : (size_t)(uint8_t)v->sso[STRING_SHORT_CAPACITY];
}

static size_t value_capacity(const VelaStringValue* v) {
    return v->is_heap ? v->heap.alloc : STRING_SHORT_CAPACITY;
}

// The caller guarantees size < capacity.
static void value_set_size(VelaStringValue* v, size_t size) {
    if (v->is_heap) {
        v->heap.size = size;
        v->heap.ptr[size] = '\0';
    } else {
        // In the short form size is at most 6, so the terminator cannot land on the length byte.
        // Six bytes of text put the zero at index 6 and the length at index 7.
        v->sso[size] = '\0';
        v->sso[STRING_SHORT_CAPACITY] = (char)size;
    }
}

static void value_release(VelaStringValue* v) {
    if (v->is_heap) {
        free(v->heap.ptr);
    }
    // Back to the empty short form, so the value can be used again and a second release frees
    // nothing.
    value_init(v);
}

// Makes room for `needed` bytes, terminator included, by the growth rule.
static void value_fit(VelaStringValue* v, size_t needed) {
    if (needed <= value_capacity(v)) {
        return;
    }
    // Keeps the sum below from overflowing, since one and a half times less than half of SIZE_MAX
    // still fits.
    string_assert(needed < SIZE_MAX / 2);
    // Half as much again is added so that repeated appends do not reallocate each time. Adding one
    // byte to a 6-byte text needs 8, which exceeds 7, and allocates 12.
    size_t alloc = needed + needed / 2;
    if (v->is_heap) {
        v->heap.ptr = (char*)realloc(v->heap.ptr, alloc);
        v->heap.alloc = alloc;
        return;
    }
    // The size and the text must be taken out of the short form before the heap fields are
    // written, because those overwrite the same bytes.
    size_t size = value_size(v);
    char* block = (char*)malloc(alloc);
    memcpy(block, v->sso, size + 1);
    v->is_heap = true;
    v->heap.size = size;
    v->heap.alloc = alloc;
    v->heap.ptr = block;
}

// Tests against the whole capacity, not just the current text, so a pointer to the terminator also
// counts as our own.
static bool value_owns(VelaStringValue* v, const char* text) {
    const char* start = value_ptr(v);
    return text >= start && text < start + value_capacity(v);
}

static void value_append(VelaStringValue* v, const char* text, size_t n) {
    size_t size = value_size(v);
    // The text may lie in our own buffer, which growth can move.
    size_t offset = value_owns(v, text) ? (size_t)(text - value_ptr(v)) : SIZE_MAX;
    value_fit(v, size + n + 1);
    if (offset != SIZE_MAX) {
        text = value_ptr(v) + offset;
    }
    // Appending "abc" to itself needs 7 bytes and stays short: the three bytes are copied to index
    // 3, and the new terminator goes to index 6.
    memmove(value_ptr(v) + size, text, n);
    value_set_size(v, size + n);
}

static void value_assign(VelaStringValue* v, const char* text, size_t n) {
    // Text from our own buffer already fits there, so nothing grows and the pointer stays valid.
    // Source and target may overlap, which calls for memmove: setting "hello" to its own tail from
    // index 2 shifts "llo" to the front.
    if (value_owns(v, text)) {
        memmove(value_ptr(v), text, n);
    } else {
        value_fit(v, n + 1);
        memcpy(value_ptr(v), text, n);
    }
    value_set_size(v, n);
}

// Formats straight into the current buffer and repeats the pass if the buffer was too small. The
// old text is overwritten as it goes, so arguments must not point into this string.
static int value_vprintf(VelaStringValue* v, const char* format, va_list args) {
    va_list again;
    // The first pass uses up args, so the second needs its own copy.
    va_copy(again, args);
    int length = vsnprintf(value_ptr(v), value_capacity(v), format, args);
    if (length < 0) {
        value_set_size(v, 0);
        va_end(again);
        return length;
    }
    // vsnprintf returns the full length even when it had to cut the output. A result of 10 in the
    // short form needs 11 bytes, grows the buffer to 16 and is formatted again.
    if ((size_t)length + 1 >= value_capacity(v)) {
        value_fit(v, (size_t)length + 1);
        length = vsnprintf(value_ptr(v), value_capacity(v), format, again);
    }
    va_end(again);
    value_set_size(v, length < 0 ? 0 : (size_t)length);
    return length;
}

VelaString* vela_string_alloc(void) {
    VelaString* string = (VelaString*)malloc(sizeof(VelaString));
    value_init(&string->string);
    return string;
}

VelaString* vela_string_alloc_set_str(const char* text) {
    VelaString* string = vela_string_alloc();
    vela_string_set_str(string, text);
    return string;
}

VelaString* vela_string_alloc_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VelaString* string = vela_string_alloc_vprintf(format, args);
    va_end(args);
    return string;
}

// A format error still returns a string, an empty one.
VelaString* vela_string_alloc_vprintf(const char* format, va_list args) {
    VelaString* string = vela_string_alloc();
    vela_string_vprintf(string, format, args);
    return string;
}

void vela_string_free(VelaString* string) {
    string_assert(string);
    value_release(&string->string);
    free(string);
}

void vela_string_reset(VelaString* string) {
    string_assert(string);
    value_release(&string->string);
}

void vela_string_reserve(VelaString* string, size_t alloc) {
    string_assert(string);
    VelaStringValue* v = &string->string;
    size_t size = value_size(v);
    // The target never falls below the text with its terminator, so reserving cannot cut the text.
    // Reserving 0 for a 20-byte text trims the block to 21 bytes.
    size_t target = alloc > size + 1 ? alloc : size + 1;
    if (target <= STRING_SHORT_CAPACITY) {
        if (v->is_heap) {
            // The block pointer shares its bytes with the short text, so it is saved before the
            // value is cleared, and the block is freed after the copy.
            char* block = v->heap.ptr;
            value_init(v);
            memcpy(v->sso, block, size);
            value_set_size(v, size);
            free(block);
        }
        return;
    }
    if (v->is_heap) {
        // Takes the exact target, without the extra half that value_fit adds.
        v->heap.ptr = (char*)realloc(v->heap.ptr, target);
        v->heap.alloc = target;
    } else {
        char* block = (char*)malloc(target);
        memcpy(block, v->sso, size + 1);
        v->is_heap = true;
        v->heap.size = size;
        v->heap.alloc = target;
        v->heap.ptr = block;
    }
}

const char* vela_string_get_cstr(const VelaString* string) {
    string_assert(string);
    return value_cptr(&string->string);
}

size_t vela_string_size(const VelaString* string) {
    string_assert(string);
    return value_size(&string->string);
}

size_t vela_string_capacity(const VelaString* string) {
    string_assert(string);
    return value_capacity(&string->string);
}

bool vela_string_empty(const VelaString* string) {
    return vela_string_size(string) == 0;
}

char vela_string_get_char(const VelaString* string, size_t index) {
    // The terminator's index is refused too, so an empty string has no valid index.
    string_assert(index < vela_string_size(string));
    return value_cptr(&string->string)[index];
}

void vela_string_set(VelaString* string, const VelaString* source) {
    string_assert(string);
    string_assert(source);
    if (string != source) {
        value_assign(&string->string, value_cptr(&source->string), value_size(&source->string));
    }
}

void vela_string_set_str(VelaString* string, const char* text) {
    string_assert(string);
    string_assert(text);
    value_assign(&string->string, text, strlen(text));
}

void vela_string_set_strn(VelaString* string, const char* text, size_t n) {
    string_assert(string);
    string_assert(text);
    // Reading stops at n bytes or at a zero byte, whichever comes first, so text of n bytes needs
    // no terminator.
    value_assign(&string->string, text, strnlen(text, n));
}

void vela_string_push_back(VelaString* string, char c) {
    string_assert(string);
    // A zero byte is stored and counted like another, but the comparisons and the substring search
    // stop at it.
    value_append(&string->string, &c, 1);
}

void vela_string_cat(VelaString* string, const VelaString* other) {
    string_assert(string);
    string_assert(other);
    // Both arguments may be the same string; value_append finds its text again after a move.
    value_append(&string->string, value_cptr(&other->string), value_size(&other->string));
}

void vela_string_cat_str(VelaString* string, const char* text) {
    string_assert(string);
    string_assert(text);
    value_append(&string->string, text, strlen(text));
}

int vela_string_printf(VelaString* string, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vela_string_vprintf(string, format, args);
    va_end(args);
    return result;
}

int vela_string_vprintf(VelaString* string, const char* format, va_list args) {
    string_assert(string);
    string_assert(format);
    return value_vprintf(&string->string, format, args);
}

int vela_string_cat_printf(VelaString* string, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vela_string_cat_vprintf(string, format, args);
    va_end(args);
    return result;
}

int vela_string_cat_vprintf(VelaString* string, const char* format, va_list args) {
    string_assert(string);
    string_assert(format);
    // Formatting into a separate value lets the arguments refer to the string being extended, and
    // leaves that string unchanged on a format error.
    VelaStringValue temporary;
    value_init(&temporary);
    int result = value_vprintf(&temporary, format, args);
    if (result > 0) {
        value_append(&string->string, value_cptr(&temporary), value_size(&temporary));
    }
    value_release(&temporary);
    return result;
}

int vela_string_cmp(const VelaString* a, const VelaString* b) {
    string_assert(a);
    string_assert(b);
    return strcmp(value_cptr(&a->string), value_cptr(&b->string));
}

int vela_string_cmp_str(const VelaString* a, const char* text) {
    string_assert(a);
    string_assert(text);
    return strcmp(value_cptr(&a->string), text);
}

bool vela_string_start_with_str(const VelaString* string, const char* text) {
    string_assert(string);
    string_assert(text);
    size_t length = strlen(text);
    // The length is tested first so that memcmp stays inside the text. An empty prefix matches.
    return length <= value_size(&string->string) &&
           memcmp(value_cptr(&string->string), text, length) == 0;
}

bool vela_string_end_with_str(const VelaString* string, const char* text) {
    string_assert(string);
    string_assert(text);
    size_t length = strlen(text);
    size_t size = value_size(&string->string);
    // The subtraction cannot wrap, because the length test comes before it.
    return length <= size && memcmp(value_cptr(&string->string) + size - length, text, length) == 0;
}

size_t vela_string_search_str(const VelaString* string, const char* needle, size_t start) {
    string_assert(string);
    string_assert(needle);
    size_t size = value_size(&string->string);
    string_assert(start <= size);
    // At the very end even an empty needle is not found, while from an earlier start it is found
    // at start itself.
    if (start == size) {
        return VELA_STRING_NOT_FOUND;
    }
    const char* text = value_cptr(&string->string);
    const char* found = strstr(text + start, needle);
    // The index counts from the beginning of the string, not from start.
    return found ? (size_t)(found - text) : VELA_STRING_NOT_FOUND;
}

size_t vela_string_search_char(const VelaString* string, char c, size_t start) {
    string_assert(string);
    size_t size = value_size(&string->string);
    string_assert(start <= size);
    const char* text = value_cptr(&string->string);
    // The range ends before the terminator, so a search for a zero byte finds just those stored in
    // the text. With start equal to the size the range is empty.
    const char* found = (const char*)memchr(text + start, c, size - start);
    return found ? (size_t)(found - text) : VELA_STRING_NOT_FOUND;
}

size_t vela_string_search_rchar(const VelaString* string, char c, size_t start) {
    string_assert(string);
    size_t size = value_size(&string->string);
    string_assert(start <= size);
    const char* text = value_cptr(&string->string);
    // i runs one above the index it tests, so the loop can stop at start 0 without an unsigned
    // wrap. In "a.b.c" a dot is first met at i 4 and gives 3.
    for (size_t i = size; i > start; i--) {
        if (text[i - 1] == c) {
            return i - 1;
        }
    }
    return VELA_STRING_NOT_FOUND;
}

void vela_string_left(VelaString* string, size_t index) {
    string_assert(string);
    if (index < value_size(&string->string)) {
        value_set_size(&string->string, index);
    }
}

void vela_string_right(VelaString* string, size_t index) {
    string_assert(string);
    VelaStringValue* v = &string->string;
    size_t size = value_size(v);
    if (index >= size) {
        value_set_size(v, 0);
        return;
    }
    memmove(value_ptr(v), value_ptr(v) + index, size - index);
    value_set_size(v, size - index);
}

void vela_string_replace_at(VelaString* string, size_t pos, size_t len, const char* text) {
    string_assert(string);
    string_assert(text);
    VelaStringValue* v = &string->string;
    size_t size = value_size(v);
    string_assert(pos <= size);
    // Compared as a difference, since pos + len could overflow; the check before it keeps size -
    // pos from wrapping.
    string_assert(len <= size - pos);
    // A replacement taken from our own text must survive the move below.
    char* copy = value_owns(v, text) ? strdup(text) : NULL;
    if (copy) {
        text = copy;
    }
    size_t text_length = strlen(text);
    // Replacing 3 bytes at position 1 of "hello" with "a" gives 5 - 3 + 1 = 3: the tail "o" moves
    // from index 4 to 2 and the result is "hao".
    size_t new_size = size - len + text_length;
    value_fit(v, new_size + 1);
    // Taken after value_fit, which may have moved the text.
    char* ptr = value_ptr(v);
    memmove(ptr + pos + text_length, ptr + pos + len, size - pos - len);
    memcpy(ptr + pos, text, text_length);
    value_set_size(v, new_size);
    free(copy);
}

void vela_string_trim(VelaString* string, const char* chars) {
    string_assert(string);
    string_assert(chars);
    VelaStringValue* v = &string->string;
    char* ptr = value_ptr(v);
    size_t size = value_size(v);
    size_t first = 0;
    // strchr also matches the terminator of chars, so the extra test keeps a zero byte in the text
    // from being trimmed.
    while (first < size && strchr(chars, ptr[first]) && ptr[first] != '\0') {
        first++;
    }
    size_t end = size;
    // Stopping at first leaves an empty text when all bytes are trimmed. For "  ab " and a space,
    // first is 2 and end is 4, so two bytes move to the front.
    while (end > first && strchr(chars, ptr[end - 1]) && ptr[end - 1] != '\0') {
        end--;
    }
    memmove(ptr, ptr + first, end - first);
    value_set_size(v, end - first);
}
