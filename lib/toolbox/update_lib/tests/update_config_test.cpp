// Loading a package: the pointer file, the manifest's size limits, version, target, stage file
// and CRC checks, each with its log line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <core/log.h>
#include <core/record.h>
#include <model_otp.h>
#include <model_state.h>
#include <toolbox/crc32_calc/crc32_calc.h>
#include <toolbox/update_lib/update_config.h>
#include <vela_hal_version.h>

#include "fake_storage.h"
#include "kernel_test.h"
#include "test_log.h"

namespace {

const char* const kPointer = "/ext/.sys_update.txt";
const char* const kManifest = "/ext/pkg/manifest.json";
const std::string kStage = "updater stage image bytes";

// Each byte goes into the low end of crc and is worked off bit by bit. The polynomial is mixed in
// only when the bit shifted out was 1, and both uses of crc in that expression read the value from
// before the shift.
uint32_t stage_crc() {
    // The standard CRC-32 check value, computed independently of the code under test.
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : kStage) {
        crc ^= c;
        for (int i = 0; i < 8; i++) {
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
        }
    }
    return ~crc;
}

// With the stage file in place, the defaults give a manifest that loads without an error. `extra`
// goes just before the closing brace, so it has to start with a comma. `target` is pasted in
// without quotes, which lets a case use a JSON number that does not fit the manifest's 8-bit
// field, such as 277.
std::string manifest(const std::string& extra = "", uint32_t crc = stage_crc(),
                     const char* target = "21") {
    return "{\"version\": 1, \"target\": " + std::string(target) +
           ", \"updater_stage\": \"stage.bin\", \"updater_stage_crc32\": " + std::to_string(crc) +
           ", \"updater_dfu\": \"fw.dfu\"" + extra + "}";
}

// Called at the start of each test and table case, as the fakes keep state between them: the
// "stage file missing" case relies on the stage.bin of the cases before it being gone.
void fresh_device() {
    fake_storage::reset();
    model_state_set_dir(nullptr);
    model_otp_detach(); // unprogrammed OTP: target 21
}

struct Pointer {
    bool ok;
    std::string path;
    std::vector<std::string> log;
};

// The output string starts as "old", so an empty path in the result shows that the function
// cleared it. The text is copied into Pointer because the VelaString is freed before the run ends.
Pointer read_pointer() {
    Pointer p{};
    vela_test::run([&] {
        // The expected lines include D lines, so the level is set before the read.
        vela_log_set_level(VelaLogLevelDebug);
        test_log::start();
        VelaString* out = vela_string_alloc_set_str("old");
        p.ok = update_config_read_pointer_file(fake_storage::get(), out);
        p.path = vela_string_get_cstr(out);
        p.log = test_log::lines("Updater");
        vela_string_free(out);
    });
    return p;
}

struct Load {
    UpdateConfigValidation result;
    std::string stage, dfu;
    std::vector<std::string> errors;
};

// The record has to exist before update_config_alloc opens it, and vela_hal_version_init runs
// before update_config_load asks for the hardware target.
Load load(const char* path = kManifest) {
    Load l{};
    vela_test::run([&] {
        vela_record_create("storage", fake_storage::get());
        vela_hal_version_init();
        test_log::start();
        UpdateConfig* config = update_config_alloc();
        l.result = update_config_load(config, path);
        UpdateManifest* m = update_config_get_manifest(config);
        // Copied here because update_config_free also frees the manifest that owns these strings.
        l.stage = vela_string_get_cstr(updater_manifest_get_path(m, UpdateManifestPathStage));
        l.dfu = vela_string_get_cstr(updater_manifest_get_path(m, UpdateManifestPathDfu));
        for (const std::string& line : test_log::lines("Updater")) {
            // A load that gets as far as the paths also logs an informational line, so other
            // levels are left out.
            if (line[0] == 'E') {
                l.errors.push_back(line);
            }
        }
        update_config_free(config);
    });
    return l;
}

} // namespace

TEST(PointerFile, ReadVerbatim) {
    struct Case {
        const char* what;
        std::string contents;
        std::string path;
    };
    // The read asks for at most 255 bytes, so of the 300 the last 45 are dropped and the call
    // still returns true.
    const Case cases[] = {
        {"plain", "/ext/pkg/manifest.json", "/ext/pkg/manifest.json"},
        {"line ends kept", "/ext/pkg/manifest.json\r\n", "/ext/pkg/manifest.json\r\n"},
        {"300 bytes", std::string(300, 'p'), std::string(255, 'p')},
    };
    for (const Case& c : cases) {
        fresh_device();
        fake_storage::put(kPointer, c.contents);
        Pointer p = read_pointer();
        EXPECT_TRUE(p.ok) << c.what;
        EXPECT_EQ(p.path, c.path) << c.what;
        EXPECT_EQ(p.log.front(), "D[Updater] Reading ptr: /ext/.sys_update.txt");
        if (c.path.find('\r') == std::string::npos) { // a line end splits the log line
            EXPECT_EQ(p.log.back(), "D[Updater] Update path read: '" + c.path + "'");
        }
    }
}

TEST(PointerFile, MissingOrEmpty) {
    fresh_device();
    Pointer p = read_pointer();
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.path, "");
    EXPECT_EQ(p.log.back(),
              "E[Updater] Ptr open failed: /ext/.sys_update.txt, Err: file/dir not exist");

    // The file now opens, but the read gives 0 bytes without a storage error, so the log line
    // pairs "OK" with a failed read.
    fake_storage::put(kPointer, "");
    p = read_pointer();
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.log.back(), "E[Updater] Ptr read failed: OK, Bytes: 0");
    EXPECT_TRUE(fake_storage::counts().close >= 1) << "the file is closed";
}

// fw.dfu is named in the manifest but not stored, and the load still succeeds: of the named files,
// only the stage file is opened.
TEST(UpdateConfig, ValidPackageHasAbsolutePaths) {
    fresh_device();
    fake_storage::put(kManifest, manifest());
    fake_storage::put("/ext/pkg/stage.bin", kStage);
    Load l = load();
    EXPECT_EQ(l.result, UpdateConfigValidationOK);
    EXPECT_EQ(l.stage, "/ext/pkg/stage.bin");
    EXPECT_EQ(l.dfu, "/ext/pkg/fw.dfu");
    EXPECT_TRUE(l.errors.empty());
}

TEST(UpdateConfig, ManifestSizeLimits) {
    struct Case {
        size_t size;
        UpdateConfigValidation result;
    };
    // 10240 is UPDATE_MANIFEST_MAX_SIZE and passes, 10241 is one byte over. The empty file is
    // refused by the same size test, before any parsing.
    const Case cases[] = {{0, UpdateConfigValidationManifestInvalid},
                          {10240, UpdateConfigValidationOK},
                          {10241, UpdateConfigValidationManifestInvalid}};
    for (const Case& c : cases) {
        fresh_device();
        std::string text = c.size ? manifest() : "";
        text.resize(c.size, ' '); // trailing white space keeps it one JSON document
        fake_storage::put(kManifest, text);
        fake_storage::put("/ext/pkg/stage.bin", kStage);
        Load l = load();
        EXPECT_EQ(l.result, c.result) << c.size;
        if (c.result != UpdateConfigValidationOK) {
            EXPECT_EQ(l.errors,
                      std::vector<std::string>{
                          "E[Updater] Failed to read manifest '/ext/pkg/manifest.json'"})
                << c.size;
        }
    }
}

// update_config_load stops at the first failed check, so a case expects at most one error line.
// The order shows in "version 2", which lacks a stage path too but is reported for its version
// alone.
TEST(UpdateConfig, EachCheckWithItsResultAndLog) {
    struct Case {
        const char* what;
        std::string manifest;
        bool stage_present;
        UpdateConfigValidation result;
        std::string error;
    };
    uint32_t bad_crc = stage_crc() ^ 1;
    char mismatch[160];
    snprintf(mismatch, sizeof(mismatch),
             "E[Updater] Stage /ext/pkg/stage.bin CRC mismatch: expected %08X, got %08X", bad_crc,
             stage_crc());
    // A missing version reads as 0. For "target 277 is 21", 277 & 0xFF is 21, the device's target,
    // so the load goes on, while 20 does not match.
    const Case cases[] = {
        {"not JSON", "{\"version\": ", true, UpdateConfigValidationManifestInvalid,
         "E[Updater] Failed to read manifest '/ext/pkg/manifest.json'"},
        {"no version", R"({"target": 21, "updater_stage": "stage.bin"})", true,
         UpdateConfigValidationOutdatedManifestVersion,
         "E[Updater] Manifest version mismatch: expected 1, got 0"},
        {"version 2", R"({"version": 2, "target": 21})", true,
         UpdateConfigValidationOutdatedManifestVersion,
         "E[Updater] Manifest version mismatch: expected 1, got 2"},
        {"target 277 is 21", manifest("", stage_crc(), "277"), true, UpdateConfigValidationOK, ""},
        {"target 20", manifest("", stage_crc(), "20"), true, UpdateConfigValidationTargetMismatch,
         "E[Updater] Target mismatch: manifest for '20', device is '21'"},
        {"no stage path", R"({"version": 1, "target": 21, "updater_dfu": "fw.dfu"})", true,
         UpdateConfigValidationStageMissing, "E[Updater] Stage path is empty in manifest"},
        {"stage file missing", manifest(), false, UpdateConfigValidationStageMissing,
         "E[Updater] Failed to open stage file /ext/pkg/stage.bin"},
        {"stage CRC mismatch", manifest("", bad_crc), true,
         UpdateConfigValidationStageIntegrityError, mismatch},
    };
    for (const Case& c : cases) {
        fresh_device();
        fake_storage::put(kManifest, c.manifest);
        if (c.stage_present) {
            fake_storage::put("/ext/pkg/stage.bin", kStage);
        }
        Load l = load();
        EXPECT_EQ(l.result, c.result) << c.what;
        EXPECT_EQ(l.errors,
                  c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error})
            << c.what;
    }
}

TEST(UpdateConfig, ManifestOpenedByTheExactPath) {
    // A path from a pointer file with a line feed: the manifest is opened with that very name,
    // while its folder is the trimmed one.
    fresh_device();
    // Only the name with the line feed is stored, so a load that trimmed the path before opening
    // would end in UpdateConfigValidationManifestPathInvalid.
    fake_storage::put("/ext/pkg/manifest.json\n", manifest());
    fake_storage::put("/ext/pkg/stage.bin", kStage);
    Load l = load("/ext/pkg/manifest.json\n");
    EXPECT_EQ(l.result, UpdateConfigValidationOK);
    EXPECT_EQ(l.stage, "/ext/pkg/stage.bin");
}
