// Shared by the draw-side tests: an in-memory file-system driver, a log catcher, heap figures
// and pixel helpers.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "draw/lv_draw.h"
#include "draw/lv_draw_image.h"
#include "draw/lv_draw_label.h"
#include "draw/lv_draw_rect.h"
#include "font/lv_binfont_loader.h"
#include "font/lv_font_fmt_txt.h"
#include "libs/bin_decoder/lv_bin_decoder.h"
#include "misc/lv_fs.h"
#include "misc/lv_log.h"
#include "stdlib/lv_mem.h"

namespace drawtest {

// Files held in memory, served by a driver of the given letter; counts driver calls.
struct MemFs {
    lv_fs_drv_t drv;
    std::map<std::string, std::vector<uint8_t>> files;
    int opens = 0;
    int reads = 0;
    int seeks = 0;
    int tells = 0;
    int writes = 0;
    int open_now = 0;
    std::vector<uint32_t> read_sizes;

    void install(char letter, uint32_t cache_size);
};

// Collects library log lines.
struct LogCatcher {
    LogCatcher();
    ~LogCatcher();
    bool saw(const std::string& part) const;
    std::vector<std::string> lines;
};

// Bytes the library holds now.
uint32_t heap_in_use();

// A screen-sized layer over a buffer.
struct Canvas {
    Canvas(int32_t w, int32_t h, lv_color_format_t cf);
    uint8_t* px(int32_t x, int32_t y);
    uint32_t rgb(int32_t x, int32_t y); // 0xRRGGBB of RGB888/XRGB/ARGB pixels
    void fill(uint8_t v);
    int32_t w;
    int32_t h;
    uint32_t bpp_bytes;
    std::vector<uint8_t> mem;
    lv_draw_buf_t buf;
    lv_layer_t layer;
};

} // namespace drawtest
