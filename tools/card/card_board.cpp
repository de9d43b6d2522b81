/*
 * Runs a caller's function on a freshly booted simulated board, with the storage service up. boot
 * resets the simulator, heap and card driver state, creates two threads and gives control to the
 * scheduler. On the tool thread, tool_entry sets up logging, the power record and the storage
 * service, runs the body and ends the scheduler, which lets boot return. The body and its result
 * pass between the two through file-level variables, so boots must not nest or overlap. The log
 * settings also live there and carry over from one boot to the next.
 */
#include "card_board.h"

#include <cstdio>
#include <cstdlib>

#include <FreeRTOS.h>
#include <sim_cpu.h>
#include <task.h>

#include <core/check.h>
#include <core/log.h>
#include <core/memmgr.h>
#include <core/pubsub.h>
#include <core/record.h>
#include <core/thread.h>
#include <fatfs_driver.h>
#include <power/power_service/power.h>
#include <storage/storage_i.h>
#include <vela_hal_rtc.h>
#include <vela_hal_sdmmc.h>

// The tool has no power service: its record only carries the event channel the storage service
// subscribes to (nothing is published on it).
struct Power {
    VelaPubSub* event_pubsub;
};

VelaPubSub* power_get_pubsub(Power* power) {
    vela_check(power);
    return power->event_pubsub;
}

namespace card_tool {

namespace {

VelaLogLevel stderr_level = VelaLogLevelWarn;
bool verbose_log = false;
bool quiet_log = false;
const std::function<int(Storage*)>* current_body = nullptr;
int current_result = 0;

constexpr uint64_t kDeviceTimeLimitNs = 24ULL * 3600 * 1000 * 1000 * 1000;

void log_to_stderr(const uint8_t* data, size_t size, void*) {
    fwrite(data, 1, size, stderr);
}

int32_t init_entry(void*) {
    vela_thread_scrub();
    return 0;
}

int32_t tool_entry(void*) {
    // Verbose wins over quiet: the log is silenced only when quiet is set and verbose is not.
    vela_log_set_level(quiet_log && !verbose_log ? VelaLogLevelNone : stderr_level);
    vela_log_add_handler(VelaLogHandler{log_to_stderr, nullptr});
    vela_hal_rtc_init();
    vela_hal_sdmmc_init(true);

    static Power power_record;
    Power* power = &power_record;
    power->event_pubsub = vela_pubsub_alloc();
    vela_record_create(RECORD_POWER, power);

    VelaThread* service = vela_thread_alloc_ex("StorageSrv", 8192, storage_srv, nullptr);
    vela_thread_set_appid(service, "storage");
    vela_thread_set_priority(service, VelaThreadPriorityNormal);
    vela_thread_start(service);

    Storage* storage = static_cast<Storage*>(vela_record_open(RECORD_STORAGE));
    current_result = (*current_body)(storage);
    vela_record_close(RECORD_STORAGE);
    vTaskEndScheduler();
    return 0;
}

} // namespace

void set_log_verbose(bool verbose) {
    verbose_log = verbose;
    stderr_level = verbose ? VelaLogLevelDebug : VelaLogLevelWarn;
}

void set_log_quiet(bool quiet) {
    quiet_log = quiet;
}

int boot(const std::function<int(Storage*)>& body) {
    sim_reset();
    memmgr_heap_reset();
    sim_set_time_limit_ns(kDeviceTimeLimitNs);
    vela_thread_init();
    vela_log_init();
    vela_record_init();
    fatfs_driver_host_reset();

    // Only the address is kept, which is enough because the body runs before the scheduler returns
    // control here.
    current_body = &body;
    // Counts as failure until tool_entry stores the body's result, so a scheduler that ends before
    // that point makes boot return 1.
    current_result = 1;
    VelaThread* init = vela_thread_alloc_ex("Init", 4096, init_entry, nullptr);
    vela_thread_set_priority(init, VelaThreadPriorityHighest);
    vela_thread_start(init);
    VelaThread* tool = vela_thread_alloc_ex("CardTool", 16384, tool_entry, nullptr);
    vela_thread_set_priority(tool, VelaThreadPriorityNormal);
    vela_thread_start(tool);
    vTaskStartScheduler();
    if (verbose_log) {
        fprintf(stderr, "device time: %.3f ms\n", (double)sim_time_ns() / 1e6);
    }
    fflush(stderr);
    current_body = nullptr;
    return current_result;
}

} // namespace card_tool
