// libFuzzer entry: the pointer file on arbitrary bytes, on the in-memory storage stand-in. The
// path read must be the file's text up to the first zero byte and at most 255 bytes, and fail
// only for an empty file; loading the package it names must end in a result, whatever it names.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <core/log.h>
#include <core/record.h>
#include <core/string.h>
#include <model_otp.h>
#include <model_state.h>
#include <toolbox/update_lib/update_config.h>
#include <vela_hal_version.h>

#include "fake_storage.h"
#include "kernel_test.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(data, data + size);
    fake_storage::reset();
    fake_storage::put(UPDATE_POINTER_FILE_PATH, text);
    fake_storage::put("/ext/pkg/manifest.json",
                      "{\"version\": 1, \"target\": 21, \"updater_stage\": \"stage.bin\", "
                      "\"updater_stage_crc32\": 0}");
    fake_storage::put("/ext/pkg/stage.bin", "stage");
    model_state_set_dir(nullptr);
    model_otp_detach();
    vela_test::run([&] {
        if (getenv("PKG_FUZZ_LOG") == nullptr) {
            vela_log_set_level(VelaLogLevelNone);
        }
        Storage* storage = fake_storage::get();
        vela_record_create("storage", storage);
        vela_hal_version_init();
        VelaString* path = vela_string_alloc();
        const bool read = update_config_read_pointer_file(storage, path);
        std::string want = text.substr(0, 255);
        want = want.substr(0, strnlen(want.c_str(), want.size()));
        if (read != (size > 0) || (read && vela_string_get_cstr(path) != want)) {
            abort();
        }
        if (read) {
            UpdateConfig* config = update_config_alloc();
            UpdateConfigValidation result = update_config_load(config, vela_string_get_cstr(path));
            if (result == UpdateConfigValidationOK && want.rfind("/ext/pkg/manifest.json", 0)) {
                abort(); // only the staged manifest can pass
            }
            update_config_free(config);
        }
        vela_string_free(path);
    });
    return 0;
}
