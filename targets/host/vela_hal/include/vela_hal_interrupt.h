// Interrupt handlers of the drivers: one slot per interrupt id with a context and a symbolic
// priority, and the names of the processor's exceptions.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    VelaHalInterruptIdSdMmc1 = 0,
    VelaHalInterruptIdGPDMA1Channel0 = 1,
    VelaHalInterruptIdGPDMA1Channel1,
    VelaHalInterruptIdGPDMA1Channel2,
    VelaHalInterruptIdGPDMA1Channel3,
    VelaHalInterruptIdGPDMA1Channel4,
    VelaHalInterruptIdGPDMA1Channel5,
    VelaHalInterruptIdGPDMA1Channel6,
    VelaHalInterruptIdGPDMA1Channel7,
    VelaHalInterruptIdGPDMA1Channel8,
    VelaHalInterruptIdGPDMA1Channel9,
    VelaHalInterruptIdGPDMA1Channel10,
    VelaHalInterruptIdGPDMA1Channel11,
    VelaHalInterruptIdGPDMA1Channel12,
    VelaHalInterruptIdGPDMA1Channel13,
    VelaHalInterruptIdGPDMA1Channel14,
    VelaHalInterruptIdGPDMA1Channel15 = 16,
    VelaHalInterruptIdLPDMA1Channel0 = 17,
    VelaHalInterruptIdLPDMA1Channel1 = 18,
    VelaHalInterruptIdLPDMA1Channel2 = 19,
    VelaHalInterruptIdLPDMA1Channel3 = 20,
    VelaHalInterruptIdDMA2D = 21,
    VelaHalInterruptIdGPU2D = 22,      // no interrupt line on this chip: refused
    VelaHalInterruptIdGPU2DError = 23, // likewise
    VelaHalInterruptIdUsart1 = 24,
    VelaHalInterruptIdUsart2 = 25,
    VelaHalInterruptIdUsart3 = 26,
    VelaHalInterruptIdUsart6 = 27,
    VelaHalInterruptIdUart4 = 28,
    VelaHalInterruptIdUart5 = 29,
    VelaHalInterruptIdRcc = 30,
    VelaHalInterruptIdLPUART1 = 31,
    VelaHalInterruptIdLPTIM1 = 32,
    VelaHalInterruptIdLPTIM2 = 33,
    VelaHalInterruptIdLPTIM3 = 34,
    VelaHalInterruptIdLPTIM4 = 35,
    VelaHalInterruptIdUCPD1 = 36,
    VelaHalInterruptIdUSBHS = 37,
    VelaHalInterruptIdMax = 38,
} VelaHalInterruptId;

// Symbolic priorities; the controller priority is 10 - value (0 is the most urgent).
typedef enum : int8_t {
    VelaHalInterruptPriorityLowest = -3,
    VelaHalInterruptPriorityLower = -2,
    VelaHalInterruptPriorityLow = -1,
    VelaHalInterruptPriorityNormal = 0,
    VelaHalInterruptPriorityHigh = 1,
    VelaHalInterruptPriorityHigher = 2,
    VelaHalInterruptPriorityHighest = 3,
    // Above the kernel's critical sections: runs even inside them and must not call the kernel.
    VelaHalInterruptPriorityKamiSama = 6,
} VelaHalInterruptPriority;

typedef void (*VelaHalInterruptISR)(void* context);

typedef struct {
    VelaHalInterruptISR isr;
    void* context;
} VelaHalInterrupt;

// With an isr: the slot must be empty; stores it, clears a pending request, sets the priority
// and enables the line. With a null isr: disables the line, clears a pending request and empties
// the slot. Bad ids (and the two ids without a line) and bad priorities are check failures.
void vela_hal_interrupt_set_isr_ex(VelaHalInterruptId index, VelaHalInterruptPriority priority,
                                   VelaHalInterruptISR isr, void* context);

// Normal priority once the scheduler runs, KamiSama before it has started.
void vela_hal_interrupt_set_isr(VelaHalInterruptId index, VelaHalInterruptISR isr, void* context);

// The controller line of an id (the vendor's interrupt number).
uint32_t vela_hal_interrupt_get_line(VelaHalInterruptId index);

// Tamper, context-switch and FPU interrupts, the fault exceptions. Logs "Init OK".
void vela_hal_interrupt_init(void);

// Name of an exception number (16 and up: interrupt line + 16), or null.
const char* vela_hal_interrupt_get_name(uint32_t exception_number);

#ifdef __cplusplus
}
#endif
