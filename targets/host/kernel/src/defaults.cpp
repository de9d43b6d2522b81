// Host stand-ins for what the application provides: the heap and the kernel tasks' memory.
// Only programs without the core runtime (the kernel's own tests and benchmark) link these.
#include <cstdio>
#include <cstdlib>

#include "FreeRTOS.h"

__attribute__((weak)) void* pvPortMalloc(size_t xWantedSize) {
    void* block = calloc(1, xWantedSize == 0 ? 1 : xWantedSize);
    if (block == nullptr) {
        fputs("sim: host heap exhausted\n", stderr);
        abort();
    }
    return block;
}

__attribute__((weak)) void vPortFree(void* pv) {
    free(pv);
}

__attribute__((weak)) void vApplicationGetIdleTaskMemory(StaticTask_t** ppxIdleTaskTCBBuffer,
                                                         StackType_t** ppxIdleTaskStackBuffer,
                                                         uint32_t* pulIdleTaskStackSize) {
    static StaticTask_t tcb;
    static StackType_t stack[configMINIMAL_STACK_SIZE];
    *ppxIdleTaskTCBBuffer = &tcb;
    *ppxIdleTaskStackBuffer = stack;
    *pulIdleTaskStackSize = configMINIMAL_STACK_SIZE;
}

__attribute__((weak)) void vApplicationGetTimerTaskMemory(StaticTask_t** ppxTimerTaskTCBBuffer,
                                                          StackType_t** ppxTimerTaskStackBuffer,
                                                          uint32_t* pulTimerTaskStackSize) {
    static StaticTask_t tcb;
    static StackType_t stack[configTIMER_TASK_STACK_DEPTH];
    *ppxTimerTaskTCBBuffer = &tcb;
    *ppxTimerTaskStackBuffer = stack;
    *pulTimerTaskStackSize = configTIMER_TASK_STACK_DEPTH;
}
