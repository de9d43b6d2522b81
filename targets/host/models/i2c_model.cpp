// STM32U5 I2C controller in master mode, with the bus and the targets on it.
//
// Timing: one SCL period is (SCLL + 1 + SCLH + 1) x (PRESC + 1) kernel-clock cycles (the
// reference manual's formula without the synchronisation delays); with the driver's 0x10F02A89
// on the 160 MHz PCLK1 that is 2.26 us (about 440 kHz). A START or a STOP takes one period, an
// address or data byte with its acknowledge nine.
//
// Flags follow the part: TXIS asks for the next byte while the counter has bytes left; RXNE
// holds a received byte (the clock stretches until RXDR is read); at the end of the count TCR is
// set with RELOAD, a STOP follows with AUTOEND, otherwise TC stretches the clock until software
// writes START (a repeated start) or STOP. A missing acknowledge sets NACKF and sends a STOP on
// its own. Clearing PE resets the state machine and the flags.
#include "i2c_model.h"

#include <cstdio>
#include <string>

#include "model_gpio.h"
#include "sim_cpu.h"

namespace {

constexpr uint32_t kKernelClockHz[4] = {160000000U, 160000000U, 16000000U, 4000000U};
constexpr size_t kWireLogLimit = 8192;
constexpr uint8_t kSclPin = 8;
constexpr uint8_t kSdaPin = 9;
constexpr uint32_t kAltFnI2c = 4;

enum class Phase : uint8_t {
    Idle,     // no transfer of ours on the bus
    Address,  // START and the address byte on the wire
    Write,    // a data byte going out
    Read,     // a data byte coming in
    WaitTx,   // TXIS: stretched until TXDR is written
    WaitRx,   // RXNE with more to come: stretched until RXDR is read
    Reload,   // TCR: stretched until the counter is programmed again
    Complete, // TC: stretched until START or STOP
    Stopping, // the STOP condition on the wire
};

enum class Step : uint8_t { None, AddressDone, WriteDone, ReadDone, StopDone };

struct Target {
    const ModelI2cTargetOps* ops;
    void* context;
};

} // namespace

struct ModelI2c {
    bool clock_on;
    uint8_t kernel_clock;
    uint32_t cr1, cr2, oar1, oar2, timingr, timeoutr, isr;
    uint8_t rxdr, txdr;
    Phase phase;
    uint32_t remaining;
    bool reading;
    Target* open; // the target that acknowledged its address and has not seen the end yet
    bool start_pending;
    Step step;     // what the scheduled event completes
    Step deferred; // a step that could not end while SCL was held
    SimEventId event;
    bool bus_held, clock_held;
    Target targets[128];
    std::string wire;
};

ModelI2c model_i2c_1;

namespace {

void wire(ModelI2c* i2c, const char* entry) {
    if (!i2c->wire.empty()) {
        i2c->wire += ' ';
    }
    i2c->wire += entry;
    if (i2c->wire.size() > kWireLogLimit) {
        i2c->wire.erase(0, i2c->wire.size() - kWireLogLimit);
    }
}

uint64_t scl_period_ns(const ModelI2c* i2c) {
    uint32_t t = i2c->timingr;
    uint64_t presc = ((t >> 28) & 0xFU) + 1;
    uint64_t low = (t & 0xFFU) + 1;
    uint64_t high = ((t >> 8) & 0xFFU) + 1;
    uint64_t cycles = (low + high) * presc;
    return (cycles * 1000000000ULL + kKernelClockHz[i2c->kernel_clock & 3] - 1) /
           kKernelClockHz[i2c->kernel_clock & 3];
}

void on_event(void* context);

void schedule(ModelI2c* i2c, Step step, uint32_t periods) {
    i2c->step = step;
    i2c->event = sim_event_after_ns(scl_period_ns(i2c) * periods, on_event, i2c);
}

void cancel(ModelI2c* i2c) {
    if (i2c->event) {
        sim_event_cancel(i2c->event);
    }
    i2c->event = 0;
    i2c->step = Step::None;
    i2c->deferred = Step::None;
}

bool pins_connected(void) {
    ModelGpioPort* port = &model_gpio_port_b;
    uint32_t mode = model_gpio_read(port, ModelGpioRegMode);
    uint32_t otype = model_gpio_read(port, ModelGpioRegOutputType);
    uint32_t af = model_gpio_read(port, ModelGpioRegAltFnHigh);
    for (uint8_t pin : {kSclPin, kSdaPin}) {
        if (((mode >> (2 * pin)) & 3U) != 2U || ((otype >> pin) & 1U) != 1U ||
            ((af >> (4 * (pin - 8))) & 0xFU) != kAltFnI2c) {
            return false;
        }
    }
    return true;
}

uint32_t nbytes(const ModelI2c* i2c) {
    return (i2c->cr2 & MODEL_I2C_CR2_NBYTES_MASK) >> MODEL_I2C_CR2_NBYTES_SHIFT;
}

void log_count(ModelI2c* i2c) {
    char entry[16];
    char mode = (i2c->cr2 & MODEL_I2C_CR2_RELOAD)    ? 'R'
                : (i2c->cr2 & MODEL_I2C_CR2_AUTOEND) ? 'A'
                                                     : 'S';
    snprintf(entry, sizeof(entry), "#%u%c", (unsigned)nbytes(i2c), mode);
    wire(i2c, entry);
}

Target* current_target(ModelI2c* i2c) {
    if (i2c->cr2 & MODEL_I2C_CR2_ADD10) {
        return nullptr;
    }
    Target* t = &i2c->targets[(i2c->cr2 >> 1) & 0x7FU];
    return t->ops ? t : nullptr;
}

void end_target(ModelI2c* i2c) {
    Target* t = i2c->open;
    i2c->open = nullptr;
    if (t && t->ops && t->ops->stop) {
        t->ops->stop(t->context);
    }
}

void begin_stop(ModelI2c* i2c) {
    i2c->phase = Phase::Stopping;
    schedule(i2c, Step::StopDone, 1);
}

void end_of_count(ModelI2c* i2c) {
    if (i2c->cr2 & MODEL_I2C_CR2_RELOAD) {
        i2c->phase = Phase::Reload;
        i2c->isr |= MODEL_I2C_ISR_TCR;
    } else if (i2c->cr2 & MODEL_I2C_CR2_AUTOEND) {
        begin_stop(i2c);
    } else {
        i2c->phase = Phase::Complete;
        i2c->isr |= MODEL_I2C_ISR_TC;
    }
}

void continue_transfer(ModelI2c* i2c) {
    if (i2c->remaining == 0) {
        end_of_count(i2c);
    } else if (!i2c->reading) {
        i2c->phase = Phase::WaitTx;
        i2c->isr |= MODEL_I2C_ISR_TXIS;
    } else if (i2c->isr & MODEL_I2C_ISR_RXNE) {
        i2c->phase = Phase::WaitRx;
    } else {
        i2c->phase = Phase::Read;
        schedule(i2c, Step::ReadDone, 9);
    }
}

void begin_start(ModelI2c* i2c) {
    if (i2c->bus_held && i2c->phase == Phase::Idle) {
        i2c->start_pending = true;
        return;
    }
    end_target(i2c); // a repeated start ends the previous transaction
    i2c->start_pending = false;
    i2c->isr &= ~MODEL_I2C_ISR_TC;
    i2c->isr |= MODEL_I2C_ISR_BUSY;
    i2c->reading = (i2c->cr2 & MODEL_I2C_CR2_RD_WRN) != 0;
    i2c->remaining = nbytes(i2c);
    wire(i2c, "S");
    log_count(i2c);
    i2c->phase = Phase::Address;
    schedule(i2c, Step::AddressDone, (i2c->cr2 & MODEL_I2C_CR2_ADD10) ? 19 : 10);
}

void address_done(ModelI2c* i2c) {
    Target* t = current_target(i2c);
    bool ack = pins_connected() && t && (!t->ops->start || t->ops->start(t->context, i2c->reading));
    char entry[16];
    snprintf(entry, sizeof(entry), "A%02X%c%c", (unsigned)((i2c->cr2 >> 1) & 0x7FU),
             i2c->reading ? 'r' : 'w', ack ? '+' : '-');
    wire(i2c, entry);
    if (!ack) {
        i2c->isr |= MODEL_I2C_ISR_NACKF;
        begin_stop(i2c);
        return;
    }
    i2c->open = t;
    continue_transfer(i2c);
}

void write_done(ModelI2c* i2c) {
    Target* t = i2c->open;
    bool ack = pins_connected() && t && t->ops->write && t->ops->write(t->context, i2c->txdr);
    char entry[16];
    snprintf(entry, sizeof(entry), "W%02X%s", i2c->txdr, ack ? "" : "-");
    wire(i2c, entry);
    i2c->isr |= MODEL_I2C_ISR_TXE;
    i2c->remaining--;
    if (!ack) {
        i2c->isr |= MODEL_I2C_ISR_NACKF;
        begin_stop(i2c);
        return;
    }
    continue_transfer(i2c);
}

void read_done(ModelI2c* i2c) {
    Target* t = i2c->open;
    uint8_t byte = (pins_connected() && t && t->ops->read) ? t->ops->read(t->context) : 0xFF;
    i2c->remaining--;
    // The master leaves the last byte before a STOP or restart unacknowledged.
    bool last = i2c->remaining == 0 && !(i2c->cr2 & MODEL_I2C_CR2_RELOAD);
    char entry[16];
    snprintf(entry, sizeof(entry), "R%02X%s", byte, last ? "-" : "");
    wire(i2c, entry);
    i2c->rxdr = byte;
    i2c->isr |= MODEL_I2C_ISR_RXNE;
    if (i2c->remaining == 0) {
        end_of_count(i2c);
    } else {
        i2c->phase = Phase::WaitRx;
    }
}

void stop_done(ModelI2c* i2c) {
    wire(i2c, "P");
    end_target(i2c);
    i2c->isr |= MODEL_I2C_ISR_STOPF;
    i2c->isr &= ~MODEL_I2C_ISR_BUSY;
    i2c->phase = Phase::Idle;
    if (i2c->start_pending) {
        begin_start(i2c); // START written during the STOP goes out once the bus is free
    }
}

void run_step(ModelI2c* i2c, Step step) {
    switch (step) {
    case Step::AddressDone:
        address_done(i2c);
        break;
    case Step::WriteDone:
        write_done(i2c);
        break;
    case Step::ReadDone:
        read_done(i2c);
        break;
    case Step::StopDone:
        stop_done(i2c);
        break;
    case Step::None:
        break;
    }
}

void on_event(void* context) {
    auto* i2c = static_cast<ModelI2c*>(context);
    Step step = i2c->step;
    i2c->event = 0;
    i2c->step = Step::None;
    if (i2c->clock_held || !i2c->clock_on) {
        i2c->deferred = step;
        return;
    }
    run_step(i2c, step);
}

void resume_deferred(ModelI2c* i2c) {
    if (i2c->deferred != Step::None && !i2c->clock_held && i2c->clock_on) {
        Step step = i2c->deferred;
        i2c->deferred = Step::None;
        schedule(i2c, step, 1);
    }
}

void controller_reset(ModelI2c* i2c) {
    end_target(i2c);
    cancel(i2c);
    i2c->phase = Phase::Idle;
    i2c->isr = MODEL_I2C_ISR_TXE;
    i2c->remaining = 0;
    i2c->start_pending = false;
}

void write_cr2(ModelI2c* i2c, uint32_t value) {
    bool start = value & MODEL_I2C_CR2_START;
    bool stop = value & MODEL_I2C_CR2_STOP;
    i2c->cr2 = value & ~(MODEL_I2C_CR2_START | MODEL_I2C_CR2_STOP);
    if (!(i2c->cr1 & MODEL_I2C_CR1_PE)) {
        return;
    }
    if (i2c->phase == Phase::Reload && !start) {
        i2c->isr &= ~MODEL_I2C_ISR_TCR;
        i2c->remaining = nbytes(i2c);
        log_count(i2c);
        continue_transfer(i2c);
        return;
    }
    if (start && i2c->phase == Phase::Stopping) {
        i2c->start_pending = true;
    } else if (start && (i2c->phase == Phase::Idle || i2c->phase == Phase::Complete)) {
        begin_start(i2c);
    } else if (stop && i2c->phase == Phase::Complete) {
        i2c->isr &= ~MODEL_I2C_ISR_TC;
        begin_stop(i2c);
    }
}

} // namespace

uint32_t model_i2c_read(ModelI2c* i2c, ModelI2cReg reg) {
    if (!i2c->clock_on) {
        return 0;
    }
    switch (reg) {
    case ModelI2cRegCr1:
        return i2c->cr1;
    case ModelI2cRegCr2:
        return i2c->cr2;
    case ModelI2cRegOar1:
        return i2c->oar1;
    case ModelI2cRegOar2:
        return i2c->oar2;
    case ModelI2cRegTimingr:
        return i2c->timingr;
    case ModelI2cRegTimeoutr:
        return i2c->timeoutr;
    case ModelI2cRegIsr: {
        uint32_t isr = i2c->isr;
        if (i2c->bus_held && (i2c->cr1 & MODEL_I2C_CR1_PE)) {
            isr |= MODEL_I2C_ISR_BUSY;
        }
        return isr;
    }
    case ModelI2cRegRxdr: {
        uint8_t byte = i2c->rxdr;
        i2c->isr &= ~MODEL_I2C_ISR_RXNE;
        if (i2c->phase == Phase::WaitRx) {
            i2c->phase = Phase::Read;
            schedule(i2c, Step::ReadDone, 9);
        }
        return byte;
    }
    case ModelI2cRegTxdr:
        return i2c->txdr;
    case ModelI2cRegIcr:
    case ModelI2cRegCount:
        break;
    }
    return 0;
}

void model_i2c_write(ModelI2c* i2c, ModelI2cReg reg, uint32_t value) {
    if (!i2c->clock_on) {
        return;
    }
    switch (reg) {
    case ModelI2cRegCr1: {
        bool was_on = i2c->cr1 & MODEL_I2C_CR1_PE;
        i2c->cr1 = value;
        if (was_on && !(value & MODEL_I2C_CR1_PE)) {
            controller_reset(i2c);
        }
        break;
    }
    case ModelI2cRegCr2:
        write_cr2(i2c, value);
        break;
    case ModelI2cRegOar1:
        i2c->oar1 = value;
        break;
    case ModelI2cRegOar2:
        i2c->oar2 = value;
        break;
    case ModelI2cRegTimingr:
        if (!(i2c->cr1 & MODEL_I2C_CR1_PE)) {
            i2c->timingr = value;
        }
        break;
    case ModelI2cRegTimeoutr:
        i2c->timeoutr = value;
        break;
    case ModelI2cRegIcr:
        i2c->isr &= ~(value & (MODEL_I2C_ICR_NACKCF | MODEL_I2C_ICR_STOPCF));
        break;
    case ModelI2cRegTxdr:
        i2c->txdr = (uint8_t)value;
        i2c->isr &= ~MODEL_I2C_ISR_TXE;
        if (i2c->phase == Phase::WaitTx) {
            i2c->isr &= ~MODEL_I2C_ISR_TXIS;
            i2c->phase = Phase::Write;
            schedule(i2c, Step::WriteDone, 9);
        }
        break;
    case ModelI2cRegIsr:
    case ModelI2cRegRxdr:
    case ModelI2cRegCount:
        break;
    }
}

void model_i2c_set_clock_enabled(ModelI2c* i2c, bool enabled) {
    i2c->clock_on = enabled;
    resume_deferred(i2c);
}

bool model_i2c_clock_enabled(ModelI2c* i2c) {
    return i2c->clock_on;
}

void model_i2c_set_kernel_clock(ModelI2c* i2c, uint8_t source) {
    i2c->kernel_clock = source & 3U;
}

uint8_t model_i2c_kernel_clock(ModelI2c* i2c) {
    return i2c->kernel_clock;
}

void model_i2c_attach(ModelI2c* i2c, uint8_t address_7bit, const ModelI2cTargetOps* ops,
                      void* context) {
    i2c->targets[address_7bit & 0x7FU] = Target{ops, context};
}

void model_i2c_set_bus_held(ModelI2c* i2c, bool held) {
    i2c->bus_held = held;
    if (!held && i2c->start_pending && i2c->phase == Phase::Idle) {
        begin_start(i2c);
    }
}

void model_i2c_set_clock_held(ModelI2c* i2c, bool held) {
    i2c->clock_held = held;
    resume_deferred(i2c);
}

const char* model_i2c_wire_log(ModelI2c* i2c) {
    return i2c->wire.c_str();
}

void model_i2c_wire_log_clear(ModelI2c* i2c) {
    i2c->wire.clear();
}

void model_i2c_reset(ModelI2c* i2c) {
    // Called at power-on, after the simulated processor's reset: earlier event ids are void.
    i2c->event = 0;
    i2c->step = Step::None;
    i2c->deferred = Step::None;
    i2c->open = nullptr;
    i2c->clock_on = false;
    i2c->kernel_clock = 0;
    i2c->cr1 = i2c->cr2 = i2c->oar1 = i2c->oar2 = i2c->timingr = i2c->timeoutr = 0;
    i2c->rxdr = i2c->txdr = 0;
    i2c->isr = MODEL_I2C_ISR_TXE;
    i2c->phase = Phase::Idle;
    i2c->remaining = 0;
    i2c->reading = false;
    i2c->start_pending = false;
    i2c->wire.clear();
}

void model_i2c_reset_all(ModelI2c* i2c) {
    model_i2c_reset(i2c);
    for (Target& t : i2c->targets) {
        t = Target{nullptr, nullptr};
    }
    i2c->bus_held = false;
    i2c->clock_held = false;
}
