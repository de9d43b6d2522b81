/*
 * Ends the system on a failed check, an explicit crash or a processor fault. The fault entry
 * points first log what the fault status bits mean, then join the common path through vela_crash.
 * That path masks interrupts, stores the message and registers in globals, prints the report and
 * finally resets or halts. The globals belong to the first crash: if the report itself faults, the
 * second pass keeps them, skips the report and goes straight to the reset or halt.
 */
#include <core/crash.h>

#include <core/log.h>
#include <core/memmgr.h>

#include <FreeRTOS.h>
#include <task.h>
#include <vela_hal_cortex.h>
#include <vela_hal_interrupt.h>
#include <vela_hal_nvm.h>

#include <stddef.h>

// Internal flash: from its base to the end of its 4 MiB.
#define CRASH_FLASH_BASE 0x08000000u
#define CRASH_FLASH_END 0x08400000u

// The message of the first crash as it was passed in, either a code below 3 or the address of a
// text. The pointer itself is volatile, so the store is not optimised away.
const char* volatile __vela_check_message;
// Entries 0 to 11 are printed as r0 to r11, entry 12 as lr.
uint32_t __vela_check_registers[13];

// Set on the first entry: a fault inside the report must not report again.
static volatile bool vela_crash_in_progress;

// The codes have to be compared first: 1 and 2 are not addresses and must not reach the log as
// strings.
static const char* crash_message_text(const char* message) {
    if (message == VELA_CRASH_MESSAGE_NONE) {
        return "Fatal Error";
    }
    if (message == VELA_CRASH_MESSAGE_ASSERT) {
        return "vela_assert failed";
    }
    if (message == VELA_CRASH_MESSAGE_CHECK) {
        return "vela_check failed";
    }
    return message;
}

static void crash_put_context(bool in_isr, uint32_t exception_number) {
    if (in_isr) {
        vela_log_puts("[ISR ");
        const char* name = vela_hal_interrupt_get_name(exception_number);
        // An exception without a known name is shown by its number.
        if (name) {
            vela_log_puts(name);
        } else {
            vela_log_putu32(exception_number);
        }
        vela_log_puts("] ");
    } else if (xTaskGetSchedulerState() == taskSCHEDULER_NOT_STARTED ||
               xTaskGetCurrentTaskHandle() == NULL) {
        // Before the scheduler runs there is no current task whose name pcTaskGetName(NULL) could
        // return.
        vela_log_puts("[main] ");
    } else {
        vela_log_puts("[");
        vela_log_puts(pcTaskGetName(NULL));
        vela_log_puts("] ");
    }
}

static void crash_put_report(const char* text, bool in_isr, uint32_t exception_number) {
    vela_log_puts("\r\n\x1b[0;31m[CRASH]");
    crash_put_context(in_isr, exception_number);
    vela_log_puts(text);

    for (uint32_t i = 0; i < 12; i++) {
        vela_log_puts("\r\n\tr");
        vela_log_putu32(i);
        vela_log_puts(" : ");
        vela_log_puthex32(__vela_check_registers[i]);
    }
    vela_log_puts("\r\n\tlr : ");
    vela_log_puthex32(__vela_check_registers[12]);

    // In an interrupt the figure would describe the task that was interrupted, so it is printed
    // for tasks only.
    if (!in_isr && xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED &&
        xTaskGetCurrentTaskHandle() != NULL) {
        vela_log_puts("\r\n\tstack watermark: ");
        // FreeRTOS counts the watermark in stack words of 4 bytes: 50 words left print as 200.
        vela_log_putu32((uint32_t)(uxTaskGetStackHighWaterMark(NULL) * 4));
    }

    size_t total, free_bytes, minimum_ever;
    memmgr_heap_get_figures(&total, &free_bytes, &minimum_ever);
    vela_log_puts("\r\n\t     heap total: ");
    vela_log_putu32((uint32_t)total);
    vela_log_puts("\r\n\t      heap free: ");
    vela_log_putu32((uint32_t)free_bytes);
    vela_log_puts("\r\n\t heap watermark: ");
    vela_log_putu32((uint32_t)minimum_ever);
    vela_log_puts("\r\n\n");
}

// True asks for a reset, false for a halt. An attached debugger or the stored debug flag selects
// the halt, so that the state can be inspected.
bool vela_crash_handler(bool debug) {
    if (debug) {
        return false;
    }
    return !vela_hal_nvm_is_flag_set(VelaHalNvmFlagDebug);
}

// A text in flash can still be found by its address after the reset. One in RAM, such as the
// assertion buffer in abort.cpp, may be gone by then, so a fixed code is returned for it. The cast
// comes after the range check, so no address is cut short.
uint32_t vela_crash_fault_data(uintptr_t message_address) {
    if (message_address >= CRASH_FLASH_BASE && message_address < CRASH_FLASH_END) {
        return (uint32_t)message_address;
    }
    return VELA_CRASH_FAULT_DATA_CHECK_SERIAL_LOGS;
}

extern "C" [[noreturn]] void __vela_crash_implementation(const char* message) {
    // Interrupts go off first, so that no other task or handler can enter between the reading and
    // the setting of the progress flag.
    vela_hal_cortex_disable_irq();
    bool nested = vela_crash_in_progress;
    vela_crash_in_progress = true;
    if (!nested) {
        __vela_check_message = message;
        // The return address is taken in this function because here it leads to the place that
        // crashed; in a helper it would lead back here.
        vela_hal_cortex_save_registers(__vela_check_registers, __builtin_return_address(0));
    }
    uint32_t exception_number = vela_hal_cortex_get_exception_number();
    // Exception number 0 means thread mode, which is ordinary task or start-up code.
    bool in_isr = exception_number != 0;
    // Taken from the stored message, not the argument, so a nested crash still records the cause
    // of the first one.
    const char* text = crash_message_text(__vela_check_message);

    if (!nested) {
        crash_put_report(text, in_isr, exception_number);
    }

    bool debug = vela_hal_cortex_is_debugger_attached();
    if (vela_crash_handler(debug)) {
        // Stored before the reset, which ends execution here.
        vela_hal_nvm_set_fault_data(vela_crash_fault_data((uintptr_t)text));
        if (!nested) {
            vela_log_puts("\r\nRebooting system.\r\n");
            vela_log_puts("\x1b[0m\r\n");
        }
        vela_hal_cortex_fault_reset();
    }
    if (!nested) {
        vela_log_puts("\r\nSystem halted. Connect debugger for more info\r\n");
        vela_log_puts("\x1b[0m\r\n");
    }
    // Keep the debugger's access in the low-power modes the halted core will sit in.
    vela_hal_debug_enable();
    vela_hal_cortex_halt(__vela_check_registers);
}

// Memory-management fault status (CFSR bits 0-7) and bus fault status (bits 8-15).
#define CFSR_IACCVIOL (1u << 0)
#define CFSR_DACCVIOL (1u << 1)
#define CFSR_MUNSTKERR (1u << 3)
#define CFSR_MSTKERR (1u << 4)
#define CFSR_MLSPERR (1u << 5)
// Set while the fault address register holds a valid address; without it the address is not
// printed.
#define CFSR_MMARVALID (1u << 7)
#define CFSR_IBUSERR (1u << 8)
#define CFSR_PRECISERR (1u << 9)
#define CFSR_IMPRECISERR (1u << 10)
#define CFSR_UNSTKERR (1u << 11)
#define CFSR_STKERR (1u << 12)
#define CFSR_LSPERR (1u << 13)
#define CFSR_BFARVALID (1u << 15)
// Usage fault status (bits 16-31).
#define CFSR_UNDEFINSTR (1u << 16)
#define CFSR_INVSTATE (1u << 17)
#define CFSR_INVPC (1u << 18)
#define CFSR_NOCP (1u << 19)
#define CFSR_STKOF (1u << 20)
#define CFSR_UNALIGNED (1u << 24)
#define CFSR_DIVBYZERO (1u << 25)

typedef struct {
    uint32_t bit;
    const char* text;
} CrashFaultLine;

// Several bits can be set at once; each one that matches gets its line, in table order.
static void crash_put_fault_lines(uint32_t cfsr, const CrashFaultLine* lines, size_t count) {
    for (size_t i = 0; i < count; i++) {
        if (cfsr & lines[i].bit) {
            vela_log_puts(lines[i].text);
        }
    }
}

static void crash_put_fault_address(uint32_t address) {
    vela_log_puts(" -- at 0x");
    vela_log_puthex32(address);
    vela_log_puts("\r\n");
}

void vela_crash_hard_fault(void) {
    vela_crash("HardFault");
}

void vela_crash_mem_manage_fault(uint32_t cfsr, uint32_t mmfar) {
    static const CrashFaultLine lines[] = {
        {CFSR_MLSPERR, " - lazy stacking for exception entry\r\n"},
        {CFSR_MSTKERR, " - stacking for exception entry\r\n"},
        {CFSR_MUNSTKERR, " - unstacking for exception return\r\n"},
        {CFSR_DACCVIOL, " - data access violation\r\n"},
        {CFSR_IACCVIOL, " - instruction access violation\r\n"},
    };
    vela_log_puts("\r\n\x1b[0;31mMem fault:\r\n");
    crash_put_fault_lines(cfsr, lines, sizeof(lines) / sizeof(lines[0]));
    if (cfsr & CFSR_MMARVALID) {
        crash_put_fault_address(mmfar);
        // An address in the first 1 MiB is taken for a member access through a null pointer: a
        // field at offset 20 faults at 0x14.
        vela_log_puts(mmfar < 0x100000u ? " -- NULL pointer dereference"
                                        : " -- MPU fault, possibly stack overflow");
    }
    vela_log_puts("\x1b[0m\r\n");
    vela_crash("MemManage");
}

void vela_crash_bus_fault(uint32_t cfsr, uint32_t bfar) {
    static const CrashFaultLine lines[] = {
        {CFSR_LSPERR, " - lazy stacking for exception entry\r\n"},
        {CFSR_STKERR, " - stacking for exception entry\r\n"},
        {CFSR_UNSTKERR, " - unstacking for exception return\r\n"},
        {CFSR_IMPRECISERR, " - imprecise data access\r\n"},
        {CFSR_PRECISERR, " - precise data access\r\n"},
        {CFSR_IBUSERR, " - instruction\r\n"},
    };
    vela_log_puts("\r\n\x1b[0;31mBus fault:\r\n");
    crash_put_fault_lines(cfsr, lines, sizeof(lines) / sizeof(lines[0]));
    if (cfsr & CFSR_BFARVALID) {
        crash_put_fault_address(bfar);
        // Only address 0 itself is called a null pointer here, unlike the 1 MiB range used for
        // memory faults.
        if (bfar == 0) {
            vela_log_puts(" -- NULL pointer dereference");
        }
    }
    vela_log_puts("\x1b[0m\r\n");
    vela_crash("BusFault");
}

// Usage faults have no fault address register, so the status bits are all there is to print.
void vela_crash_usage_fault(uint32_t cfsr) {
    static const CrashFaultLine lines[] = {
        {CFSR_DIVBYZERO, " - division by zero\r\n"},
        {CFSR_UNALIGNED, " - unaligned access\r\n"},
        {CFSR_STKOF, " - stack overflow\r\n"},
        {CFSR_NOCP, " - no coprocessor\r\n"},
        {CFSR_INVPC, " - invalid PC\r\n"},
        {CFSR_INVSTATE, " - invalid state\r\n"},
        {CFSR_UNDEFINSTR, " - undefined instruction\r\n"},
    };
    vela_log_puts("\r\n\x1b[0;31mUsage fault\r\n");
    crash_put_fault_lines(cfsr, lines, sizeof(lines) / sizeof(lines[0]));
    vela_log_puts("\x1b[0m");
    vela_crash("UsageFault");
}

void vela_crash_fpu_fault(void) {
    vela_crash("FpuFault");
}
