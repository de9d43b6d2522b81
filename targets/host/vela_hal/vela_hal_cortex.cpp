#include <vela_hal_cortex.h>

#include <sim_cpu.h>

static_assert(VELA_HAL_CORTEX_CYCLES_PER_US == SIM_CPU_CYCLES_PER_US);

uint32_t vela_hal_cortex_get_exception_number(void) {
    return sim_cpu_get_ipsr();
}

bool vela_hal_cortex_is_isr(void) {
    return sim_cpu_get_ipsr() != SIM_EXCEPTION_THREAD;
}

bool vela_hal_cortex_is_irq_masked(void) {
    return sim_cpu_get_primask() != 0U;
}

void vela_hal_cortex_disable_irq(void) {
    sim_cpu_disable_irq();
}

void vela_hal_cortex_enable_irq(void) {
    sim_cpu_enable_irq();
}

uint32_t vela_hal_cortex_get_cycle_count(void) {
    // Reading the counter takes a little time, so a loop polling it moves time on.
    sim_cpu_poll();
    return sim_cpu_dwt_read();
}
