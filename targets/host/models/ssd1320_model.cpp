// SSD1320 controller and glass.
//
// Timing (the model's reading of the SSD13xx family's clocking; the part's own oscillator table is
// the datasheet's): the display clock is the internal oscillator, 1.6 MHz + 0.1 MHz per step of
// the frequency setting (upper nibble of D5), divided by the ratio (lower nibble + 1). A row takes
// phase 1 + phase 2 (D9, low and high nibble, in display clocks) plus the GS15 pulse width. A
// frame is the multiplex ratio's rows plus two rows of blanking. FR rises at the start of the
// blanking and stays high for one row; the scan of row 0 follows the blanking. Each glass row
// shows the memory as it was when its row time began. With the start-up table (D5 22, D9 62,
// GS15 0x3F, 80 rows) that is 118 us a row and 103.1 frames a second.
//
// Glass wiring (the panel's): its 80 rows sit on COM40..COM119; the controller drives the
// multiplex ratio's COMs centred on COM80; COM k shows memory row (k + offset + start line) mod
// 160, or with the COM scan remapped (C8) the mirrored COM within the driven window. With the
// segment remap (A1) glass column x shows memory pixel x, without it (A0) pixel 159 - x.
//
// A4 shows the memory and A5 lights every pixel; A6 and A7 select normal and inverted levels.
#include "ssd1320_model.h"

#include <cstring>
#include <new>
#include <vector>

#include "model_gpio.h"
#include "sim_cpu.h"
#include "spi_model.h"

namespace {

constexpr uint8_t kDcPin = 4;  // PC4
constexpr uint8_t kCsPin = 6;  // PA6
constexpr uint8_t kVccPin = 0; // PC0
constexpr uint8_t kFrPin = 5;  // PC5
constexpr uint32_t kBlankRows = 2;
constexpr uint32_t kGlassFirstCom = 40;

struct State {
    bool attached;
    uint8_t ram[MODEL_SSD1320_RAM_ROWS][MODEL_SSD1320_RAM_ROW_BYTES];
    uint32_t ram_burst[MODEL_SSD1320_RAM_ROWS]; // which memory write last touched the row
    // Command being received.
    uint8_t cmd[17];
    uint32_t cmd_len, cmd_need;
    // Settings.
    uint8_t memory_mode;
    uint8_t col_start, col_end, row_start, row_end;
    uint8_t col, row;
    bool seg_remap, com_remap;
    uint8_t mux; // rows - 1
    uint8_t offset, start_line;
    uint8_t contrast;
    uint8_t gs[16]; // GS0..GS15 pulse widths
    uint8_t clock_div;
    uint8_t phase;
    bool display_on;
    bool all_on;
    bool inverted;
    uint32_t burst;
    // Scan of the current frame.
    uint64_t frame_start; // cycles, the FR edge
    uint64_t row_cycles;
    uint8_t scan[MODEL_SSD1320_RAM_ROWS][MODEL_SSD1320_RAM_ROW_BYTES];
    uint32_t scan_burst[MODEL_SSD1320_RAM_ROWS];
    int16_t ram_to_glass[MODEL_SSD1320_RAM_ROWS]; // glass row of a memory row this frame, or -1
    int16_t glass_to_ram[MODEL_SSD1320_HEIGHT];
    // What the glass showed in the last complete frame.
    uint8_t level[MODEL_SSD1320_HEIGHT][MODEL_SSD1320_WIDTH];
    uint8_t grey[MODEL_SSD1320_HEIGHT][MODEL_SSD1320_WIDTH];
    bool lit;
    bool shown_once;
    uint64_t frames, torn, data_bytes;
    std::vector<uint8_t> log;
    ModelSsd1320Changed changed;
    void* changed_context;
    uint32_t generation; // events of a former power-on find another generation
};

State S;

uint32_t cmd_args(uint8_t c) {
    switch (c) {
    case 0x20:
    case 0x81:
    case 0xA2:
    case 0xA8:
    case 0xAD:
    case 0xBC:
    case 0xD3:
    case 0xD5:
    case 0xD9:
    case 0xDA:
    case 0xDB:
    case 0xFD:
        return 1;
    case 0x21:
    case 0x22:
        return 2;
    case 0xD8:
        return 3;
    case 0xBE:
        return 15;
    default:
        return 0;
    }
}

void gs_linear(void) {
    for (uint32_t i = 0; i < 16; i++) {
        S.gs[i] = (uint8_t)(i * 4);
    }
}

uint64_t row_cycles_now(void) {
    uint32_t fosc_hz = 1600000U + 100000U * (S.clock_div >> 4);
    uint32_t divide = (S.clock_div & 0xFU) + 1U;
    uint32_t p1 = S.phase & 0xFU, p2 = S.phase >> 4;
    uint64_t clocks = (uint64_t)divide * (p1 + p2 + S.gs[15]);
    uint64_t cycles = clocks * SIM_CPU_CYCLES_PER_US * 1000000ULL / fosc_hz;
    return cycles ? cycles : 1;
}

uint64_t frame_cycles_now(void) {
    return row_cycles_now() * ((uint64_t)S.mux + 1U + kBlankRows);
}

void map_rows(void) {
    for (auto& g : S.ram_to_glass) {
        g = -1;
    }
    uint32_t m = (uint32_t)S.mux + 1U;
    uint32_t first = 80U - m / 2U;
    for (uint32_t y = 0; y < MODEL_SSD1320_HEIGHT; y++) {
        uint32_t com = kGlassFirstCom + y;
        S.glass_to_ram[y] = -1;
        if (com < first || com >= first + m) {
            continue;
        }
        uint32_t scanned = S.com_remap ? first + (m - 1U - (com - first)) : com;
        uint32_t r = (scanned + S.offset + S.start_line) % MODEL_SSD1320_RAM_ROWS;
        S.glass_to_ram[y] = (int16_t)r;
        S.ram_to_glass[r] = (int16_t)y;
    }
}

void render(void) {
    bool lit = S.display_on && model_gpio_get_level(&model_gpio_port_c, kVccPin);
    uint8_t level[MODEL_SSD1320_HEIGHT][MODEL_SSD1320_WIDTH];
    for (uint32_t y = 0; y < MODEL_SSD1320_HEIGHT; y++) {
        int16_t r = S.glass_to_ram[y];
        for (uint32_t x = 0; x < MODEL_SSD1320_WIDTH; x++) {
            uint8_t v = 0;
            if (lit && r >= 0) {
                uint32_t px = S.seg_remap ? x : MODEL_SSD1320_WIDTH - 1U - x;
                uint8_t b = S.scan[r][px / 2];
                v = (px & 1U) ? (uint8_t)(b >> 4) : (uint8_t)(b & 0xFU);
                if (S.all_on) {
                    v = 15;
                }
                if (S.inverted) {
                    v = (uint8_t)(15U - v);
                }
            }
            level[y][x] = v;
        }
    }
    bool differs = !S.shown_once || lit != S.lit || memcmp(level, S.level, sizeof(level)) != 0;
    memcpy(S.level, level, sizeof(level));
    S.lit = lit;
    uint32_t top = S.gs[15] ? S.gs[15] : 1U;
    for (uint32_t y = 0; y < MODEL_SSD1320_HEIGHT; y++) {
        for (uint32_t x = 0; x < MODEL_SSD1320_WIDTH; x++) {
            uint32_t g = level[y][x] ? (uint32_t)S.gs[level[y][x]] * 255U / top : 0U;
            S.grey[y][x] = (uint8_t)(g > 255U ? 255U : g);
        }
    }
    S.shown_once = true;
    if (differs && S.changed) {
        S.changed(S.changed_context);
    }
}

void end_of_frame(void) {
    if (S.frames == 0) {
        return;
    }
    bool seen = false, torn = false;
    uint32_t burst = 0;
    for (uint32_t y = 0; y < MODEL_SSD1320_HEIGHT; y++) {
        int16_t r = S.glass_to_ram[y];
        if (r < 0) {
            continue;
        }
        if (seen && S.scan_burst[r] != burst) {
            torn = true;
        }
        burst = S.scan_burst[r];
        seen = true;
    }
    if (torn) {
        S.torn++;
    }
    render();
}

void fr_fall(void* context) {
    if ((uint32_t)(uintptr_t)context == S.generation) {
        model_gpio_drive(&model_gpio_port_c, kFrPin, false);
    }
}

void frame_edge(void* context) {
    if ((uint32_t)(uintptr_t)context != S.generation || !S.attached) {
        return;
    }
    end_of_frame();
    S.frames++;
    S.frame_start = sim_time_cycles();
    S.row_cycles = row_cycles_now();
    map_rows();
    memcpy(S.scan, S.ram, sizeof(S.scan));
    memcpy(S.scan_burst, S.ram_burst, sizeof(S.scan_burst));
    model_gpio_drive(&model_gpio_port_c, kFrPin, true);
    void* gen = (void*)(uintptr_t)S.generation;
    sim_event_after_cycles(S.row_cycles, fr_fall, gen);
    sim_event_after_cycles(frame_cycles_now(), frame_edge, gen);
}

// A memory write reaches this frame's glass while its row has not been scanned yet.
void write_pixel_byte(uint8_t value) {
    if (S.row < MODEL_SSD1320_RAM_ROWS && S.col < MODEL_SSD1320_RAM_ROW_BYTES) {
        S.ram[S.row][S.col] = value;
        S.ram_burst[S.row] = S.burst;
        int16_t y = S.ram_to_glass[S.row];
        if (y >= 0) {
            uint64_t scanned_at = S.frame_start + (kBlankRows + (uint64_t)y) * S.row_cycles;
            if (sim_time_cycles() < scanned_at) {
                S.scan[S.row][S.col] = value;
                S.scan_burst[S.row] = S.burst;
            }
        }
    }
    S.data_bytes++;
    bool vertical = (S.memory_mode & 3U) == 1U;
    if (!vertical) {
        if (S.col >= S.col_end) {
            S.col = S.col_start;
            S.row = S.row >= S.row_end ? S.row_start : (uint8_t)(S.row + 1U);
        } else {
            S.col++;
        }
    } else {
        if (S.row >= S.row_end) {
            S.row = S.row_start;
            S.col = S.col >= S.col_end ? S.col_start : (uint8_t)(S.col + 1U);
        } else {
            S.row++;
        }
    }
}

void execute(const uint8_t* c) {
    switch (c[0]) {
    case 0x20:
        S.memory_mode = c[1];
        break;
    case 0x21:
        S.col_start = S.col = c[1] & 0x7FU;
        S.col_end = c[2] & 0x7FU;
        S.burst++;
        break;
    case 0x22:
        S.row_start = S.row = c[1];
        S.row_end = c[2];
        S.burst++;
        break;
    case 0x81:
        S.contrast = c[1];
        break;
    case 0xA0:
    case 0xA1:
        S.seg_remap = c[0] == 0xA1;
        break;
    case 0xA2:
        S.start_line = (uint8_t)(c[1] % MODEL_SSD1320_RAM_ROWS);
        break;
    case 0xA4:
    case 0xA5:
        S.all_on = c[0] == 0xA5;
        break;
    case 0xA6:
    case 0xA7:
        S.inverted = c[0] == 0xA7;
        break;
    case 0xA8:
        // Ratios below 16 rows are refused by the part.
        if (c[1] >= 15 && c[1] < MODEL_SSD1320_RAM_ROWS) {
            S.mux = c[1];
        }
        break;
    case 0xAE:
    case 0xAF:
        S.display_on = c[0] == 0xAF;
        break;
    case 0xBE:
        S.gs[0] = 0;
        for (uint32_t i = 0; i < 15; i++) {
            S.gs[i + 1] = c[1 + i];
        }
        break;
    case 0xBF:
        gs_linear();
        break;
    case 0xC0:
    case 0xC8:
        S.com_remap = c[0] == 0xC8;
        break;
    case 0xD3:
        S.offset = (uint8_t)(c[1] % MODEL_SSD1320_RAM_ROWS);
        break;
    case 0xD5:
        S.clock_div = c[1];
        break;
    case 0xD9:
        S.phase = c[1];
        break;
    default:
        // Pre-charge, VCOMH, IREF, enhancement, pin configuration, lock, portrait: no effect on
        // what the model shows.
        break;
    }
}

void on_byte(void* context, uint8_t byte, const ModelSpiFormat* format) {
    (void)context;
    (void)format;
    if (model_gpio_get_level(&model_gpio_port_a, kCsPin)) {
        return; // not selected
    }
    if (model_gpio_get_level(&model_gpio_port_c, kDcPin)) {
        S.cmd_len = 0;
        write_pixel_byte(byte);
        return;
    }
    S.log.push_back(byte);
    if (S.cmd_len == 0) {
        S.cmd_need = 1U + cmd_args(byte);
    }
    S.cmd[S.cmd_len++] = byte;
    if (S.cmd_len == S.cmd_need) {
        execute(S.cmd);
        S.cmd_len = 0;
    }
}

} // namespace

void model_ssd1320_power_on(void) {
    uint32_t generation = S.generation + 1U;
    ModelSsd1320Changed changed = S.changed;
    void* changed_context = S.changed_context;
    S.~State();
    new (&S) State();
    S.generation = generation;
    S.changed = changed;
    S.changed_context = changed_context;
    S.attached = true;
    S.col_end = 79;
    S.row_end = 159;
    S.mux = 159;
    S.contrast = 0x7F;
    S.clock_div = 0x41;
    S.phase = 0x22;
    gs_linear();
    model_spi_attach(&model_spi_1, on_byte, nullptr);
    frame_edge((void*)(uintptr_t)S.generation);
}

void model_ssd1320_remove(void) {
    S.attached = false;
    S.generation++;
    model_spi_attach(&model_spi_1, nullptr, nullptr);
}

uint8_t model_ssd1320_level(uint32_t x, uint32_t y) {
    return x < MODEL_SSD1320_WIDTH && y < MODEL_SSD1320_HEIGHT ? S.level[y][x] : 0;
}

uint8_t model_ssd1320_grey(uint32_t x, uint32_t y) {
    return x < MODEL_SSD1320_WIDTH && y < MODEL_SSD1320_HEIGHT ? S.grey[y][x] : 0;
}

bool model_ssd1320_is_lit(void) {
    return S.lit;
}

uint8_t model_ssd1320_ram(uint32_t row, uint32_t column) {
    return row < MODEL_SSD1320_RAM_ROWS && column < MODEL_SSD1320_RAM_ROW_BYTES ? S.ram[row][column]
                                                                                : 0;
}

void model_ssd1320_set_changed_callback(ModelSsd1320Changed callback, void* context) {
    S.changed = callback;
    S.changed_context = context;
}

size_t model_ssd1320_command_log(const uint8_t** bytes) {
    *bytes = S.log.data();
    return S.log.size();
}

void model_ssd1320_command_log_clear(void) {
    S.log.clear();
}

uint64_t model_ssd1320_data_bytes(void) {
    return S.data_bytes;
}

uint64_t model_ssd1320_frames(void) {
    return S.frames;
}

uint64_t model_ssd1320_frame_period_ns(void) {
    return frame_cycles_now() * 1000U / SIM_CPU_CYCLES_PER_US;
}

uint8_t model_ssd1320_contrast(void) {
    return S.contrast;
}

void model_ssd1320_grayscale_table(uint8_t table[15]) {
    memcpy(table, &S.gs[1], 15);
}

bool model_ssd1320_display_on(void) {
    return S.display_on;
}

uint64_t model_ssd1320_torn_frames(void) {
    return S.torn;
}
