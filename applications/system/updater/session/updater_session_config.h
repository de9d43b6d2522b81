// The update session file: which of a package's four tasks to run. Completed with defaults (every
// task on) and written back when needed; deleted after a successful update.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UPDATER_SESSION_CONFIG_PATH "/ext/.update_session.json"

typedef struct {
    bool do_update_u5_firmware;
    bool do_update_917_firmware;
    bool do_update_917_radio_stack;
    bool do_update_resources;
} UpdaterSessionConfig;

// The flags are always set afterwards; true when the file was read (or created) and, if needed,
// written back.
bool updater_session_config_load(UpdaterSessionConfig* config);

// True when the file is gone (or was never there).
bool updater_session_config_delete(void);

#ifdef __cplusplus
}
#endif
