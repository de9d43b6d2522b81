/*
 * Fills a new card through FatFs: the battery calibration goes to volume 0:/, then a host folder
 * is copied, with its subfolders, to 1:/. Both volumes are mounted before anything is written and
 * unmounted at the end, and the first failed write stops the copying. Each file passes through one
 * helper that makes its folders first, and failures are printed to stderr and returned as false.
 */
#include "board_factory.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <ff.h>

#define SIM_FACTORY_BAT_CAL_DIR "0:/recovery/resources/power"
#define SIM_FACTORY_BAT_CAL_PATH SIM_FACTORY_BAT_CAL_DIR "/factory.bat_cal"

namespace {

bool fail(const std::string& what, FRESULT result) {
    fprintf(stderr, "corvina-sim: factory card: %s (FatFs %d)\n", what.c_str(), (int)result);
    return false;
}

// Every folder of `path` ("1:/a/b/c.x" makes "1:/a" and "1:/a/b").
bool make_parents(const std::string& path) {
    // The search starts at index 3, past "1:/", so the root itself is never passed to f_mkdir. An
    // existing folder is fine, since many files share their parents.
    for (size_t at = path.find('/', 3); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string dir = path.substr(0, at);
        FRESULT result = f_mkdir(dir.c_str());
        if (result != FR_OK && result != FR_EXIST) {
            return fail("mkdir " + dir, result);
        }
    }
    return true;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
    if (!make_parents(path)) {
        return false;
    }
    FIL file;
    FRESULT result = f_open(&file, path.c_str(), FA_WRITE | FA_CREATE_ALWAYS);
    if (result != FR_OK) {
        return fail("open " + path, result);
    }
    UINT written = 0;
    // An empty file skips f_write; written then stays 0 and still matches the size.
    result = data.empty() ? FR_OK : f_write(&file, data.data(), (UINT)data.size(), &written);
    FRESULT closed = f_close(&file);
    // A full volume gives FR_OK with a short count, so the count is checked as well as the code.
    if (result != FR_OK || written != data.size()) {
        return fail("write " + path, result);
    }
    return closed == FR_OK || fail("close " + path, closed);
}

} // namespace

bool sim_board_factory_fill(const std::string& assets_dir) {
    auto bkp = std::make_unique<FATFS>();
    auto ext = std::make_unique<FATFS>();
    FRESULT result = f_mount(bkp.get(), "0:/", 1);
    if (result != FR_OK) {
        return fail("mount 0:/", result);
    }
    result = f_mount(ext.get(), "1:/", 1);
    if (result != FR_OK) {
        f_unmount("0:/");
        return fail("mount 1:/", result);
    }
    bool ok = write_file(SIM_FACTORY_BAT_CAL_PATH, sim_board_factory_bat_cal());
    std::error_code error;
    if (ok && !std::filesystem::is_directory(assets_dir, error)) {
        fprintf(stderr, "corvina-sim: factory card: no assets in %s\n", assets_dir.c_str());
        ok = false;
    }
    // The error argument makes a missing folder yield an end iterator instead of an exception.
    for (auto it = std::filesystem::recursive_directory_iterator(assets_dir, error);
         ok && !error && it != std::filesystem::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) {
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        const std::string relative =
            std::filesystem::relative(it->path(), assets_dir).generic_string();
        ok = in.good() || in.eof() ? write_file("1:/" + relative, data) : false;
    }
    // FatFs keeps pointers to both FATFS objects, so the volumes are unmounted before the
    // unique_ptrs free them.
    f_unmount("1:/");
    f_unmount("0:/");
    return ok;
}
