// TIM5's interrupt line; the timers' registers go straight to the board's timer model.
#include <vela_hal_tim.h>

#include <stddef.h>

#include <core/check.h>
#include <sim_cpu.h>

#define TIM5_CONTROLLER_PRIORITY_BASE 10

// The single TIM5 registration, shared by the setter and the handler; `isr` is null until a
// callback is set.
static VelaHalInterrupt vela_hal_tim5_interrupt;

extern "C" void TIM5_IRQHandler(void) {
    // A TIM5 interrupt with no callback registered stops here instead of calling a null pointer.
    vela_check(vela_hal_tim5_interrupt.isr);
    vela_hal_tim5_interrupt.isr(vela_hal_tim5_interrupt.context);
}

// Adapts the simulated controller's callback signature to the handler, which takes no argument and
// reads its context from the static record.
static void vela_hal_tim5_trampoline(void* context) {
    (void)context;
    TIM5_IRQHandler();
}

void vela_hal_tim5_set_isr(VelaHalInterruptPriority priority, VelaHalInterruptISR isr,
                           void* context) {
    vela_check((priority >= VelaHalInterruptPriorityLowest &&
                priority <= VelaHalInterruptPriorityHighest) ||
               priority == VelaHalInterruptPriorityKamiSama);
    // The line is disabled and its pending state dropped before the record changes, so the handler
    // does not meet a new `isr` with an old context. A null `isr` leaves the line disabled.
    sim_nvic_disable(MODEL_TIM5_IRQ);
    sim_nvic_clear_pending(MODEL_TIM5_IRQ);
    vela_hal_tim5_interrupt.isr = isr;
    vela_hal_tim5_interrupt.context = context;
    if (isr) {
        sim_nvic_set_handler(MODEL_TIM5_IRQ, vela_hal_tim5_trampoline, NULL);
        // The controller's scale runs the other way: priority 2 becomes 10 - 2 = 8.
        sim_nvic_set_priority(MODEL_TIM5_IRQ, (uint8_t)(TIM5_CONTROLLER_PRIORITY_BASE - priority));
        sim_nvic_enable(MODEL_TIM5_IRQ);
    }
}

extern "C" TIM_TypeDef* vela_hal_tim_get(uint8_t number) {
    vela_check(number == 5 || number == 8);
    return number == 5 ? &model_tim_5 : &model_tim_8;
}

extern "C" void vela_hal_tim_write(TIM_TypeDef* tim, ModelTimReg reg, uint32_t value) {
    model_tim_write(tim, reg, value);
}

extern "C" uint32_t vela_hal_tim_read(TIM_TypeDef* tim, ModelTimReg reg) {
    return model_tim_read(tim, reg);
}

extern "C" void vela_hal_tim_clock(TIM_TypeDef* tim, bool enabled) {
    model_tim_set_clock_enabled(tim, enabled);
}
