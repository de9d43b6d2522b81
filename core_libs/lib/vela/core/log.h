// The process-wide log: levelled, tagged, time-stamped lines written synchronously to every
// registered sink. The raw put functions also work from interrupts and in the fatal-error path.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    VelaLogLevelDefault = 0,
    VelaLogLevelNone = 1,
    VelaLogLevelError = 2,
    VelaLogLevelWarn = 3,
    VelaLogLevelInfo = 4,
    VelaLogLevelDebug = 5,
    VelaLogLevelTrace = 6,
} VelaLogLevel;

typedef void (*VelaLogHandlerCallback)(const uint8_t* data, size_t size, void* context);

// Two handlers are equal when both fields are equal.
typedef struct {
    VelaLogHandlerCallback callback;
    void* context;
} VelaLogHandler;

// Level Info, no handlers. Called once before the scheduler starts.
void vela_log_init(void);

// False when an equal handler is already registered.
bool vela_log_add_handler(VelaLogHandler handler);
// Removes every equal handler; false when there was none.
bool vela_log_remove_handler(VelaLogHandler handler);

// Default stores Info.
void vela_log_set_level(VelaLogLevel level);
VelaLogLevel vela_log_get_level(void);

// One line: tick, colour, level letter, tag, colour reset, message, "\r\n". Threads only; dropped
// in interrupts and when the log is busy before the scheduler runs.
void vela_log_print_format(VelaLogLevel level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Raw output to every handler.
void vela_log_tx(const uint8_t* data, size_t size);
void vela_log_puts(const char* text);
void vela_log_putu32(uint32_t value);
// Lower-case hexadecimal, no prefix, no leading zeros.
void vela_log_puthex32(uint32_t value);

#define VELA_LOG_E(tag, format, ...)                                                               \
    vela_log_print_format(VelaLogLevelError, tag, format, ##__VA_ARGS__)
#define VELA_LOG_W(tag, format, ...)                                                               \
    vela_log_print_format(VelaLogLevelWarn, tag, format, ##__VA_ARGS__)
#define VELA_LOG_I(tag, format, ...)                                                               \
    vela_log_print_format(VelaLogLevelInfo, tag, format, ##__VA_ARGS__)
#define VELA_LOG_D(tag, format, ...)                                                               \
    vela_log_print_format(VelaLogLevelDebug, tag, format, ##__VA_ARGS__)
#define VELA_LOG_T(tag, format, ...)                                                               \
    vela_log_print_format(VelaLogLevelTrace, tag, format, ##__VA_ARGS__)

#ifdef __cplusplus
}
#endif
