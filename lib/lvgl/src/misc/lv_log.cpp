/*
 * Formats log messages into stack buffers and passes them to one registered print callback.
 * lv_log_add filters by level and builds a line from the level name, optional time, function,
 * message and optional file position, while lv_log passes on the bare text. Until a callback is
 * registered, messages are dropped.
 */
#include "lv_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "../tick/lv_tick.h"

namespace {

lv_log_print_g_cb_t print_cb;
// Starts at 0, so the first line's "+" value equals the current tick.
uint32_t last_log_time;

// Indexed by level, so the order must follow the LV_LOG_LEVEL_* numbers 0 to 4.
const char* const level_names[] = {"Trace", "Info", "Warn", "Error", "User"};

} // namespace

extern "C" {

void lv_log_register_print_cb(lv_log_print_g_cb_t cb) {
    print_cb = cb;
}

void lv_log_add(lv_log_level_t level, const char* file, int line, const char* func,
                const char* format, ...) {
    if (level < LV_LOG_LEVEL || level >= LV_LOG_LEVEL_NONE || print_cb == NULL) {
        return;
    }
    char msg[256];
    va_list args;
    va_start(args, format);
    vsnprintf(msg, sizeof(msg), format, args);
    va_end(args);

    // Only the file's own name, not its folders.
    const char* base = file;
    for (const char* p = file; p != NULL && *p != '\0'; p++) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    char out[512];
    int n = snprintf(out, sizeof(out), "[%s]", level_names[level]);
#if LV_LOG_USE_TIMESTAMP
    uint32_t now = lv_tick_get();
    n += snprintf(out + n, sizeof(out) - (size_t)n, "\t(%u.%03u, +%u)\t", (unsigned)(now / 1000),
                  (unsigned)(now % 1000), (unsigned)(now - last_log_time));
    last_log_time = now;
#endif
    // snprintf returns the length it wanted, not what fitted, so n can exceed the buffer; the size
    // left would then wrap to a huge value.
    if (n < (int)sizeof(out)) {
        n += snprintf(out + n, sizeof(out) - (size_t)n, " %s: %s", func, msg);
    }
#if LV_LOG_USE_FILE_LINE
    if (n < (int)sizeof(out)) {
        n += snprintf(out + n, sizeof(out) - (size_t)n, " %s:%d", base, line);
    }
#else
    (void)base;
    (void)line;
#endif
    // Always room for the line feed, even when the text was cut.
    if (n > (int)sizeof(out) - 2) {
        // A cut line gets its line feed at index 510 and the terminator at 511.
        n = (int)sizeof(out) - 2;
    }
    out[n] = '\n';
    out[n + 1] = '\0';
    print_cb(level, out);
}

void lv_log(const char* format, ...) {
    if (LV_LOG_LEVEL > LV_LOG_LEVEL_USER || print_cb == NULL) {
        return;
    }
    char msg[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(msg, sizeof(msg) - 1, format, args);
    va_end(args);
    if (n < 0) {
        return;
    }
    print_cb(LV_LOG_LEVEL_USER, msg);
}

} // extern "C"
