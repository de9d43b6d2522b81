// Timers TIM5 and TIM8 as the front display's scan engine uses them. TIM5 is the line timer: its
// counter runs from the 160 MHz timer clock through the prescaler, and each update event (one a
// period) raises its DMA request when enabled, gives its trigger output to TIM8, and ends a
// period whose channel-2 PWM output (PA1, alternate function 2) latched the scan shift register.
// Its channel-1 compare interrupt goes to interrupt line 48. TIM8 is the greyscale clock: in
// one-pulse mode, started by TIM5's trigger (ITR3 on this board), it gives repetition + 1 pulses
// on its complementary channel-1 output (PB2, alternate function 3).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ModelTim ModelTim;
extern ModelTim model_tim_5, model_tim_8;

#define MODEL_TIM5_IRQ 48U

typedef enum : uint8_t {
    ModelTimRegCr1,
    ModelTimRegCr2,
    ModelTimRegSmcr,
    ModelTimRegDier,
    ModelTimRegSr, // write 0 to clear a flag
    ModelTimRegEgr,
    ModelTimRegCcmr1,
    ModelTimRegCcmr2,
    ModelTimRegCcer,
    ModelTimRegCnt,
    ModelTimRegPsc,
    ModelTimRegArr,
    ModelTimRegRcr,
    ModelTimRegCcr1,
    ModelTimRegCcr2,
    ModelTimRegCcr3,
    ModelTimRegCcr4,
    ModelTimRegBdtr,
    ModelTimRegCount,
} ModelTimReg;

#define MODEL_TIM_CR1_CEN (1U << 0)
#define MODEL_TIM_CR1_OPM (1U << 3)
#define MODEL_TIM_CR2_MMS_SHIFT 4U // 2: update as trigger output
#define MODEL_TIM_CR2_MMS_MASK (7U << MODEL_TIM_CR2_MMS_SHIFT)
#define MODEL_TIM_SMCR_SMS_MASK 7U // 6: trigger mode
#define MODEL_TIM_SMCR_TS_SHIFT 4U
#define MODEL_TIM_SMCR_TS_MASK (7U << MODEL_TIM_SMCR_TS_SHIFT)
#define MODEL_TIM_DIER_UIE (1U << 0)
#define MODEL_TIM_DIER_CC1IE (1U << 1)
#define MODEL_TIM_DIER_UDE (1U << 8)
#define MODEL_TIM_SR_UIF (1U << 0)
#define MODEL_TIM_SR_CC1IF (1U << 1)
#define MODEL_TIM_CCMR1_OC1M_SHIFT 4U
#define MODEL_TIM_CCMR1_OC2M_SHIFT 12U
#define MODEL_TIM_CCMR_OCM_MASK 7U
#define MODEL_TIM_CCER_CC1E (1U << 0)
#define MODEL_TIM_CCER_CC1P (1U << 1)
#define MODEL_TIM_CCER_CC1NE (1U << 2)
#define MODEL_TIM_CCER_CC2E (1U << 4)
#define MODEL_TIM_CCER_CC2P (1U << 5)
#define MODEL_TIM_BDTR_MOE (1U << 15)

uint32_t model_tim_read(ModelTim* tim, ModelTimReg reg);
void model_tim_write(ModelTim* tim, ModelTimReg reg, uint32_t value);
void model_tim_set_clock_enabled(ModelTim* tim, bool enabled);

// ---- Board side ---------------------------------------------------------------------------------

// Called at the end of every TIM5 period in which the scan latch pulsed (a PWM output on channel
// 2 reaching its pin), with whether TIM8 gave the greyscale pulses for the whole line; and with
// `running` false once TIM5's counter stops (no line is driven any more).
typedef void (*ModelTimLatch)(void* context, bool greyscale_ok, bool running);
void model_tim_set_latch_callback(ModelTimLatch callback, void* context);

// TIM5 update events since power-on (test side).
uint64_t model_tim5_updates(void);

// Power-on of both timers; the latch callback stays.
void model_tim_reset(void);

#ifdef __cplusplus
}
#endif
