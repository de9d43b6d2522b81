// The boot spine: the firmware's main sequence up to running services, with this program's own
// service table (three services) and hook table (one hook).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <FreeRTOS.h>
#include <task.h>

#include <applications.h>
#include <heap_peek.h>
#include <core/memmgr.h>
#include <corvina.h>
#include <model_state.h>
#include <sim_cpu.h>
#include <vela.h>
#include <vela_hal_init.h>
#include <vela_hal_nvm.h>
#include <vela_hal_serial_control.h>

namespace {

std::string log_text;
std::vector<std::string> trace;
bool service_b_returns = false;
VelaThread* hook_thread = nullptr;

void capture(const uint8_t* data, size_t size, void*) {
    log_text.append((const char*)data, size);
    fwrite(data, 1, size, stderr);
}

// The message of every captured line, without tick, colour, level and tag.
std::vector<std::string> messages() {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < log_text.size()) {
        size_t end = log_text.find("\r\n", pos);
        if (end == std::string::npos) {
            end = log_text.size();
        }
        std::string line = log_text.substr(pos, end - pos);
        size_t reset = line.find("] \x1b[0m");
        if (reset != std::string::npos) {
            out.push_back(line.substr(reset + 6));
        }
        pos = end + 2;
    }
    return out;
}

void block_for_ever() {
    vela_thread_flags_wait(1, VelaFlagWaitAny, VelaWaitForever);
}

int32_t service_a(void*) {
    trace.push_back("A up");
    block_for_ever();
    return 0;
}

int32_t service_b(void*) {
    trace.push_back("B up");
    if (service_b_returns) {
        return 0;
    }
    block_for_ever();
    return 0;
}

// Ends the run once start-up has finished and "Init" sits in the reclaim loop.
int32_t service_end(void*) {
    trace.push_back("end up");
    vela_delay_ms(50);
    trace.push_back("ending");
    // What the boot brought up goes down again, so that the next case boots from power-on.
    vela_hal_serial_control_deinit();
    vTaskEndScheduler();
    block_for_ever();
    return 0;
}

void hook(void) {
    hook_thread = vela_thread_get_current();
    trace.push_back(std::string("hook in ") + pcTaskGetName(NULL));
}

// A case's start: the board at power-on and nothing recorded.
void power_on() {
    sim_reset();
    memmgr_heap_reset();
    trace.clear();
    log_text.clear();
    hook_thread = nullptr;
}

// The firmware's main sequence from power-on, up to the scheduler's return.
void boot() {
    power_on();
    vela_init();
    vela_log_add_handler(VelaLogHandler{capture, nullptr});
    vela_hal_init_early();
    VelaThread* init = vela_thread_alloc_ex("Init", 4096, init_task, NULL);
    vela_thread_set_priority(init, VelaThreadPriorityInit);
    vela_thread_start(init);
    vela_run();
}

void set_debug_flag() {
    size_t size = 0;
    uint8_t* sram = vela_hal_nvm_host_backup_sram(&size);
    NvmData record = {};
    record.header.magic = VELA_HAL_NVM_MAGIC;
    record.header.version = VELA_HAL_NVM_VERSION;
    record.flags = 1u << VelaHalNvmFlagDebug;
    memcpy(sram, &record, sizeof(record));
}

std::vector<std::string> without_banner(std::vector<std::string> lines) {
    std::vector<std::string> out;
    bool started = false;
    for (auto& line : lines) {
        started = started || line.rfind("Boot mode", 0) == 0;
        if (started) {
            out.push_back(line);
        }
    }
    return out;
}

} // namespace

const CorvinaInternalApplication CORVINA_SERVICES[] = {
    {service_a, "SvcA", "svc_a", 2048, CorvinaInternalApplicationFlagDefault},
    {service_b, "SvcB", "svc_b", 2048, CorvinaInternalApplicationFlagDefault},
    {service_end, "SvcEnd", "svc_end", 2048, CorvinaInternalApplicationFlagDefault},
};
const size_t CORVINA_SERVICES_COUNT = 3;

const CorvinaInternalOnStartHook CORVINA_ON_SYSTEM_START[] = {{hook, 1024}};
const size_t CORVINA_ON_SYSTEM_START_COUNT = 1;

TEST(Startup, ServicesComeUpOneAtATimeThenHooksThenStartupComplete) {
    boot();
    EXPECT_EQ(trace, (std::vector<std::string>{"A up", "B up", "end up", "hook in Hook thread",
                                               "ending"}));
    EXPECT_EQ(without_banner(messages()),
              (std::vector<std::string>{"Boot mode 0", "Starting 3 services",
                                        "Running 1 startup hooks", "Startup complete"}));
}

TEST(Startup, DebugLevelAddsThePerServiceLines) {
    set_debug_flag();
    boot();
    std::vector<std::string> lines = without_banner(messages());
    std::vector<std::string> startup;
    for (auto& line : lines) {
        if (line.rfind("Start", 0) == 0 || line.rfind("Running", 0) == 0) {
            startup.push_back(line);
        }
    }
    EXPECT_EQ(startup, (std::vector<std::string>{"Starting 3 services", "Starting service SvcA",
                                                 "Starting service SvcB", "Starting service SvcEnd",
                                                 "Running 1 startup hooks", "Startup complete"}));
}

TEST(Startup, BannerLinesAndTheDirtyMark) {
    power_on();
    vela_init();
    vela_log_add_handler(VelaLogHandler{capture, nullptr});
    Version version = *version_get();
    version.git_hash = "0123abcd";
    version.git_branch = "topic";
    version.build_date = "2026-12-22";
    version.build_is_dirty = true;
    corvina_print_version("Firmware", &version);
    version.build_is_dirty = false;
    corvina_print_version("Firmware", &version);
    corvina_print_version("Radio", NULL);
    const char* banner = "\r\n\tFirmware version:\tr1024 (RAM)\r\n\tBuild date:\t\t2026-12-22"
                         "\r\n\tGit Commit:\t\t0123abcd (0)%s\r\n\tGit Branch:\t\ttopic";
    char dirty[256], clean[256];
    snprintf(dirty, sizeof(dirty), banner, " (dirty)");
    snprintf(clean, sizeof(clean), banner, "");
    const std::string prefix = "0 \x1b[0;32m[I][Corvina] \x1b[0m";
    EXPECT_EQ(log_text, prefix + dirty + "\r\n" + prefix + clean + "\r\n" + prefix +
                            "No build info for Radio\r\n");
}

// The hook thread is freed by its state callback once the reclaim loop has deleted it.
TEST(Startup, HookThreadIsFreedAfterItsCallback) {
    boot();
    ASSERT_NE(hook_thread, nullptr);
    // Freed blocks are zeroed: the object's fields, its name pointer included, are gone.
    EXPECT_TRUE(vela_test::heap_all_zero(hook_thread, 64));
}

// Death tests run first in a program: what they change stays in their child processes.
TEST(StartupDeathTest, ServiceThatReturnsRebootsOrHaltsWithTheDebugFlag) {
    EXPECT_EXIT(
        {
            service_b_returns = true;
            boot();
        },
        testing::ExitedWithCode(2),
        "\\[CRASH\\]\\[SvcB\\] Service threads MUST NOT return.*Rebooting system");
    EXPECT_EXIT(
        {
            service_b_returns = true;
            set_debug_flag();
            boot();
        },
        testing::ExitedWithCode(3), "\\[CRASH\\]\\[SvcB\\] Service threads MUST NOT return");
}

// A reboot after a fatal error leaves the fault word for the next boot to find.
TEST(StartupDeathTest, FaultWordSurvivesIntoTheNextBoot) {
    const char* base = getenv("VELA_TEST_TMP");
    std::string dir = std::string(base ? base : "/tmp") + "/startup-fault-word";
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    EXPECT_EXIT(
        {
            service_b_returns = true;
            model_state_set_dir(dir.c_str());
            boot();
        },
        testing::ExitedWithCode(2), "Service threads MUST NOT return");
    model_state_set_dir(dir.c_str());
    EXPECT_TRUE(vela_hal_nvm_is_valid());
    EXPECT_NE(vela_hal_nvm_get_fault_data(), 0u);
    model_state_set_dir(nullptr);
}
