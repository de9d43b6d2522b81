// File-system layer: drive letters to drivers, and a read cache per open file that keeps its own
// logical position (the driver's position is only set right before a driver read or write).
#include "lv_fs.h"

#include <string.h>

#include "../stdlib/lv_mem.h"
#include "lv_log.h"
#include "lv_types.h"

namespace {

// One slot per drive letter, so this is also the highest number of letters in use at once.
constexpr int kMaxDrivers = 16;
// Holds borrowed pointers, filled from the front. No function empties a single slot, so the used
// slots have no gaps between them.
lv_fs_drv_t* drivers[kMaxDrivers];

// Splits a path into its driver letter and the path the driver gets.
const char* resolve(const char* path, char* letter) {
#if LV_FS_DEFAULT_DRIVER_LETTER != '\0'
    // Only a capital letter followed by a colon selects a drive: "S:/a.txt" gives 'S' and
    // "/a.txt". path[1] is read only after path[0] proved to be a letter, so an empty path is not
    // overrun.
    if (path[0] >= 'A' && path[0] <= 'Z' && path[1] == ':') {
        *letter = path[0];
        return path + 2;
    }
    *letter = LV_FS_DEFAULT_DRIVER_LETTER;
    // Without a drive prefix the default driver gets the whole path unchanged.
    return path;
#else
    *letter = path[0];
    // Stepping over the letter of an empty path would move the pointer past the terminator.
    if (path[0] == '\0') {
        return path;
    }
    path++;
    // The colon is optional here: "S:/a.txt" and "S/a.txt" both give 'S' and "/a.txt".
    if (*path == ':') {
        path++;
    }
    return path;
#endif
}

// An empty cache is stored as start = UINT32_MAX and end = UINT32_MAX - 1, so the end >= start
// test rejects it for every position.
bool cache_holds(const lv_fs_file_cache_t* c, uint32_t pos) {
    return c->buffer != NULL && c->end >= c->start && c->end != UINT32_MAX - 1 && pos >= c->start &&
           pos <= c->end;
}

// Serves what it can from the cache, then fetches the rest from the driver. With bytes 100 to 163
// cached and the position at 150, a read of 20 copies 14 bytes from offset 50 and asks the driver
// for 6 more from position 164.
lv_fs_res_t read_cached(lv_fs_file_t* f, uint8_t* buf, uint32_t btr, uint32_t* br) {
    lv_fs_drv_t* drv = f->drv;
    lv_fs_file_cache_t* c = f->cache;
    // The buffer is allocated once with this size, so a driver's cache_size must not grow while
    // one of its files is open.
    uint32_t size = drv->cache_size;
    uint32_t done = 0;
    if (cache_holds(c, c->file_position)) {
        uint32_t avail = c->end + 1 - c->file_position;
        uint32_t n = btr < avail ? btr : avail;
        memcpy(buf, (uint8_t*)c->buffer + (c->file_position - c->start), n);
        done = n;
    }
    lv_fs_res_t res = LV_FS_RES_OK;
    if (done < btr) {
        uint32_t pos = c->file_position + done;
        uint32_t rest = btr - done;
        // The driver may stand anywhere after earlier refills, so it is placed before each read.
        res = drv->seek_cb(drv, f->file_d, pos, LV_FS_SEEK_SET);
        if (res == LV_FS_RES_OK) {
            uint32_t got = 0;
            // A remainder larger than the cache goes straight into the caller's buffer, which
            // saves a copy and leaves the cached range as it was.
            if (rest > size) {
                res = drv->read_cb(drv, f->file_d, buf + done, rest, &got);
                if (res == LV_FS_RES_OK) {
                    done += got < rest ? got : rest;
                }
            } else {
                if (c->buffer == NULL) {
                    c->buffer = lv_malloc(size);
                    if (c->buffer == NULL) {
                        // Nothing was delivered at this point: without a buffer cache_holds fails,
                        // so done is still 0 and the position stays put.
                        return LV_FS_RES_OUT_OF_MEM;
                    }
                }
                // Asks for a full cache load even when fewer bytes are wanted, so that following
                // small reads need no driver call.
                res = drv->read_cb(drv, f->file_d, c->buffer, size, &got);
                if (res == LV_FS_RES_OK) {
                    // Guards the range and the copy below against a driver that reports more bytes
                    // than it was asked for.
                    if (got > size) {
                        got = size;
                    }
                    c->start = pos;
                    c->end = got > 0 ? pos + got - 1 : UINT32_MAX - 1;
                    // Nothing read, as at the end of the file: the range is marked empty and the
                    // call still succeeds with a short count.
                    if (got == 0) {
                        c->start = UINT32_MAX;
                    }
                    uint32_t n = rest < got ? rest : got;
                    memcpy(buf + done, c->buffer, n);
                    done += n;
                } else {
                    // A failed read may have overwritten part of the buffer, so the old range can
                    // no longer be used.
                    c->start = UINT32_MAX;
                    c->end = UINT32_MAX - 1;
                }
            }
        }
    }
    *br = done;
    // Bytes already copied from the cache count even when the driver failed afterwards, so an
    // error can come with a non-zero *br.
    c->file_position += done;
    return res;
}

} // namespace

// Forgets every registration, so drivers have to be registered after this call.
void lv_fs_init(void) {
    memset(drivers, 0, sizeof(drivers));
}

// Drops only the table's pointers. Driver records are not freed, and open files keep their own
// pointer to their driver.
void lv_fs_deinit(void) {
    memset(drivers, 0, sizeof(drivers));
}

void lv_fs_drv_init(lv_fs_drv_t* drv) {
    memset(drv, 0, sizeof(*drv));
}

// Looks for the letter in the whole table before taking a free slot, so registering a letter again
// reuses its slot. Files opened earlier go on using the replaced driver, whose record must
// therefore outlive them.
void lv_fs_drv_register(lv_fs_drv_t* drv) {
    for (int i = 0; i < kMaxDrivers; i++) {
        if (drivers[i] != NULL && drivers[i]->letter == drv->letter) {
            drivers[i] = drv; // the newest driver of a letter wins
            return;
        }
    }
    for (int i = 0; i < kMaxDrivers; i++) {
        if (drivers[i] == NULL) {
            drivers[i] = drv;
            return;
        }
    }
    // The caller gets no result; the log line is the only sign that the driver was dropped.
    LV_LOG_WARN("no room for file system driver '%c'", drv->letter);
}

lv_fs_drv_t* lv_fs_get_drv(char letter) {
    for (int i = 0; i < kMaxDrivers; i++) {
        if (drivers[i] != NULL && drivers[i]->letter == letter) {
            return drivers[i];
        }
    }
    return NULL;
}

bool lv_fs_is_ready(char letter) {
    lv_fs_drv_t* drv = lv_fs_get_drv(letter);
    if (drv == NULL) {
        return false;
    }
    // A driver without ready_cb counts as ready.
    return drv->ready_cb == NULL || drv->ready_cb(drv);
}

// The record is cleared first, so after any failed open drv is NULL and the read, write, seek,
// tell and close calls answer LV_FS_RES_INV_PARAM.
lv_fs_res_t lv_fs_open(lv_fs_file_t* file_p, const char* path, lv_fs_mode_t mode) {
    file_p->file_d = NULL;
    file_p->drv = NULL;
    file_p->cache = NULL;
    if (path == NULL) {
        return LV_FS_RES_INV_PARAM;
    }
    char letter = '\0';
    const char* real_path = resolve(path, &letter);
    lv_fs_drv_t* drv = lv_fs_get_drv(letter);
    if (drv == NULL) {
        LV_LOG_WARN("Can't open file (%s): unknown driver letter", path);
        return LV_FS_RES_NOT_EX;
    }
    if (drv->ready_cb != NULL && !drv->ready_cb(drv)) {
        LV_LOG_WARN("Can't open file (%s): driver not ready", path);
        return LV_FS_RES_HW_ERR;
    }
    if (drv->open_cb == NULL) {
        return LV_FS_RES_NOT_IMP;
    }
    void* file_d = drv->open_cb(drv, real_path, mode);
    // Drivers may report failure either as NULL or as -1 cast to a pointer.
    if (file_d == NULL || file_d == (void*)-1) {
        return LV_FS_RES_UNKNOWN;
    }
    file_p->drv = drv;
    file_p->file_d = file_d;
    if (drv->cache_size > 0) {
        file_p->cache = (lv_fs_file_cache_t*)lv_zalloc(sizeof(lv_fs_file_cache_t));
        if (file_p->cache == NULL) {
            // The driver has already opened the file, so it must be closed again or its handle
            // would be lost.
            if (drv->close_cb != NULL) {
                drv->close_cb(drv, file_d);
            }
            file_p->drv = NULL;
            file_p->file_d = NULL;
            return LV_FS_RES_OUT_OF_MEM;
        }
        // Zeroed fields would describe the range 0 to 0, which is one byte long; these values mark
        // the cache as empty. Its buffer is allocated by the first read that refills it.
        file_p->cache->start = UINT32_MAX;
        file_p->cache->end = UINT32_MAX - 1;
    }
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_close(lv_fs_file_t* file_p) {
    if (file_p->drv == NULL) {
        return LV_FS_RES_INV_PARAM;
    }
    if (file_p->drv->close_cb == NULL) {
        return LV_FS_RES_NOT_IMP;
    }
    // The result is kept until the end: the cache is freed and the record cleared even when the
    // driver reports an error, so a second close gives LV_FS_RES_INV_PARAM.
    lv_fs_res_t res = file_p->drv->close_cb(file_p->drv, file_p->file_d);
    if (file_p->cache != NULL) {
        lv_free(file_p->cache->buffer);
        lv_free(file_p->cache);
    }
    file_p->file_d = NULL;
    file_p->drv = NULL;
    file_p->cache = NULL;
    return res;
}

lv_fs_res_t lv_fs_read(lv_fs_file_t* file_p, void* buf, uint32_t btr, uint32_t* br) {
    uint32_t local = 0;
    if (br == NULL) {
        br = &local;
    }
    *br = 0;
    if (file_p->drv == NULL) {
        return LV_FS_RES_INV_PARAM;
    }
    if (file_p->drv->read_cb == NULL) {
        return LV_FS_RES_NOT_IMP;
    }
    // The cached path has to place the driver before reading, so without seek_cb the read goes
    // directly to the driver.
    if (file_p->cache != NULL && file_p->drv->seek_cb != NULL) {
        return read_cached(file_p, (uint8_t*)buf, btr, br);
    }
    return file_p->drv->read_cb(file_p->drv, file_p->file_d, buf, btr, br);
}

lv_fs_res_t lv_fs_write(lv_fs_file_t* file_p, const void* buf, uint32_t btw, uint32_t* bw) {
    uint32_t local = 0;
    if (bw == NULL) {
        bw = &local;
    }
    *bw = 0;
    if (file_p->drv == NULL) {
        return LV_FS_RES_INV_PARAM;
    }
    lv_fs_drv_t* drv = file_p->drv;
    if (drv->write_cb == NULL) {
        return LV_FS_RES_NOT_IMP;
    }
    lv_fs_file_cache_t* c = file_p->cache;
    if (c != NULL && drv->seek_cb != NULL) {
        // Cached reads leave the driver ahead of the logical position, so without this seek the
        // data would land in the wrong place.
        lv_fs_res_t res = drv->seek_cb(drv, file_p->file_d, c->file_position, LV_FS_SEEK_SET);
        if (res != LV_FS_RES_OK) {
            return res;
        }
    }
    lv_fs_res_t res = drv->write_cb(drv, file_p->file_d, buf, btw, bw);
    if (c != NULL && res == LV_FS_RES_OK) {
        // Keep cached bytes equal to what the file now holds.
        if (c->buffer != NULL && c->end >= c->start && c->start != UINT32_MAX && *bw > 0) {
            // Only the overlap of the written and cached ranges is patched. With 100 to 163
            // cached, 10 bytes written at 95 cover 95 to 104, so 5 bytes from buf + 5 go to the
            // start of the cache. The *bw > 0 test above keeps w1 from wrapping at position 0.
            uint32_t w0 = c->file_position;
            uint32_t w1 = c->file_position + *bw - 1;
            uint32_t o0 = w0 > c->start ? w0 : c->start;
            uint32_t o1 = w1 < c->end ? w1 : c->end;
            if (o0 <= o1) {
                memcpy((uint8_t*)c->buffer + (o0 - c->start), (const uint8_t*)buf + (o0 - w0),
                       o1 - o0 + 1);
            }
        }
        c->file_position += *bw;
    }
    return res;
}

lv_fs_res_t lv_fs_seek(lv_fs_file_t* file_p, uint32_t pos, lv_fs_whence_t whence) {
    if (file_p->drv == NULL) {
        return LV_FS_RES_INV_PARAM;
    }
    lv_fs_drv_t* drv = file_p->drv;
    if (drv->seek_cb == NULL) {
        return LV_FS_RES_NOT_IMP;
    }
    lv_fs_file_cache_t* c = file_p->cache;
    if (c == NULL) {
        return drv->seek_cb(drv, file_p->file_d, pos, whence);
    }
    switch (whence) {
    case LV_FS_SEEK_SET:
        // Only the logical position moves. The driver is not asked, so a position beyond the end
        // of the file is accepted here.
        c->file_position = pos;
        return LV_FS_RES_OK;
    case LV_FS_SEEK_CUR:
        // Unsigned addition wraps, so a negative offset cast to uint32_t moves backwards.
        c->file_position += pos;
        return LV_FS_RES_OK;
    case LV_FS_SEEK_END: {
        // The file size is not known here, so the driver seeks from the end and tell_cb turns the
        // result into an absolute position.
        if (drv->tell_cb == NULL) {
            return LV_FS_RES_NOT_IMP;
        }
        lv_fs_res_t res = drv->seek_cb(drv, file_p->file_d, pos, LV_FS_SEEK_END);
        if (res == LV_FS_RES_OK) {
            uint32_t p = 0;
            res = drv->tell_cb(drv, file_p->file_d, &p);
            if (res == LV_FS_RES_OK) {
                c->file_position = p;
            }
        }
        return res;
    }
    }
    return LV_FS_RES_INV_PARAM;
}

lv_fs_res_t lv_fs_tell(lv_fs_file_t* file_p, uint32_t* pos) {
    if (file_p->drv == NULL) {
        *pos = 0;
        return LV_FS_RES_INV_PARAM;
    }
    // The driver may be further on: after reading 10 bytes through a 64-byte cache it can stand at
    // 64 while the caller is at 10.
    if (file_p->cache != NULL) {
        *pos = file_p->cache->file_position;
        return LV_FS_RES_OK;
    }
    if (file_p->drv->tell_cb == NULL) {
        *pos = 0;
        return LV_FS_RES_NOT_IMP;
    }
    return file_p->drv->tell_cb(file_p->drv, file_p->file_d, pos);
}

// Follows the same steps as lv_fs_open, but without log lines or a cache.
lv_fs_res_t lv_fs_dir_open(lv_fs_dir_t* rddir_p, const char* path) {
    rddir_p->dir_d = NULL;
    rddir_p->drv = NULL;
    if (path == NULL) {
        return LV_FS_RES_INV_PARAM;
    }
    char letter = '\0';
    const char* real_path = resolve(path, &letter);
    lv_fs_drv_t* drv = lv_fs_get_drv(letter);
    if (drv == NULL) {
        return LV_FS_RES_NOT_EX;
    }
    if (drv->ready_cb != NULL && !drv->ready_cb(drv)) {
        return LV_FS_RES_HW_ERR;
    }
    if (drv->dir_open_cb == NULL) {
        return LV_FS_RES_NOT_IMP;
    }
    void* dir_d = drv->dir_open_cb(drv, real_path);
    if (dir_d == NULL || dir_d == (void*)-1) {
        return LV_FS_RES_UNKNOWN;
    }
    rddir_p->drv = drv;
    rddir_p->dir_d = dir_d;
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_dir_read(lv_fs_dir_t* rddir_p, char* fn, uint32_t fn_len) {
    if (fn_len == 0) {
        return LV_FS_RES_INV_PARAM;
    }
    // Leaves an empty name if a check below fails before the driver is called.
    fn[0] = '\0';
    if (rddir_p->drv == NULL || rddir_p->dir_d == NULL) {
        return LV_FS_RES_INV_PARAM;
    }
    if (rddir_p->drv->dir_read_cb == NULL) {
        return LV_FS_RES_NOT_IMP;
    }
    return rddir_p->drv->dir_read_cb(rddir_p->drv, rddir_p->dir_d, fn, fn_len);
}

lv_fs_res_t lv_fs_dir_close(lv_fs_dir_t* rddir_p) {
    if (rddir_p->drv == NULL || rddir_p->dir_d == NULL) {
        return LV_FS_RES_INV_PARAM;
    }
    if (rddir_p->drv->dir_close_cb == NULL) {
        return LV_FS_RES_NOT_IMP;
    }
    lv_fs_res_t res = rddir_p->drv->dir_close_cb(rddir_p->drv, rddir_p->dir_d);
    // The handle is forgotten even if the driver reported an error, so it cannot be closed twice.
    rddir_p->dir_d = NULL;
    rddir_p->drv = NULL;
    return res;
}

// buf needs room for kMaxDrivers letters and the terminator, 17 characters. The letters come in
// slot order.
char* lv_fs_get_letters(char* buf) {
    int n = 0;
    for (int i = 0; i < kMaxDrivers; i++) {
        if (drivers[i] != NULL) {
            buf[n++] = drivers[i]->letter;
        }
    }
    buf[n] = '\0';
    return buf;
}

// Scans from the end and returns a pointer into fn, so the result lives as long as fn. "a.tar.gz"
// gives "gz", and a name ending in '.' gives the empty string at its terminator.
const char* lv_fs_get_ext(const char* fn) {
    size_t len = strlen(fn);
    for (size_t i = len; i > 0; i--) {
        char ch = fn[i - 1];
        if (ch == '.') {
            return &fn[i];
        }
        if (ch == '/' || ch == '\\') {
            return "";
        }
    }
    return "";
}

// Shortens the path in place. Trailing separators are skipped first, then the last part is cut off
// with the separator before it: "A:/a/b/" becomes "A:/a", and a lone "dir" becomes empty.
char* lv_fs_up(char* path) {
    size_t len = strlen(path);
    if (len == 0) {
        return path;
    }
    len--;
    while (len > 0 && (path[len] == '/' || path[len] == '\\')) {
        len--;
    }
    while (len > 0 && path[len] != '/' && path[len] != '\\') {
        len--;
    }
    path[len] = '\0';
    return path;
}

// Returns a pointer into path and changes nothing, so trailing separators stay in the result:
// "A:/a/b/" gives "b/".
const char* lv_fs_get_last(const char* path) {
    size_t len = strlen(path);
    if (len == 0) {
        return path;
    }
    size_t i = len - 1;
    while (i > 0 && (path[i] == '/' || path[i] == '\\')) {
        i--;
    }
    while (i > 0 && path[i - 1] != '/' && path[i - 1] != '\\') {
        i--;
    }
    return &path[i];
}
