/*
 * Configures pins through read-modify-write of shared port registers and passes edge interrupts to
 * one callback per pin number. An interrupt or event mode given to vela_hal_gpio_init_ex sets the
 * line's port and edges; adding a callback then stores it in gpio_interrupt and unmasks the line.
 * At start-up, vela_hal_gpio_exti_enable_lines installs the handlers. From there an interrupt runs
 * through gpio_exti_trampoline and the vector table to gpio_exti_line_handler, which calls the
 * stored callback and clears the pending edge. Configuration runs in critical sections because the
 * registers hold fields of several pins.
 */
#include <vela_hal_gpio.h>

#include "vela_hal_gpio_i.h"

#include <core/check.h>
#include <core/critical.h>
#include <sim_cpu.h>

// Indexed by pin number alone, without the port, because the interrupt lines are numbered that
// way. An empty slot has a NULL callback.
static GpioInterrupt gpio_interrupt[MODEL_GPIO_PIN_COUNT];

uint8_t vela_hal_gpio_get_pin_num(const GpioPin* gpio) {
    vela_check(gpio);
    // Finds the lowest set bit: mask 0x0020 gives 5. An empty mask gives MODEL_GPIO_PIN_COUNT,
    // which is no valid index, so callers check the result before using it.
    for (uint8_t n = 0; n < MODEL_GPIO_PIN_COUNT; n++) {
        if (gpio->pin & (1U << n)) {
            return n;
        }
    }
    return MODEL_GPIO_PIN_COUNT;
}

// Port index and pin number; anything but a known port and exactly one bit is misuse.
static void gpio_resolve(const GpioPin* gpio, uint32_t* port_index, uint8_t* pin_num) {
    vela_check(gpio);
    int index = model_gpio_port_index(gpio->port);
    // Clearing the lowest set bit leaves zero only for a single-bit mask: 0x0020 & 0x001F is 0 and
    // passes, 0x0030 & 0x002F is 0x0020 and is refused. Zero would pass that test, so it is tested
    // separately.
    if (index < 0 || gpio->pin == 0 || (gpio->pin & (gpio->pin - 1)) != 0) {
        vela_crash("Invalid argument");
    }
    *port_index = (uint32_t)index;
    *pin_num = vela_hal_gpio_get_pin_num(gpio);
}

static void gpio_set_field(ModelGpioPort* port, ModelGpioReg reg, uint8_t pin, uint32_t width,
                           uint32_t value) {
    // Fields lie side by side, one per pin. For pin 5, width 2 and value 2, the shift is 10, the
    // mask 0xC00 and the bits written 0x800. The mask also trims the value to its field.
    uint32_t shift = pin * width;
    uint32_t mask = ((1U << width) - 1U) << shift;
    uint32_t v = model_gpio_read(port, reg);
    model_gpio_write(port, reg, (v & ~mask) | ((value << shift) & mask));
}

static void exti_set_bit(ModelExtiReg reg, uint8_t line, bool set) {
    uint32_t v = model_exti_read(reg);
    model_exti_write(reg, set ? v | (1U << line) : v & ~(1U << line));
}

static uint32_t exti_get_route(uint8_t line) {
    uint32_t reg = model_exti_read((ModelExtiReg)(ModelExtiRegPortSelect1 + line / 4));
    return (reg >> ((line % 4) * 8)) & 0xFFU;
}

static void exti_set_route(uint8_t line, uint32_t port_index) {
    ModelExtiReg reg = (ModelExtiReg)(ModelExtiRegPortSelect1 + line / 4);
    uint32_t shift = (line % 4) * 8;
    uint32_t v = model_exti_read(reg);
    // Routing a line to this port takes it away from whichever port had it. The index is not
    // masked here, so it must fit in eight bits.
    model_exti_write(reg, (v & ~(0xFFU << shift)) | (port_index << shift));
}

static void exti_clear_pending(uint8_t line) {
    // Pending bits are cleared by writing a one, so the other lines stay as they are. Rising and
    // falling edges are latched in separate registers and both have to be cleared.
    model_exti_write(ModelExtiRegRisingPending, 1U << line);
    model_exti_write(ModelExtiRegFallingPending, 1U << line);
}

// Register values of the port's mode field.
enum : uint32_t {
    PortModeInput = 0,
    PortModeOutput = 1,
    PortModeAltFunction = 2,
    PortModeAnalog = 3,
};

void vela_hal_gpio_init_ex(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed,
                           GpioAltFn alt_fn) {
    VELA_CRITICAL_ENTER();
    uint32_t port_index;
    uint8_t pin;
    gpio_resolve(gpio, &port_index, &pin);
    ModelGpioPort* port = gpio->port;
    uint32_t bit = 1U << pin;

    // A speed beyond two bits would spill into the neighbouring pin's field.
    vela_check(speed <= GpioSpeedVeryHigh);
    gpio_set_field(port, ModelGpioRegSpeed, pin, 2, speed);

    // Both standby pulls start cleared, so that changing direction does not leave the opposite one
    // on and no pull leaves neither.
    uint32_t standby_up = model_gpio_read(port, ModelGpioRegStandbyPullUp) & ~bit;
    uint32_t standby_down = model_gpio_read(port, ModelGpioRegStandbyPullDown) & ~bit;
    switch (pull) {
    case GpioPullNo:
        break;
    case GpioPullUp:
        standby_up |= bit;
        break;
    case GpioPullDown:
        standby_down |= bit;
        break;
    default:
        vela_crash("Incorrect GpioPull");
    }
    gpio_set_field(port, ModelGpioRegPull, pin, 2, pull);
    model_gpio_write(port, ModelGpioRegStandbyPullUp, standby_up);
    model_gpio_write(port, ModelGpioRegStandbyPullDown, standby_down);

    // Relies on the order of the enum: the interrupt and event modes form one unbroken range, with
    // the event modes at its end. The event mask test below uses the same order.
    if (mode >= GpioModeInterruptRise && mode <= GpioModeEventRiseFall) {
        gpio_set_field(port, ModelGpioRegMode, pin, 2, PortModeInput);
        exti_set_route(pin, port_index);
        bool rise = mode == GpioModeInterruptRise || mode == GpioModeInterruptRiseFall ||
                    mode == GpioModeEventRise || mode == GpioModeEventRiseFall;
        bool fall = mode == GpioModeInterruptFall || mode == GpioModeInterruptRiseFall ||
                    mode == GpioModeEventFall || mode == GpioModeEventRiseFall;
        exti_set_bit(ModelExtiRegRisingTrigger, pin, rise);
        exti_set_bit(ModelExtiRegFallingTrigger, pin, fall);
        exti_set_bit(ModelExtiRegEventMask, pin, mode >= GpioModeEventRise);
        // The interrupt itself is unmasked when a callback is added.
    } else {
        // A pin of the same number on another port may own this line, so it is shut down only when
        // it is routed to this port and unmasked. The stored callback stays in its slot.
        if (exti_get_route(pin) == port_index &&
            (model_exti_read(ModelExtiRegInterruptMask) & bit)) {
            // The mask goes first, so that the line can no longer interrupt while its pending bits
            // and edges are cleared.
            exti_set_bit(ModelExtiRegInterruptMask, pin, false);
            exti_clear_pending(pin);
            exti_set_bit(ModelExtiRegRisingTrigger, pin, false);
            exti_set_bit(ModelExtiRegFallingTrigger, pin, false);
        }
        if (mode == GpioModeAltFunctionPushPull || mode == GpioModeAltFunctionOpenDrain) {
            // The field is four bits wide: "unused" is no function number.
            vela_check(alt_fn < GpioAltFnUnused);
            // Eight pins per register, four bits each: pin 10 uses the high register, field 2,
            // bits 8 to 11. The function is chosen before the mode changes, so the pin does not
            // briefly carry the previous one.
            gpio_set_field(port, pin < 8 ? ModelGpioRegAltFnLow : ModelGpioRegAltFnHigh, pin % 8, 4,
                           alt_fn);
        }
        switch (mode) {
        case GpioModeInput:
            gpio_set_field(port, ModelGpioRegMode, pin, 2, PortModeInput);
            break;
        case GpioModeOutputPushPull:
        case GpioModeOutputOpenDrain:
            // The output type is set before the pin becomes an output, so an open-drain pin does
            // not drive high in between.
            gpio_set_field(port, ModelGpioRegOutputType, pin, 1, mode == GpioModeOutputOpenDrain);
            gpio_set_field(port, ModelGpioRegMode, pin, 2, PortModeOutput);
            break;
        case GpioModeAltFunctionPushPull:
        case GpioModeAltFunctionOpenDrain:
            gpio_set_field(port, ModelGpioRegOutputType, pin, 1,
                           mode == GpioModeAltFunctionOpenDrain);
            gpio_set_field(port, ModelGpioRegMode, pin, 2, PortModeAltFunction);
            break;
        case GpioModeAnalog:
            gpio_set_field(port, ModelGpioRegMode, pin, 2, PortModeAnalog);
            break;
        default:
            vela_crash("Incorrect GpioMode");
        }
    }
    VELA_CRITICAL_EXIT();
}

void vela_hal_gpio_init(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed) {
    vela_check(mode != GpioModeAltFunctionPushPull && mode != GpioModeAltFunctionOpenDrain);
    // The unused function number does no harm here, as the check above keeps out the two modes
    // that would read it.
    vela_hal_gpio_init_ex(gpio, mode, pull, speed, GpioAltFnUnused);
}

void vela_hal_gpio_init_simple(const GpioPin* gpio, GpioMode mode) {
    vela_hal_gpio_init(gpio, mode, GpioPullNo, GpioSpeedLow);
}

void vela_hal_gpio_write(const GpioPin* gpio, bool state) {
    vela_check(gpio);
    // The low half of this register sets pins and the high half resets them; zeros change nothing.
    // One write is enough and needs no critical section: for mask 0x0020, low is written as
    // 0x00200000.
    model_gpio_write(gpio->port, ModelGpioRegBitSetReset,
                     state ? gpio->pin : (uint32_t)gpio->pin << 16);
}

bool vela_hal_gpio_read(const GpioPin* gpio) {
    vela_check(gpio);
    return (model_gpio_read(gpio->port, ModelGpioRegInputData) & gpio->pin) != 0;
}

void vela_hal_gpio_add_int_callback(const GpioPin* gpio, GpioExtiCallback callback, void* context) {
    vela_check(gpio);
    vela_check(callback);
    uint8_t pin = vela_hal_gpio_get_pin_num(gpio);
    vela_check(pin < MODEL_GPIO_PIN_COUNT);
    VELA_CRITICAL_ENTER();
    // Pins of the same number on different ports share one line.
    vela_check(gpio_interrupt[pin].callback == NULL);
    // The slot is filled before the line is unmasked, so the first interrupt already finds its
    // callback and context. The port and edges come from vela_hal_gpio_init_ex, not from here.
    gpio_interrupt[pin].callback = callback;
    gpio_interrupt[pin].context = context;
    exti_set_bit(ModelExtiRegInterruptMask, pin, true);
    VELA_CRITICAL_EXIT();
}

void vela_hal_gpio_enable_int_callback(const GpioPin* gpio) {
    uint8_t pin = vela_hal_gpio_get_pin_num(gpio);
    vela_check(pin < MODEL_GPIO_PIN_COUNT);
    VELA_CRITICAL_ENTER();
    // Only the mask changes; the callback stored earlier is used again as it was.
    exti_set_bit(ModelExtiRegInterruptMask, pin, true);
    VELA_CRITICAL_EXIT();
}

void vela_hal_gpio_disable_int_callback(const GpioPin* gpio) {
    uint8_t pin = vela_hal_gpio_get_pin_num(gpio);
    vela_check(pin < MODEL_GPIO_PIN_COUNT);
    VELA_CRITICAL_ENTER();
    exti_set_bit(ModelExtiRegInterruptMask, pin, false);
    // Edges latched so far are dropped, so they do not fire when the line is enabled again.
    exti_clear_pending(pin);
    VELA_CRITICAL_EXIT();
}

void vela_hal_gpio_reset(void) {
    // Only the table is emptied; masks and routes keep their values. A line that still fires is
    // acknowledged by the handler without a call, and its slot can take a new callback.
    for (uint8_t pin = 0; pin < MODEL_GPIO_PIN_COUNT; pin++) {
        gpio_interrupt[pin].callback = NULL;
        gpio_interrupt[pin].context = NULL;
    }
}

// Line handler: the rising edge first, then the falling edge, one call each.
static void gpio_exti_line_handler(uint8_t line) {
    uint32_t bit = 1U << line;
    // With both edges pending, the callback runs twice. The pending bit is cleared even when the
    // slot is empty, or the interrupt would keep coming back.
    if (model_exti_read(ModelExtiRegRisingPending) & bit) {
        if (gpio_interrupt[line].callback) {
            gpio_interrupt[line].callback(gpio_interrupt[line].context);
        }
        model_exti_write(ModelExtiRegRisingPending, bit);
    }
    if (model_exti_read(ModelExtiRegFallingPending) & bit) {
        if (gpio_interrupt[line].callback) {
            gpio_interrupt[line].callback(gpio_interrupt[line].context);
        }
        model_exti_write(ModelExtiRegFallingPending, bit);
    }
}

// Generates one handler per line with C linkage, so that each has the plain, unmangled name a
// vector table expects.
#define GPIO_EXTI_HANDLER(n)                                                                       \
    extern "C" void EXTI##n##_IRQHandler(void) {                                                   \
        gpio_exti_line_handler(n);                                                                 \
    }
GPIO_EXTI_HANDLER(0)
GPIO_EXTI_HANDLER(1)
GPIO_EXTI_HANDLER(2)
GPIO_EXTI_HANDLER(3)
GPIO_EXTI_HANDLER(4)
GPIO_EXTI_HANDLER(5)
GPIO_EXTI_HANDLER(6)
GPIO_EXTI_HANDLER(7)
GPIO_EXTI_HANDLER(8)
GPIO_EXTI_HANDLER(9)
GPIO_EXTI_HANDLER(10)
GPIO_EXTI_HANDLER(11)
GPIO_EXTI_HANDLER(12)
GPIO_EXTI_HANDLER(13)
GPIO_EXTI_HANDLER(14)
GPIO_EXTI_HANDLER(15)

static void (*const gpio_exti_vectors[MODEL_EXTI_LINE_COUNT])(void) = {
    EXTI0_IRQHandler,  EXTI1_IRQHandler,  EXTI2_IRQHandler,  EXTI3_IRQHandler,
    EXTI4_IRQHandler,  EXTI5_IRQHandler,  EXTI6_IRQHandler,  EXTI7_IRQHandler,
    EXTI8_IRQHandler,  EXTI9_IRQHandler,  EXTI10_IRQHandler, EXTI11_IRQHandler,
    EXTI12_IRQHandler, EXTI13_IRQHandler, EXTI14_IRQHandler, EXTI15_IRQHandler,
};

static void gpio_exti_trampoline(void* context) {
    // The context is the line number itself cast to a pointer, not an address, and must stay below
    // MODEL_EXTI_LINE_COUNT.
    gpio_exti_vectors[(uintptr_t)context]();
}

void vela_hal_gpio_exti_enable_lines(uint8_t priority) {
    for (uint32_t line = 0; line < MODEL_EXTI_LINE_COUNT; line++) {
        // Handler and priority are in place before the line is enabled, since an interrupt may
        // arrive at once.
        sim_nvic_set_handler(MODEL_EXTI_IRQ_BASE + line, gpio_exti_trampoline,
                             (void*)(uintptr_t)line);
        sim_nvic_set_priority(MODEL_EXTI_IRQ_BASE + line, priority);
        sim_nvic_enable(MODEL_EXTI_IRQ_BASE + line);
    }
}
