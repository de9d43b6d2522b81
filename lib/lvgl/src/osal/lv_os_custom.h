// Records of the OS layer as this build lays them out; the system's port fills them in.
#ifndef LV_OS_CUSTOM_H
#define LV_OS_CUSTOM_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    void* handle; // the port's thread
    void (*callback)(void*);
    void* user_data;
} lv_thread_t;

typedef struct {
    void* handle; // the port's mutex
} lv_mutex_t;

// A one-shot wake-up between one waiter and one signaller.
typedef struct {
    void* handle; // the port's own record, if it needs one
    void* waiter; // the waiting thread, if any
    bool pending; // signalled while nobody waited
} lv_thread_sync_t;

#ifdef __cplusplus
}
#endif

#endif
