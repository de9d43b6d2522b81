/*
 * Maps one of the library's drive letters onto C stdio. The FILE* that open_cb returns is the
 * handle the other callbacks receive, and it stays valid until close_cb.
 */
#include "stdio_fs_driver.h"

#include "misc/lv_fs.h"

#include <cstdio>

namespace {

void* open_cb(lv_fs_drv_t*, const char* path, lv_fs_mode_t mode) {
    return fopen(path, mode & LV_FS_MODE_WR ? "wb" : "rb");
}

lv_fs_res_t close_cb(lv_fs_drv_t*, void* f) {
    return fclose(static_cast<FILE*>(f)) == 0 ? LV_FS_RES_OK : LV_FS_RES_FS_ERR;
}

lv_fs_res_t read_cb(lv_fs_drv_t*, void* f, void* buf, uint32_t btr, uint32_t* br) {
    *br = (uint32_t)fread(buf, 1, btr, static_cast<FILE*>(f));
    // A short count at the end of the file is still a success; the error flag alone decides
    // failure.
    return ferror(static_cast<FILE*>(f)) ? LV_FS_RES_FS_ERR : LV_FS_RES_OK;
}

lv_fs_res_t seek_cb(lv_fs_drv_t*, void* f, uint32_t pos, lv_fs_whence_t whence) {
    int w = whence == LV_FS_SEEK_SET ? SEEK_SET : whence == LV_FS_SEEK_CUR ? SEEK_CUR : SEEK_END;
    return fseek(static_cast<FILE*>(f), (long)pos, w) == 0 ? LV_FS_RES_OK : LV_FS_RES_FS_ERR;
}

lv_fs_res_t tell_cb(lv_fs_drv_t*, void* f, uint32_t* pos) {
    long p = ftell(static_cast<FILE*>(f));
    if (p < 0) {
        return LV_FS_RES_FS_ERR;
    }
    *pos = (uint32_t)p;
    return LV_FS_RES_OK;
}

// Static storage, because the library keeps a pointer to a registered driver instead of a copy.
lv_fs_drv_t driver;

} // namespace

void stdio_fs_driver_register(char letter) {
    lv_fs_drv_init(&driver);
    driver.letter = letter;
    driver.open_cb = open_cb;
    driver.close_cb = close_cb;
    driver.read_cb = read_cb;
    driver.seek_cb = seek_cb;
    driver.tell_cb = tell_cb;
    lv_fs_drv_register(&driver);
}
