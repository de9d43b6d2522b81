/*
 * Turns the JSON text of an update package into an UpdateManifest and gives access to its fields.
 * A file is read whole into memory and handed to updater_manifest_init_from_memory, which writes
 * the fields only after the parse has succeeded. updater_manifest_prefix_paths then makes the file
 * names full paths and is meant to run once per parse. The manifest owns its six strings from
 * updater_manifest_alloc to updater_manifest_free; parsing and prefixing change their contents,
 * not the pointers.
 */
#include "update_manifest.h"

#include <stdlib.h>

#include <cjson/cJSON.h>
#include <core/check.h>
#include <toolbox/json_helper/json_helper.h>
#include <toolbox/path/path.h>

UpdateManifest* updater_manifest_alloc(void) {
    UpdateManifest* manifest = (UpdateManifest*)calloc(1, sizeof(UpdateManifest));
    manifest->updater_stage = vela_string_alloc();
    manifest->updater_resources = vela_string_alloc();
    manifest->updater_sil_fw = vela_string_alloc();
    manifest->updater_sil_radio_fw = vela_string_alloc();
    manifest->updater_dfu = vela_string_alloc();
    manifest->update_name = vela_string_alloc();
    return manifest;
}

void updater_manifest_free(UpdateManifest* manifest) {
    if (!manifest) {
        return;
    }
    vela_string_free(manifest->updater_stage);
    vela_string_free(manifest->updater_resources);
    vela_string_free(manifest->updater_sil_fw);
    vela_string_free(manifest->updater_sil_radio_fw);
    vela_string_free(manifest->updater_dfu);
    vela_string_free(manifest->update_name);
    free(manifest);
}

bool updater_manifest_init_from_file(UpdateManifest* manifest, File* file) {
    vela_check(manifest);
    vela_check(file);
    uint64_t size = storage_file_size(file);
    // An empty file has to stop here, because updater_manifest_init_from_memory treats a length of
    // 0 as a failed check. The upper limit also bounds the allocation below.
    if (size < 1 || size > UPDATE_MANIFEST_MAX_SIZE) {
        return false;
    }
    char* text = (char*)malloc((size_t)size + 1);
    // A short read counts as a failure and leaves the manifest as it was.
    bool ok = storage_file_read(file, text, (size_t)size) == size;
    if (ok) {
        text[size] = '\0';
        ok = updater_manifest_init_from_memory(manifest, text, (size_t)size);
    }
    free(text);
    return ok;
}

// Truncated towards zero; negative (and not-a-number) gives 0, too large the largest value.
static uint32_t json_to_uint32(const cJSON* item) {
    // Written as !(x > 0) and not as x <= 0, since comparisons with not-a-number are false and the
    // second form would let it through to the cast.
    if (!cJSON_IsNumber(item) || !(item->valuedouble > 0)) {
        return 0;
    }
    // Tested before the cast, as converting a double that does not fit in uint32_t is undefined
    // behaviour.
    if (item->valuedouble >= 4294967295.0) {
        return UINT32_MAX;
    }
    return (uint32_t)item->valuedouble;
}

static void json_to_string(const cJSON* root, const char* key, VelaString* out) {
    // A missing key gives null, for which cJSON_IsString is false, so it ends as an empty string
    // just like a value of the wrong type.
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
    vela_string_set_str(out, cJSON_IsString(item) ? item->valuestring : "");
}

bool updater_manifest_init_from_memory(UpdateManifest* manifest, const char* json_data,
                                       size_t json_size) {
    vela_check(manifest);
    vela_check(json_data);
    vela_check(json_size > 0);
    json_helper_init();
    cJSON* root = cJSON_ParseWithLength(json_data, json_size);
    if (!root) {
        return false;
    }
    manifest->version = json_to_uint32(cJSON_GetObjectItemCaseSensitive(root, "version"));
    const cJSON* target = cJSON_GetObjectItemCaseSensitive(root, "target");
    // Keeps the low 8 bits where json_to_uint32 would cap the value: 277 (0x115) gives 21 (0x15),
    // and -1 gives 255.
    manifest->target = cJSON_IsNumber(target) ? (uint8_t)(target->valueint & 0xFF) : 0;
    manifest->updater_stage_crc32 =
        json_to_uint32(cJSON_GetObjectItemCaseSensitive(root, "updater_stage_crc32"));
    json_to_string(root, "updater_stage", manifest->updater_stage);
    json_to_string(root, "updater_resources", manifest->updater_resources);
    json_to_string(root, "updater_sil_fw", manifest->updater_sil_fw);
    json_to_string(root, "updater_sil_radio_fw", manifest->updater_sil_radio_fw);
    json_to_string(root, "updater_dfu", manifest->updater_dfu);
    json_to_string(root, "update_name", manifest->update_name);
    manifest->security_flags =
        json_to_uint32(cJSON_GetObjectItemCaseSensitive(root, "security_flags"));
    // The strings read above belong to this tree, so the last field has to be set before it is
    // deleted.
    cJSON_Delete(root);
    return true;
}

void updater_manifest_prefix_paths(UpdateManifest* manifest, const char* prefix) {
    vela_check(manifest);
    vela_check(prefix);
    // update_name is left out because it is not a path.
    VelaString* fields[] = {manifest->updater_stage, manifest->updater_resources,
                            manifest->updater_sil_fw, manifest->updater_sil_radio_fw,
                            manifest->updater_dfu};
    VelaString* joined = vela_string_alloc();
    for (VelaString* field : fields) {
        // An empty name has to stay empty: update_config_load recognises a missing stage path by
        // that.
        if (vela_string_empty(field)) {
            continue;
        }
        path_concat(prefix, vela_string_get_cstr(field), joined);
        vela_string_set(field, joined);
    }
    vela_string_free(joined);
}

// Returns the manifest's own string, not a copy, so it is valid until updater_manifest_free and
// the caller must not free it.
VelaString* updater_manifest_get_path(UpdateManifest* manifest, UpdateManifestPath path) {
    vela_check(manifest);
    switch (path) {
    case UpdateManifestPathStage:
        return manifest->updater_stage;
    case UpdateManifestPathResources:
        return manifest->updater_resources;
    case UpdateManifestPath917:
        return manifest->updater_sil_fw;
    case UpdateManifestPath917Radio:
        return manifest->updater_sil_radio_fw;
    case UpdateManifestPathDfu:
        return manifest->updater_dfu;
    }
    return NULL;
}

uint8_t updater_manifest_get_target(UpdateManifest* manifest) {
    vela_check(manifest);
    return manifest->target;
}

uint32_t updater_manifest_get_version(UpdateManifest* manifest) {
    vela_check(manifest);
    return manifest->version;
}

uint32_t updater_manifest_get_updater_stage_crc32(UpdateManifest* manifest) {
    vela_check(manifest);
    return manifest->updater_stage_crc32;
}
