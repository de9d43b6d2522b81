// TIM5 (line timer) and TIM8 (greyscale clock).
//
// Timing: both timers count the 160 MHz timer clock divided by PSC + 1; a TIM5 period is ARR + 1
// counts. Each update is one event; the channel-1 compare is an event only while its interrupt is
// enabled (the flag is kept for that interrupt only). The scan latch, a pulse near the end of the
// period, takes effect at that period's update: nothing between the two observes the shift
// register's outputs. TIM8's pulses are not events of their own: at each trigger the model checks
// that the set-up gives repetition + 1 pulses that fit in TIM5's period.
#include "tim_model.h"

#include <initializer_list>

#include "gpdma_model.h"
#include "model_gpio.h"
#include "sim_cpu.h"

struct ModelTim {
    bool clock_on;
    uint32_t reg[ModelTimRegCount];
    uint64_t start;       // cycle of the current period's start
    uint32_t generation;  // events of a stopped counter find another generation
    SimEventId cc1_event; // pending compare event, 0 for none
    bool greyscale_ok;    // TIM8: the last trigger gave a whole line of pulses
};

ModelTim model_tim_5, model_tim_8;

namespace {

ModelTimLatch latch_callback;
void* latch_context;
uint64_t updates;

constexpr uint32_t kPwmMode1 = 6, kPwmMode2 = 7;
constexpr uint32_t kTriggerMode = 6;
constexpr uint32_t kItrTim5 = 3;

bool pin_af(ModelGpioPort* port, uint8_t pin, uint32_t af) {
    uint32_t mode = (model_gpio_read(port, ModelGpioRegMode) >> (pin * 2)) & 3U;
    ModelGpioReg afr = pin < 8 ? ModelGpioRegAltFnLow : ModelGpioRegAltFnHigh;
    return mode == 2 && ((model_gpio_read(port, afr) >> ((pin % 8) * 4)) & 0xFU) == af;
}

uint64_t tick_cycles(const ModelTim* t) {
    return (uint64_t)(t->reg[ModelTimRegPsc] & 0xFFFFU) + 1U;
}

uint64_t period_cycles(const ModelTim* t) {
    return tick_cycles(t) * ((uint64_t)t->reg[ModelTimRegArr] + 1U);
}

bool running(const ModelTim* t) {
    return t->clock_on && (t->reg[ModelTimRegCr1] & MODEL_TIM_CR1_CEN);
}

void tim8_trigger(void) {
    ModelTim* t = &model_tim_8;
    uint32_t ocm =
        (t->reg[ModelTimRegCcmr1] >> MODEL_TIM_CCMR1_OC1M_SHIFT) & MODEL_TIM_CCMR_OCM_MASK;
    bool set_up = t->clock_on && (t->reg[ModelTimRegCr1] & MODEL_TIM_CR1_OPM) &&
                  (t->reg[ModelTimRegSmcr] & MODEL_TIM_SMCR_SMS_MASK) == kTriggerMode &&
                  ((t->reg[ModelTimRegSmcr] & MODEL_TIM_SMCR_TS_MASK) >> MODEL_TIM_SMCR_TS_SHIFT) ==
                      kItrTim5 &&
                  (ocm == kPwmMode1 || ocm == kPwmMode2) &&
                  (t->reg[ModelTimRegCcer] & MODEL_TIM_CCER_CC1NE) &&
                  (t->reg[ModelTimRegBdtr] & MODEL_TIM_BDTR_MOE) &&
                  pin_af(&model_gpio_port_b, 2, 3) && t->reg[ModelTimRegCcr1] > 0 &&
                  t->reg[ModelTimRegCcr1] <= t->reg[ModelTimRegArr];
    uint64_t pulses = (uint64_t)(t->reg[ModelTimRegRcr] & 0xFFFFU) + 1U;
    t->greyscale_ok = set_up && pulses * period_cycles(t) <= period_cycles(&model_tim_5);
}

void cc1_fire(void* context);

void schedule_cc1(ModelTim* t) {
    if (t->cc1_event != 0 || !running(t) || !(t->reg[ModelTimRegDier] & MODEL_TIM_DIER_CC1IE)) {
        return;
    }
    uint64_t at = t->start + (uint64_t)t->reg[ModelTimRegCcr1] * tick_cycles(t);
    if (at > sim_time_cycles() && t->reg[ModelTimRegCcr1] <= t->reg[ModelTimRegArr]) {
        t->cc1_event = sim_event_at(at, cc1_fire, (void*)(uintptr_t)t->generation);
    }
}

void cc1_fire(void* context) {
    ModelTim* t = &model_tim_5;
    if ((uint32_t)(uintptr_t)context != t->generation) {
        return;
    }
    t->cc1_event = 0;
    t->reg[ModelTimRegSr] |= MODEL_TIM_SR_CC1IF;
    if (t->reg[ModelTimRegDier] & MODEL_TIM_DIER_CC1IE) {
        sim_nvic_set_pending(MODEL_TIM5_IRQ);
    }
}

void update(void* context) {
    ModelTim* t = &model_tim_5;
    if ((uint32_t)(uintptr_t)context != t->generation || !running(t)) {
        return;
    }
    updates++;
    uint32_t oc2m =
        (t->reg[ModelTimRegCcmr1] >> MODEL_TIM_CCMR1_OC2M_SHIFT) & MODEL_TIM_CCMR_OCM_MASK;
    bool latch_pulsed = (t->reg[ModelTimRegCcer] & MODEL_TIM_CCER_CC2E) &&
                        (oc2m == kPwmMode1 || oc2m == kPwmMode2) &&
                        t->reg[ModelTimRegCcr2] <= t->reg[ModelTimRegArr] &&
                        pin_af(&model_gpio_port_a, 1, 2);
    if (latch_pulsed && latch_callback) {
        latch_callback(latch_context, model_tim_8.greyscale_ok, true);
    }
    t->start = sim_time_cycles();
    t->reg[ModelTimRegSr] |= MODEL_TIM_SR_UIF;
    if (t->reg[ModelTimRegDier] & MODEL_TIM_DIER_UDE) {
        model_gpdma_request(MODEL_GPDMA_REQUEST_TIM5_UP);
    }
    if (((t->reg[ModelTimRegCr2] & MODEL_TIM_CR2_MMS_MASK) >> MODEL_TIM_CR2_MMS_SHIFT) == 2U) {
        tim8_trigger();
    } else {
        model_tim_8.greyscale_ok = false;
    }
    schedule_cc1(t);
    sim_event_after_cycles(period_cycles(t), update, context);
}

void stop_counter(ModelTim* t) {
    t->generation++;
    t->cc1_event = 0;
    if (t == &model_tim_5 && latch_callback) {
        latch_callback(latch_context, false, false);
    }
}

void start_counter(ModelTim* t) {
    t->generation++;
    t->cc1_event = 0;
    t->start = sim_time_cycles();
    sim_event_after_cycles(period_cycles(t), update, (void*)(uintptr_t)t->generation);
    schedule_cc1(t);
}

} // namespace

uint32_t model_tim_read(ModelTim* tim, ModelTimReg reg) {
    if (!tim->clock_on || reg >= ModelTimRegCount || reg == ModelTimRegEgr) {
        return 0;
    }
    if (reg == ModelTimRegCnt && tim == &model_tim_5 && running(tim)) {
        return (uint32_t)((sim_time_cycles() - tim->start) / tick_cycles(tim));
    }
    return tim->reg[reg];
}

void model_tim_write(ModelTim* tim, ModelTimReg reg, uint32_t value) {
    if (!tim->clock_on || reg >= ModelTimRegCount) {
        return;
    }
    bool was_running = running(tim);
    switch (reg) {
    case ModelTimRegSr:
        tim->reg[reg] &= value;
        return;
    case ModelTimRegEgr:
        return;
    case ModelTimRegDier: {
        bool enabling = (value & MODEL_TIM_DIER_CC1IE) && !(tim->reg[reg] & MODEL_TIM_DIER_CC1IE);
        tim->reg[reg] = value;
        if (tim == &model_tim_5 && enabling) {
            if (tim->reg[ModelTimRegSr] & MODEL_TIM_SR_CC1IF) {
                sim_nvic_set_pending(MODEL_TIM5_IRQ);
            }
            schedule_cc1(tim);
        }
        return;
    }
    default:
        tim->reg[reg] = value;
        break;
    }
    if (tim == &model_tim_5 && reg == ModelTimRegCr1) {
        if (!was_running && running(tim)) {
            start_counter(tim);
        } else if (was_running && !running(tim)) {
            stop_counter(tim);
        }
    }
}

void model_tim_set_clock_enabled(ModelTim* tim, bool enabled) {
    bool was_running = running(tim);
    tim->clock_on = enabled;
    if (tim == &model_tim_5 && was_running && !running(tim)) {
        stop_counter(tim);
    }
}

void model_tim_set_latch_callback(ModelTimLatch callback, void* context) {
    latch_callback = callback;
    latch_context = context;
}

uint64_t model_tim5_updates(void) {
    return updates;
}

void model_tim_reset(void) {
    for (ModelTim* t : {&model_tim_5, &model_tim_8}) {
        uint32_t generation = t->generation + 1U;
        *t = ModelTim{};
        t->generation = generation;
    }
    updates = 0;
}
