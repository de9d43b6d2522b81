// Loading an update package: the pointer file that names the manifest, and the manifest's checks
// (format version, hardware target, the stage file and its CRC-32).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <core/string.h>
#include <storage/storage.h>

#include "update_manifest.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UPDATE_POINTER_FILE_PATH "/ext/.sys_update.txt"

typedef enum : uint8_t {
    UpdateConfigValidationOK = 0,
    UpdateConfigValidationManifestPathInvalid = 1,
    UpdateConfigValidationManifestFolderNotFound = 2,
    UpdateConfigValidationManifestInvalid = 3,
    UpdateConfigValidationStageMissing = 4,
    UpdateConfigValidationStageIntegrityError = 5,
    UpdateConfigValidationManifestPointerCreateError = 6,
    UpdateConfigValidationManifestPointerCheckError = 7,
    UpdateConfigValidationTargetMismatch = 8,
    UpdateConfigValidationOutdatedManifestVersion = 9,
    UpdateConfigValidationUnspecifiedError = 10,
} UpdateConfigValidation;

typedef struct {
    Storage* storage;
    File* file; // the manifest, then the stage file
    UpdateManifest* config;
} UpdateConfig;

// The manifest path, verbatim (at most 255 bytes, line ends kept); false when the pointer file
// cannot be opened or is empty.
bool update_config_read_pointer_file(Storage* storage, VelaString* manifest_path_output);

// Opens the record "storage".
UpdateConfig* update_config_alloc(void);
void update_config_free(UpdateConfig* config);

UpdateConfigValidation update_config_load(UpdateConfig* config, const char* update_manifest_path);

UpdateManifest* update_config_get_manifest(UpdateConfig* config);

#ifdef __cplusplus
}
#endif
