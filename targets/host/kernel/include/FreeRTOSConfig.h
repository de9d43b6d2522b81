// Kernel settings of the updater image, as built for the simulated Cortex-M33.
#pragma once

#ifdef __cplusplus
extern "C" {
// Sets the kernel's compile-time choices: timing, task limits, optional features, interrupt
// masking and the reaction to a failed assert. The crash function is declared once for C++ and
// once for C, because the two spell no-return differently, and C linkage gives both the same
// symbol. configASSERT at the end calls it, so code that uses the macro needs that symbol at link
// time.
[[noreturn]] void __vela_crash_implementation(const char* message);
}
#else
_Noreturn void __vela_crash_implementation(const char* message);
#endif

#define configCPU_CLOCK_HZ 160000000UL
#define configTICK_RATE_HZ 1000U
// Task priorities run from 0 to 31 and a higher number is more urgent, the reverse of interrupt
// priorities.
#define configMAX_PRIORITIES 32
#define configMINIMAL_STACK_SIZE 128
#define configMAX_TASK_NAME_LEN 32
#define configIDLE_TASK_NAME "(-_-)"
#define configTIMER_SERVICE_TASK_NAME "TimersSrv"
#define configUSE_PREEMPTION 1
#define configUSE_TIME_SLICING 1
#define configIDLE_SHOULD_YIELD 1
#define configUSE_TICKLESS_IDLE 2
#define configEXPECTED_IDLE_TIME_BEFORE_SLEEP 2
#define configUSE_16_BIT_TICKS 0
#define configSUPPORT_STATIC_ALLOCATION 1
#define configSUPPORT_DYNAMIC_ALLOCATION 1
#define configNUM_THREAD_LOCAL_STORAGE_POINTERS 2
// Slots 0 to 2; stream buffers block on slot 0.
#define configTASK_NOTIFICATION_ARRAY_ENTRIES 3
#define configUSE_TASK_NOTIFICATIONS 1
#define configUSE_MUTEXES 1
#define configUSE_RECURSIVE_MUTEXES 1
#define configUSE_COUNTING_SEMAPHORES 1
#define configUSE_QUEUE_SETS 0
#define configUSE_TIMERS 1
#define configTIMER_TASK_PRIORITY 2
#define configTIMER_QUEUE_LENGTH 32
// Counted in stack words, not bytes: 256 words of 4 bytes are 1024 bytes.
#define configTIMER_TASK_STACK_DEPTH 256
#define configUSE_IDLE_HOOK 0
#define configUSE_TICK_HOOK 0
#define configCHECK_FOR_STACK_OVERFLOW 0
#define configUSE_TRACE_FACILITY 1
#define configSTACK_DEPTH_TYPE uint32_t

// 4 priority bits; the kernel masks controller priorities 5..15 in its critical sections.
#define configPRIO_BITS 4
#define configLIBRARY_LOWEST_INTERRUPT_PRIORITY 15
#define configLIBRARY_MAX_SYSCALL_INTERRUPT_PRIORITY 5
#define configKERNEL_INTERRUPT_PRIORITY                                                            \
    (configLIBRARY_LOWEST_INTERRUPT_PRIORITY << (8 - configPRIO_BITS))
// 5 << 4 is 0x50, the BASEPRI value of a critical section. Priorities 0 to 4 stay unmasked, so
// their handlers must not call the kernel.
#define configMAX_SYSCALL_INTERRUPT_PRIORITY                                                       \
    (configLIBRARY_MAX_SYSCALL_INTERRUPT_PRIORITY << (8 - configPRIO_BITS))

#define INCLUDE_vTaskPrioritySet 1
#define INCLUDE_uxTaskPriorityGet 1
#define INCLUDE_vTaskDelete 1
#define INCLUDE_vTaskSuspend 1
#define INCLUDE_xTaskDelayUntil 1
#define INCLUDE_vTaskDelayUntil 1
#define INCLUDE_vTaskDelay 1
#define INCLUDE_xTaskGetSchedulerState 1
#define INCLUDE_xTaskGetCurrentTaskHandle 1
#define INCLUDE_uxTaskGetStackHighWaterMark 1
#define INCLUDE_xTaskGetIdleTaskHandle 1
#define INCLUDE_eTaskGetState 1
// Event groups need this for their set and clear calls from interrupts.
#define INCLUDE_xTimerPendFunctionCall 1
#define INCLUDE_xSemaphoreGetMutexHolder 1
#define INCLUDE_xTaskResumeFromISR 1

// The do-while makes the macro one statement, so it fits an if without braces before an else.
#define configASSERT(x)                                                                            \
    do {                                                                                           \
        if (!(x)) {                                                                                \
            __vela_crash_implementation("FreeRTOS Assert");                                        \
        }                                                                                          \
    } while (0)
