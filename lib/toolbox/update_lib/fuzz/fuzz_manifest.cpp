// libFuzzer entry: the update manifest on arbitrary text. The parser must leave the manifest
// untouched when the text does not parse; a package load from a card holding the text must give
// the result that the parsed fields call for (size, version, target, stage file, CRC-32), with
// every path below the manifest's folder.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <core/log.h>
#include <core/record.h>
#include <model_otp.h>
#include <model_state.h>
#include <toolbox/update_lib/update_config.h>
#include <vela_hal_version.h>

#include "fake_storage.h"
#include "kernel_test.h"

namespace {

const char* const kManifest = "/ext/pkg/manifest.json";
const char* const kStagePath = "/ext/pkg/stage.bin";
const char* const kStage = "updater stage image bytes";
const char* const kFolder = "/ext/pkg/";

const char kSentinel[] = "{\"version\": 7, \"target\": 9, \"updater_stage_crc32\": 5, "
                         "\"updater_stage\": \"s\", \"updater_resources\": \"r\", "
                         "\"updater_sil_fw\": \"a\", \"updater_sil_radio_fw\": \"n\", "
                         "\"updater_dfu\": \"d\", \"update_name\": \"u\", \"security_flags\": 3}";

uint32_t crc_bitwise(const std::string& s) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : s) {
        crc ^= c;
        for (int b = 0; b < 8; b++) {
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
        }
    }
    return ~crc;
}

std::string str(const VelaString* s) {
    const char* c = vela_string_get_cstr(s);
    if (strlen(c) != vela_string_size(s)) {
        abort(); // a string whose length disagrees with its bytes
    }
    return c;
}

bool is_sentinel(UpdateManifest* m) {
    return m->version == 7 && m->target == 9 && m->updater_stage_crc32 == 5 &&
           m->security_flags == 3 && str(m->updater_stage) == "s" &&
           str(m->updater_resources) == "r" && str(m->updater_sil_fw) == "a" &&
           str(m->updater_sil_radio_fw) == "n" && str(m->updater_dfu) == "d" &&
           str(m->update_name) == "u";
}

// True when the text parses; the manifest keeps its old fields otherwise.
bool parse_in_memory(const uint8_t* data, size_t size) {
    UpdateManifest* m = updater_manifest_alloc();
    if (!updater_manifest_init_from_memory(m, kSentinel, sizeof(kSentinel) - 1) ||
        !is_sentinel(m)) {
        abort();
    }
    // An exact-size copy, so a read past the text's end is caught.
    char* text = static_cast<char*>(malloc(size));
    memcpy(text, data, size);
    bool parsed = updater_manifest_init_from_memory(m, text, size);
    free(text);
    if (!parsed && !is_sentinel(m)) {
        abort();
    }
    updater_manifest_free(m);
    return parsed;
}

UpdateConfigValidation expected_result(UpdateManifest* m, uint8_t device_target) {
    if (m->version != 1) {
        return UpdateConfigValidationOutdatedManifestVersion;
    }
    if (m->target != device_target) {
        return UpdateConfigValidationTargetMismatch;
    }
    std::string stage = str(m->updater_stage);
    if (stage.empty() || !fake_storage::exists(stage)) {
        return UpdateConfigValidationStageMissing;
    }
    return crc_bitwise(fake_storage::contents(stage)) == m->updater_stage_crc32
               ? UpdateConfigValidationOK
               : UpdateConfigValidationStageIntegrityError;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fake_storage::reset();
    fake_storage::put(kManifest, std::string(data, data + size));
    fake_storage::put(kStagePath, kStage);
    model_state_set_dir(nullptr);
    model_otp_detach();
    vela_test::run([&] {
        if (getenv("PKG_FUZZ_LOG") == nullptr) {
            vela_log_set_level(VelaLogLevelNone);
        }
        bool parsed = size > 0 && parse_in_memory(data, size);

        vela_record_create("storage", fake_storage::get());
        vela_hal_version_init();
        UpdateConfig* config = update_config_alloc();
        UpdateConfigValidation result = update_config_load(config, kManifest);
        UpdateManifest* m = update_config_get_manifest(config);
        if (size == 0 || size > UPDATE_MANIFEST_MAX_SIZE || !parsed) {
            if (result != UpdateConfigValidationManifestInvalid) {
                abort();
            }
        } else {
            if (result != expected_result(m, vela_hal_version_get_hw_target())) {
                abort();
            }
            for (uint8_t p = UpdateManifestPathStage; p <= UpdateManifestPathDfu; p++) {
                std::string path = str(updater_manifest_get_path(m, UpdateManifestPath(p)));
                if (!path.empty() && path.compare(0, strlen(kFolder), kFolder) != 0) {
                    abort(); // a path that escaped the package folder
                }
            }
        }
        if (updater_manifest_get_path(m, UpdateManifestPath(5)) != nullptr) {
            abort();
        }
        update_config_free(config);
    });
    return 0;
}
