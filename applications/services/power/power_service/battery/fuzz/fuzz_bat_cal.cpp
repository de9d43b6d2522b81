// libFuzzer entry: the battery calibration file (".bat_cal") on arbitrary bytes, read from a
// buffer. A calibration the reader accepts must give a charge of 0 to 100 % for every voltage and
// current the service can measure; whatever it refuses leaves nothing allocated.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <core/log.h>
#include <core/memmgr.h>
#include <power/power_service/battery/calibration_file.h>

#include "kernel_test.h"

namespace {

struct Buffer {
    const uint8_t* data;
    size_t size;
    size_t at;
};

size_t read_buffer(void* context, void* out, size_t size) {
    Buffer* b = static_cast<Buffer*>(context);
    size_t n = b->size - b->at < size ? b->size - b->at : size;
    memcpy(out, b->data + b->at, n);
    b->at += n;
    return n;
}

size_t heap_free() {
    size_t total, free_bytes, minimum;
    memmgr_heap_get_figures(&total, &free_bytes, &minimum);
    return free_bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vela_test::run([&] {
        if (getenv("BAT_FUZZ_LOG") == nullptr) {
            vela_log_set_level(VelaLogLevelNone);
        }
        Buffer buffer = {data, size, 0};
        const PowerBatCalSource source = {read_buffer};
        const size_t before = heap_free();
        PowerBatCalibration* cal = power_bat_calibration_read(&source, &buffer, "fuzz.bat_cal");
        if (!cal) {
            if (heap_free() != before) {
                abort(); // a refused file left memory behind
            }
            return;
        }
        for (int32_t mv = 0; mv <= 6000; mv += 37) {
            for (int32_t ma = -6000; ma <= 6000; ma += 250) {
                if (power_get_battery_charge(cal, mv, ma) > 100) {
                    abort();
                }
            }
        }
        power_free_bat_calibration(cal);
    });
    return 0;
}
