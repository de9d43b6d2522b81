// Port layer of the simulated Cortex-M33: types, critical sections, yields.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define portCHAR char
#define portFLOAT float
#define portDOUBLE double
#define portLONG long
#define portSHORT short
#define portSTACK_TYPE uint32_t
#define portBASE_TYPE long

typedef portSTACK_TYPE StackType_t;
typedef long BaseType_t;
typedef unsigned long UBaseType_t;
typedef uint32_t TickType_t;

#define portMAX_DELAY ((TickType_t)0xffffffffUL)
#define portTICK_TYPE_IS_ATOMIC 1
#define portSTACK_GROWTH (-1)
#define portTICK_PERIOD_MS ((TickType_t)1000 / configTICK_RATE_HZ)
#define portBYTE_ALIGNMENT 8
#define portNOP()
#define portMEMORY_BARRIER() __asm volatile("" ::: "memory")
#define portDONT_DISCARD __attribute__((used))
#define portFORCE_INLINE inline __attribute__((always_inline))

// Yield: from a task it switches at once (or when the critical section ends); from an
// interrupt it is requested and happens when the last handler returns.
void vPortYield(void);
void vPortYieldFromISR(void);
#define portYIELD() vPortYield()
#define portYIELD_WITHIN_API() vPortYield()
#define portEND_SWITCHING_ISR(xSwitchRequired)                                                     \
    do {                                                                                           \
        if ((xSwitchRequired) != 0) {                                                              \
            vPortYieldFromISR();                                                                   \
        }                                                                                          \
    } while (0)
#define portYIELD_FROM_ISR(x) portEND_SWITCHING_ISR(x)

// Critical sections raise BASEPRI to configMAX_SYSCALL_INTERRUPT_PRIORITY and nest.
void vPortEnterCritical(void);
void vPortExitCritical(void);
uint32_t ulPortRaiseBASEPRI(void);
void vPortSetBASEPRI(uint32_t ulNewMaskValue);
#define portENTER_CRITICAL() vPortEnterCritical()
#define portEXIT_CRITICAL() vPortExitCritical()
#define portDISABLE_INTERRUPTS() ((void)ulPortRaiseBASEPRI())
#define portENABLE_INTERRUPTS() vPortSetBASEPRI(0)
#define portSET_INTERRUPT_MASK_FROM_ISR() ulPortRaiseBASEPRI()
#define portCLEAR_INTERRUPT_MASK_FROM_ISR(x) vPortSetBASEPRI(x)

// True while an exception handler runs (IPSR != 0).
BaseType_t xPortIsInsideInterrupt(void);

// Idle sleep; the default waits for the next interrupt. The hardware layer may define its own.
void vPortSuppressTicksAndSleep(TickType_t xExpectedIdleTime);
#define portSUPPRESS_TICKS_AND_SLEEP(xExpectedIdleTime)                                            \
    vPortSuppressTicksAndSleep(xExpectedIdleTime)

// Called by the tick interrupt.
void xPortSysTickHandler(void);

#ifdef __cplusplus
}
#endif
