/*
 * Keeps a JSON object in memory between opening and freeing a settings file. Opening loads the
 * file or starts an empty object, reads may add defaults, and changes set a flag that makes the
 * final free write the document back. The cJSON hooks are set again on entry to open, write and
 * free, because they are global to the library.
 */
#include "json_config.h"

#include <stdlib.h>
#include <string.h>

#include <cjson/cJSON.h>
#include <core/check.h>
#include <core/record.h>
#include <storage/storage.h>

#include "json_helper.h"

// Owns the path copy and the tree. A set path marks the config as opened; root stays null until a
// document exists.
struct JsonConfig {
    char* file_path;
    cJSON* root;
    bool write_pending;
};

JsonConfig* json_config_alloc(void) {
    // Zeroed memory matters: open requires a null path, and free relies on the null pointers and
    // cleared flag if open was not called.
    return (JsonConfig*)calloc(1, sizeof(JsonConfig));
}

static JsonConfigStatus json_config_start_empty(JsonConfig* config) {
    config->root = cJSON_CreateObject();
    // Marked at once, so the bad or empty file is replaced even if no key is written later.
    config->write_pending = true;
    return JsonConfigStatusMissing;
}

JsonConfigStatus json_config_open(JsonConfig* config, const char* file_path) {
    vela_check(config);
    vela_check(file_path);
    // One open per config. The path is stored before the file is tried, so a failed open also
    // rules out a second attempt.
    vela_check(!config->file_path);
    json_helper_init();
    config->file_path = strdup(file_path);

    Storage* storage = (Storage*)vela_record_open("storage");
    File* file = storage_file_alloc(storage);
    JsonConfigStatus status = JsonConfigStatusError;
    if (storage_file_open(file, file_path, FSAM_READ_WRITE, FSOM_OPEN_ALWAYS)) {
        // The size is bounded before it is used for the allocation below.
        uint64_t size = storage_file_size(file);
        if (size == 0 || size > JSON_CONFIG_MAX_SIZE) {
            // New, or too large to be one of ours: replaced on write-back.
            status = json_config_start_empty(config);
        } else {
            char* text = (char*)malloc((size_t)size + 1);
            // On a short read the status stays Error with no root and no pending write, so free
            // leaves the file alone.
            if (storage_file_read(file, text, (size_t)size) == size) {
                text[size] = '\0';
                config->root = cJSON_Parse(text);
                // False for null as well, so a parse failure and valid JSON such as [1] take the
                // same branch.
                if (cJSON_IsObject(config->root)) {
                    status = JsonConfigStatusOk;
                } else {
                    // Unparsable, or a value members cannot be added to: replaced on write-back.
                    cJSON_Delete(config->root);
                    status = json_config_start_empty(config);
                }
            }
            free(text);
        }
    }
    storage_file_free(file);
    vela_record_close("storage");
    return status;
}

JsonConfigStatus json_config_read_bool(JsonConfig* config, const char* key, bool* value,
                                       const bool* val_default) {
    vela_check(config);
    vela_check(key);
    vela_check(value);
    vela_check(config->root);
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(config->root, key);
    // An absent key and a value of another type, such as the number 1, both fall through to the
    // default.
    if (cJSON_IsBool(item)) {
        *value = cJSON_IsTrue(item);
        return JsonConfigStatusOk;
    }
    if (val_default) {
        // Replaces a wrongly typed member too. The result is still Missing, which tells the caller
        // that the value came from the default.
        json_config_write_bool(config, key, *val_default);
        *value = *val_default;
    }
    return JsonConfigStatusMissing;
}

JsonConfigStatus json_config_write_bool(JsonConfig* config, const char* key, bool value) {
    vela_check(config);
    vela_check(key);
    vela_check(config->root);
    json_helper_init();
    // Every member of that name goes: a duplicate left behind would be read first next time.
    while (cJSON_GetObjectItemCaseSensitive(config->root, key)) {
        cJSON_DeleteItemFromObjectCaseSensitive(config->root, key);
    }
    // The tree takes ownership of the new item and frees it with the root.
    cJSON_AddItemToObject(config->root, key, cJSON_CreateBool(value));
    config->write_pending = true;
    return JsonConfigStatusOk;
}

static JsonConfigStatus json_config_write_back(JsonConfig* config) {
    Storage* storage = (Storage*)vela_record_open("storage");
    File* file = storage_file_alloc(storage);
    JsonConfigStatus status = JsonConfigStatusError;
    if (storage_file_open(file, config->file_path, FSAM_WRITE, FSOM_CREATE_ALWAYS)) {
        char* text = config->root ? cJSON_Print(config->root) : NULL;
        status = JsonConfigStatusOk;
        if (text) {
            size_t length = strlen(text);
            if (storage_file_write(file, text, length) < length) {
                status = JsonConfigStatusError;
            }
            cJSON_free(text);
        }
    }
    storage_file_free(file);
    vela_record_close("storage");
    return status;
}

// The config is gone even when the write-back fails, so the caller cannot retry with it.
JsonConfigStatus json_config_free(JsonConfig* config) {
    vela_check(config);
    JsonConfigStatus status = JsonConfigStatusOk;
    json_helper_init();
    if (config->write_pending && config->file_path) {
        // Must come before the frees below, since it needs both the path and the tree.
        status = json_config_write_back(config);
    }
    free(config->file_path);
    cJSON_Delete(config->root);
    free(config);
    return status;
}
