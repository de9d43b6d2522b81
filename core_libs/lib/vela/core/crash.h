// The fatal-error report and the processor fault reports. Entered through <core/check.h>.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <core/check.h>

#ifdef __cplusplus
extern "C" {
#endif

// The message value of the last fatal error and r0-r11, lr at that moment, for a debugger.
extern const char* volatile __vela_check_message;
extern uint32_t __vela_check_registers[13];

// The fault word stored for a message outside internal flash: the address of the image's
// "Check serial logs" text. The host image has no such address; this stable stand-in marks it.
#define VELA_CRASH_FAULT_DATA_CHECK_SERIAL_LOGS 0x20000100u

// Reboot (true) or halt: halt with a debugger attached or with the Debug flag set.
bool vela_crash_handler(bool debug);

// The fault word for a message at `message_address`: the address itself within internal flash,
// VELA_CRASH_FAULT_DATA_CHECK_SERIAL_LOGS otherwise.
uint32_t vela_crash_fault_data(uintptr_t message_address);

// Processor fault handlers: the fault's status report through the raw log output, then the
// crash. `cfsr` is the configurable fault status register, the addresses the fault address
// registers.
[[noreturn]] void vela_crash_hard_fault(void);
[[noreturn]] void vela_crash_mem_manage_fault(uint32_t cfsr, uint32_t mmfar);
[[noreturn]] void vela_crash_bus_fault(uint32_t cfsr, uint32_t bfar);
[[noreturn]] void vela_crash_usage_fault(uint32_t cfsr);
[[noreturn]] void vela_crash_fpu_fault(void);

#ifdef __cplusplus
}
#endif
