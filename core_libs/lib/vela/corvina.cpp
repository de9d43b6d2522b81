/*
 * Carries boot from hardware start-up to running services, logging the firmware version and boot
 * mode on the way. The thread that did this work then stays on to delete finished threads, so
 * init_task() never reaches its return.
 */
#include "corvina.h"

#include <core/log.h>
#include <core/thread.h>
#include "svc_startup.h"
#include <vela.h>
#include <vela_hal_init.h>
#include <vela_hal_nvm.h>

#define TAG "Corvina"

void corvina_print_version(const char* label, const Version* version) {
    if (!version) {
        vela_log_print_format(VelaLogLevelInfo, TAG, "No build info for %s", label);
        return;
    }
    vela_log_print_format(
        VelaLogLevelInfo, TAG,
        "\r\n\t%s version:\t%s\r\n\tBuild date:\t\t%s\r\n\tGit Commit:\t\t%s (%s)%s\r\n\tGit "
        "Branch:\t\t%s",
        label, version_get_version(version), version_get_builddate(version),
        version_get_githash(version), version_get_gitbranchnum(version),
        version_get_dirty_flag(version) ? " (dirty)" : "", version_get_gitbranch(version));
}

void corvina_init(void) {
    corvina_print_version("Firmware", version_get());
    vela_log_print_format(VelaLogLevelInfo, TAG, "Boot mode %d", (int)vela_hal_nvm_get_boot_mode());
    corvina_init_services();
    vela_log_print_format(VelaLogLevelInfo, TAG, "Startup complete");
}

void vela_background(void) {
    vela_thread_scrub();
    // The reclaim loop never returns.
    vela_crash("Kernel is Dead");
}

int32_t init_task(void* context) {
    (void)context;
    vela_hal_init();
    corvina_init();
    // Services were started at the thread's initial priority; from here on reclaiming runs at
    // Highest (18), ahead of Normal threads (16).
    vela_thread_set_current_priority(VelaThreadPriorityHighest);
    vela_background();
    // Unreachable; present because the thread callback type returns int32_t.
    return 0;
}
