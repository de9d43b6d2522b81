// A small JSON settings file: read it, complete it with defaults, write it back when changed.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A settings file larger than this counts as damaged (the update manifest's limit).
#define JSON_CONFIG_MAX_SIZE 10240U

typedef enum : uint8_t {
    JsonConfigStatusOk = 0,
    JsonConfigStatusMissing = 1,
    JsonConfigStatusError = 2,
} JsonConfigStatus;

typedef struct JsonConfig JsonConfig;

JsonConfig* json_config_alloc(void);

// Opens (creating) the file and parses it. Missing: the file was empty, damaged or too large and
// will be replaced by the document on free. Error: the file could not be opened or read.
JsonConfigStatus json_config_open(JsonConfig* config, const char* file_path);

// Ok with `value` set when the key holds a boolean. Otherwise Missing; with a default the key is
// written with it and `value` set to it.
JsonConfigStatus json_config_read_bool(JsonConfig* config, const char* key, bool* value,
                                       const bool* val_default);

// Replaces the member by a boolean at the end of the object. Always Ok.
JsonConfigStatus json_config_write_bool(JsonConfig* config, const char* key, bool value);

// Writes the document back (formatted) when it changed, then frees everything; the result of the
// write-back.
JsonConfigStatus json_config_free(JsonConfig* config);

#ifdef __cplusplus
}
#endif
