/*
 * Formats log lines and hands bytes to a list of handlers in the caller's own context.
 * vela_log_print_format takes the log's lock, then writes prefix, message and line end through
 * vela_log_puts and vela_log_tx, which takes the same lock again, so the lock must nest. Before
 * the scheduler starts, a depth counter stands in for the mutex. In interrupts or with interrupts
 * masked, vela_log_tx skips the lock and drops output that would cut into someone else's line.
 * vela_log_init must come first, as it creates the mutex.
 */
#include <core/log.h>

#include <core/check.h>
#include <core/kernel.h>
#include <core/mutex.h>
#include <core/string.h>

#include <FreeRTOS.h>
#include <task.h>
#include <vela_hal_cortex.h>

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

typedef struct VelaLogHandlerNode {
    VelaLogHandler handler;
    struct VelaLogHandlerNode* next;
} VelaLogHandlerNode;

typedef struct {
    VelaLogLevel log_level;
    // Null until vela_log_init, which vela_log_tx uses to tell that there is no log yet.
    VelaMutex* mutex;
    VelaLogHandlerNode* tx_handlers; // newest first
} VelaLogParams;

static VelaLogParams vela_log_params;

typedef struct {
    const char* letter;
    const char* colour;
} VelaLogLevelStyle;

// Indexed by VelaLogLevel.
static const VelaLogLevelStyle vela_log_styles[] = {
    {" ", "\x1b[0m"},    {" ", "\x1b[0m"},    {"E", "\x1b[0;31m"}, {"W", "\x1b[0;33m"},
    {"I", "\x1b[0;32m"}, {"D", "\x1b[0;34m"}, {"T", "\x1b[0;35m"},
};

static bool handler_equal(const VelaLogHandler* a, const VelaLogHandler* b) {
    return a->callback == b->callback && a->context == b->context;
}

// Before the scheduler starts only main runs, and kernel mutexes belong to tasks: main holds the
// log by this nesting count instead.
static uint32_t vela_log_main_depth;

static bool log_before_scheduler(void) {
    return xTaskGetSchedulerState() == taskSCHEDULER_NOT_STARTED;
}

// Waits only with the scheduler running: blocking is not allowed while it is suspended.
static bool log_try_lock(void) {
    // An interrupt gets no lock here even when the depth is 0, while main may nest its locks.
    if (log_before_scheduler()) {
        if (vela_hal_cortex_is_isr()) {
            return false;
        }
        vela_log_main_depth++;
        return true;
    }
    uint32_t timeout = xTaskGetSchedulerState() == taskSCHEDULER_RUNNING ? VelaWaitForever : 0;
    return vela_mutex_acquire(vela_log_params.mutex, timeout) == VelaStatusOk;
}

static void log_lock(void) {
    // Failure is fatal here, for instance when the scheduler is suspended while another thread
    // holds the mutex.
    vela_check(log_try_lock());
}

static void log_unlock(void) {
    // The scheduler state picks counter or mutex, so a lock and its unlock must fall on the same
    // side of the scheduler start.
    if (log_before_scheduler()) {
        vela_log_main_depth--;
        return;
    }
    vela_check(vela_mutex_release(vela_log_params.mutex) == VelaStatusOk);
}

// Whether raw output from an interrupt (or with interrupts masked) would cut into a line.
static bool log_held_by_other(bool in_isr) {
    if (log_before_scheduler()) {
        return in_isr && vela_log_main_depth > 0;
    }
    VelaThreadId owner = vela_mutex_get_owner(vela_log_params.mutex);
    // In an interrupt any owner counts, even the thread it interrupted; with interrupts only
    // masked, the running thread does not block itself.
    return owner != NULL && (in_isr || owner != (VelaThreadId)xTaskGetCurrentTaskHandle());
}

static void log_call_handlers(const uint8_t* data, size_t size) {
    for (VelaLogHandlerNode* node = vela_log_params.tx_handlers; node; node = node->next) {
        node->handler.callback(data, size, node->handler.context);
    }
}

void vela_log_init(void) {
    vela_log_params.log_level = VelaLogLevelInfo;
    // Recursive, because a thread printing a line locks again in each vela_log_tx.
    vela_log_params.mutex = vela_mutex_alloc(VelaMutexTypeRecursive);
    vela_log_params.tx_handlers = NULL;
    vela_log_main_depth = 0;
}

bool vela_log_add_handler(VelaLogHandler handler) {
    vela_check(handler.callback);
    log_lock();
    bool added = true;
    for (VelaLogHandlerNode* node = vela_log_params.tx_handlers; node; node = node->next) {
        if (handler_equal(&node->handler, &handler)) {
            added = false;
            break;
        }
    }
    if (added) {
        VelaLogHandlerNode* node = (VelaLogHandlerNode*)malloc(sizeof(VelaLogHandlerNode));
        node->handler = handler;
        node->next = vela_log_params.tx_handlers;
        vela_log_params.tx_handlers = node;
    }
    log_unlock();
    return added;
}

bool vela_log_remove_handler(VelaLogHandler handler) {
    log_lock();
    bool removed = false;
    // `link` is the pointer that leads to the node, so the head needs no special case; it moves on
    // only past nodes that stay, so equal neighbours both go.
    VelaLogHandlerNode** link = &vela_log_params.tx_handlers;
    while (*link) {
        VelaLogHandlerNode* node = *link;
        if (handler_equal(&node->handler, &handler)) {
            *link = node->next;
            free(node);
            removed = true;
        } else {
            link = &node->next;
        }
    }
    log_unlock();
    return removed;
}

void vela_log_set_level(VelaLogLevel level) {
    // This bound keeps the style table lookup in range, since lines above the stored level are
    // dropped.
    vela_check(level <= VelaLogLevelTrace);
    vela_log_params.log_level = level == VelaLogLevelDefault ? VelaLogLevelInfo : level;
}

VelaLogLevel vela_log_get_level(void) {
    return vela_log_params.log_level;
}

void vela_log_print_format(VelaLogLevel level, const char* tag, const char* format, ...) {
    // The stored level is the highest that still prints: Info (4) drops Debug (5), and None (1)
    // drops Error (2) too.
    if (level > vela_log_params.log_level) {
        return;
    }
    // Interrupt handlers can never take the mutex, so their lines are dropped here.
    if (!log_try_lock()) {
        return;
    }
    const VelaLogLevelStyle* style = &vela_log_styles[level];
    VelaString* line = vela_string_alloc();
    vela_string_printf(line, "%lu %s[%s][%s] \x1b[0m", (unsigned long)vela_get_tick(),
                       style->colour, style->letter, tag);
    vela_log_puts(vela_string_get_cstr(line));

    vela_string_left(line, 0);
    va_list args;
    va_start(args, format);
    vela_string_vprintf(line, format, args);
    va_end(args);
    vela_log_puts(vela_string_get_cstr(line));

    vela_string_free(line);
    vela_log_puts("\r\n");
    log_unlock();
}

void vela_log_tx(const uint8_t* data, size_t size) {
    // Nothing can be registered before the log exists.
    if (vela_log_params.mutex == NULL) {
        return;
    }
    bool in_isr = vela_hal_cortex_is_isr();
    if (in_isr || vela_hal_cortex_is_irq_masked()) {
        // A line in progress must not be cut into; the thread that holds the log may still
        // write (a fatal error raised in the middle of its own line).
        if (log_held_by_other(in_isr)) {
            return;
        }
        log_call_handlers(data, size);
        return;
    }
    log_lock();
    log_call_handlers(data, size);
    log_unlock();
}

void vela_log_puts(const char* text) {
    vela_check(text);
    vela_log_tx((const uint8_t*)text, strlen(text));
}

void vela_log_putu32(uint32_t value) {
    // Ten digits of 4294967295 plus the terminator; filled from the back, as the remainder yields
    // the lowest digit first.
    char text[11];
    size_t position = sizeof(text) - 1;
    text[position] = '\0';
    // The body runs once even for 0, which prints "0".
    do {
        text[--position] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    vela_log_puts(&text[position]);
}

void vela_log_puthex32(uint32_t value) {
    static const char digits[] = "0123456789abcdef";
    // Eight digits for 32 bits plus the terminator; 0x1A3 comes out as 1a3.
    char text[9];
    size_t position = sizeof(text) - 1;
    text[position] = '\0';
    do {
        text[--position] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    vela_log_puts(&text[position]);
}
