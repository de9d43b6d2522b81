/*
 * Lets the graphics library read and write files through the storage service.
 * lv_storage_driver_init puts the opened storage record in the driver's user_data, and the two
 * open callbacks allocate their File from it. That File is the handle the library passes to the
 * other callbacks, and the matching close callback frees it.
 */
#include "lv_storage_fs.h"

#include <misc/lv_fs.h>

#include <core/record.h>
#include <storage/storage.h>

namespace {

lv_fs_drv_t lv_storage_fs_driver;

Storage* storage_of(lv_fs_drv_t* drv) {
    return (Storage*)drv->user_data;
}

lv_fs_res_t result_of(bool ok) {
    return ok ? LV_FS_RES_OK : LV_FS_RES_HW_ERR;
}

void* fs_open(lv_fs_drv_t* drv, const char* path, lv_fs_mode_t mode) {
    File* file = storage_file_alloc(storage_of(drv));
    // Plain reading gets read access; any other mode gets read and write access. The file must
    // already exist, as opening does not create it.
    FS_AccessMode access = mode == LV_FS_MODE_RD ? FSAM_READ : FSAM_READ_WRITE;
    if (!storage_file_open(file, path, access, FSOM_OPEN_EXISTING)) {
        // The File was allocated before the attempt, so a failed open has to free it; null tells
        // the library that there is no handle.
        storage_file_free(file);
        return nullptr;
    }
    return file;
}

lv_fs_res_t fs_close(lv_fs_drv_t* drv, void* file_p) {
    File* file = (File*)file_p;
    bool ok = storage_file_close(file);
    // The File is freed even when closing reports an error, so the handle must not be used again
    // in either case.
    storage_file_free(file);
    return result_of(ok);
}

lv_fs_res_t fs_read(lv_fs_drv_t* drv, void* file_p, void* buf, uint32_t btr, uint32_t* br) {
    *br = (uint32_t)storage_file_read((File*)file_p, buf, btr);
    return LV_FS_RES_OK;
}

lv_fs_res_t fs_write(lv_fs_drv_t* drv, void* file_p, const void* buf, uint32_t btw, uint32_t* bw) {
    *bw = (uint32_t)storage_file_write((File*)file_p, buf, btw);
    return LV_FS_RES_OK;
}

lv_fs_res_t fs_seek(lv_fs_drv_t* drv, void* file_p, uint32_t pos, lv_fs_whence_t whence) {
    File* file = (File*)file_p;
    uint64_t target = pos;
    if (whence == LV_FS_SEEK_CUR) {
        target = storage_file_tell(file) + pos;
    } else if (whence == LV_FS_SEEK_END) {
        uint64_t size = storage_file_size(file);
        // From the end, `pos` counts backwards and stops at the start: in a 100-byte file, 30
        // leads to 70 and 130 leads to 0.
        target = pos > size ? 0 : size - pos;
    }
    return result_of(storage_file_seek(file, (uint32_t)target, true));
}

lv_fs_res_t fs_tell(lv_fs_drv_t* drv, void* file_p, uint32_t* pos_p) {
    *pos_p = (uint32_t)storage_file_tell((File*)file_p);
    return LV_FS_RES_OK;
}

void* fs_dir_open(lv_fs_drv_t* drv, const char* path) {
    File* dir = storage_file_alloc(storage_of(drv));
    if (!storage_dir_open(dir, path)) {
        storage_file_free(dir);
        return nullptr;
    }
    return dir;
}

lv_fs_res_t fs_dir_read(lv_fs_drv_t* drv, void* rddir_p, char* fn, uint32_t fn_len) {
    // Without room for one byte, not even the empty name below could be written.
    if (fn_len == 0) {
        return LV_FS_RES_INV_PARAM;
    }
    // The service takes a 16-bit length; a plain cast would turn 65536 into 0.
    uint16_t length = fn_len > UINT16_MAX ? UINT16_MAX : (uint16_t)fn_len;
    bool ok = storage_dir_read((File*)rddir_p, nullptr, fn, length);
    if (!ok) {
        // After a failed read the caller finds an empty name, not what the buffer held before.
        fn[0] = '\0';
    }
    return result_of(ok);
}

lv_fs_res_t fs_dir_close(lv_fs_drv_t* drv, void* rddir_p) {
    File* dir = (File*)rddir_p;
    bool ok = storage_dir_close(dir);
    storage_file_free(dir);
    return result_of(ok);
}

} // namespace

extern "C" void lv_storage_driver_init(void) {
    lv_fs_drv_init(&lv_storage_fs_driver);
    lv_storage_fs_driver.letter = LV_STORAGE_FS_LETTER;
    lv_storage_fs_driver.cache_size = LV_STORAGE_FS_CACHE_SIZE;
    lv_storage_fs_driver.open_cb = fs_open;
    lv_storage_fs_driver.close_cb = fs_close;
    lv_storage_fs_driver.read_cb = fs_read;
    lv_storage_fs_driver.write_cb = fs_write;
    lv_storage_fs_driver.seek_cb = fs_seek;
    lv_storage_fs_driver.tell_cb = fs_tell;
    lv_storage_fs_driver.dir_open_cb = fs_dir_open;
    lv_storage_fs_driver.dir_read_cb = fs_dir_read;
    lv_storage_fs_driver.dir_close_cb = fs_dir_close;
    lv_storage_fs_driver.user_data = vela_record_open(RECORD_STORAGE);
    lv_fs_drv_register(&lv_storage_fs_driver);
}
