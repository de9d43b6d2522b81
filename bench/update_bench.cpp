// A full-size update on the simulated board (2 MiB of firmware, 1.5 MiB and 600 KiB SiWx917
// images, a 4 MiB resource set of 300 files replacing an older indexed set): device time, host
// time, their ratio, the heap's low-water mark and the device time of each stage. Device time is
// the simulated clock's (kernel ticks stand still while flash programming masks them). A
// program, not a test; the device's reset ends it after the figures are printed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <host_cli.h>

#include <core/kernel.h>
#include <core/memmgr.h>
#include <sim_cpu.h>

#include "storage_test.h"
#include "full_package.h"
#include "quiet_setup.h"
#include "update_board.h"

namespace {

using Clock = std::chrono::steady_clock;

struct StageMark {
    UpdateExecutorTaskStage stage;
    uint64_t ns;
    Clock::time_point wall;
};
std::vector<StageMark> marks;
uint64_t start_ns = 0;
Clock::time_point start_wall;
double start_cpu = 0;

// Processor time of this process: what the run itself cost, whatever else loads the machine.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

void record(const char*, UpdateExecutorTaskStage stage, uint8_t, void*) {
    if (marks.empty() || marks.back().stage != stage) {
        marks.push_back({stage, sim_time_ns(), Clock::now()});
    }
}

const char* const kStageNames[] = {
    "Progress",
    "ReadManifest",
    "ValidateDFUImage",
    "FlashWrite",
    "FlashValidate",
    "917RadioWrite",
    "917RadioInstall",
    "917Write",
    "917Install",
    "ResourcesFileCleanup",
    "ResourcesDirCleanup",
    "ResourcesFileUnpack",
    "Completed",
    "Error",
};

void report(SimExitStatus status, void*) {
    const double host_s = std::chrono::duration<double>(Clock::now() - start_wall).count();
    const double cpu_s = cpu_seconds() - start_cpu;
    const uint64_t end = sim_time_ns();
    const double device_s = (end - start_ns) / 1e9;
    size_t total = 0, free_bytes = 0, minimum = 0;
    memmgr_heap_get_figures(&total, &free_bytes, &minimum);
    printf("update-bench: exit status %d (0 is the device's reset)\n", int(status));
    printf("device time, task start to reset: %.3f s\n", device_s);
    printf("host wall time, same span:        %.3f s\n", host_s);
    printf("device / host:                    %.2f\n", device_s / host_s);
    printf("host processor time, same span:   %.3f s (device / that: %.2f)\n", cpu_s,
           device_s / cpu_s);
    printf("heap: %zu bytes, free now %zu, minimum ever free %zu\n", total, free_bytes, minimum);
    printf("device and host wall time per stage:\n");
    const Clock::time_point end_wall = Clock::now();
    for (size_t i = 0; i < marks.size(); i++) {
        const uint64_t until = i + 1 < marks.size() ? marks[i + 1].ns : end;
        const Clock::time_point until_wall = i + 1 < marks.size() ? marks[i + 1].wall : end_wall;
        printf("  %-22s %9.3f s %9.3f s\n", kStageNames[marks[i].stage],
               (until - marks[i].ns) / 1e9,
               std::chrono::duration<double>(until_wall - marks[i].wall).count());
    }
    fflush(stdout);
}

TEST(UpdateBench, FullPackage) {
    without_device_log([] { update_board::fresh_board(); });
    update_board::Package p;
    p.firmware = {{0x08000000, update_board::seeded(2u << 20, 1)}};
    p.nwp = update_board::seeded(1536u << 10, 2);
    p.m4 = update_board::seeded(600u << 10, 3);
    p.resources = update_board::full_new_resources();
    std::vector<package::ResourceEntry> old = {{"legacy", true, ""}, {"d00", true, ""}};
    for (int i = 0; i < 12; i++) {
        old.push_back(
            {"legacy/old" + std::to_string(i), false, update_board::seeded(500 + i * 100, 50 + i)});
    }
    old.push_back({"d00/f000.bin", false, "old content"});
    update_board::run([&](Storage* s) {
        update_board::stage(s, p); // no session file: every group
        for (const package::ResourceEntry& e : old) {
            const std::string path = "/ext/" + e.path;
            ASSERT_TRUE(e.is_directory ? storage_simply_mkpath(s, path.c_str())
                                       : storage_test::write_file(s, path.c_str(), e.data));
        }
        ASSERT_TRUE(storage_test::write_file(s, "/ext/Manifest",
                                             package::resource_index(old, "1", "2026-01-01")));
        sim_exit_hook_add(report, nullptr);
        // A failed update leaves the device on for ever: end it after 300 s of device time.
        sim_set_time_limit_ns(sim_time_ns() + 300ULL * 1000000000);
        UpdateExecutorTask* task = update_executor_task_alloc();
        update_executor_task_set_progress_callback(task, record, nullptr);
        start_ns = sim_time_ns();
        start_wall = Clock::now();
        start_cpu = cpu_seconds();
        update_executor_task_start(task);
        for (;;) {
            vela_delay_ms(1000);
        }
    });
    FAIL() << "the update ended without the reset";
}

} // namespace

const char kUsage[] =
    "usage: update-bench\n"
    "A full-size update on the simulated board (2 MiB of firmware, two SiWx917 images, a 4 MiB\n"
    "resource set): device time, host time, the heap's low-water mark, the time of each stage.\n"
    "  -h, --help  this text\n"
    "Exit status: 0 done, 1 the update failed, 2 a bad command line.\n";

int main(int argc, char** argv) {
    // The test framework's own options (its death tests re-run the program with them) pass.
    std::vector<char*> framework = {argv[0]};
    HostCli cli;
    host_cli_init(&cli, "update-bench", kUsage, argc, argv);
    while (host_cli_next(&cli)) {
        if (strncmp(cli.arg, "--gtest_", 8) == 0) {
            framework.push_back(cli.argv[cli.next - 1]);
        } else {
            host_cli_unknown(&cli);
        }
    }
    framework.push_back(nullptr);
    argc = int(framework.size()) - 1;
    argv = framework.data();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
