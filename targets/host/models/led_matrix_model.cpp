// The front display's LED drivers, scan and matrix.
//
// The chips (this board's substitute for the real parts): each holds a 16-bit shift register; the
// nine form one chain, the chain's input chip at SDI. A command is the number of shift clocks LE
// stays high at the end of a word; it is decoded when LE falls (at a clock with LE low, or when
// the port stops its clock and its lines rest low). DataLatch (1) stores every chip's word at the
// write address and advances it; the 384th store completes a frame, which the chips then show.
// Vsync (3) starts a new frame at address 0. Preactive (14) arms one configuration write;
// WriteCfg1..4 (4, 6, 8, 10) store every chip's word as that register; EnOp (12) and DisOp (13)
// switch the outputs. Reads, the debug write and the self test have no effect here.
//
// Frame memory: address a holds scan line a / 16, channel a % 16 of each chip. Panel wiring: the
// word sent j-th (0..8) of a group of nine reaches chip j; chips 3g, 3g + 1, 3g + 2 drive the
// blue, green and red LEDs of group g, whose scan line l lights column l + (2 - g) x 24; channel
// c lights row 15 - c for c < 8, else c - 8. A chip configured for other than 24 scan lines
// leaves the panel dark.
//
// Scan: the 8-bit shift register on SPI2 feeds three 1-of-8 line decoders: bit 0 enables A
// (lines 0-7), bit 1 B (8-15), bit 6 C (16-23); bits 4, 3, 2 are the address (weights 1, 2, 4).
// A code that enables no decoder, or more than one, drives no line. A latched code drives its
// line during the next line period. A line lights only with the greyscale clock running. The
// shift register is powered from the panel's supply, like the chips.
#include "led_matrix_model.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "model_gpio.h"
#include "octospi_model.h"
#include "sim_cpu.h"
#include "spi_model.h"
#include "tim_model.h"

namespace {

constexpr uint32_t kAddresses = 384;
constexpr uint8_t kPowerPin = 12; // PB12

struct Chips {
    uint16_t shift[MODEL_LED_CHIPS];
    uint32_t le_clocks;
    uint16_t cfg[4][MODEL_LED_CHIPS];
    bool preactive;
    bool enabled;
    uint32_t address;
    uint16_t write[MODEL_LED_CHIPS][kAddresses];
    uint16_t shown[MODEL_LED_CHIPS][kAddresses];
};

struct State {
    bool attached;
    bool powered;
    Chips chips;
    uint8_t scan_shift, scan_out;
    uint32_t cycle_mask; // lines driven with greyscale clock in the cycle under way
    uint32_t cycle_count;
    int8_t pending_line; // driven during the current period
    bool pending_ok;
    uint32_t driven;
    ModelLedMatrixStats stats;
    ModelLedMatrixChanged changed;
    void* changed_context;
    int watch;
};

State S;
std::vector<uint64_t> frame_starts;
constexpr size_t kFrameStartsKept = 4096;

void notify(void) {
    if (S.changed) {
        S.changed(S.changed_context);
    }
}

bool panel_lit(void) {
    return S.powered && S.chips.enabled && S.driven != 0 &&
           (S.chips.cfg[ModelLedCfg1][0] >> 8 & 0x1FU) == MODEL_LED_SCAN_LINES - 1U;
}

void chips_power_on(void) {
    memset(&S.chips, 0, sizeof(S.chips));
}

void command(uint32_t clocks) {
    Chips& c = S.chips;
    S.stats.commands[clocks < 16 ? clocks : 15]++;
    switch (clocks) {
    case 1:
        if (c.address >= kAddresses) {
            S.stats.lost_latches++;
            return;
        }
        for (uint32_t i = 0; i < MODEL_LED_CHIPS; i++) {
            c.write[i][c.address] = c.shift[i];
        }
        if (c.address == 0 && frame_starts.size() < kFrameStartsKept) {
            frame_starts.push_back(sim_time_ns());
        }
        if (++c.address == kAddresses) {
            c.address = 0;
            S.stats.frames++;
            bool differs = memcmp(c.shown, c.write, sizeof(c.shown)) != 0;
            memcpy(c.shown, c.write, sizeof(c.shown));
            if (differs && panel_lit()) {
                notify();
            }
        }
        return;
    case 3:
        S.stats.vsyncs++;
        c.address = 0;
        return;
    case 4:
    case 6:
    case 8:
    case 10:
        if (c.preactive) {
            bool was_lit = panel_lit();
            for (uint32_t i = 0; i < MODEL_LED_CHIPS; i++) {
                c.cfg[(clocks - 4) / 2][i] = c.shift[i];
            }
            if (was_lit != panel_lit()) {
                notify();
            }
        }
        c.preactive = false;
        return;
    case 12:
    case 13: {
        bool was_lit = panel_lit();
        c.enabled = clocks == 12;
        if (was_lit != panel_lit()) {
            notify();
        }
        return;
    }
    case 14:
        c.preactive = true;
        return;
    default:
        return;
    }
}

void on_clock(void* context, bool sdi, bool le) {
    (void)context;
    if (!S.powered) {
        return;
    }
    Chips& c = S.chips;
    if (!le && c.le_clocks) {
        command(c.le_clocks);
        c.le_clocks = 0;
    }
    // Chip 0 sits at the far end: each chip's top bit moves on to the chip before it.
    for (uint32_t i = 0; i + 1 < MODEL_LED_CHIPS; i++) {
        c.shift[i] = (uint16_t)(c.shift[i] << 1 | c.shift[i + 1] >> 15);
    }
    c.shift[MODEL_LED_CHIPS - 1] = (uint16_t)(c.shift[MODEL_LED_CHIPS - 1] << 1 | (sdi ? 1U : 0U));
    if (le) {
        c.le_clocks++;
    }
}

void on_idle(void* context) {
    (void)context;
    if (S.powered && S.chips.le_clocks) {
        command(S.chips.le_clocks);
        S.chips.le_clocks = 0;
    }
}

const ModelOctospiDeviceOps octospi_ops = {on_clock, on_idle};

void on_scan_byte(void* context, uint8_t byte, const ModelSpiFormat* format) {
    (void)context;
    (void)format;
    S.scan_shift = byte;
}

int8_t decode_line(uint8_t code) {
    uint32_t enables = (code & 1U ? 1U : 0U) + (code & 2U ? 1U : 0U) + (code & 0x40U ? 1U : 0U);
    if (enables != 1) {
        return -1;
    }
    uint32_t address = (code >> 4 & 1U) | (code >> 3 & 1U) << 1 | (code >> 2 & 1U) << 2;
    uint32_t base = code & 1U ? 0U : code & 2U ? 8U : 16U;
    return (int8_t)(base + address);
}

// End of a line period: the line driven in it counts for the current scan cycle, the latched
// code takes over. What the matrix shows changes once per cycle of 24 lines, as the eye sees it.
void on_latch(void* context, bool greyscale_ok, bool running) {
    (void)context;
    uint32_t driven = S.driven;
    if (!running) {
        S.pending_line = -1;
        S.cycle_mask = 0;
        S.cycle_count = 0;
        driven = 0;
    } else {
        if (S.pending_ok && S.pending_line >= 0) {
            S.cycle_mask |= 1U << S.pending_line;
        }
        S.scan_out = S.scan_shift;
        S.pending_line = decode_line(S.scan_out);
        S.pending_ok = greyscale_ok;
        if (++S.cycle_count == MODEL_LED_SCAN_LINES) {
            driven = S.cycle_mask;
            S.cycle_mask = 0;
            S.cycle_count = 0;
        }
    }
    if (driven != S.driven) {
        bool was_lit = panel_lit();
        S.driven = driven;
        if (was_lit || panel_lit()) {
            notify();
        }
    }
}

void on_power(ModelGpioPort* port, uint8_t pin, bool level, void* context) {
    (void)port;
    (void)pin;
    (void)context;
    if (level == S.powered) {
        return;
    }
    bool was_lit = panel_lit();
    S.powered = level;
    if (!level) {
        // The scan shift register sits on the panel's supply too.
        chips_power_on();
        S.scan_shift = S.scan_out = 0;
        S.pending_line = -1;
    }
    if (was_lit != panel_lit()) {
        notify();
    }
}

// The chip, scan line and channel behind a pixel.
void locate(uint32_t x, uint32_t y, uint32_t* group, uint32_t* address, uint32_t* line) {
    *group = 2U - x / 24U;
    *line = x % 24U;
    uint32_t channel = y >= 8U ? 15U - y : y + 8U;
    *address = *line * 16U + channel;
}

} // namespace

void model_led_matrix_power_on(void) {
    if (S.watch >= 0 && S.attached) {
        model_gpio_unwatch(S.watch);
    }
    ModelLedMatrixChanged changed = S.changed;
    void* changed_context = S.changed_context;
    memset(&S, 0, sizeof(S));
    frame_starts.clear();
    S.changed = changed;
    S.changed_context = changed_context;
    S.pending_line = -1;
    S.attached = true;
    S.powered = model_gpio_get_level(&model_gpio_port_b, kPowerPin);
    S.watch = model_gpio_watch(&model_gpio_port_b, kPowerPin, on_power, nullptr);
    model_octospi_attach(&octospi_ops, nullptr);
    model_spi_attach(&model_spi_2, on_scan_byte, nullptr);
    model_tim_set_latch_callback(on_latch, nullptr);
}

void model_led_matrix_remove(void) {
    if (S.attached && S.watch >= 0) {
        model_gpio_unwatch(S.watch);
    }
    S.attached = false;
    model_octospi_attach(nullptr, nullptr);
    model_spi_attach(&model_spi_2, nullptr, nullptr);
    model_tim_set_latch_callback(nullptr, nullptr);
}

void model_led_matrix_memory_pixel(uint32_t x, uint32_t y, uint16_t rgb[3]) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    if (x >= MODEL_LED_MATRIX_WIDTH || y >= MODEL_LED_MATRIX_HEIGHT) {
        return;
    }
    uint32_t group, address, line;
    locate(x, y, &group, &address, &line);
    rgb[0] = S.chips.shown[group * 3U + 2U][address];
    rgb[1] = S.chips.shown[group * 3U + 1U][address];
    rgb[2] = S.chips.shown[group * 3U][address];
}

void model_led_matrix_pixel(uint32_t x, uint32_t y, uint16_t rgb[3]) {
    model_led_matrix_memory_pixel(x, y, rgb);
    uint32_t group, address, line;
    locate(x % MODEL_LED_MATRIX_WIDTH, y % MODEL_LED_MATRIX_HEIGHT, &group, &address, &line);
    if (!panel_lit() || !(S.driven & (1U << line))) {
        rgb[0] = rgb[1] = rgb[2] = 0;
    }
}

void model_led_matrix_pixel_rgb8(uint32_t x, uint32_t y, uint8_t rgb[3]) {
    uint16_t pwm[3];
    model_led_matrix_pixel(x, y, pwm);
    for (int i = 0; i < 3; i++) {
        double light = pwm[i] / 65535.0;
        rgb[i] = (uint8_t)std::lround(255.0 * std::pow(light, 1.0 / 2.2));
    }
}

bool model_led_matrix_is_lit(void) {
    return panel_lit();
}

uint32_t model_led_matrix_driven_lines(void) {
    return S.driven;
}

void model_led_matrix_set_changed_callback(ModelLedMatrixChanged callback, void* context) {
    S.changed = callback;
    S.changed_context = context;
}

uint16_t model_led_matrix_config(uint32_t chip, ModelLedCfg reg) {
    return chip < MODEL_LED_CHIPS && reg <= ModelLedCfg4 ? S.chips.cfg[reg][chip] : 0;
}

bool model_led_matrix_enabled(void) {
    return S.chips.enabled;
}

void model_led_matrix_stats(ModelLedMatrixStats* stats) {
    *stats = S.stats;
}

size_t model_led_matrix_frame_starts(const uint64_t** times) {
    *times = frame_starts.data();
    return frame_starts.size();
}
