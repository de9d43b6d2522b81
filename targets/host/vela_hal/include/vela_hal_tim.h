// Timers TIM5 and TIM8 of the host board: registers and bits as the front display's scan engine
// programs them, their clocks, and TIM5's interrupt.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <tim_model.h>
#include <vela_hal_interrupt.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef ModelTim TIM_TypeDef;
// The timer numbered `number` (5 or 8).
TIM_TypeDef* vela_hal_tim_get(uint8_t number);
#define TIM5 (vela_hal_tim_get(5))
#define TIM8 (vela_hal_tim_get(8))

#define TIM_CR1 ModelTimRegCr1
#define TIM_CR2 ModelTimRegCr2
#define TIM_SMCR ModelTimRegSmcr
#define TIM_DIER ModelTimRegDier
#define TIM_SR ModelTimRegSr
#define TIM_CCMR1 ModelTimRegCcmr1
#define TIM_CCER ModelTimRegCcer
#define TIM_PSC ModelTimRegPsc
#define TIM_ARR ModelTimRegArr
#define TIM_RCR ModelTimRegRcr
#define TIM_CCR1 ModelTimRegCcr1
#define TIM_CCR2 ModelTimRegCcr2
#define TIM_BDTR ModelTimRegBdtr

#define TIM_CR1_CEN (1U << 0)
#define TIM_CR1_OPM (1U << 3)
#define TIM_CR2_MMS_UPDATE (2U << 4)
#define TIM_SMCR_SMS_TRIGGER 6U
#define TIM_SMCR_TS_ITR3 (3U << 4)
#define TIM_DIER_CC1IE (1U << 1)
#define TIM_DIER_UDE (1U << 8)
#define TIM_SR_CC1IF (1U << 1)
#define TIM_CCMR1_OC1M_TOGGLE (3U << 4)
#define TIM_CCMR1_OC1M_PWM1 (6U << 4)
#define TIM_CCMR1_OC2M_PWM1 (6U << 12)
#define TIM_CCER_CC1E (1U << 0)
#define TIM_CCER_CC1P (1U << 1)
#define TIM_CCER_CC1NE (1U << 2)
#define TIM_CCER_CC2E (1U << 4)
#define TIM_CCER_CC2P (1U << 5)
#define TIM_BDTR_MOE (1U << 15)

void vela_hal_tim_write(TIM_TypeDef* tim, ModelTimReg reg, uint32_t value);
uint32_t vela_hal_tim_read(TIM_TypeDef* tim, ModelTimReg reg);
void vela_hal_tim_clock(TIM_TypeDef* tim, bool enabled);

// TIM5's interrupt line (TIM5_IRQHandler) with a handler and a symbolic priority; a null
// handler disables the line.
void vela_hal_tim5_set_isr(VelaHalInterruptPriority priority, VelaHalInterruptISR isr,
                           void* context);

#ifdef __cplusplus
}
#endif
