/*
 * Plays device boots around the update task: fresh_board() prepares card and flash, and run() is
 * one boot, in whose body a test calls stage() and then starts the task. Reports collect in a
 * file-level vector. A successful update ends the process, so an exit hook saves them to a text
 * file that read_outcome() parses in the surviving process. Hooks set with on_report() and
 * on_log() last across runs until fresh_board() clears them, so they are set after it.
 */
#include "update_board.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sim_cpu.h>

#include <core/kernel.h>
#include <core/log.h>
#include <core/pubsub.h>
#include <core/record.h>
#include <fatfs_driver.h>
#include <model_flash.h>
#include <model_gpio.h>
#include <model_otp.h>
#include <model_state.h>
#include <model_uart.h>
#include <vela_hal_resources.h>
#include <vela_hal_sdmmc.h>
#include <vela_hal_serial_control.h>
#include <vela_hal_version.h>

#include "kernel_test.h"
#include <storage/storage_i.h>
#include "storage_test.h"
#include "vela_hal_serial_i.h"

// The power service's record as far as the storage service sees it (as in the storage tests).
struct Power {
    VelaPubSub* event_pubsub;
};

namespace update_board {

namespace {

constexpr uint64_t kCardBytes = 320ULL << 20;

std::vector<Report> reports;
std::function<std::string()> summary_fn;
std::function<void(const std::string&)> log_hook;
std::function<void(const Report&)> report_hook;

// The status is copied into the Report. The hook gets a reference into the vector, which the next
// push_back may invalidate, so a hook that keeps a report must copy it.
void record_report(const char* status, UpdateExecutorTaskStage stage, uint8_t percent, void*) {
    reports.push_back({status, stage, percent, vela_get_tick()});
    if (report_hook) {
        report_hook(reports.back());
    }
}

std::string outcome_path() {
    return storage_test::test_dir() + "/outcome.txt";
}

// Writes the report count, then two lines for each report: the numbers with the text's length, and
// the text. Stage 3 at 5 percent and tick 1200 with "Writing flash" gives "3 5 1200 13" and then
// the 13 characters. read_outcome() must change together with this format.
void write_outcome(SimExitStatus, void*) {
    std::ofstream out(outcome_path());
    out << reports.size() << "\n";
    for (const Report& r : reports) {
        out << int(r.stage) << " " << int(r.percent) << " " << r.tick << " " << r.status.size()
            << "\n"
            << r.status << "\n";
    }
    // The summary is computed here, in the ending process, while the flash and co-processor models
    // still hold what the update wrote.
    out << (summary_fn ? summary_fn() : std::string());
}

bool put(Storage* storage, const std::string& path, const std::string& data) {
    return storage_test::write_file(storage, path.c_str(), data);
}

} // namespace

void fresh_board() {
    // Hooks from an earlier test may refer to its locals, so they go before anything else runs.
    log_hook = nullptr;
    report_hook = nullptr;
    storage_test::attach_card(storage_test::test_dir() + "/card.img", kCardBytes);
    storage_test::partition_card();
    model_state_set_dir(nullptr);
    model_otp_detach();
    model_flash_detach();
    model_flash_reset();
}

void run(const std::function<void(Storage*)>& body, const Si917Config* si917) {
    // Cleared at the start and not at the end, so the reports can still be read after the boot.
    reports.clear();
    Si917Config config;
    si917_config_default(&config);
    if (si917) {
        config = *si917;
    }
    // Serial and GPIO state would otherwise carry over from an earlier run() in the same process.
    // Flash and card are not reset here, so a second run() can act as the next boot.
    model_gpio_reset();
    vela_hal_serial_reset();
    vela_hal_serial_control_reset();
    vela_test::run(
        [&body] {
            // log_hook is looked up for every line, so a hook set or cleared during the run takes
            // effect at once.
            vela_test::capture_log([](const std::string& line) {
                if (log_hook) {
                    log_hook(line);
                }
            });
            vela_log_set_level(VelaLogLevelDebug);
            vela_hal_version_init(); // as the hardware start-up does
            vela_hal_sdmmc_init(true);
            // The record holds this object's address and the service thread is not joined here, so
            // the object must outlive the lambda. It is registered before the storage service
            // starts, as that service uses it.
            static Power record;
            record.event_pubsub = vela_pubsub_alloc();
            vela_record_create(RECORD_POWER, &record);
            VelaThread* service = vela_thread_alloc_ex("StorageSrv", 8192, storage_srv, nullptr);
            vela_thread_set_appid(service, "storage");
            vela_thread_set_priority(service, VelaThreadPriorityNormal);
            vela_thread_start(service);
            vela_hal_serial_control_init();
            Storage* storage = static_cast<Storage*>(vela_record_open(RECORD_STORAGE));
            body(storage);
            vela_record_close(RECORD_STORAGE);
        },
        VelaThreadPriorityNormal,
        [&config] {
            fatfs_driver_host_reset();
            model_uart_reset();
            model_uart_set_console(&model_uart_usart6, false);
            vela_hal_resources_init_early();
            si917_model_attach(&config);
        });
    // The model was given a pointer to the local config, so it is detached before that goes out of
    // scope.
    si917_model_detach();
}

// Each part that is not empty is written to the card and named in the manifest fields, so the
// manifest is written after them. A failed ASSERT leaves only this function; the caller carries
// on.
void stage(Storage* storage, const Package& p) {
    ASSERT_TRUE(storage_simply_mkdir(storage, "/ext/update"));
    package::ManifestFields f;
    const std::string stage_data = "updater stage";
    f.stage = "stage.bin";
    // Flipping the lowest bit yields a checksum that is certain to differ from the right one.
    f.stage_crc32 = package::crc32(stage_data) ^ (p.corrupt_stage ? 1 : 0);
    f.target = p.target;
    ASSERT_TRUE(put(storage, "/ext/update/stage.bin", stage_data));
    if (!p.firmware.empty()) {
        f.dfu = "fw.dfu";
        ASSERT_TRUE(put(storage, "/ext/update/fw.dfu", package::dfuse_image(p.firmware)));
    }
    if (!p.nwp.empty()) {
        f.nwp = "nwp.rps";
        ASSERT_TRUE(put(storage, "/ext/update/nwp.rps", p.nwp));
    }
    if (!p.m4.empty()) {
        f.m4 = "m4.rps";
        ASSERT_TRUE(put(storage, "/ext/update/m4.rps", p.m4));
    }
    if (!p.resources.empty()) {
        f.resources = "res.tar";
        std::string archive, error;
        ASSERT_TRUE(package::tar_archive(p.resources, &archive, &error)) << error;
        ASSERT_TRUE(put(storage, "/ext/update/res.tar", archive));
    }
    ASSERT_TRUE(put(storage, "/ext/update/manifest.json", package::manifest_json(f)));
    ASSERT_TRUE(put(storage, "/ext/.sys_update.txt",
                    std::string("/ext/update/manifest.json") + p.pointer_end));
    if (!p.session.empty()) {
        ASSERT_TRUE(put(storage, "/ext/.update_session.json", p.session));
    }
}

std::vector<Report> run_task_to_failure(Storage* storage) {
    UpdateExecutorTask* task = update_executor_task_alloc();
    update_executor_task_set_progress_callback(task, record_report, nullptr);
    update_executor_task_start(task);
    // Nothing else here waits for the worker, so the complete list depends on this call returning
    // only after the worker has ended.
    update_executor_task_free(task);
    return reports;
}

void run_task_to_reset(Storage* storage, std::function<std::string()> summary) {
    // The exit hook is a plain function without captures, so the summary reaches it through this
    // variable. Both are in place before the task starts, since the reset may come at any time
    // after that.
    summary_fn = std::move(summary);
    sim_exit_hook_add(write_outcome, nullptr);
    UpdateExecutorTask* task = update_executor_task_alloc();
    update_executor_task_set_progress_callback(task, record_report, nullptr);
    update_executor_task_start(task);
    for (;;) {
        vela_delay_ms(1000);
    }
}

// If the outcome file is absent, n stays 0 and the result is empty.
Outcome read_outcome() {
    storage_test::attach_card(storage_test::test_dir() + "/card.img", kCardBytes);
    Outcome o;
    std::ifstream in(outcome_path());
    size_t n = 0;
    in >> n;
    for (size_t i = 0; i < n; i++) {
        int stage = 0, percent = 0;
        uint32_t tick = 0;
        size_t len = 0;
        in >> stage >> percent >> tick >> len;
        // Skips the newline after the length, so that read() starts at the first character of the
        // text. Reading by length lets a status hold spaces or newlines.
        in.get();
        std::string status(len, '\0');
        in.read(status.data(), std::streamsize(len));
        in.get();
        o.reports.push_back({status, UpdateExecutorTaskStage(stage), uint8_t(percent), tick});
    }
    // Whatever follows the last report is the summary, taken whole with its spaces.
    std::ostringstream rest;
    rest << in.rdbuf();
    o.summary = rest.str();
    return o;
}

void on_report(std::function<void(const Report&)> hook) {
    report_hook = std::move(hook);
}

void on_log(std::function<void(const std::string&)> hook) {
    log_hook = std::move(hook);
}

std::vector<std::string> log_lines(const std::string& tag) {
    return vela_test::log_lines(tag);
}

// The model's memory begins at kFlashBase, so the address becomes an offset. The element must lie
// wholly within the flash; one without data compares as equal.
bool flash_holds(const package::Element& e) {
    const uint8_t* mem = model_flash_memory();
    return memcmp(mem + (e.address - package::kFlashBase), e.data.data(), e.data.size()) == 0;
}

} // namespace update_board
