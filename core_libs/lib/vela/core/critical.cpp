/*
 * Enters and leaves short critical sections by one of three means, chosen from the context at
 * entry and carried in the returned info so that the exit undoes the same one.
 */
#include <core/critical.h>

#include <FreeRTOS.h>
#include <task.h>

#include <core/kernel.h>
#include <vela_hal_cortex.h>

__VelaCriticalInfo __vela_critical_enter(void) {
    __VelaCriticalInfo info = {};
    info.isrm = 0;
    // Masked interrupts count as interrupt context, so a section nested there restores the saved
    // mask on exit instead of enabling interrupts.
    info.from_isr = vela_hal_cortex_is_isr() || vela_hal_cortex_is_irq_masked();
    info.kernel_running = vela_kernel_is_running();
    if (info.from_isr) {
        info.isrm = taskENTER_CRITICAL_FROM_ISR();
    } else if (info.kernel_running) {
        taskENTER_CRITICAL();
    } else {
        vela_hal_cortex_disable_irq();
    }
    return info;
}

void __vela_critical_exit(__VelaCriticalInfo info) {
    if (info.from_isr) {
        taskEXIT_CRITICAL_FROM_ISR(info.isrm);
    } else if (info.kernel_running) {
        taskEXIT_CRITICAL();
    } else {
        vela_hal_cortex_enable_irq();
    }
}
