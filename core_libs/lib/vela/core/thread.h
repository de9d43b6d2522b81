// Threads: named, prioritised kernel tasks with an owned stack, an observable state and
// per-thread flags. Finished threads are deleted by the reclaim loop, never by themselves.
#pragma once

#include <core/base.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    VelaThreadStateStopped = 0,
    VelaThreadStateStopping = 1,
    VelaThreadStateStarting = 2,
    VelaThreadStateRunning = 3,
} VelaThreadState;

// Any value 0..31 is a valid priority; these are the named ones.
typedef enum : uint8_t {
    VelaThreadPriorityIdle = 0,
    VelaThreadPriorityInit = 4,
    VelaThreadPriorityLowest = 14,
    VelaThreadPriorityLow = 15,
    VelaThreadPriorityNormal = 16,
    VelaThreadPriorityHigh = 17,
    VelaThreadPriorityHighest = 18,
    VelaThreadPriorityIsr = 31,
} VelaThreadPriority;

typedef struct VelaThread VelaThread;

// The kernel's task handle; for a VelaThread it is the thread's own address.
typedef void* VelaThreadId;

typedef int32_t (*VelaThreadCallback)(void* context);
typedef void (*VelaThreadStateCallback)(VelaThread* thread, VelaThreadState state, void* context);
typedef bool (*VelaThreadSignalCallback)(uint32_t signal, void* arg, void* context);
typedef void (*VelaThreadStdoutWriteCallback)(const char* data, size_t size, void* context);

// Creates the reclaim queue. Once, before the scheduler starts.
void vela_thread_init(void);

VelaThread* vela_thread_alloc(void);
VelaThread* vela_thread_alloc_ex(const char* name, size_t stack_size, VelaThreadCallback callback,
                                 void* context);
// Object and stack from the permanent pool; never freed, must never return.
VelaThread* vela_thread_alloc_service(const char* name, size_t stack_size,
                                      VelaThreadCallback callback, void* context);
void vela_thread_free(VelaThread* thread);

// Setters below require a Stopped thread unless noted.
void vela_thread_set_name(VelaThread* thread, const char* name);
void vela_thread_set_appid(VelaThread* thread, const char* appid);
void vela_thread_set_stack_size(VelaThread* thread, size_t stack_size);
void vela_thread_set_callback(VelaThread* thread, VelaThreadCallback callback);
void vela_thread_set_context(VelaThread* thread, void* context);
void vela_thread_set_state_callback(VelaThread* thread, VelaThreadStateCallback callback);
void vela_thread_set_priority(VelaThread* thread, VelaThreadPriority priority);
// Where the thread's buffered standard output goes when the thread ends; none: the log.
void vela_thread_set_stdout_callback(VelaThread* thread, VelaThreadStdoutWriteCallback callback,
                                     void* context);

// Changes the running thread's priority at once.
void vela_thread_set_current_priority(VelaThreadPriority priority);

// Allowed on a Stopped thread or by the thread itself.
void vela_thread_set_signal_callback(VelaThread* thread, VelaThreadSignalCallback callback,
                                     void* context);
VelaThreadSignalCallback vela_thread_get_signal_callback(VelaThread* thread);
// Delivers a signal to the thread's signal callback; false when none is set or it declined.
bool vela_thread_signal(VelaThread* thread, uint32_t signal, void* arg);

VelaThreadState vela_thread_get_state(VelaThread* thread);
int32_t vela_thread_get_return_code(VelaThread* thread);

void vela_thread_start(VelaThread* thread);
// Waits until the thread is Stopped.
bool vela_thread_join(VelaThread* thread);

VelaThreadId vela_thread_get_id(VelaThread* thread);
VelaThreadId vela_thread_get_current_id(void);
VelaThread* vela_thread_get_current(void);
// "system" for interrupts, kernel threads and a null id.
const char* vela_thread_get_appid(VelaThreadId thread_id);

void vela_thread_yield(void);

// Appends to the running thread's standard output buffer.
void vela_thread_stdout_write(const char* data, size_t size);

// Sets bits on a thread; returns its flags afterwards or a VelaFlagError value. ISR safe.
uint32_t vela_thread_flags_set(VelaThreadId thread_id, uint32_t flags);
// Waits for any (or with VelaFlagWaitAll every) bit of `flags` of the calling thread.
uint32_t vela_thread_flags_wait(uint32_t flags, uint32_t options, uint32_t timeout);

// The reclaim loop: deletes finished threads and reports them Stopped. Never returns.
void vela_thread_scrub(void);

#ifdef __cplusplus
}
#endif
