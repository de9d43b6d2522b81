// Pins: configuration, levels, and one edge callback per external-interrupt line.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <model_gpio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Port register blocks of the host board.
#define GPIOA (&model_gpio_port_a)
#define GPIOB (&model_gpio_port_b)
#define GPIOC (&model_gpio_port_c)
#define GPIOD (&model_gpio_port_d)
#define GPIOE (&model_gpio_port_e)
#define GPIOF (&model_gpio_port_f)
#define GPIOG (&model_gpio_port_g)
#define GPIOH (&model_gpio_port_h)
#define GPIOI (&model_gpio_port_i)
#define GPIOJ (&model_gpio_port_j)

typedef struct {
    ModelGpioPort* port;
    uint16_t pin; // one bit set: the pin number
} GpioPin;

typedef enum : uint8_t {
    GpioModeInput = 0,
    GpioModeOutputPushPull = 1,
    GpioModeOutputOpenDrain = 2,
    GpioModeAltFunctionPushPull = 3,
    GpioModeAltFunctionOpenDrain = 4,
    GpioModeAnalog = 5,
    GpioModeInterruptRise = 6,
    GpioModeInterruptFall = 7,
    GpioModeInterruptRiseFall = 8,
    GpioModeEventRise = 9,
    GpioModeEventFall = 10,
    GpioModeEventRiseFall = 11,
} GpioMode;

typedef enum : uint8_t {
    GpioPullNo = 0,
    GpioPullUp = 1,
    GpioPullDown = 2,
} GpioPull;

typedef enum : uint8_t {
    GpioSpeedLow = 0,
    GpioSpeedMedium = 1,
    GpioSpeedHigh = 2,
    GpioSpeedVeryHigh = 3,
} GpioSpeed;

// The chip's alternate-function numbers, named by the peripherals that use them.
typedef enum : uint8_t {
    GpioAltFn0MCO = 0,
    GpioAltFn0SWJ = 0,
    GpioAltFn0TRACE = 0,
    GpioAltFn1TIM1 = 1,
    GpioAltFn1TIM2 = 1,
    GpioAltFn1TIM5 = 1,
    GpioAltFn1TIM8 = 1,
    GpioAltFn1LPTIM1 = 1,
    GpioAltFn2TIM1 = 2,
    GpioAltFn2TIM2 = 2,
    GpioAltFn2TIM3 = 2,
    GpioAltFn2TIM4 = 2,
    GpioAltFn2TIM5 = 2,
    GpioAltFn3TIM8 = 3,
    GpioAltFn3SPI2 = 3,
    GpioAltFn3SAI1 = 3,
    GpioAltFn3OCTOSPI1 = 3,
    GpioAltFn4I2C1 = 4,
    GpioAltFn4I2C2 = 4,
    GpioAltFn4I2C3 = 4,
    GpioAltFn4I2C4 = 4,
    GpioAltFn5SPI1 = 5,
    GpioAltFn5SPI2 = 5,
    GpioAltFn5OCTOSPI1 = 5,
    GpioAltFn6SPI3 = 6,
    GpioAltFn6MDF1 = 6,
    GpioAltFn7USART1 = 7,
    GpioAltFn7USART2 = 7,
    GpioAltFn7USART3 = 7,
    GpioAltFn8UART4 = 8,
    GpioAltFn8UART5 = 8,
    GpioAltFn8LPUART1 = 8,
    GpioAltFn9FDCAN1 = 9,
    GpioAltFn9TSC = 9,
    GpioAltFn10OTG = 10,
    GpioAltFn10OCTOSPI1 = 10,
    GpioAltFn11UCPD1 = 11,
    GpioAltFn12SDMMC1 = 12,
    GpioAltFn12FMC = 12,
    GpioAltFn13SAI1 = 13,
    GpioAltFn13SAI2 = 13,
    GpioAltFn14TIM2 = 14,
    GpioAltFn14TIM15 = 14,
    GpioAltFn14TIM16 = 14,
    GpioAltFn14TIM17 = 14,
    GpioAltFn14LPTIM2 = 14,
    GpioAltFn15EVENTOUT = 15,
    GpioAltFnUnused = 16,
} GpioAltFn;

typedef void (*GpioExtiCallback)(void* context);

typedef struct {
    GpioExtiCallback callback;
    void* context;
} GpioInterrupt;

// Mode, pull, speed and alternate function in one critical section. An unknown port or a mask
// without exactly one bit ends in "Invalid argument"; bad modes and pulls in "Incorrect GpioMode"
// and "Incorrect GpioPull".
void vela_hal_gpio_init_ex(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed,
                           GpioAltFn alt_fn);
// Without an alternate function; the two alternate-function modes are a check failure.
void vela_hal_gpio_init(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed);
// No pull, low speed.
void vela_hal_gpio_init_simple(const GpioPin* gpio, GpioMode mode);

void vela_hal_gpio_write(const GpioPin* gpio, bool state);
bool vela_hal_gpio_read(const GpioPin* gpio);

// One callback per line (pin number, whichever port): a second one is a check failure. The
// callback runs in interrupt context, once per configured edge.
void vela_hal_gpio_add_int_callback(const GpioPin* gpio, GpioExtiCallback callback, void* context);
void vela_hal_gpio_enable_int_callback(const GpioPin* gpio);
// Masks the line and drops its pending edges.
void vela_hal_gpio_disable_int_callback(const GpioPin* gpio);

// The host board's power-on state of this layer: no line has a callback. For the board's reset
// between runs in one process (with the scheduler stopped); firmware code never calls it.
void vela_hal_gpio_reset(void);

// Number of the lowest set bit of the mask; 16 for an empty mask.
uint8_t vela_hal_gpio_get_pin_num(const GpioPin* gpio);

#ifdef __cplusplus
}
#endif
