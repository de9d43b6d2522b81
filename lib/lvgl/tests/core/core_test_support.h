// Shared by the core tests: a library with one display, its flushed frames, a tiny font.
#pragma once

#include <stdint.h>

#include <vector>

#include "lvgl.h"

namespace coretest {

// A 1-bpp font: ' ' (advance 2), '.' (1 x 1 at the baseline, advance 2), 'I' (1 x 5 box,
// advance 2), 'L' (2 x 5, advance 3);
// line height 5, baseline at the bottom.
extern const lv_font_t tiny_font;

// lv_init with a virtual tick; one display of w x h in the given format, direct mode, its
// frames captured at each flush. The bottom layer is black.
struct Fixture {
    Fixture(int32_t w, int32_t h, lv_color_format_t cf);
    ~Fixture();
    // Advances the tick by ms in steps of 1 ms, running the timer handler each step.
    void run(uint32_t ms);
    // Runs the refresh now.
    void refresh();
    uint32_t rgb(int32_t x, int32_t y) const; // 0xRRGGBB (RGB888) or 0xLLLLLL (L8)
    uint8_t* px(int32_t x, int32_t y);
    // Expects exactly the listed pixels of the area to be `on` and the rest `off`.
    void expect_pixels(const lv_area_t& area, const std::vector<std::pair<int, int>>& on_px,
                       uint32_t on, uint32_t off) const;
    lv_display_t* disp;
    int32_t w;
    int32_t h;
    lv_color_format_t cf;
    uint32_t bpp;
    std::vector<uint8_t> buf;
    int flushes = 0;
    lv_area_t last_flush_area{};
};

extern uint32_t virtual_ms;

} // namespace coretest
