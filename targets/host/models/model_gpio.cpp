/*
 * Simulates GPIO ports together with the EXTI edge detector. Register writes and outside drive
 * both end in port_settle, which recomputes the pin levels and passes the changed pins first to
 * EXTI and then to the registered watches. An edge that matches its line's port selection and
 * trigger latches a pending bit, and an unmasked pending line calls the interrupt output, the NVIC
 * by default. Ports take their power-on state lazily, so functions that use port registers or
 * levels call ensure_ready first.
 */
#include "model_gpio.h"

#include <cstring>

#include <sim_cpu.h>

// The reg slots for input data and bit set/reset stay zero: the former is served from level, the
// latter acts on output data.
struct ModelGpioPort {
    uint8_t index;
    uint32_t reg[ModelGpioRegCount];
    uint16_t driven;       // pins the outside world drives
    uint16_t driven_level; // their levels
    uint16_t level;        // last computed input data
};

// The first initializer must equal the port's position in ports, because exti_edge compares it
// with the port-select field.
ModelGpioPort model_gpio_port_a = {0, {}, 0, 0, 0}, model_gpio_port_b = {1, {}, 0, 0, 0},
              model_gpio_port_c = {2, {}, 0, 0, 0}, model_gpio_port_d = {3, {}, 0, 0, 0},
              model_gpio_port_e = {4, {}, 0, 0, 0}, model_gpio_port_f = {5, {}, 0, 0, 0},
              model_gpio_port_g = {6, {}, 0, 0, 0}, model_gpio_port_h = {7, {}, 0, 0, 0},
              model_gpio_port_i = {8, {}, 0, 0, 0}, model_gpio_port_j = {9, {}, 0, 0, 0};

static ModelGpioPort* const ports[MODEL_GPIO_PORT_COUNT] = {
    &model_gpio_port_a, &model_gpio_port_b, &model_gpio_port_c, &model_gpio_port_d,
    &model_gpio_port_e, &model_gpio_port_f, &model_gpio_port_g, &model_gpio_port_h,
    &model_gpio_port_i, &model_gpio_port_j,
};

static uint32_t exti[ModelExtiRegCount];

static void irq_to_nvic(uint32_t irq, void* context) {
    (void)context;
    sim_nvic_set_pending(irq);
}

static ModelGpioIrqRaise irq_raise = irq_to_nvic;
static void* irq_context;

// A null callback marks a free slot.
struct Watch {
    ModelGpioPort* port;
    uint8_t pin;
    ModelGpioWatch callback;
    void* context;
};
static constexpr int watch_count = 32;
static Watch watches[watch_count];

static bool ports_ready = false;

// Sets level directly instead of settling, so neither EXTI nor a watch sees an edge. Zero agrees
// with pin_level, which reads analog pins as low.
static void port_power_on(ModelGpioPort* port) {
    memset(port->reg, 0, sizeof(port->reg));
    port->reg[ModelGpioRegMode] = 0xFFFFFFFFU; // every pin analog after reset
    port->driven = 0;
    port->driven_level = 0;
    port->level = 0;
}

static void ensure_ready(void) {
    if (!ports_ready) {
        ports_ready = true;
        for (ModelGpioPort* port : ports) {
            port_power_on(port);
        }
    }
}

int model_gpio_port_index(const ModelGpioPort* port) {
    for (unsigned i = 0; i < MODEL_GPIO_PORT_COUNT; i++) {
        if (ports[i] == port) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

ModelGpioPort* model_gpio_port(unsigned index) {
    return index < MODEL_GPIO_PORT_COUNT ? ports[index] : nullptr;
}

// Extracts a two-bit field; pin 5 uses bits 10 and 11.
static uint32_t field2(uint32_t reg, uint8_t pin) {
    return (reg >> (pin * 2)) & 3U;
}

// Resolves a pin by priority: analog reads low, then an actively driving output, then the outside
// world, then the pull. An open-drain output set high drives nothing and falls through to the last
// two, as do modes 0 and 2.
static bool pin_level(const ModelGpioPort* port, uint8_t pin) {
    uint16_t bit = static_cast<uint16_t>(1U << pin);
    uint32_t mode = field2(port->reg[ModelGpioRegMode], pin);
    uint32_t pull = field2(port->reg[ModelGpioRegPull], pin);
    bool open_drain = port->reg[ModelGpioRegOutputType] & bit;
    bool out = port->reg[ModelGpioRegOutputData] & bit;
    bool outside = port->driven & bit;
    bool outside_level = port->driven_level & bit;
    if (mode == 3) {
        return false; // the input buffer is off in analog mode
    }
    if (mode == 1 && (!open_drain || !out)) {
        return out;
    }
    if (outside) {
        return outside_level;
    }
    // Only pull value 1 reads high, so a floating pin reads low.
    return pull == 1;
}

// Runs both when an edge latches and when a line is unmasked, so an edge caught while masked is
// delivered later.
static void exti_update_irq(uint32_t line) {
    uint32_t bit = 1U << line;
    uint32_t pending = exti[ModelExtiRegRisingPending] | exti[ModelExtiRegFallingPending];
    if ((pending & exti[ModelExtiRegInterruptMask] & bit) && irq_raise) {
        irq_raise(MODEL_EXTI_IRQ_BASE + line, irq_context);
    }
}

static uint32_t exti_port_of_line(uint32_t line) {
    return (exti[ModelExtiRegPortSelect1 + line / 4] >> ((line % 4) * 8)) & 0xFFU;
}

// Pins with the same number on all ports share one line, and only the selected port can trigger
// it. With the registers zeroed, that is port index 0.
static void exti_edge(ModelGpioPort* port, uint8_t pin, bool level) {
    if (exti_port_of_line(pin) != port->index) {
        return;
    }
    uint32_t bit = 1U << pin;
    bool flagged = false;
    if (level && (exti[ModelExtiRegRisingTrigger] & bit)) {
        exti[ModelExtiRegRisingPending] |= bit;
        flagged = true;
    }
    if (!level && (exti[ModelExtiRegFallingTrigger] & bit)) {
        exti[ModelExtiRegFallingPending] |= bit;
        flagged = true;
    }
    if (flagged) {
        exti_update_irq(pin);
    }
}

// Recomputes the port's input data and reports every pin that changed.
static void port_settle(ModelGpioPort* port) {
    uint16_t now = 0;
    for (uint8_t pin = 0; pin < MODEL_GPIO_PIN_COUNT; pin++) {
        if (pin_level(port, pin)) {
            now = static_cast<uint16_t>(now | (1U << pin));
        }
    }
    // Old level 0x0005 and new level 0x0006 give 0x0003: pin 0 fell and pin 1 rose.
    uint16_t changed = static_cast<uint16_t>(now ^ port->level);
    // Stored before reporting, so a callback that reads the port already sees the new levels.
    port->level = now;
    for (uint8_t pin = 0; pin < MODEL_GPIO_PIN_COUNT; pin++) {
        if (!(changed & (1U << pin))) {
            continue;
        }
        bool level = now & (1U << pin);
        exti_edge(port, pin, level);
        for (const Watch& w : watches) {
            if (w.callback && w.port == port && w.pin == pin) {
                w.callback(port, pin, level, w.context);
            }
        }
    }
}

uint32_t model_gpio_read(const ModelGpioPort* port, ModelGpioReg reg) {
    ensure_ready();
    switch (reg) {
    case ModelGpioRegInputData:
        return port->level;
    case ModelGpioRegBitSetReset:
        return 0;
    default:
        return reg < ModelGpioRegCount ? port->reg[reg] : 0;
    }
}

void model_gpio_write(ModelGpioPort* port, ModelGpioReg reg, uint32_t value) {
    ensure_ready();
    switch (reg) {
    case ModelGpioRegInputData:
        return;
    case ModelGpioRegBitSetReset: {
        uint32_t odr = port->reg[ModelGpioRegOutputData];
        // Resets are applied before sets, so a set wins when both name a pin: 0x00010001 leaves
        // pin 0 high.
        odr &= ~(value >> 16);
        odr |= value & 0xFFFFU;
        port->reg[ModelGpioRegOutputData] = odr & 0xFFFFU;
        break;
    }
    case ModelGpioRegOutputData:
    case ModelGpioRegOutputType:
    case ModelGpioRegStandbyPullUp:
    case ModelGpioRegStandbyPullDown:
        port->reg[reg] = value & 0xFFFFU;
        break;
    default:
        if (reg >= ModelGpioRegCount) {
            return;
        }
        port->reg[reg] = value;
        break;
    }
    // Mode, output type, pull and output data can all change what a pin reads, so every accepted
    // write settles the port.
    port_settle(port);
}

uint32_t model_exti_read(ModelExtiReg reg) {
    ensure_ready();
    return reg < ModelExtiRegCount ? exti[reg] : 0;
}

void model_exti_write(ModelExtiReg reg, uint32_t value) {
    ensure_ready();
    if (reg >= ModelExtiRegCount) {
        return;
    }
    // Port selects use all 32 bits; the other registers hold one bit per line in the low 16.
    value &=
        reg >= ModelExtiRegPortSelect1 && reg <= ModelExtiRegPortSelect4 ? 0xFFFFFFFFU : 0xFFFFU;
    switch (reg) {
    case ModelExtiRegRisingPending:
    case ModelExtiRegFallingPending:
        exti[reg] &= ~value;
        return;
    case ModelExtiRegInterruptMask: {
        // Only lines going from masked to unmasked are checked: old 0x1 and new 0x3 give 0x2. The
        // new mask must be stored before the loop, since exti_update_irq reads it.
        uint32_t unmasked = value & ~exti[reg];
        exti[reg] = value;
        for (uint32_t line = 0; line < MODEL_EXTI_LINE_COUNT; line++) {
            if (unmasked & (1U << line)) {
                exti_update_irq(line);
            }
        }
        return;
    }
    default:
        exti[reg] = value;
        return;
    }
}

// A null raise restores the NVIC output and drops the context.
void model_exti_set_irq_output(ModelGpioIrqRaise raise, void* context) {
    irq_raise = raise ? raise : irq_to_nvic;
    irq_context = raise ? context : nullptr;
}

void model_gpio_drive(ModelGpioPort* port, uint8_t pin, bool level) {
    ensure_ready();
    if (pin >= MODEL_GPIO_PIN_COUNT) {
        return;
    }
    uint16_t bit = static_cast<uint16_t>(1U << pin);
    port->driven |= bit;
    port->driven_level =
        static_cast<uint16_t>(level ? port->driven_level | bit : port->driven_level & ~bit);
    port_settle(port);
}

void model_gpio_release(ModelGpioPort* port, uint8_t pin) {
    ensure_ready();
    if (pin >= MODEL_GPIO_PIN_COUNT) {
        return;
    }
    // The stale driven_level bit is harmless, as pin_level ignores it while the driven bit is
    // clear.
    port->driven = static_cast<uint16_t>(port->driven & ~(1U << pin));
    port_settle(port);
}

bool model_gpio_get_level(const ModelGpioPort* port, uint8_t pin) {
    ensure_ready();
    return pin < MODEL_GPIO_PIN_COUNT && (port->level & (1U << pin));
}

// Mirrors the output test in pin_level: push-pull always drives, open-drain only while its output
// bit is low.
bool model_gpio_is_driving(const ModelGpioPort* port, uint8_t pin) {
    ensure_ready();
    if (pin >= MODEL_GPIO_PIN_COUNT || field2(port->reg[ModelGpioRegMode], pin) != 1) {
        return false;
    }
    uint32_t bit = 1U << pin;
    bool open_drain = port->reg[ModelGpioRegOutputType] & bit;
    return !open_drain || !(port->reg[ModelGpioRegOutputData] & bit);
}

// Returns the slot index as the handle, or -1 for a null callback, a pin out of range or a full
// table. The current level is not reported, only later changes.
int model_gpio_watch(ModelGpioPort* port, uint8_t pin, ModelGpioWatch callback, void* context) {
    ensure_ready();
    if (!callback || pin >= MODEL_GPIO_PIN_COUNT) {
        return -1;
    }
    for (int i = 0; i < watch_count; i++) {
        if (!watches[i].callback) {
            watches[i] = {port, pin, callback, context};
            return i;
        }
    }
    return -1;
}

// Ignores handles out of range, including the -1 of a failed registration.
void model_gpio_unwatch(int handle) {
    if (handle >= 0 && handle < watch_count) {
        watches[handle] = {};
    }
}

// Also drops all watches, so their owners must register again, but keeps the chosen interrupt
// output.
void model_gpio_reset(void) {
    ports_ready = true;
    for (ModelGpioPort* port : ports) {
        port_power_on(port);
    }
    memset(exti, 0, sizeof(exti));
    for (Watch& w : watches) {
        w = {};
    }
}
