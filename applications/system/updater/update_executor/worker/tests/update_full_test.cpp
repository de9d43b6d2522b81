// A whole update of full size on the simulated board: 2 MiB of firmware, both SiWx917 images and
// a 4 MiB resource set of 300 files replacing an older indexed set. The listener's reports are
// checked against the progress arithmetic worked out here from the stage weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <core/kernel.h>
#include <sim_cpu.h>

#include "full_package.h"
#include "update_worker_cases.h"

namespace {

using namespace update_board;
using namespace update_cases;

constexpr uint64_t kCardBytes = 320ULL << 20; // the board's card size

struct FullReport {
    UpdateExecutorTaskStage stage;
    uint8_t percent, stage_progress;
    std::string status;
};

std::vector<FullReport> reports;

void record(const char* status, UpdateExecutorTaskStage stage, uint8_t percent, void* task) {
    const UpdateExecutorTaskState* state =
        update_executor_task_get_state(static_cast<UpdateExecutorTask*>(task));
    reports.push_back({stage, percent, state->stage_progress, status});
}

std::string outcome_path() {
    return storage_test::test_dir() + "/full_outcome.txt";
}

// In the ending process: the reports, then what flash and the co-processor hold.
void write_outcome(SimExitStatus, void*) {
    std::ofstream out(outcome_path());
    out << reports.size() << "\n";
    for (const FullReport& r : reports) {
        out << int(r.stage) << " " << int(r.percent) << " " << int(r.stage_progress) << " "
            << r.status.size() << "\n"
            << r.status << "\n";
    }
    const FullPackage& p = full_package();
    out << (flash_holds(p.firmware[0]) ? "flash " : "")
        << (installed(Si917ImageNwp) == p.nwp ? "nwp " : "")
        << (installed(Si917ImageM4) == p.m4 ? "m4" : "");
}

std::vector<FullReport> read_reports(std::string* summary) {
    std::ifstream in(outcome_path());
    std::vector<FullReport> out;
    size_t n = 0;
    in >> n;
    for (size_t i = 0; i < n && in; i++) {
        int stage = 0, percent = 0, sp = 0;
        size_t len = 0;
        in >> stage >> percent >> sp >> len;
        in.get();
        std::string status(len, '\0');
        in.read(status.data(), std::streamsize(len));
        in.get();
        out.push_back({UpdateExecutorTaskStage(stage), uint8_t(percent), uint8_t(sp), status});
    }
    std::ostringstream rest;
    rest << in.rdbuf();
    *summary = rest.str();
    return out;
}

void stage_full(Storage* s) {
    const FullPackage& p = full_package();
    update_board::Package pkg;
    pkg.firmware = p.firmware;
    pkg.nwp = p.nwp;
    pkg.m4 = p.m4;
    pkg.resources = p.fresh;
    stage(s, pkg); // no session file: every group
    for (const package::ResourceEntry& e : p.old) {
        const std::string path = "/ext/" + e.path;
        ASSERT_TRUE(e.is_directory ? storage_simply_mkpath(s, path.c_str())
                                   : storage_test::write_file(s, path.c_str(), e.data))
            << path;
    }
    ASSERT_TRUE(storage_test::write_file(s, "/ext/Manifest",
                                         package::resource_index(p.old, "1", "2026-01-01")));
}

[[noreturn]] void run_to_reset(Storage*) {
    sim_exit_hook_add(write_outcome, nullptr);
    // A failed update leaves the device on for ever: end it after 300 s of device time.
    sim_set_time_limit_ns(sim_time_ns() + 300ULL * 1000000000);
    UpdateExecutorTask* task = update_executor_task_alloc();
    update_executor_task_set_progress_callback(task, record, task);
    update_executor_task_start(task);
    for (;;) {
        vela_delay_ms(1000);
    }
}

// Weight and status text of each stage, as the screens are promised them.
struct StageRow {
    uint32_t weight;
    const char* text;
};
const StageRow kStages[] = {
    {0, "..."},
    {0, "Loading update manifest"},
    {13, "Checking DFU file"},
    {8, "Writing flash"},
    {7, "Validating flash"},
    {149, "Writing 917 Radio FW"},
    {52, "Installing 917 Radio FW"},
    {54, "Writing 917 FW"},
    {19, "Installing 917 FW"},
    {21, "Cleaning up files"},
    {14, "Cleaning up folders"},
    {73, "Extracting resources"},
    {1, "Restarting..."},
};

TEST_F(UpdateWorker, FullPackageInstallsEverythingWithTheExpectedProgress) {
    EXPECT_EXIT(run([](Storage* s) {
                    stage_full(s);
                    run_to_reset(s);
                }),
                testing::ExitedWithCode(0), "");
    std::string summary;
    const std::vector<FullReport> got = read_reports(&summary);
    EXPECT_EQ(summary, "flash nwp m4");

    // Stages in order, each entered once, every one of them.
    std::vector<UpdateExecutorTaskStage> entered;
    for (const FullReport& r : got) {
        if (entered.empty() || entered.back() != r.stage) {
            entered.push_back(r.stage);
        }
    }
    std::vector<UpdateExecutorTaskStage> want;
    for (int st = UpdateExecutorTaskStageReadManifest; st <= UpdateExecutorTaskStageCompleted;
         st++) {
        want.push_back(UpdateExecutorTaskStage(st));
    }
    ASSERT_EQ(entered, want);

    // Every group selected: all stages from the DFU check to the unpack count.
    uint32_t total = 0;
    for (int st = UpdateExecutorTaskStageValidateDFUImage;
         st <= UpdateExecutorTaskStageResourcesFileUnpack; st++) {
        total += kStages[st].weight;
    }
    ASSERT_EQ(total, 410u);
    bool groups_known = false;
    uint8_t previous = 0;
    std::vector<int> reports_per_stage(UpdateExecutorTaskStageMAX, 0);
    for (size_t i = 0; i < got.size(); i++) {
        const FullReport& r = got[i];
        SCOPED_TRACE("report " + std::to_string(i) + " stage " + std::to_string(r.stage) + " at " +
                     std::to_string(r.stage_progress));
        EXPECT_EQ(r.status, kStages[r.stage].text);
        reports_per_stage[r.stage]++;
        // The groups are counted right after the preparation's report at 45.
        if (r.stage != UpdateExecutorTaskStageReadManifest || r.stage_progress > 45) {
            groups_known = true;
        }
        uint8_t expected = 1;
        if (r.stage == UpdateExecutorTaskStageCompleted) {
            expected = previous;
        } else if (groups_known) {
            uint32_t before = 0;
            for (int st = UpdateExecutorTaskStageReadManifest; st < r.stage; st++) {
                before += kStages[st].weight;
            }
            const uint32_t points = before + kStages[r.stage].weight * r.stage_progress / 100;
            expected = uint8_t(std::min<uint32_t>(100, points * 100 / total));
        }
        EXPECT_EQ(r.percent, expected);
        if (i > 0 && r.stage != UpdateExecutorTaskStageReadManifest) {
            EXPECT_GE(r.percent, previous);
        }
        previous = r.percent;
    }
    // The heavy stages report as they go, so the formula was checked inside them too.
    for (UpdateExecutorTaskStage st :
         {UpdateExecutorTaskStageFlashWrite, UpdateExecutorTaskStageFlashValidate,
          UpdateExecutorTaskStage917RadioWrite, UpdateExecutorTaskStage917Write,
          UpdateExecutorTaskStageResourcesFileCleanup,
          UpdateExecutorTaskStageResourcesFileUnpack}) {
        EXPECT_GE(reports_per_stage[st], 5) << "stage " << int(st);
    }
    EXPECT_EQ(got.back().stage_progress, 100);

    // The next boot finds the new set, the old one gone, no session file.
    storage_test::attach_card(storage_test::test_dir() + "/card.img", kCardBytes);
    std::vector<std::string> wrong;
    bool session_left = true;
    std::vector<std::string> old_left;
    run([&](Storage* s) {
        session_left = storage_file_exists(s, "/ext/.update_session.json");
        for (const package::ResourceEntry& e : full_package().fresh) {
            std::string data;
            const std::string path = "/ext/" + e.path;
            FileInfo info;
            if (e.is_directory
                    ? storage_common_stat(s, path.c_str(), &info) != FSE_OK
                    : !storage_test::read_file(s, path.c_str(), &data) || data != e.data) {
                wrong.push_back(e.path);
            }
        }
        for (const package::ResourceEntry& e : full_package().old) {
            FileInfo info;
            if (e.path.rfind("legacy", 0) == 0 &&
                storage_common_stat(s, ("/ext/" + e.path).c_str(), &info) != FSE_NOT_EXIST) {
                old_left.push_back(e.path);
            }
        }
    });
    EXPECT_FALSE(session_left);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first " << wrong.front();
    EXPECT_TRUE(old_left.empty()) << old_left.front();
}

} // namespace
