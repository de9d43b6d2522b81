// Bringing up the services and start-up hooks of the build, one at a time, in table order.
#pragma once

#include "applications.h"

void corvina_init_services(void);
void run_all_services(void);
// Runs `replacement` instead of the service with `appid` (a board's own application in a
// service's place); call before the services start.
void corvina_replace_service(const char* appid, const CorvinaInternalApplication* replacement);
void run_service(const CorvinaInternalApplication* record);
void run_all_startup_hooks(void);
void run_startup_hook(const CorvinaInternalOnStartHook* record);

int32_t startup_hook_thread_callback(void* context);
void startup_hook_thread_state_callback(VelaThread* thread, VelaThreadState state, void* context);
