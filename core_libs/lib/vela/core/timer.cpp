/*
 * Wraps statically allocated FreeRTOS timers in a heap object that also carries the callback and
 * its context. The kernel timer's ID points back to that object, so a single expiry routine serves
 * every timer and finds the right callback through it. Starting and stopping only queue commands
 * for the timer task, and may block while its queue is full.
 */
#include <core/timer.h>

#include <FreeRTOS.h>
#include <stdlib.h>
#include <timers.h>

#include <core/check.h>
#include <core/kernel.h>

struct VelaTimer {
    // Kernel storage is embedded here, so the object must stay in place for as long as the kernel
    // knows the timer.
    StaticTimer_t container;
    VelaTimerCallback cb_func;
    void* cb_context;
};

static TimerHandle_t vela_timer_handle(VelaTimer* timer) {
    return (TimerHandle_t)&timer->container;
}

static void vela_timer_expired(TimerHandle_t handle) {
    VelaTimer* timer = (VelaTimer*)pvTimerGetTimerID(handle);
    vela_assert(timer);
    timer->cb_func(timer->cb_context);
}

VelaTimer* vela_timer_alloc(VelaTimerCallback callback, VelaTimerType type, void* context) {
    vela_check(!vela_kernel_is_irq_or_masked());
    vela_check(callback);
    VelaTimer* timer = (VelaTimer*)calloc(1, sizeof(VelaTimer));
    timer->cb_func = callback;
    timer->cb_context = context;
    // Dormant until started; the period is set then.
    TimerHandle_t handle =
        xTimerCreateStatic(NULL, portMAX_DELAY, type == VelaTimerTypePeriodic ? pdTRUE : pdFALSE,
                           timer, vela_timer_expired, &timer->container);
    // A static timer's handle is the address of its buffer, which is why vela_timer_handle() can
    // derive it and no handle is stored.
    vela_check(handle == vela_timer_handle(timer));
    return timer;
}

VelaStatus vela_timer_start(VelaTimer* timer, uint32_t ticks) {
    vela_check(!vela_kernel_is_irq_or_masked());
    vela_check(timer);
    vela_check(ticks != VelaWaitForever);
    // Changing the period (re)starts the timer from now.
    if (xTimerChangePeriod(vela_timer_handle(timer), ticks, portMAX_DELAY) != pdPASS) {
        return VelaStatusErrorResource;
    }
    return VelaStatusOk;
}

VelaStatus vela_timer_stop(VelaTimer* timer) {
    vela_check(!vela_kernel_is_irq_or_masked());
    vela_check(timer);
    // pdPASS means the command was queued; the timer task acts on it when it next runs.
    vela_check(xTimerStop(vela_timer_handle(timer), portMAX_DELAY) == pdPASS);
    return VelaStatusOk;
}
