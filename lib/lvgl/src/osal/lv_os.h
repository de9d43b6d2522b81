// The operating-system interface: the library calls these, the system supplies them (threads,
// mutexes, one-shot syncs). The global lock serialises every use of the library.
#ifndef LV_OS_H
#define LV_OS_H

#include <stddef.h>
#include <stdint.h>

#include "lv_conf.h"
#include "../misc/lv_types.h"

#if LV_USE_OS == LV_OS_CUSTOM
#include LV_OS_CUSTOM_INCLUDE
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_THREAD_PRIO_LOWEST,
    LV_THREAD_PRIO_LOW,
    LV_THREAD_PRIO_MID,
    LV_THREAD_PRIO_HIGH,
    LV_THREAD_PRIO_HIGHEST,
} lv_thread_prio_t;

// Supplied by the port.
lv_result_t lv_thread_init(lv_thread_t* thread, const char* const name, lv_thread_prio_t prio,
                           void (*callback)(void*), size_t stack_size, void* user_data);
lv_result_t lv_thread_delete(lv_thread_t* thread);
lv_result_t lv_mutex_init(lv_mutex_t* mutex);
lv_result_t lv_mutex_lock(lv_mutex_t* mutex);
lv_result_t lv_mutex_lock_isr(lv_mutex_t* mutex);
lv_result_t lv_mutex_unlock(lv_mutex_t* mutex);
lv_result_t lv_mutex_delete(lv_mutex_t* mutex);
lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_signal_isr(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_delete(lv_thread_sync_t* sync);

// The library's global lock (a port mutex made by lv_init).
void lv_lock(void);
lv_result_t lv_lock_isr(void);
void lv_unlock(void);

#ifdef __cplusplus
}
#endif

#endif
