/*
 * Exercises a volume that may be damaged: reads the files and folders it can reach, then creates,
 * cuts, moves and deletes a file and a folder. Errors do not stop the later steps; note keeps the
 * first one in the result, while a failed mount ends the run at once.
 */
#include "walk.h"

#include <string>

namespace {

// Bounds that a sound volume of the test sizes never reaches; passing one means a walk that
// would not end.
constexpr uint32_t kMaxEntries = 200000;
// The root has depth 0, so folders are listed down to depth 12 and deeper ones are skipped without
// an error.
constexpr int kMaxDepth = 12;

void note(WalkResult& r, FRESULT res) {
    if (res != FR_OK && r.first_error == FR_OK) {
        r.first_error = res;
    }
}

void walk_dir(const std::string& path, int depth, WalkResult& r) {
    if (depth > kMaxDepth) {
        return;
    }
    DIR d;
    FRESULT res = f_opendir(&d, path.c_str());
    note(r, res);
    if (res != FR_OK) {
        return;
    }
    for (;;) {
        FILINFO fi;
        res = f_readdir(&d, &fi);
        note(r, res);
        // The count is shared by the whole walk, so once it passes the bound each outer level also
        // stops at its next entry. The end mark is not counted.
        if (res != FR_OK || !fi.fname[0] || ++r.entries > kMaxEntries) {
            break;
        }
        std::string child = path + "/" + fi.fname;
        if (fi.fattrib & AM_DIR) {
            walk_dir(child, depth + 1, r);
            continue;
        }
        FIL f;
        res = f_open(&f, child.c_str(), FA_READ);
        note(r, res);
        if (res != FR_OK) {
            continue;
        }
        // Static, so recursion does not put 8 KiB on the stack at each level.
        static BYTE buf[8192];
        for (;;) {
            UINT n = 0;
            res = f_read(&f, buf, sizeof buf, &n);
            note(r, res);
            r.bytes += n;
            if (res != FR_OK || n < sizeof buf) {
                break;
            }
        }
        f_close(&f);
    }
    f_closedir(&d);
}

} // namespace

WalkResult walk_volume(const char* vol, FATFS* fs) {
    WalkResult r{FR_OK, FR_OK, 0, 0};
    r.mount = f_mount(fs, vol, 1);
    if (r.mount != FR_OK) {
        f_mount(nullptr, vol, 0); // a failed mount still registers the object
        return r;
    }
    std::string root = vol;
    walk_dir(root, 0, r);
    FILINFO fi;
    DWORD nfree;
    FATFS* got;
    note(r, f_getfree(vol, &nfree, &got));
    char label[34];
    note(r, f_getlabel(vol, label, nullptr));
    // Changes: each one must come back, whatever the volume holds.
    std::string file = root + "/walk-new.bin", dir = root + "/walk dir";
    FIL f;
    FRESULT res = f_open(&f, file.c_str(), FA_READ | FA_WRITE | FA_CREATE_ALWAYS);
    note(r, res);
    if (res == FR_OK) {
        static BYTE data[20000];
        UINT n;
        note(r, f_write(&f, data, sizeof data, &n));
        // The seek sets where the truncate cuts: 20000 bytes become 5000.
        note(r, f_lseek(&f, 5000));
        note(r, f_truncate(&f));
        note(r, f_close(&f));
    }
    note(r, f_mkdir(dir.c_str()));
    note(r, f_rename(file.c_str(), (dir + "/moved.bin").c_str()));
    // The file goes first because the library refuses to delete a folder that is not empty.
    note(r, f_unlink((dir + "/moved.bin").c_str()));
    note(r, f_unlink(dir.c_str()));
    // After the move the old name must be gone, so FR_NO_FILE counts as success and even FR_OK
    // becomes an error.
    note(r, f_stat(file.c_str(), &fi) == FR_NO_FILE ? FR_OK : FR_INT_ERR);
    f_mount(nullptr, vol, 0);
    return r;
}
