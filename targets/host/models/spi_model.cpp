// SPI1 and SPI2 in master transmit-only mode.
//
// Timing: both controllers run from a 160 MHz kernel clock; the serial clock is that divided by
// 2 << MBR, and a frame of DSIZE + 1 bits follows the previous one without a gap while the FIFO
// has data (the part inserts no idle clocks between frames unless told to). The FIFO holds 16
// frames on SPI1 and 8 on SPI2, as on the part; TXP says there is room for one more.
#include "spi_model.h"

#include <deque>

#include "gpdma_model.h"
#include "model_gpio.h"
#include "sim_cpu.h"

namespace {

constexpr uint64_t kKernelClockHz = 160000000ULL;

struct Pin {
    ModelGpioPort* port;
    uint8_t pin;
    uint8_t alt_fn;
};

struct Frame {
    uint8_t value;
    uint64_t start; // cycle its first bit leaves
    uint64_t end;   // cycle its last bit has left
};

} // namespace

struct ModelSpi {
    uint32_t fifo_depth;
    Pin sck, mosi;
    bool clock_on;
    uint32_t cr1, cfg1, cfg2, sr;
    uint32_t txdr_shadow; // the address DMA channels write to
    std::deque<Frame> queue;
    ModelSpiDeviceByte device;
    void* device_context;
    uint32_t lost, sent;
};

ModelSpi model_spi_1 = {16,
                        {&model_gpio_port_a, 5, 5},
                        {&model_gpio_port_a, 7, 5},
                        false,
                        0,
                        0,
                        0,
                        0,
                        0,
                        {},
                        nullptr,
                        nullptr,
                        0,
                        0};
ModelSpi model_spi_2 = {8,
                        {&model_gpio_port_b, 13, 5},
                        {&model_gpio_port_c, 1, 3},
                        false,
                        0,
                        0,
                        0,
                        0,
                        0,
                        {},
                        nullptr,
                        nullptr,
                        0,
                        0};

namespace {

bool pin_in_alt_fn(const Pin& p) {
    uint32_t mode = (model_gpio_read(p.port, ModelGpioRegMode) >> (p.pin * 2)) & 3U;
    ModelGpioReg afr = p.pin < 8 ? ModelGpioRegAltFnLow : ModelGpioRegAltFnHigh;
    uint32_t af = (model_gpio_read(p.port, afr) >> ((p.pin % 8) * 4)) & 0xFU;
    return mode == 2 && af == p.alt_fn;
}

uint64_t frame_cycles(const ModelSpi* spi) {
    uint32_t bits = (spi->cfg1 & MODEL_SPI_CFG1_DSIZE_MASK) + 1U;
    uint32_t divider = 2U << ((spi->cfg1 & MODEL_SPI_CFG1_MBR_MASK) >> MODEL_SPI_CFG1_MBR_SHIFT);
    // Core cycles per kernel-clock cycle: both run at 160 MHz.
    uint64_t cycles =
        (uint64_t)bits * divider * (SIM_CPU_CYCLES_PER_US * 1000000ULL) / kKernelClockHz;
    return cycles ? cycles : 1;
}

void frame_done(void* context) {
    ModelSpi* spi = static_cast<ModelSpi*>(context);
    // An event of a frame flushed by a disable finds a later frame, or none: it delivers only
    // what has really left.
    while (!spi->queue.empty() && spi->queue.front().end <= sim_time_cycles()) {
        Frame frame = spi->queue.front();
        spi->queue.pop_front();
        spi->sent++;
        if (spi->device && pin_in_alt_fn(spi->sck) && pin_in_alt_fn(spi->mosi)) {
            ModelSpiFormat format = {spi->cfg1, spi->cfg2};
            spi->device(spi->device_context, frame.value, &format);
        }
    }
}

// Frames not yet started sit in the FIFO; the one on the wire is in the shift register.
uint32_t fifo_level(const ModelSpi* spi) {
    uint64_t now = sim_time_cycles();
    uint32_t level = 0;
    for (const Frame& f : spi->queue) {
        if (f.start > now) {
            level++;
        }
    }
    return level;
}

bool running(const ModelSpi* spi) {
    return spi->clock_on && (spi->cr1 & MODEL_SPI_CR1_SPE);
}

void push(ModelSpi* spi, uint8_t value) {
    if (!running(spi) || fifo_level(spi) >= spi->fifo_depth) {
        spi->lost++;
        return;
    }
    uint64_t now = sim_time_cycles();
    uint64_t start = now;
    if (!spi->queue.empty() && spi->queue.back().end > start) {
        start = spi->queue.back().end;
    }
    // Nothing leaves before the master transfer has been started.
    Frame frame = {value, start, start + frame_cycles(spi)};
    spi->queue.push_back(frame);
    spi->sr &= ~(MODEL_SPI_SR_TXC | MODEL_SPI_SR_EOT);
    sim_event_at(frame.end, frame_done, spi);
}

void txdr_port_write(void* context, uint32_t value) {
    ModelSpi* spi = static_cast<ModelSpi*>(context);
    if (spi->clock_on) {
        push(spi, (uint8_t)value);
    }
}

void map_port(ModelSpi* spi) {
    model_gpdma_map_port(&spi->txdr_shadow, nullptr, txdr_port_write, spi);
}

} // namespace

uint32_t model_spi_read(ModelSpi* spi, ModelSpiReg reg) {
    if (!spi->clock_on) {
        return 0;
    }
    switch (reg) {
    case ModelSpiRegCr1:
        return spi->cr1;
    case ModelSpiRegCfg1:
        return spi->cfg1;
    case ModelSpiRegCfg2:
        return spi->cfg2;
    case ModelSpiRegSr: {
        uint32_t sr = spi->sr;
        if (running(spi) && fifo_level(spi) < spi->fifo_depth) {
            sr |= MODEL_SPI_SR_TXP;
        }
        if (spi->queue.empty()) {
            sr |= MODEL_SPI_SR_TXC;
            if (spi->cr1 & MODEL_SPI_CR1_CSTART) {
                sr |= MODEL_SPI_SR_EOT;
            }
        }
        return sr;
    }
    default:
        return 0;
    }
}

void model_spi_write(ModelSpi* spi, ModelSpiReg reg, uint32_t value) {
    if (!spi->clock_on) {
        return;
    }
    switch (reg) {
    case ModelSpiRegCr1:
        if (!(value & MODEL_SPI_CR1_SPE)) {
            // Disabling flushes the FIFO; a frame on the wire is cut off and never arrives.
            spi->queue.clear();
            value &= ~MODEL_SPI_CR1_CSTART;
        }
        spi->cr1 = value & (MODEL_SPI_CR1_SPE | MODEL_SPI_CR1_CSTART);
        break;
    case ModelSpiRegCfg1:
        if (!(spi->cr1 & MODEL_SPI_CR1_SPE)) {
            spi->cfg1 = value;
        }
        break;
    case ModelSpiRegCfg2:
        if (!(spi->cr1 & MODEL_SPI_CR1_SPE)) {
            spi->cfg2 = value;
        }
        break;
    case ModelSpiRegIfcr:
        spi->sr &= ~(value & (MODEL_SPI_IFCR_EOTC | MODEL_SPI_IFCR_OVRC));
        break;
    case ModelSpiRegTxdr:
        push(spi, (uint8_t)value);
        break;
    default:
        break;
    }
}

void model_spi_set_clock_enabled(ModelSpi* spi, bool enabled) {
    spi->clock_on = enabled;
    map_port(spi);
}

bool model_spi_clock_enabled(ModelSpi* spi) {
    return spi->clock_on;
}

volatile void* model_spi_txdr_address(ModelSpi* spi) {
    map_port(spi);
    return &spi->txdr_shadow;
}

void model_spi_attach(ModelSpi* spi, ModelSpiDeviceByte byte, void* context) {
    spi->device = byte;
    spi->device_context = context;
}

uint32_t model_spi_lost(ModelSpi* spi) {
    return spi->lost;
}

uint32_t model_spi_sent(ModelSpi* spi) {
    return spi->sent;
}

void model_spi_reset(ModelSpi* spi) {
    spi->clock_on = false;
    spi->cr1 = spi->cfg1 = spi->cfg2 = spi->sr = 0;
    // Delivery events of a former run may still be due; they find an empty queue.
    spi->queue.clear();
    spi->lost = spi->sent = 0;
}
