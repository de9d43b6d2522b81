/*
 * Loads the four update flags from the JSON session file, taking true for a flag it does not find,
 * and deletes that file. A caller gets usable flags even when loading returns false.
 */
#include "updater_session_config.h"

#include <core/check.h>
#include <core/record.h>
#include <storage/storage.h>
#include <toolbox/json_helper/json_config.h>

bool updater_session_config_load(UpdaterSessionConfig* config) {
    vela_check(config);
    JsonConfig* json = json_config_alloc();
    JsonConfigStatus open_status = json_config_open(json, UPDATER_SESSION_CONFIG_PATH);
    if (open_status == JsonConfigStatusError) {
        // Nothing can be read after a failed open, so the defaults are set by hand; the caller's
        // struct may hold arbitrary bytes.
        config->do_update_u5_firmware = true;
        config->do_update_917_firmware = true;
        config->do_update_917_radio_stack = true;
        config->do_update_resources = true;
        json_config_free(json);
        return false;
    }
    const bool on = true;
    json_config_read_bool(json, "do_update_u5_firmware", &config->do_update_u5_firmware, &on);
    json_config_read_bool(json, "do_update_917_firmware", &config->do_update_917_firmware, &on);
    json_config_read_bool(json, "do_update_917_radio_stack", &config->do_update_917_radio_stack,
                          &on);
    json_config_read_bool(json, "do_update_resources", &config->do_update_resources, &on);
    // Added defaults are written back when the config is freed, so only this status tells whether
    // they were stored.
    JsonConfigStatus write_status = json_config_free(json);
    return write_status == JsonConfigStatusOk;
}

bool updater_session_config_delete(void) {
    Storage* storage = (Storage*)vela_record_open("storage");
    FS_Error error = storage_common_remove(storage, UPDATER_SESSION_CONFIG_PATH);
    vela_record_close("storage");
    // A file that is already gone counts as deleted.
    return error == FSE_OK || error == FSE_NOT_EXIST;
}
