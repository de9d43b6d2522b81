// libFuzzer entry: the session file on arbitrary contents. Loading must always leave usable flags;
// when the file held an object, the written-back file must hold the same flags as booleans, and
// loading it again must give the same flags without rewriting it.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <cjson/cJSON.h>
#include <core/log.h>
#include <core/record.h>

#include "fake_storage.h"
#include "kernel_test.h"
#include "updater_session_config.h"

namespace {

const char* const kKeys[4] = {"do_update_u5_firmware", "do_update_917_firmware",
                              "do_update_917_radio_stack", "do_update_resources"};

void flags_of(const UpdaterSessionConfig& c, bool out[4]) {
    const bool in[4] = {c.do_update_u5_firmware, c.do_update_917_firmware,
                        c.do_update_917_radio_stack, c.do_update_resources};
    for (int i = 0; i < 4; i++) {
        // A bool holding anything but 0 or 1 was set from something that was not a boolean.
        if (*reinterpret_cast<const uint8_t*>(&in[i]) > 1) {
            abort();
        }
        out[i] = in[i];
    }
}

// The file's four flags as the host's cJSON reads them; false when the file is not an object
// holding all four as booleans.
bool file_flags(const std::string& text, bool out[4]) {
    cJSON* root = cJSON_Parse(text.c_str());
    bool ok = cJSON_IsObject(root);
    for (int i = 0; ok && i < 4; i++) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, kKeys[i]);
        ok = cJSON_IsBool(item);
        out[i] = ok && cJSON_IsTrue(item);
    }
    cJSON_Delete(root);
    return ok;
}

bool is_object(const std::string& text) {
    cJSON* root = cJSON_Parse(text.c_str());
    bool ok = cJSON_IsObject(root);
    cJSON_Delete(root);
    return ok;
}

bool parses(const std::string& text) {
    cJSON* root = cJSON_Parse(text.c_str());
    cJSON_Delete(root);
    return root != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(data, data + size);
    fake_storage::reset();
    fake_storage::put(UPDATER_SESSION_CONFIG_PATH, input);
    vela_test::run([&] {
        if (getenv("PKG_FUZZ_LOG") == nullptr) {
            vela_log_set_level(VelaLogLevelNone);
        }
        vela_record_create("storage", fake_storage::get());
        UpdaterSessionConfig first;
        memset(&first, 0xA5, sizeof(first));
        if (!updater_session_config_load(&first)) {
            abort(); // the stand-in storage never fails
        }
        bool flags[4], stored[4];
        flags_of(first, flags);
        const std::string written = fake_storage::contents(UPDATER_SESSION_CONFIG_PATH);
        // An object keeps its other members and gains the missing flags; anything that does not
        // parse (or is empty or too large) is replaced by the four flags. Another JSON value stays
        // as it is. Text with a zero byte is not judged: the parsers stop at it.
        const bool judged = input.find('\0') == std::string::npos;
        const bool replaced = size == 0 || size > 10240 || !parses(input);
        if (judged && (replaced || is_object(input))) {
            if (!file_flags(written, stored)) {
                abort();
            }
            for (int i = 0; i < 4; i++) {
                if (stored[i] != flags[i]) {
                    abort();
                }
            }
        }
        fake_storage::counts() = fake_storage::Counts{};
        UpdaterSessionConfig second;
        memset(&second, 0xA5, sizeof(second));
        if (!updater_session_config_load(&second)) {
            abort();
        }
        bool again[4];
        flags_of(second, again);
        for (int i = 0; i < 4; i++) {
            if (again[i] != flags[i]) {
                abort();
            }
        }
        if (is_object(written) && fake_storage::counts().write != 0) {
            abort(); // a complete file was rewritten
        }
        if (!updater_session_config_delete() || fake_storage::exists(UPDATER_SESSION_CONFIG_PATH)) {
            abort();
        }
    });
    return 0;
}
