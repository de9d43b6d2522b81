// GPIO ports A to J and the sixteen external-interrupt lines, as the driver sees them: per-port
// registers, the power controller's standby pull registers, and the EXTI registers. The outside
// world (tests, other models) drives input levels, reads pin levels and watches them change.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MODEL_GPIO_PORT_COUNT 10U
#define MODEL_GPIO_PIN_COUNT 16U
#define MODEL_EXTI_LINE_COUNT 16U
// NVIC interrupt number of EXTI line 0; lines 1..15 follow.
#define MODEL_EXTI_IRQ_BASE 11U

// One port's register block; ports are told apart by address.
typedef struct ModelGpioPort ModelGpioPort;
extern ModelGpioPort model_gpio_port_a, model_gpio_port_b, model_gpio_port_c, model_gpio_port_d,
    model_gpio_port_e, model_gpio_port_f, model_gpio_port_g, model_gpio_port_h, model_gpio_port_i,
    model_gpio_port_j;

typedef enum : uint8_t {
    ModelGpioRegMode,          // 2 bits per pin: 0 input, 1 output, 2 alternate function, 3 analog
    ModelGpioRegOutputType,    // 1 bit per pin: 0 push-pull, 1 open-drain
    ModelGpioRegSpeed,         // 2 bits per pin
    ModelGpioRegPull,          // 2 bits per pin: 0 none, 1 up, 2 down
    ModelGpioRegInputData,     // read only
    ModelGpioRegOutputData,    //
    ModelGpioRegBitSetReset,   // write only: low half sets, high half resets (set wins)
    ModelGpioRegAltFnLow,      // 4 bits per pin, pins 0..7
    ModelGpioRegAltFnHigh,     // pins 8..15
    ModelGpioRegStandbyPullUp, // power controller, this port's standby pull-up bits
    ModelGpioRegStandbyPullDown, // power controller, this port's standby pull-down bits
    ModelGpioRegCount,
} ModelGpioReg;

typedef enum : uint8_t {
    ModelExtiRegRisingTrigger,
    ModelExtiRegFallingTrigger,
    ModelExtiRegRisingPending,  // write 1 to clear
    ModelExtiRegFallingPending, // write 1 to clear
    ModelExtiRegPortSelect1,    // lines 0..3, one byte each: port index (0 = A)
    ModelExtiRegPortSelect2,    // lines 4..7
    ModelExtiRegPortSelect3,    // lines 8..11
    ModelExtiRegPortSelect4,    // lines 12..15
    ModelExtiRegInterruptMask,  // 1 = line's interrupt unmasked
    ModelExtiRegEventMask,      // 1 = line's event unmasked
    ModelExtiRegCount,
} ModelExtiReg;

// Port index 0..9 of a register block, or -1 for anything else.
int model_gpio_port_index(const ModelGpioPort* port);
ModelGpioPort* model_gpio_port(unsigned index);

uint32_t model_gpio_read(const ModelGpioPort* port, ModelGpioReg reg);
void model_gpio_write(ModelGpioPort* port, ModelGpioReg reg, uint32_t value);

uint32_t model_exti_read(ModelExtiReg reg);
void model_exti_write(ModelExtiReg reg, uint32_t value);

// Where EXTI line n raises interrupt MODEL_EXTI_IRQ_BASE + n: on a new pending flag of an unmasked
// line, and on unmasking a line with a flag pending. Null restores the default, the simulated
// processor's interrupt controller.
typedef void (*ModelGpioIrqRaise)(uint32_t irq, void* context);
void model_exti_set_irq_output(ModelGpioIrqRaise raise, void* context);

// Outside world: drive a pin to a level, or stop driving it (the pull then decides; floating
// reads low). An output pin driven from outside keeps its output level.
void model_gpio_drive(ModelGpioPort* port, uint8_t pin, bool level);
void model_gpio_release(ModelGpioPort* port, uint8_t pin);

// The pin's level as the chip sees it (its input data bit; analog pins read low).
bool model_gpio_get_level(const ModelGpioPort* port, uint8_t pin);
// True when the chip drives the pin: push-pull output, or open-drain output at low.
bool model_gpio_is_driving(const ModelGpioPort* port, uint8_t pin);

// Called after the pin's level changes, from whatever context changed it.
typedef void (*ModelGpioWatch)(ModelGpioPort* port, uint8_t pin, bool level, void* context);
// Up to 32 watches at a time; returns a handle for model_gpio_unwatch (-1 when full).
int model_gpio_watch(ModelGpioPort* port, uint8_t pin, ModelGpioWatch callback, void* context);
void model_gpio_unwatch(int handle);

// Power-on state of every port, the EXTI and the watches; the IRQ output is kept.
void model_gpio_reset(void);

#ifdef __cplusplus
}
#endif
