/*
 * Reads the update pointer file and decides whether the package that a manifest describes fits
 * this device. update_config_read_pointer_file works by itself on a given storage, and the path it
 * yields can be passed to update_config_load. An UpdateConfig holds one file handle, used first
 * for the manifest and then for the stage file, and one manifest that each successful parse fills
 * again. The load turns the manifest's file names into full paths, then compares version, target
 * and stage CRC, and returns the first failure.
 */
#include "update_config.h"

#include <stdlib.h>

#include <core/check.h>
#include <core/log.h>
#include <core/record.h>
#include <toolbox/crc32_calc/crc32_calc.h>
#include <toolbox/path/path.h>
#include <vela_hal_version.h>

#define TAG "Updater"
#define POINTER_READ_MAX 255U

bool update_config_read_pointer_file(Storage* storage, VelaString* manifest_path_output) {
    vela_check(storage);
    vela_check(manifest_path_output);
    File* file = storage_file_alloc(storage);
    // Cleared before the open or the read can fail, so an old path does not remain after a false
    // result.
    vela_string_reset(manifest_path_output);
    VELA_LOG_D(TAG, "Reading ptr: %s", UPDATE_POINTER_FILE_PATH);

    bool ok = false;
    if (!storage_file_open(file, UPDATE_POINTER_FILE_PATH, FSAM_READ, FSOM_OPEN_EXISTING)) {
        VELA_LOG_E(TAG, "Ptr open failed: %s, Err: %s", UPDATE_POINTER_FILE_PATH,
                   storage_error_get_desc(storage_file_get_error(file)));
    } else {
        // One byte more than the read limit, which leaves room for the terminator at buffer[255]
        // after a full read.
        char buffer[POINTER_READ_MAX + 1];
        size_t n = storage_file_read(file, buffer, POINTER_READ_MAX);
        FS_Error error = storage_file_get_error(file);
        // An empty file reads 0 bytes without an error, so the count is tested as well.
        if (error != FSE_OK || n == 0) {
            VELA_LOG_E(TAG, "Ptr read failed: %s, Bytes: %d", storage_error_get_desc(error),
                       (int)n);
        } else {
            buffer[n] = '\0';
            vela_string_set_str(manifest_path_output, buffer);
            VELA_LOG_D(TAG, "Update path read: '%s'", vela_string_get_cstr(manifest_path_output));
            ok = true;
        }
    }
    if (storage_file_is_open(file)) {
        storage_file_close(file);
    }
    storage_file_free(file);
    return ok;
}

UpdateConfig* update_config_alloc(void) {
    UpdateConfig* config = (UpdateConfig*)malloc(sizeof(UpdateConfig));
    config->storage = (Storage*)vela_record_open("storage");
    config->file = storage_file_alloc(config->storage);
    config->config = updater_manifest_alloc();
    return config;
}

void update_config_free(UpdateConfig* config) {
    vela_check(config);
    updater_manifest_free(config->config);
    // Freed before the record is closed, since the file was allocated from that storage.
    storage_file_free(config->file);
    vela_record_close("storage");
    free(config);
}

UpdateManifest* update_config_get_manifest(UpdateConfig* config) {
    vela_check(config);
    return config->config;
}

// Failures break out of the do block, so folder is freed whatever the result. The manifest keeps
// its parsed values and full paths even when a later check fails.
UpdateConfigValidation update_config_load(UpdateConfig* config, const char* update_manifest_path) {
    vela_check(config);
    vela_check(update_manifest_path);
    UpdateManifest* manifest = config->config;

    VelaString* folder = vela_string_alloc();
    path_extract_dirname(update_manifest_path, folder);

    UpdateConfigValidation result = UpdateConfigValidationOK;
    do {
        if (!storage_file_open(config->file, update_manifest_path, FSAM_READ, FSOM_OPEN_EXISTING)) {
            VELA_LOG_E(TAG, "Failed to open manifest '%s'", update_manifest_path);
            storage_file_close(config->file);
            result = UpdateConfigValidationManifestPathInvalid;
            break;
        }
        if (!updater_manifest_init_from_file(manifest, config->file)) {
            VELA_LOG_E(TAG, "Failed to read manifest '%s'", update_manifest_path);
            storage_file_close(config->file);
            result = UpdateConfigValidationManifestInvalid;
            break;
        }
        storage_file_close(config->file);
        // Has to follow a successful parse, which sets the fields anew; prefixing the same fields
        // twice would add the folder twice.
        updater_manifest_prefix_paths(manifest, vela_string_get_cstr(folder));
        VELA_LOG_I(TAG, "Updater stage from manifest: %s",
                   vela_string_get_cstr(manifest->updater_stage));

        if (manifest->version != 1) {
            VELA_LOG_E(TAG, "Manifest version mismatch: expected %d, got %lu", 1,
                       (unsigned long)manifest->version);
            result = UpdateConfigValidationOutdatedManifestVersion;
            break;
        }
        uint8_t device_target = vela_hal_version_get_hw_target();
        if (manifest->target != device_target) {
            VELA_LOG_E(TAG, "Target mismatch: manifest for '%u', device is '%u'",
                       (unsigned)manifest->target, (unsigned)device_target);
            result = UpdateConfigValidationTargetMismatch;
            break;
        }
        if (vela_string_empty(manifest->updater_stage)) {
            VELA_LOG_E(TAG, "Stage path is empty in manifest");
            result = UpdateConfigValidationStageMissing;
            break;
        }
        // Points into the manifest's own string, so that string must not change while `stage` is
        // in use.
        const char* stage = vela_string_get_cstr(manifest->updater_stage);
        if (!storage_file_open(config->file, stage, FSAM_READ, FSOM_OPEN_EXISTING)) {
            VELA_LOG_E(TAG, "Failed to open stage file %s", stage);
            storage_file_close(config->file);
            result = UpdateConfigValidationStageMissing;
            break;
        }
        uint32_t crc = crc32_calc_file(config->file, NULL, NULL);
        storage_file_close(config->file);
        // A manifest without updater_stage_crc32 has 0 as its expected value, so its stage fails
        // here unless the file's CRC happens to be 0.
        if (crc != manifest->updater_stage_crc32) {
            VELA_LOG_E(TAG, "Stage %s CRC mismatch: expected %08lX, got %08lX", stage,
                       (unsigned long)manifest->updater_stage_crc32, (unsigned long)crc);
            result = UpdateConfigValidationStageIntegrityError;
        }
    } while (0);

    vela_string_free(folder);
    return result;
}
