/*
 * Wraps the FreeRTOS tick and delay calls and picks the variant that fits the calling context. In
 * vela_delay_ms, threads sleep through the scheduler, while interrupt handlers, masked sections
 * and code before the scheduler runs spin on the cycle counter. The context test at the top helps
 * decide between the two.
 */
#include <core/kernel.h>

#include <FreeRTOS.h>
#include <task.h>

#include <core/check.h>
#include <vela_hal_cortex.h>

bool vela_kernel_is_irq_or_masked(void) {
    if (vela_hal_cortex_is_isr()) {
        return true;
    }
    return xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED && vela_hal_cortex_is_irq_masked();
}

bool vela_kernel_is_running(void) {
    return xTaskGetSchedulerState() == taskSCHEDULER_RUNNING;
}

uint32_t vela_get_tick(void) {
    if (vela_kernel_is_irq_or_masked()) {
        return xTaskGetTickCountFromISR();
    }
    return xTaskGetTickCount();
}

uint32_t vela_ms_to_ticks(uint32_t milliseconds) {
    return milliseconds;
}

void vela_delay_tick(uint32_t ticks) {
    vela_check(!vela_kernel_is_irq_or_masked());
    vela_check(xTaskGetCurrentTaskHandle() != xTaskGetIdleTaskHandle());
    if (ticks == 0) {
        taskYIELD();
    } else {
        vTaskDelay(ticks);
    }
}

void vela_delay_ms(uint32_t milliseconds) {
    if (!vela_kernel_is_irq_or_masked() && vela_kernel_is_running()) {
        // One more tick, because the current tick is already partly gone.
        if (milliseconds > 0 && milliseconds < 0xFFFFFFFEU) {
            // A delay of 10 ms becomes 11 ticks.
            vela_delay_tick(milliseconds + 1);
        } else {
            // 0 goes through to yield, and the two largest values skip the added tick.
            vela_delay_tick(milliseconds);
        }
        return;
    }
    if (milliseconds == 0) {
        return;
    }
    // Checked wide: a wrapped product would spin for a wrong, shorter time.
    uint64_t microseconds = (uint64_t)milliseconds * 1000U;
    vela_check(microseconds < 0xFFFFFFFFU);
    vela_delay_us((uint32_t)microseconds);
}

void vela_delay_us(uint32_t microseconds) {
    // Keeps the cycle product within 32 bits; the unsigned difference in the loop then holds
    // across a counter wrap.
    vela_check(microseconds < 0xFFFFFFFFU / VELA_HAL_CORTEX_CYCLES_PER_US);
    const uint32_t start = vela_hal_cortex_get_cycle_count();
    const uint32_t cycles = microseconds * VELA_HAL_CORTEX_CYCLES_PER_US;
    while ((uint32_t)(vela_hal_cortex_get_cycle_count() - start) < cycles) {
    }
}
