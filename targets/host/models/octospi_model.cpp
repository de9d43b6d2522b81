// OCTOSPI1 in indirect-write mode with an unlimited data length: every byte written to the data
// register (by the processor or a DMA channel) joins the FIFO and leaves on the lines at two bits
// a clock, the pair on IO1/IO0 taken from bits 7/6, 5/4, 3/2, 1/0 in turn. While the FIFO is
// empty the port stops its clock and waits (the part does the same with an unlimited length).
//
// Timing: the 160 MHz kernel clock divided by PRESCALER + 1; a byte takes four clocks. Bytes are
// handed to the device in runs of up to 16 at the time the last of them has left; the FIFO is
// refilled by its DMA request whenever at least the threshold's bytes are free.
#include "octospi_model.h"

#include <deque>

#include "gpdma_model.h"
#include "model_gpio.h"
#include "sim_cpu.h"

namespace {

constexpr uint32_t kRunBytes = 16;
constexpr uint32_t kAltFn = 10;

struct Octospi {
    bool clock_on;
    uint32_t reg[ModelOctospiRegCount];
    std::deque<uint8_t> fifo;
    uint32_t in_flight; // bytes of the FIFO's head on the wire now
    uint32_t generation;
    uint32_t dr_shadow;
    const ModelOctospiDeviceOps* ops;
    void* context;
    uint64_t sent;
};

Octospi O;

bool pin_ok(ModelGpioPort* port, uint8_t pin) {
    uint32_t mode = (model_gpio_read(port, ModelGpioRegMode) >> (pin * 2)) & 3U;
    ModelGpioReg afr = pin < 8 ? ModelGpioRegAltFnLow : ModelGpioRegAltFnHigh;
    uint32_t af = (model_gpio_read(port, afr) >> ((pin % 8) * 4)) & 0xFU;
    return mode == 2 && af == kAltFn;
}

bool wired(void) {
    return pin_ok(&model_gpio_port_b, 10) && pin_ok(&model_gpio_port_b, 1) &&
           pin_ok(&model_gpio_port_b, 0);
}

bool enabled(void) {
    return O.clock_on && (O.reg[ModelOctospiRegCr] & MODEL_OCTOSPI_CR_EN);
}

// Indirect write, data phase only, on two lines.
bool two_line_write(void) {
    uint32_t ccr = O.reg[ModelOctospiRegCcr];
    return (O.reg[ModelOctospiRegCr] & MODEL_OCTOSPI_CR_FMODE_MASK) == 0 &&
           (ccr & (MODEL_OCTOSPI_CCR_IMODE_MASK | MODEL_OCTOSPI_CCR_ADMODE_MASK |
                   MODEL_OCTOSPI_CCR_ABMODE_MASK)) == 0 &&
           (ccr & MODEL_OCTOSPI_CCR_DMODE_MASK) == (2U << MODEL_OCTOSPI_CCR_DMODE_SHIFT) &&
           (O.reg[ModelOctospiRegTcr] & MODEL_OCTOSPI_TCR_DCYC_MASK) == 0;
}

uint64_t byte_cycles(void) {
    uint32_t prescaler = (O.reg[ModelOctospiRegDcr2] & 0xFFU) + 1U;
    // Kernel clock and core clock are both 160 MHz: four port clocks a byte.
    return 4ULL * prescaler;
}

uint32_t threshold(void) {
    return ((O.reg[ModelOctospiRegCr] & MODEL_OCTOSPI_CR_FTHRES_MASK) >>
            MODEL_OCTOSPI_CR_FTHRES_SHIFT) +
           1U;
}

void run_done(void* context);

void start_run(void) {
    if (O.in_flight != 0 || O.fifo.empty() || !enabled()) {
        return;
    }
    O.in_flight = O.fifo.size() < kRunBytes ? (uint32_t)O.fifo.size() : kRunBytes;
    sim_event_after_cycles(O.in_flight * byte_cycles(), run_done, (void*)(uintptr_t)O.generation);
}

void refill(void) {
    if (!enabled() || !(O.reg[ModelOctospiRegCr] & MODEL_OCTOSPI_CR_DMAEN)) {
        return;
    }
    while (MODEL_OCTOSPI_FIFO_BYTES - O.fifo.size() >= threshold()) {
        if (!model_gpdma_request(MODEL_GPDMA_REQUEST_OCTOSPI1)) {
            break;
        }
    }
}

void deliver(uint8_t byte) {
    O.sent++;
    if (!O.ops || !wired() || !two_line_write()) {
        return;
    }
    for (int shift = 6; shift >= 0; shift -= 2) {
        O.ops->clock(O.context, (byte >> shift) & 1U, (byte >> (shift + 1)) & 1U);
    }
}

void run_done(void* context) {
    if ((uint32_t)(uintptr_t)context != O.generation) {
        return;
    }
    for (uint32_t i = 0; i < O.in_flight && !O.fifo.empty(); i++) {
        deliver(O.fifo.front());
        O.fifo.pop_front();
    }
    O.in_flight = 0;
    refill();
    if (O.fifo.empty()) {
        if (O.ops && O.ops->idle) {
            O.ops->idle(O.context);
        }
        return;
    }
    start_run();
}

void push(uint32_t value, uint32_t width) {
    if (!enabled()) {
        return;
    }
    for (uint32_t i = 0; i < width; i++) {
        if (O.fifo.size() < MODEL_OCTOSPI_FIFO_BYTES) {
            O.fifo.push_back((uint8_t)(value >> (8 * i)));
        }
    }
    start_run();
}

void dr_port_write(void* context, uint32_t value, uint32_t width) {
    (void)context;
    push(value, width);
}

void on_dma_enabled(void* context) {
    (void)context;
    refill();
    start_run();
}

void map(void) {
    model_gpdma_map_port_sized(&O.dr_shadow, dr_port_write, nullptr);
    model_gpdma_on_enable(MODEL_GPDMA_REQUEST_OCTOSPI1, on_dma_enabled, nullptr);
}

void abort_all(void) {
    O.fifo.clear();
    O.in_flight = 0;
    O.generation++;
}

} // namespace

uint32_t model_octospi_read(ModelOctospiReg reg) {
    if (!O.clock_on || reg >= ModelOctospiRegCount) {
        return 0;
    }
    if (reg == ModelOctospiRegSr) {
        uint32_t sr = (uint32_t)O.fifo.size() << MODEL_OCTOSPI_SR_FLEVEL_SHIFT;
        if (MODEL_OCTOSPI_FIFO_BYTES - O.fifo.size() >= threshold()) {
            sr |= MODEL_OCTOSPI_SR_FTF;
        }
        if (!O.fifo.empty()) {
            sr |= MODEL_OCTOSPI_SR_BUSY;
        }
        return sr;
    }
    if (reg == ModelOctospiRegFcr || reg == ModelOctospiRegDr) {
        return 0;
    }
    return O.reg[reg];
}

void model_octospi_write(ModelOctospiReg reg, uint32_t value) {
    if (!O.clock_on || reg >= ModelOctospiRegCount) {
        return;
    }
    switch (reg) {
    case ModelOctospiRegSr:
    case ModelOctospiRegFcr:
        return;
    case ModelOctospiRegDr:
        push(value, 4);
        return;
    case ModelOctospiRegCr:
        if (value & MODEL_OCTOSPI_CR_ABORT) {
            abort_all();
            value &= ~MODEL_OCTOSPI_CR_ABORT;
        }
        O.reg[reg] = value;
        if (!(value & MODEL_OCTOSPI_CR_EN)) {
            abort_all();
        }
        map();
        refill();
        start_run();
        return;
    default:
        // Configuration is fixed while the port is enabled, as on the part.
        if (!(O.reg[ModelOctospiRegCr] & MODEL_OCTOSPI_CR_EN)) {
            O.reg[reg] = value;
        }
        return;
    }
}

void model_octospi_write_data(uint32_t value, uint32_t width) {
    if (O.clock_on && (width == 1 || width == 2 || width == 4)) {
        push(value, width);
    }
}

void model_octospi_set_clock_enabled(bool enabled_now) {
    O.clock_on = enabled_now;
    if (enabled_now) {
        map();
    }
}

bool model_octospi_clock_enabled(void) {
    return O.clock_on;
}

volatile void* model_octospi_dr_address(void) {
    map();
    return &O.dr_shadow;
}

void model_octospi_attach(const ModelOctospiDeviceOps* ops, void* context) {
    O.ops = ops;
    O.context = context;
}

uint64_t model_octospi_bytes_sent(void) {
    return O.sent;
}

void model_octospi_reset(void) {
    abort_all();
    O.clock_on = false;
    for (uint32_t& r : O.reg) {
        r = 0;
    }
    O.sent = 0;
}
