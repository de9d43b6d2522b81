// Short critical sections usable from threads, interrupts and before the scheduler starts.
#pragma once

#include <core/base.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t isrm;
    bool from_isr;
    bool kernel_running;
} __VelaCriticalInfo;

__VelaCriticalInfo __vela_critical_enter(void);
void __vela_critical_exit(__VelaCriticalInfo info);

#ifdef __cplusplus
}
#endif

// Enter and exit pair up in the same function.
#define VELA_CRITICAL_ENTER() __VelaCriticalInfo __vela_critical_info = __vela_critical_enter()
#define VELA_CRITICAL_EXIT() __vela_critical_exit(__vela_critical_info)
