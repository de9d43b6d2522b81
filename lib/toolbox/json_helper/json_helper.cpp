#include "json_helper.h"

#include <stdlib.h>

#include <cjson/cJSON.h>

void json_helper_init(void) {
    // In firmware code malloc and free are the system heap's.
    cJSON_Hooks hooks = {malloc, free};
    cJSON_InitHooks(&hooks);
}
