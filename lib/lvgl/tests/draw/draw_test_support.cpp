/*
 * Backs the drawing tests with an in-memory file system, a log recorder and a pixel canvas. LVGL
 * reaches the files through driver callbacks, which find their MemFs in the driver's user_data and
 * count the calls for tests to check. Log lines travel through one global pointer to the current
 * LogCatcher, while Canvas ties a layer to memory whose pixels can be read directly.
 */
#include "draw_test_support.h"

#include <string.h>

namespace drawtest {

namespace {

// Holds the file's name, not its data, so every access looks the contents up again and handles on
// one file share its bytes but not their position.
struct OpenFile {
    MemFs* fs;
    std::string name;
    uint32_t pos;
};

MemFs* fs_of(lv_fs_drv_t* drv) {
    return (MemFs*)drv->user_data;
}

void* open_cb(lv_fs_drv_t* drv, const char* path, lv_fs_mode_t mode) {
    MemFs* fs = fs_of(drv);
    fs->opens++;
    // A missing file is created only in write mode, and an existing one keeps its contents; a
    // failed open still counts in opens but not in open_now.
    auto it = fs->files.find(path);
    if (it == fs->files.end()) {
        if (!(mode & LV_FS_MODE_WR)) {
            return NULL;
        }
        fs->files[path] = {};
    }
    fs->open_now++;
    return new OpenFile{fs, path, 0};
}

lv_fs_res_t close_cb(lv_fs_drv_t* drv, void* f) {
    fs_of(drv)->open_now--;
    delete (OpenFile*)f;
    return LV_FS_RES_OK;
}

lv_fs_res_t read_cb(lv_fs_drv_t* drv, void* fp, void* buf, uint32_t btr, uint32_t* br) {
    OpenFile* f = (OpenFile*)fp;
    MemFs* fs = fs_of(drv);
    fs->reads++;
    fs->read_sizes.push_back(btr);
    auto& data = fs->files[f->name];
    // A position at or past the end gives 0 bytes and still returns OK: with 10 bytes and position
    // 8, a request for 4 delivers 2.
    uint32_t avail = f->pos < data.size() ? (uint32_t)data.size() - f->pos : 0;
    uint32_t n = btr < avail ? btr : avail;
    if (n > 0) {
        memcpy(buf, data.data() + f->pos, n);
    }
    f->pos += n;
    *br = n;
    return LV_FS_RES_OK;
}

lv_fs_res_t write_cb(lv_fs_drv_t* drv, void* fp, const void* buf, uint32_t btw, uint32_t* bw) {
    OpenFile* f = (OpenFile*)fp;
    fs_of(drv)->writes++;
    auto& data = fs_of(drv)->files[f->name];
    // Writing past the end grows the file and zero-fills the gap: 4 bytes, position 6 and a 2 byte
    // write give size 8.
    if (data.size() < f->pos + btw) {
        data.resize(f->pos + btw);
    }
    memcpy(data.data() + f->pos, buf, btw);
    f->pos += btw;
    *bw = btw;
    return LV_FS_RES_OK;
}

lv_fs_res_t seek_cb(lv_fs_drv_t* drv, void* fp, uint32_t pos, lv_fs_whence_t whence) {
    OpenFile* f = (OpenFile*)fp;
    fs_of(drv)->seeks++;
    uint32_t size = (uint32_t)fs_of(drv)->files[f->name].size();
    switch (whence) {
    case LV_FS_SEEK_SET:
        f->pos = pos;
        break;
    case LV_FS_SEEK_CUR:
        f->pos += pos;
        break;
    case LV_FS_SEEK_END:
        // The offset counts back from the end, so 3 in a 10 byte file gives 7; larger offsets than
        // the size stop at 0.
        f->pos = pos > size ? 0 : size - pos;
        break;
    }
    return LV_FS_RES_OK;
}

lv_fs_res_t tell_cb(lv_fs_drv_t* drv, void* fp, uint32_t* pos) {
    fs_of(drv)->tells++;
    *pos = ((OpenFile*)fp)->pos;
    return LV_FS_RES_OK;
}

LogCatcher* catcher;

void log_cb(lv_log_level_t, const char* buf) {
    if (catcher != NULL) {
        catcher->lines.push_back(buf);
    }
}

} // namespace

// LVGL keeps the pointers to drv and this object, so it must stay at its address while the drive
// is in use.
void MemFs::install(char letter, uint32_t cache_size) {
    lv_fs_drv_init(&drv);
    drv.letter = letter;
    drv.cache_size = cache_size;
    drv.open_cb = open_cb;
    drv.close_cb = close_cb;
    drv.read_cb = read_cb;
    drv.write_cb = write_cb;
    drv.seek_cb = seek_cb;
    drv.tell_cb = tell_cb;
    drv.user_data = this;
    lv_fs_drv_register(&drv);
}

// Only one catcher receives lines at a time, and destroying any of them ends the capture.
LogCatcher::LogCatcher() {
    catcher = this;
    lv_log_register_print_cb(log_cb);
}

LogCatcher::~LogCatcher() {
    lv_log_register_print_cb(NULL);
    catcher = NULL;
}

bool LogCatcher::saw(const std::string& part) const {
    for (const auto& l : lines) {
        if (l.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

uint32_t heap_in_use() {
    lv_mem_monitor_t m;
    lv_mem_monitor(&m);
    return m.total_size;
}

Canvas::Canvas(int32_t w_, int32_t h_, lv_color_format_t cf) : w(w_), h(h_) {
    bpp_bytes = lv_color_format_get_size(cf);
    mem.assign((size_t)w * h * bpp_bytes, 0);
    // The draw buffer points into mem, so mem must be sized before this and not reallocated
    // afterwards.
    lv_draw_buf_init(&buf, (uint32_t)w, (uint32_t)h, cf, 0, mem.data(), (uint32_t)mem.size());
    lv_layer_init(&layer);
    layer.draw_buf = &buf;
    layer.color_format = cf;
    // Area ends are inclusive, hence the - 1.
    layer.buf_area = {0, 0, w - 1, h - 1};
    layer._clip_area = layer.buf_area;
}

uint8_t* Canvas::px(int32_t x, int32_t y) {
    return mem.data() + ((size_t)y * w + x) * bpp_bytes;
}

// Reads blue, green, red in memory order, so bytes 10 20 30 (hex) give 0x302010; the format needs
// at least 3 bytes per pixel.
uint32_t Canvas::rgb(int32_t x, int32_t y) {
    uint8_t* p = px(x, y);
    return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

void Canvas::fill(uint8_t v) {
    memset(mem.data(), v, mem.size());
}

} // namespace drawtest
