#include <vela_hal_interrupt.h>

#include <FreeRTOS.h>
#include <task.h>

#include <core/check.h>
#include <core/crash.h>
#include <core/log.h>
#include <model_rcc.h>
#include <sim_cpu.h>
#include <vela_hal_cortex.h>

#define TAG "VelaHalInterrupt"

#define LINE_NONE 0xFFU
#define LINE_TAMP 4U
#define LINE_FPU 95U
#define CONTROLLER_PRIORITY_BASE 10

// Interrupt line of every id (vendor numbering).
static const uint8_t interrupt_lines[VelaHalInterruptIdMax] = {
    78,                                              // SDMMC1
    29,        30,        31,  32,  33,  34, 35, 36, // GPDMA1 channels 0..7
    80,        81,        82,  83,  84,  85, 86, 87, // GPDMA1 channels 8..15
    114,       115,       116, 117,                  // LPDMA1 channels 0..3
    118,                                             // DMA2D
    LINE_NONE, LINE_NONE,                            // GPU2D, GPU2DError
    61,        62,        63,  126, 64,  65,         // USART1, USART2, USART3, USART6, UART4, UART5
    9,                                               // RCC
    66,        67,        68,  98,  110,             // LPUART1, LPTIM1..4
    106,                                             // UCPD1
    73,                                              // OTG_HS
};

static VelaHalInterrupt vela_hal_interrupt[VelaHalInterruptIdMax];

static void vela_hal_interrupt_call(VelaHalInterruptId id) {
    // A line only fires once a handler is stored; anything else is a driver fault.
    vela_check(vela_hal_interrupt[id].isr);
    vela_hal_interrupt[id].isr(vela_hal_interrupt[id].context);
}

// One handler per line, named after it.
#define VELA_HAL_LINE_HANDLER(name, id)                                                            \
    extern "C" void name##_IRQHandler(void) {                                                      \
        vela_hal_interrupt_call(id);                                                               \
    }

VELA_HAL_LINE_HANDLER(SDMMC1, VelaHalInterruptIdSdMmc1)
VELA_HAL_LINE_HANDLER(GPDMA1_Channel0, VelaHalInterruptIdGPDMA1Channel0)
VELA_HAL_LINE_HANDLER(GPDMA1_Channel1, VelaHalInterruptIdGPDMA1Channel1)
VELA_HAL_LINE_HANDLER(GPDMA1_Channel2, VelaHalInterruptIdGPDMA1Channel2)
VELA_HAL_LINE_HANDLER(GPDMA1_Channel3, VelaHalInterruptIdGPDMA1Channel3)
VELA_HAL_LINE_HANDLER(GPDMA1_Channel4, VelaHalInterruptIdGPDMA1Channel4)
VELA_HAL_LINE_HANDLER(GPDMA1_Channel5, VelaHalInterruptIdGPDMA1Channel5)
VELA_HAL_LINE_HANDLER(GPDMA1_Channel6, VelaHalInterruptIdGPDMA1Channel6)
VELA_HAL_LINE_HANDLER(GPDMA1_Channel7, VelaHalInterruptIdGPDMA1Channel7)
VELA_HAL_LINE_HANDLER(GPDMA1_Channel8, VelaHalInterruptIdGPDMA1Channel8)
VELA_HAL_LINE_HANDLER(GPDMA1_Channel9, VelaHalInterruptIdGPDMA1Channel9)
VELA_HAL_LINE_HANDLER(GPDMA1_Channel10, VelaHalInterruptIdGPDMA1Channel10)
VELA_HAL_LINE_HANDLER(GPDMA1_Channel11, VelaHalInterruptIdGPDMA1Channel11)
VELA_HAL_LINE_HANDLER(GPDMA1_Channel12, VelaHalInterruptIdGPDMA1Channel12)
VELA_HAL_LINE_HANDLER(GPDMA1_Channel13, VelaHalInterruptIdGPDMA1Channel13)
VELA_HAL_LINE_HANDLER(GPDMA1_Channel14, VelaHalInterruptIdGPDMA1Channel14)
VELA_HAL_LINE_HANDLER(GPDMA1_Channel15, VelaHalInterruptIdGPDMA1Channel15)
VELA_HAL_LINE_HANDLER(LPDMA1_Channel0, VelaHalInterruptIdLPDMA1Channel0)
VELA_HAL_LINE_HANDLER(LPDMA1_Channel1, VelaHalInterruptIdLPDMA1Channel1)
VELA_HAL_LINE_HANDLER(LPDMA1_Channel2, VelaHalInterruptIdLPDMA1Channel2)
VELA_HAL_LINE_HANDLER(LPDMA1_Channel3, VelaHalInterruptIdLPDMA1Channel3)
VELA_HAL_LINE_HANDLER(DMA2D, VelaHalInterruptIdDMA2D)
VELA_HAL_LINE_HANDLER(USART1, VelaHalInterruptIdUsart1)
VELA_HAL_LINE_HANDLER(USART2, VelaHalInterruptIdUsart2)
VELA_HAL_LINE_HANDLER(USART3, VelaHalInterruptIdUsart3)
VELA_HAL_LINE_HANDLER(USART6, VelaHalInterruptIdUsart6)
VELA_HAL_LINE_HANDLER(UART4, VelaHalInterruptIdUart4)
VELA_HAL_LINE_HANDLER(UART5, VelaHalInterruptIdUart5)
VELA_HAL_LINE_HANDLER(RCC, VelaHalInterruptIdRcc)
VELA_HAL_LINE_HANDLER(LPUART1, VelaHalInterruptIdLPUART1)
VELA_HAL_LINE_HANDLER(LPTIM1, VelaHalInterruptIdLPTIM1)
VELA_HAL_LINE_HANDLER(LPTIM2, VelaHalInterruptIdLPTIM2)
VELA_HAL_LINE_HANDLER(LPTIM3, VelaHalInterruptIdLPTIM3)
VELA_HAL_LINE_HANDLER(LPTIM4, VelaHalInterruptIdLPTIM4)
VELA_HAL_LINE_HANDLER(UCPD1, VelaHalInterruptIdUCPD1)
VELA_HAL_LINE_HANDLER(OTG_HS, VelaHalInterruptIdUSBHS)

// The vector of every id; the two ids without a line have none.
static void (*const interrupt_vectors[VelaHalInterruptIdMax])(void) = {
    SDMMC1_IRQHandler,
    GPDMA1_Channel0_IRQHandler,
    GPDMA1_Channel1_IRQHandler,
    GPDMA1_Channel2_IRQHandler,
    GPDMA1_Channel3_IRQHandler,
    GPDMA1_Channel4_IRQHandler,
    GPDMA1_Channel5_IRQHandler,
    GPDMA1_Channel6_IRQHandler,
    GPDMA1_Channel7_IRQHandler,
    GPDMA1_Channel8_IRQHandler,
    GPDMA1_Channel9_IRQHandler,
    GPDMA1_Channel10_IRQHandler,
    GPDMA1_Channel11_IRQHandler,
    GPDMA1_Channel12_IRQHandler,
    GPDMA1_Channel13_IRQHandler,
    GPDMA1_Channel14_IRQHandler,
    GPDMA1_Channel15_IRQHandler,
    LPDMA1_Channel0_IRQHandler,
    LPDMA1_Channel1_IRQHandler,
    LPDMA1_Channel2_IRQHandler,
    LPDMA1_Channel3_IRQHandler,
    DMA2D_IRQHandler,
    nullptr,
    nullptr,
    USART1_IRQHandler,
    USART2_IRQHandler,
    USART3_IRQHandler,
    USART6_IRQHandler,
    UART4_IRQHandler,
    UART5_IRQHandler,
    RCC_IRQHandler,
    LPUART1_IRQHandler,
    LPTIM1_IRQHandler,
    LPTIM2_IRQHandler,
    LPTIM3_IRQHandler,
    LPTIM4_IRQHandler,
    UCPD1_IRQHandler,
    OTG_HS_IRQHandler,
};

// The simulated controller's vector table entry for a line of the table.
static void interrupt_vector_trampoline(void* context) {
    interrupt_vectors[(uintptr_t)context]();
}

extern "C" void FPU_IRQHandler(void) {
    vela_crash_fpu_fault();
}

static void interrupt_fpu_trampoline(void* context) {
    (void)context;
    FPU_IRQHandler();
}

// An Error line of this module written with the raw output: the log's lock is out of reach of
// a handler, which must not wait. The 32-bit tick is read in one access, without the kernel's
// interrupt-safe calls, which the tamper interrupt's priority does not allow.
static void interrupt_log_error_raw(const char* message) {
    vela_log_putu32((uint32_t)xTaskGetTickCount());
    vela_log_puts(" \x1b[0;31m[E][" TAG "] \x1b[0m");
    vela_log_puts(message);
    vela_log_puts("\r\n");
}

// Clock security of the high-speed oscillator; any other NMI returns.
extern "C" void NMI_Handler(void) {
    if (model_rcc_read(ModelRccRegCifr) & MODEL_RCC_CIFR_HSECSSF) {
        model_rcc_write(ModelRccRegCicr, MODEL_RCC_CICR_HSECSSC);
        interrupt_log_error_raw("HSE CSS fired: resetting system");
        vela_hal_cortex_system_reset();
    }
}

// Clock security of the low-speed oscillator, through the tamper interrupt.
extern "C" void TAMP_IRQHandler(void) {
    uint32_t bdcr = model_rcc_read(ModelRccRegBdcr);
    if (!(bdcr & MODEL_RCC_BDCR_LSECSSD)) {
        return;
    }
    model_rcc_write(ModelRccRegBdcr, bdcr & ~MODEL_RCC_BDCR_LSECSSON);
    if (!(model_rcc_read(ModelRccRegBdcr) & MODEL_RCC_BDCR_LSERDY)) {
        interrupt_log_error_raw("LSE CSS fired: resetting system");
        vela_hal_cortex_system_reset();
    }
    interrupt_log_error_raw("LSE CSS fired: but LSE is alive");
    model_rcc_write(ModelRccRegBdcr, model_rcc_read(ModelRccRegBdcr) | MODEL_RCC_BDCR_LSECSSON);
}

static void interrupt_nmi_trampoline(void* context) {
    (void)context;
    NMI_Handler();
}

static void interrupt_tamp_trampoline(void* context) {
    (void)context;
    TAMP_IRQHandler();
}

uint32_t vela_hal_interrupt_get_line(VelaHalInterruptId index) {
    vela_check(index < VelaHalInterruptIdMax);
    vela_check(interrupt_lines[index] != LINE_NONE);
    return interrupt_lines[index];
}

void vela_hal_interrupt_set_isr_ex(VelaHalInterruptId index, VelaHalInterruptPriority priority,
                                   VelaHalInterruptISR isr, void* context) {
    uint32_t line = vela_hal_interrupt_get_line(index);
    vela_check((priority >= VelaHalInterruptPriorityLowest &&
                priority <= VelaHalInterruptPriorityHighest) ||
               priority == VelaHalInterruptPriorityKamiSama);

    if (isr) {
        // Replacing a handler needs an explicit clear first.
        vela_check(vela_hal_interrupt[index].isr == NULL);
        vela_hal_interrupt[index].isr = isr;
        vela_hal_interrupt[index].context = context;
        // The slot is complete before the line can fire.
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        sim_nvic_set_handler(line, interrupt_vector_trampoline, (void*)(uintptr_t)index);
        sim_nvic_clear_pending(line);
        sim_nvic_set_priority(line, (uint8_t)(CONTROLLER_PRIORITY_BASE - priority));
        sim_nvic_enable(line);
    } else {
        sim_nvic_disable(line);
        sim_nvic_clear_pending(line);
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        vela_hal_interrupt[index].isr = NULL;
        vela_hal_interrupt[index].context = NULL;
    }
}

void vela_hal_interrupt_set_isr(VelaHalInterruptId index, VelaHalInterruptISR isr, void* context) {
    VelaHalInterruptPriority priority = xTaskGetSchedulerState() == taskSCHEDULER_NOT_STARTED
                                            ? VelaHalInterruptPriorityKamiSama
                                            : VelaHalInterruptPriorityNormal;
    vela_hal_interrupt_set_isr_ex(index, priority, isr, context);
}

void vela_hal_interrupt_init(void) {
    sim_cpu_set_nmi_handler(interrupt_nmi_trampoline, NULL);
    // Low-speed clock security (tamper): above everything the kernel masks.
    sim_nvic_set_handler(LINE_TAMP, interrupt_tamp_trampoline, NULL);
    sim_nvic_set_priority(LINE_TAMP, 0);
    sim_nvic_enable(LINE_TAMP);
    // The context switch already runs at the lowest priority in the simulated kernel; the
    // floating-point exception sources stay masked, so the FPU line only fires when raised.
    sim_nvic_set_handler(LINE_FPU, interrupt_fpu_trampoline, NULL);
    sim_nvic_set_priority(LINE_FPU, SIM_NVIC_PRIORITY_LOWEST);
    sim_nvic_enable(LINE_FPU);
    // Usage, bus and memory-management faults have no host counterpart to enable.
    vela_log_print_format(VelaLogLevelInfo, TAG, "Init OK");
}
