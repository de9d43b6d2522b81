// The full-size update cut by a power failure at seeded points of its heavy stages (flash
// programming, the Kermit transfers, the cleanup, the unpack), then booted again with the state it
// left: flash, the co-processor's images and the card. The retry must complete the update and
// leave the main volume clean for fsck.exfat.
//
// Each boot is its own process, so the state lives in files of the case's own folder: the card
// image and the board's state folder (flash, OTP, the co-processor's images).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <card_model.h>
#include <core/kernel.h>
#include <model_state.h>
#include <sim_cpu.h>

#include "full_package.h"
#include "update_worker_cases.h"

namespace {

using namespace update_board;
using namespace update_cases;

constexpr uint64_t kCardBytes = 320ULL << 20; // the board's card size
constexpr int kCases = 50;
constexpr uint32_t kSeed = 0x5EED917;

// Where the power fails: a device time after entering `stage` (ms), or the n-th block the card
// programs after entering it. `lands_in` are the stages the cut may strike in.
struct Cut {
    const char* phase;
    UpdateExecutorTaskStage stage;
    bool card_write;
    uint32_t at;
    std::vector<UpdateExecutorTaskStage> lands_in;
};

Cut cut_for(int index) {
    std::mt19937 rng(kSeed + index);
    switch (index % 4) {
    case 0: // flash programming takes about 2.2 s
        return {"Flash",
                UpdateExecutorTaskStageFlashWrite,
                false,
                uint32_t(rng() % 2000),
                {UpdateExecutorTaskStageFlashWrite}};
    case 1: // the transfers take about 22 s and 9 s
        if (index % 8 == 1) {
            return {"KermitNwp",
                    UpdateExecutorTaskStage917RadioWrite,
                    false,
                    uint32_t(rng() % 20000),
                    {UpdateExecutorTaskStage917RadioWrite}};
        }
        return {"KermitM4",
                UpdateExecutorTaskStage917Write,
                false,
                uint32_t(rng() % 8000),
                {UpdateExecutorTaskStage917Write}};
    case 2:
        return {"Cleanup",
                UpdateExecutorTaskStageResourcesFileCleanup,
                true,
                uint32_t(rng() % 24),
                {UpdateExecutorTaskStageResourcesFileCleanup,
                 UpdateExecutorTaskStageResourcesDirCleanup}};
    default: // the unpack programs over 8192 blocks
        return {"Unpack",
                UpdateExecutorTaskStageResourcesFileUnpack,
                true,
                uint32_t(rng() % 8000),
                {UpdateExecutorTaskStageResourcesFileUnpack}};
    }
}

std::string case_dir() {
    const char* base = getenv("VELA_TEST_TMP");
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->name());
    for (char& c : name) {
        c = c == '/' ? '_' : c;
    }
    return std::string(base ? base : "/tmp") + "/update_power_cut/" + name;
}

// ---- What each boot leaves for the test -------------------------------------------------------

Cut current_cut;
bool armed = false;
UpdateExecutorTaskStage last_stage = UpdateExecutorTaskStageProgress;
std::string outcome_file;

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void arm_on_entry(const char*, UpdateExecutorTaskStage stage, uint8_t, void*) {
    last_stage = stage;
    if (armed || stage != current_cut.stage) {
        return;
    }
    armed = true;
    if (current_cut.card_write) {
        model_card_set_power_cut_hook([](void*) { sim_exit(SimExitHalt); }, nullptr);
        model_card_fault(ModelCardFaultPowerCut, 0, current_cut.at);
    } else {
        sim_set_time_limit_ns(sim_time_ns() + uint64_t(current_cut.at) * 1000000);
    }
}

void write_cut(SimExitStatus, void*) {
    write_text(outcome_file, std::to_string(int(last_stage)) + " " +
                                 (model_card_power_was_cut() ? "cut" : "not-cut"));
}

void record_last(const char*, UpdateExecutorTaskStage stage, uint8_t, void*) {
    last_stage = stage;
}

void write_retry(SimExitStatus, void*) {
    const FullPackage& p = full_package();
    write_text(outcome_file, std::to_string(int(last_stage)) + " " +
                                 (flash_holds(p.firmware[0]) ? "flash " : "") +
                                 (installed(Si917ImageNwp) == p.nwp ? "nwp " : "") +
                                 (installed(Si917ImageM4) == p.m4 ? "m4" : ""));
}

[[noreturn]] void run_update(UpdateExecutorTaskProgressCallback listener, SimExitHook at_exit) {
    sim_exit_hook_add(at_exit, nullptr);
    // A failed update leaves the device on for ever: end it after 300 s of device time.
    sim_set_time_limit_ns(sim_time_ns() + 300ULL * 1000000000);
    UpdateExecutorTask* task = update_executor_task_alloc();
    update_executor_task_set_progress_callback(task, listener, nullptr);
    update_executor_task_start(task);
    for (;;) {
        vela_delay_ms(1000);
    }
}

void use_state_of(const std::string& dir) {
    ASSERT_TRUE(model_state_set_dir((dir + "/state").c_str()));
    storage_test::attach_card(dir + "/card.img", kCardBytes);
}

// First boot (own process): a fresh board, the package and the old set staged, the update cut.
void boot_and_cut(const std::string& dir, const Cut& cut) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    use_state_of(dir);
    storage_test::partition_card();
    current_cut = cut;
    outcome_file = dir + "/cut.txt";
    run([](Storage* s) {
        Package pkg;
        pkg.firmware = full_package().firmware;
        pkg.nwp = full_package().nwp;
        pkg.m4 = full_package().m4;
        pkg.resources = full_package().fresh;
        stage(s, pkg); // no session file: every group
        for (const package::ResourceEntry& e : full_package().old) {
            const std::string path = "/ext/" + e.path;
            ASSERT_TRUE(e.is_directory ? storage_simply_mkpath(s, path.c_str())
                                       : storage_test::write_file(s, path.c_str(), e.data));
        }
        ASSERT_TRUE(storage_test::write_file(
            s, "/ext/Manifest", package::resource_index(full_package().old, "1", "2026-01-01")));
        run_update(arm_on_entry, write_cut);
    });
    exit(10); // the staging failed
}

// Second boot (own process): the same state, the update from the start.
void boot_and_retry(const std::string& dir) {
    use_state_of(dir);
    outcome_file = dir + "/retry.txt";
    run([](Storage* s) { run_update(record_last, write_retry); });
    exit(10);
}

int sh(const std::string& cmd, std::string* output) {
    FILE* pipe = popen((cmd + " 2>&1").c_str(), "r");
    char buf[4096];
    size_t n;
    while (pipe && (n = fread(buf, 1, sizeof buf, pipe)) > 0) {
        output->append(buf, n);
    }
    const int raw = pipe ? pclose(pipe) : -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The main volume, the second MBR partition, copied out of the image for fsck.
bool extract_main_partition(const std::string& image, const std::string& part) {
    uint8_t mbr[512] = {};
    std::ifstream(image, std::ios::binary).read(reinterpret_cast<char*>(mbr), sizeof mbr);
    if (mbr[510] != 0x55 || mbr[511] != 0xAA) {
        return false;
    }
    auto le32 = [](const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    const uint8_t* entry = mbr + 446 + 16;
    const uint64_t lba = le32(entry + 8), sectors = le32(entry + 12);
    std::string out;
    return lba != 0 && sectors != 0 &&
           sh("dd if='" + image + "' of='" + part +
                  "' bs=4M iflag=skip_bytes,count_bytes skip=" + std::to_string(lba * 512) +
                  " count=" + std::to_string(sectors * 512) + " conv=sparse status=none",
              &out) == 0;
}

class UpdatePowerCut : public testing::TestWithParam<int> {};

TEST_P(UpdatePowerCut, RetryCompletesAndLeavesTheCardClean) {
    std::string probe;
    if (sh("command -v fsck.exfat", &probe) != 0) {
        GTEST_SKIP() << "needs fsck.exfat (exfatprogs)";
    }
    const Cut cut = cut_for(GetParam());
    const std::string dir = case_dir();
    EXPECT_EXIT(boot_and_cut(dir, cut),
                testing::ExitedWithCode(cut.card_write ? SimExitHalt : SimExitTimeLimit), "");
    int landed = -1;
    std::string how;
    std::istringstream(read_text(dir + "/cut.txt")) >> landed >> how;
    EXPECT_NE(std::find(cut.lands_in.begin(), cut.lands_in.end(), landed), cut.lands_in.end())
        << "the cut struck in stage " << landed;
    EXPECT_EQ(how, cut.card_write ? "cut" : "not-cut");

    EXPECT_EXIT(boot_and_retry(dir), testing::ExitedWithCode(SimExitReset), "");
    EXPECT_EQ(read_text(dir + "/retry.txt"),
              std::to_string(int(UpdateExecutorTaskStageCompleted)) + " flash nwp m4");

    storage_test::attach_card(dir + "/card.img", kCardBytes);
    std::vector<std::string> wrong;
    bool session_left = true;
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
        FileInfo info;
        if (storage_common_stat(s, "/ext/legacy", &info) != FSE_NOT_EXIST) {
            wrong.push_back("legacy");
        }
    });
    model_card_detach();
    EXPECT_FALSE(session_left);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first " << wrong.front();

    const std::string part = dir + "/main.part";
    ASSERT_TRUE(extract_main_partition(dir + "/card.img", part));
    std::string report;
    const int status = sh("fsck.exfat -n '" + part + "'", &report);
    // With -n a declined repair still exits 0: the findings are in the text.
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(report.find("ERROR"), std::string::npos) << report;
    EXPECT_EQ(report.find("(y/N)"), std::string::npos) << report;
    EXPECT_NE(report.find(": clean."), std::string::npos) << report;
    std::filesystem::remove(part);
    if (!HasFailure()) {
        std::filesystem::remove_all(dir);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeded, UpdatePowerCut, testing::Range(0, kCases),
                         [](const testing::TestParamInfo<int>& info) {
                             const Cut cut = cut_for(info.param);
                             return std::to_string(info.param) + "_" + cut.phase + "_" +
                                    std::to_string(cut.at) + (cut.card_write ? "blocks" : "ms");
                         });

} // namespace
