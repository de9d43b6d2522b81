// Processor core: exception context, interrupt masking and the cycle counter.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Cycle-counter ticks per microsecond (160 MHz core clock).
#define VELA_HAL_CORTEX_CYCLES_PER_US 160U

// The running exception number (IPSR); 0 in thread mode.
uint32_t vela_hal_cortex_get_exception_number(void);

// True in an interrupt or exception handler.
bool vela_hal_cortex_is_isr(void);

// True when PRIMASK masks interrupts.
bool vela_hal_cortex_is_irq_masked(void);

void vela_hal_cortex_disable_irq(void);
void vela_hal_cortex_enable_irq(void);

// The free-running 32-bit cycle counter; every read is a poll that lets time pass.
uint32_t vela_hal_cortex_get_cycle_count(void);

// ---- Processor control --------------------------------------------------------------------------

// Core clock in Hz; the cycle counter counts at this rate.
extern uint32_t SystemCoreClock;

typedef enum : uint8_t {
    VelaHalCortexJumpDFU = 0,   // the chip's built-in boot loader
    VelaHalCortexJumpSRAM = 1,  // this image's own vector table at the start of RAM
    VelaHalCortexJumpFlash = 2, // the main firmware at the start of internal flash
} VelaHalCortexJumpType;

// Trace block, debug monitor, cycle counter (cleared to 0), flash prefetch, instruction cache.
void vela_hal_cortex_init_early(void);

// Resets the device: on the host board the run ends with the reset exit status.
[[noreturn]] void vela_hal_cortex_system_reset(void);

// ---- The fatal-error path -----------------------------------------------------------------------

// The debugger-attached bit (C_DEBUGEN of the debug halting control register).
bool vela_hal_cortex_is_debugger_attached(void);

// r0-r11 and lr of the crash site into `registers` (13 words); `return_address` is the caller's
// return address. The host board has no r0-r11 (zeros) and gives lr as an offset into the
// program image, the same on every run of a build.
void vela_hal_cortex_save_registers(uint32_t* registers, const void* return_address);

// The system reset after a fatal error; the host board ends the run with the reboot status.
[[noreturn]] void vela_hal_cortex_fault_reset(void);

// Stops for good after a fatal error: r0-r11 back from `registers`, then wait-for-interrupt for
// ever, after a breakpoint when a debugger is attached. The host board ends the run with the
// halt status.
[[noreturn]] void vela_hal_cortex_halt(const uint32_t* registers);

// Vector table address of a jump target; other values are a check failure.
uint32_t vela_hal_cortex_resolve_jump_address(VelaHalCortexJumpType type);

// Leaves this image for another one; never returns ("Jump failed" if it ever did).
[[noreturn]] void vela_hal_cortex_jump(VelaHalCortexJumpType type);

// Starts the image whose vector table is at `address`. On the host board the run ends.
[[noreturn]] void vela_hal_cortex_switch(uint32_t address);

// The free-running cycle counter (wraps); reading it lets a little time pass.
uint32_t vela_hal_cpu_get_cycle_count(void);
// SystemCoreClock / 1000000.
uint32_t vela_hal_cpu_get_cycles_per_us(void);

// Keep (or stop keeping) the debug connection in the Stop and Standby modes.
void vela_hal_debug_enable(void);
void vela_hal_debug_disable(void);
// Host board: whether the debug connection is kept in low-power modes.
bool vela_hal_debug_is_enabled(void);

#ifdef __cplusplus
}
#endif
