/*
 * Starts a thread for each entry of the build's service table, then one for each start-up hook. A
 * single service can be swapped by appid; the swap is held in two file-level pointers that
 * run_all_services reads, so it must be set before that runs. Service threads are only started
 * here, while a hook's thread also gets a state callback that frees it once it has stopped.
 */
#include "svc_startup.h"

#include <core/check.h>
#include <core/log.h>

#include <string.h>

#define TAG "SvcStartup"

// Room for one replacement: a later call overwrites the earlier pair. Pointers are stored, not
// copies, so the string and the record must stay alive until the services have been started.
static const char* replaced_appid;
static const CorvinaInternalApplication* replacement_service;

void corvina_replace_service(const char* appid, const CorvinaInternalApplication* replacement) {
    vela_check(appid && replacement);
    replaced_appid = appid;
    replacement_service = replacement;
}

void run_service(const CorvinaInternalApplication* record) {
    vela_log_print_format(VelaLogLevelDebug, TAG, "Starting service %s", record->name);
    VelaThread* thread =
        vela_thread_alloc_service(record->name, record->stack_size, record->app, NULL);
    vela_thread_set_appid(thread, record->appid);
    // "Init" runs below the services, so this one runs until it first blocks before we go on.
    vela_thread_start(thread);
}

void run_all_services(void) {
    vela_log_print_format(VelaLogLevelInfo, TAG, "Starting %d services",
                          (int)CORVINA_SERVICES_COUNT);
    for (size_t i = 0; i < CORVINA_SERVICES_COUNT; i++) {
        const CorvinaInternalApplication* record = &CORVINA_SERVICES[i];
        if (replaced_appid && strcmp(record->appid, replaced_appid) == 0) {
            // The replacement runs in the table slot of the service it stands in for, so the start
            // order is unchanged.
            record = replacement_service;
        }
        run_service(record);
    }
}

int32_t startup_hook_thread_callback(void* context) {
    const CorvinaInternalOnStartHook* record = (const CorvinaInternalOnStartHook*)context;
    record->callback();
    return 0;
}

void startup_hook_thread_state_callback(VelaThread* thread, VelaThreadState state, void* context) {
    (void)context;
    vela_assert(thread);
    // Delivered by the reclaim loop after the kernel task is gone, so freeing here is safe.
    if (state == VelaThreadStateStopped) {
        vela_thread_free(thread);
    }
}

void run_startup_hook(const CorvinaInternalOnStartHook* record) {
    VelaThread* thread = vela_thread_alloc_ex("Hook thread", record->stack_size,
                                              startup_hook_thread_callback, (void*)record);
    // Set before the start, so that even a hook that returns at once has its thread freed.
    vela_thread_set_state_callback(thread, startup_hook_thread_state_callback);
    vela_thread_start(thread);
}

void run_all_startup_hooks(void) {
    vela_log_print_format(VelaLogLevelInfo, TAG, "Running %d startup hooks",
                          (int)CORVINA_ON_SYSTEM_START_COUNT);
    for (size_t i = 0; i < CORVINA_ON_SYSTEM_START_COUNT; i++) {
        run_startup_hook(&CORVINA_ON_SYSTEM_START[i]);
    }
}

void corvina_init_services(void) {
    run_all_services();
    run_all_startup_hooks();
}
