// The update manifest: the JSON record of an update package naming its files, the stage file's
// CRC-32 and the hardware target.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <core/string.h>
#include <storage/storage.h>

#ifdef __cplusplus
extern "C" {
#endif

// Largest manifest file accepted, in bytes.
#define UPDATE_MANIFEST_MAX_SIZE 10240U

typedef struct {
    uint32_t version;
    uint32_t updater_stage_crc32;
    VelaString* updater_stage;
    VelaString* updater_resources;
    VelaString* updater_sil_fw;
    VelaString* updater_sil_radio_fw;
    VelaString* updater_dfu;
    VelaString* update_name;
    uint32_t security_flags;
    uint8_t target;
} UpdateManifest;

typedef enum : uint8_t {
    UpdateManifestPathStage = 0,
    UpdateManifestPathResources = 1,
    UpdateManifestPath917 = 2,
    UpdateManifestPath917Radio = 3,
    UpdateManifestPathDfu = 4,
} UpdateManifestPath;

// Numbers 0, strings empty.
UpdateManifest* updater_manifest_alloc(void);
// Null is ignored.
void updater_manifest_free(UpdateManifest* manifest);

// Reads the whole open file (1 to UPDATE_MANIFEST_MAX_SIZE bytes) and parses it.
bool updater_manifest_init_from_file(UpdateManifest* manifest, File* file);
// Parses one JSON document; every field is set (missing or mistyped keys give the default).
// False, with the manifest unchanged, when the text does not parse.
bool updater_manifest_init_from_memory(UpdateManifest* manifest, const char* json_data,
                                       size_t json_size);

// Each non-empty path field becomes `prefix`, "/", the field (white space and slashes trimmed).
void updater_manifest_prefix_paths(UpdateManifest* manifest, const char* prefix);

// The field's string, or null for a value above UpdateManifestPathDfu.
VelaString* updater_manifest_get_path(UpdateManifest* manifest, UpdateManifestPath path);
uint8_t updater_manifest_get_target(UpdateManifest* manifest);
uint32_t updater_manifest_get_version(UpdateManifest* manifest);
uint32_t updater_manifest_get_updater_stage_crc32(UpdateManifest* manifest);

#ifdef __cplusplus
}
#endif
