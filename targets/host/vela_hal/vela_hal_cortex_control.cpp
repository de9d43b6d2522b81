// Processor control of the host board: reset and jumps end the run through the simulated
// processor's exit; the cycle counter is the simulated one.
#include <vela_hal_cortex.h>

#include <stdio.h>

#include <core/check.h>
#include <sim_cpu.h>

#define JUMP_ADDRESS_DFU 0x0BF90000U
#define JUMP_ADDRESS_SRAM 0x20000000U
#define JUMP_ADDRESS_FLASH 0x08000000U

uint32_t SystemCoreClock = 160000000U;

static uint32_t vector_table_offset = JUMP_ADDRESS_SRAM;
static bool debug_in_low_power;

void vela_hal_cortex_init_early(void) {
    // Trace, debug monitor, prefetch and instruction cache have no host counterpart; the cycle
    // counter starts from zero as on the device.
    sim_cpu_dwt_write(0);
}

void vela_hal_cortex_system_reset(void) {
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    sim_exit(SimExitReset);
}

// The program image starts here (provided by the linker).
extern "C" char __executable_start[];

bool vela_hal_cortex_is_debugger_attached(void) {
    return sim_cpu_debugger_attached();
}

void vela_hal_cortex_save_registers(uint32_t* registers, const void* return_address) {
    for (int i = 0; i < 12; i++) {
        registers[i] = 0;
    }
    // addr2line -e <program> names the site.
    registers[12] = (uint32_t)((uintptr_t)return_address - (uintptr_t)__executable_start);
}

void vela_hal_cortex_fault_reset(void) {
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    sim_exit(SimExitReboot);
}

void vela_hal_cortex_halt(const uint32_t* registers) {
    // No registers to restore and no breakpoint to stop at: the host processor stops here.
    (void)registers;
    sim_exit(SimExitHalt);
}

uint32_t vela_hal_cortex_resolve_jump_address(VelaHalCortexJumpType type) {
    switch (type) {
    case VelaHalCortexJumpDFU:
        return JUMP_ADDRESS_DFU;
    case VelaHalCortexJumpSRAM:
        return JUMP_ADDRESS_SRAM;
    case VelaHalCortexJumpFlash:
        return JUMP_ADDRESS_FLASH;
    }
    vela_check(false);
    return 0;
}

void vela_hal_cortex_jump(VelaHalCortexJumpType type) {
    uint32_t address = vela_hal_cortex_resolve_jump_address(type);
    sim_cpu_disable_irq();
    // Nothing of this image may fire once the next one runs.
    for (uint32_t irqn = 0; irqn < SIM_NVIC_IRQ_COUNT; irqn++) {
        sim_nvic_disable(irqn);
        sim_nvic_clear_pending(irqn);
    }
    vector_table_offset = address;
    vela_hal_cortex_switch(vector_table_offset);
    vela_crash("Jump failed");
}

void vela_hal_cortex_switch(uint32_t address) {
    sim_cpu_set_basepri(0);
    // The host cannot run the other image: the run ends here, the next start is its boot.
    fprintf(stderr, "jump to the image at 0x%08lx\n", (unsigned long)address);
    sim_exit(SimExitReset);
}

uint32_t vela_hal_cpu_get_cycle_count(void) {
    return vela_hal_cortex_get_cycle_count();
}

uint32_t vela_hal_cpu_get_cycles_per_us(void) {
    return SystemCoreClock / 1000000U;
}

void vela_hal_debug_enable(void) {
    debug_in_low_power = true;
}

void vela_hal_debug_disable(void) {
    debug_in_low_power = false;
}

bool vela_hal_debug_is_enabled(void) {
    return debug_in_low_power;
}
