#include "board_factory.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <battery_model.h>
#include <ff.h>

#define SIM_FACTORY_BAT_CAL_DIR "0:/recovery/resources/power"
#define SIM_FACTORY_BAT_CAL_PATH SIM_FACTORY_BAT_CAL_DIR "/factory.bat_cal"

namespace {

constexpr uint16_t kPercentPoints = 51;
constexpr uint16_t kCurrentPoints = 21;
constexpr uint16_t kCurrentRangeMa = 3000;
constexpr uint16_t kTolerancePct = 3;

void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back((uint8_t)(value & 0xFF));
    out.push_back((uint8_t)(value >> 8));
}

bool fail(const std::string& what, FRESULT result) {
    fprintf(stderr, "corvina-sim: factory card: %s (FatFs %d)\n", what.c_str(), (int)result);
    return false;
}

// Every folder of `path` ("1:/a/b/c.x" makes "1:/a" and "1:/a/b").
bool make_parents(const std::string& path) {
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
    result = data.empty() ? FR_OK : f_write(&file, data.data(), (UINT)data.size(), &written);
    FRESULT closed = f_close(&file);
    if (result != FR_OK || written != data.size()) {
        return fail("write " + path, result);
    }
    return closed == FR_OK || fail("close " + path, closed);
}

} // namespace

std::vector<uint8_t> sim_board_factory_bat_cal(void) {
    std::vector<uint8_t> out;
    const char signature[] = "kvrbcal";
    out.insert(out.end(), signature, signature + 7);
    out.push_back(0); // version
    put16(out, kTolerancePct);
    put16(out, kCurrentRangeMa);
    put16(out, kPercentPoints);
    put16(out, kCurrentPoints);
    const int h = kCurrentPoints / 2;
    for (int row = 0; row < kCurrentPoints; row++) {
        const double current_ma = (double)(row - h) * kCurrentRangeMa / h;
        std::vector<uint16_t> mv(kPercentPoints);
        for (int k = 0; k < kPercentPoints; k++) {
            ModelBattery cell;
            model_battery_init(&cell, (double)k / (kPercentPoints - 1));
            mv[k] = (uint16_t)(model_battery_terminal_mv(&cell, current_ma) + 0.5);
        }
        put16(out, mv[0]);
        put16(out, mv[1]);
        for (int k = 2; k < kPercentPoints - 2; k++) {
            // Steps of 2 % stay far below the 127 mV a byte can say on this cell's curve.
            out.push_back((uint8_t)(int8_t)(mv[k] - mv[k - 1]));
        }
        put16(out, mv[kPercentPoints - 2]);
        put16(out, mv[kPercentPoints - 1]);
    }
    return out;
}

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
    f_unmount("1:/");
    f_unmount("0:/");
    return ok;
}
