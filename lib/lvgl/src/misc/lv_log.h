// Log lines with levels, handed to a print callback with a trailing line feed.
#ifndef LV_LOG_H
#define LV_LOG_H

#include <stdint.h>

#include "lv_conf.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef LV_LOG_LEVEL_TRACE
// lv_log_add compares these numbers with LV_LOG_LEVEL and drops lower ones, so they must rise with
// importance and LV_LOG_LEVEL_NONE must stay highest.
#define LV_LOG_LEVEL_TRACE 0
#define LV_LOG_LEVEL_INFO 1
#define LV_LOG_LEVEL_WARN 2
#define LV_LOG_LEVEL_ERROR 3
#define LV_LOG_LEVEL_USER 4
#define LV_LOG_LEVEL_NONE 5
#endif
#define LV_LOG_LEVEL_NUM 6

typedef int8_t lv_log_level_t;
// buf points to a local buffer of the logging function, so a callback that needs the text later
// has to copy it.
typedef void (*lv_log_print_g_cb_t)(lv_log_level_t level, const char* buf);

void lv_log_register_print_cb(lv_log_print_g_cb_t print_cb);
// A message without decoration, at the user level.
void lv_log(const char* format, ...);
void lv_log_add(lv_log_level_t level, const char* file, int line, const char* func,
                const char* format, ...);

#if LV_USE_LOG
// A macro, so that file, line and function are those of the caller.
#define LV_LOG_TRACE(...) lv_log_add(LV_LOG_LEVEL_TRACE, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LV_LOG_INFO(...) lv_log_add(LV_LOG_LEVEL_INFO, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LV_LOG_WARN(...) lv_log_add(LV_LOG_LEVEL_WARN, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LV_LOG_ERROR(...) lv_log_add(LV_LOG_LEVEL_ERROR, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LV_LOG_USER(...) lv_log_add(LV_LOG_LEVEL_USER, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LV_LOG(...) lv_log(__VA_ARGS__)
#else
// With logging off the arguments disappear unevaluated, so they must not have side effects the
// program needs.
#define LV_LOG_TRACE(...)
#define LV_LOG_INFO(...)
#define LV_LOG_WARN(...)
#define LV_LOG_ERROR(...)
#define LV_LOG_USER(...)
#define LV_LOG(...)
#endif

#ifdef __cplusplus
}
#endif

#endif
