// Whole updates on the simulated board that end in the reset, driven through the task's API.
#include <gtest/gtest.h>

#include <algorithm>

#include <model_flash.h>
#include <model_otp.h>
#include <vela_hal_flash_otp.h>
#include <vela_hal_version.h>

#include "update_worker_cases.h"

namespace {

using namespace update_board;
using namespace update_cases;

TEST_F(UpdateWorker, FirmwareAloneWritesEveryElementAndResets) {
    // The last element ends exactly at the end of the flash.
    const std::vector<package::Element> firmware = {
        {0x08010000, pattern(20000, 1)},
        {0x08200000, pattern(8192, 2)},
        {0x083FE000, pattern(8192, 3)},
    };
    EXPECT_EXIT(run([&](Storage* s) {
                    Package p;
                    p.firmware = firmware;
                    p.session = kOnlyU5;
                    stage(s, p);
                    run_task_to_reset(s, [&] {
                        std::string held;
                        for (const auto& e : firmware) {
                            held += flash_holds(e) ? "1" : "0";
                        }
                        return held;
                    });
                }),
                testing::ExitedWithCode(0), "");
    const Outcome o = read_outcome();
    EXPECT_EQ(o.summary, "111");
    const std::vector<UpdateExecutorTaskStage> want = {
        UpdateExecutorTaskStageReadManifest, UpdateExecutorTaskStageValidateDFUImage,
        UpdateExecutorTaskStageFlashWrite, UpdateExecutorTaskStageFlashValidate,
        UpdateExecutorTaskStageCompleted};
    EXPECT_EQ(stages_entered(o.reports), want);
    ASSERT_FALSE(o.reports.empty());
    EXPECT_EQ(o.reports.back().status, "Restarting...");
    EXPECT_EQ(o.reports.back().percent, 100);
    uint8_t before = 0;
    for (const Report& r : o.reports) {
        if (r.stage == UpdateExecutorTaskStageFlashWrite && r.status == "Writing flash") {
            before = r.percent;
            break;
        }
    }
    EXPECT_EQ(before, 13 * 100 / 28);
    EXPECT_FALSE(session_file_left());
}

TEST_F(UpdateWorker, NoGroupSelectedStillCompletesAndResets) {
    EXPECT_EXIT(run([&](Storage* s) {
                    Package p;
                    p.firmware = {{0x08010000, pattern(100, 1)}};
                    p.session = kNone;
                    stage(s, p);
                    run_task_to_reset(s);
                }),
                testing::ExitedWithCode(0), "");
    const Outcome o = read_outcome();
    const std::vector<UpdateExecutorTaskStage> want = {UpdateExecutorTaskStageReadManifest,
                                                       UpdateExecutorTaskStageCompleted};
    EXPECT_EQ(stages_entered(o.reports), want);
    EXPECT_EQ(o.reports.back().percent, 1);
    EXPECT_FALSE(session_file_left());
}

// A staging writer that ends its line, as echo does: the path still names the manifest.
TEST_F(UpdateWorker, PointerFileEndingInALineFeedStillFindsTheManifest) {
    const std::vector<package::Element> firmware = {{0x08010000, pattern(4096, 7)}};
    EXPECT_EXIT(run([&](Storage* s) {
                    Package p;
                    p.firmware = firmware;
                    p.session = kOnlyU5;
                    p.pointer_end = "\n";
                    stage(s, p);
                    run_task_to_reset(s, [&] { return flash_holds(firmware[0]) ? "1" : "0"; });
                }),
                testing::ExitedWithCode(0), "");
    const Outcome o = read_outcome();
    EXPECT_EQ(o.summary, "1");
    ASSERT_FALSE(o.reports.empty());
    EXPECT_EQ(o.reports.back().stage, UpdateExecutorTaskStageCompleted);
    EXPECT_FALSE(session_file_left());
}

TEST_F(UpdateWorker, ResourcesReplaceTheOldSetByItsIndex) {
    const std::string index = "V 1\nT 2026-01-01\nD old\nD old/deep\n"
                              "F 00112233445566778899aabbccddeeff:1:old/a.txt\n"
                              "F 00112233445566778899aabbccddeeff:1:old/deep/b.txt\n"
                              "F 00112233445566778899aabbccddeeff:1:old/gone.txt\n";
    std::vector<package::ResourceEntry> fresh = {{"fonts", true, ""},
                                                 {"fonts/a.font", false, pattern(3000, 4)}};
    fresh.push_back({"Manifest", false, package::resource_index(fresh, "2", "2026-12-22")});
    EXPECT_EXIT(run([&](Storage* s) {
                    Package p;
                    p.resources = fresh;
                    p.session = kOnlyRes;
                    stage(s, p);
                    storage_simply_mkpath(s, "/ext/old/deep");
                    storage_test::write_file(s, "/ext/old/a.txt", "a");
                    storage_test::write_file(s, "/ext/old/deep/b.txt", "b");
                    storage_test::write_file(s, "/ext/Manifest", index);
                    run_task_to_reset(s, [] {
                        std::string out;
                        for (const std::string& line : log_lines("UpdExecTask")) {
                            if (line.find("Removing") != std::string::npos ||
                                line.find("remove failed") != std::string::npos) {
                                out += line + "\n";
                            }
                        }
                        // The check before the cleanup says nothing per entry.
                        for (const std::string& line : log_lines("TarArch")) {
                            if (line.rfind("W ", 0) == 0) {
                                out += line + "\n";
                            }
                        }
                        return out;
                    });
                }),
                testing::ExitedWithCode(0), "");
    const Outcome o = read_outcome();
    EXPECT_EQ(o.summary, "D Removing old/a.txt\nD Removing old/deep/b.txt\n"
                         "D Removing old/gone.txt\n"
                         "E /ext/old/gone.txt remove failed, cause file/dir not exist\n"
                         "D Removing folder old/deep\nD Removing folder old\n");
    std::vector<uint8_t> cleanup;
    for (const Report& r : o.reports) {
        if (r.stage == UpdateExecutorTaskStageResourcesFileCleanup) {
            cleanup.push_back(r.percent);
        }
    }
    // Entry, then 0, 25, 50 of the stage's 21 points out of 108.
    EXPECT_EQ(cleanup, (std::vector<uint8_t>{0, 0, 4, 9}));
    EXPECT_EQ(o.reports.back().stage, UpdateExecutorTaskStageCompleted);
    std::string font, manifest;
    bool old_left = true, session_left = true;
    run([&](Storage* s) {
        storage_test::read_file(s, "/ext/fonts/a.font", &font);
        storage_test::read_file(s, "/ext/Manifest", &manifest);
        old_left = storage_file_exists(s, "/ext/old") ||
                   !storage_file_exists(s, "/ext/update/manifest.json");
        session_left = storage_file_exists(s, "/ext/.update_session.json");
    });
    EXPECT_EQ(font, fresh[1].data);
    EXPECT_EQ(manifest, fresh[2].data);
    EXPECT_FALSE(old_left);
    EXPECT_FALSE(session_left);
}

TEST_F(UpdateWorker, AllGroupsTogether) {
    const std::vector<package::Element> firmware = {{0x08000000, pattern(30000, 5)}};
    const std::string nwp = pattern(6000, 6), m4 = pattern(5000, 7);
    std::vector<package::ResourceEntry> res = {{"img", true, ""}, {"img/x.image", false, "x"}};
    EXPECT_EXIT(run([&](Storage* s) {
                    Package p;
                    p.firmware = firmware;
                    p.nwp = nwp;
                    p.m4 = m4;
                    p.resources = res;
                    stage(s, p); // no session file: every group
                    run_task_to_reset(s, [&] {
                        return std::string(flash_holds(firmware[0]) ? "flash " : "") +
                               (installed(Si917ImageNwp) == nwp ? "nwp " : "") +
                               (installed(Si917ImageM4) == m4 ? "m4" : "");
                    });
                }),
                testing::ExitedWithCode(0), "");
    const Outcome o = read_outcome();
    EXPECT_EQ(o.summary, "flash nwp m4");
    ASSERT_FALSE(o.reports.empty());
    RecordProperty("device_ms", std::to_string(o.reports.back().tick));
    std::vector<UpdateExecutorTaskStage> want;
    for (int st = UpdateExecutorTaskStageReadManifest; st <= UpdateExecutorTaskStageCompleted;
         st++) {
        want.push_back(UpdateExecutorTaskStage(st));
    }
    // No old index: the cleanup stages are never entered.
    want.erase(std::find(want.begin(), want.end(), UpdateExecutorTaskStageResourcesFileCleanup),
               std::find(want.begin(), want.end(), UpdateExecutorTaskStageResourcesFileUnpack));
    EXPECT_EQ(stages_entered(o.reports), want);
    uint8_t previous = 0;
    UpdateExecutorTaskStage stage = UpdateExecutorTaskStageProgress;
    for (const Report& r : o.reports) {
        if (r.stage == UpdateExecutorTaskStage917RadioWrite && stage != r.stage) {
            EXPECT_EQ(r.percent, 28 * 100 / 410); // after the firmware group's 28 points
        }
        if (r.stage != UpdateExecutorTaskStageReadManifest) {
            EXPECT_GE(r.percent, previous) << r.status;
            previous = r.percent;
        }
        stage = r.stage;
    }
    // Completed keeps the last value; the unpack filter never reports 100 (processed / (total +
    // 1)).
    ASSERT_GE(o.reports.size(), 2u);
    EXPECT_EQ(o.reports.back().percent, o.reports[o.reports.size() - 2].percent);
    EXPECT_GT(o.reports.back().percent, 80);
    EXPECT_FALSE(session_file_left());
}

// The boot loader refuses the first install; the second attempt, one baud-rate row slower,
// succeeds. The retry goes on reporting in the install stage.
TEST_F(UpdateWorker, SecondAttemptAtALowerRateSucceeds) {
    const std::string nwp = pattern(4000, 9);
    Si917Config refusing;
    si917_config_default(&refusing);
    refusing.behaviour = Si917BehaviourInstallFail;
    EXPECT_EXIT(run(
                    [&](Storage* s) {
                        Package p;
                        p.nwp = nwp;
                        p.session = kOnlyNwp;
                        stage(s, p);
                        on_log([](const std::string& line) {
                            if (line == "UpdExecTask|W 917 NWP update attempt 1 failed") {
                                Si917Config normal;
                                si917_config_default(&normal);
                                si917_model_set_config(&normal);
                            }
                        });
                        run_task_to_reset(s, [&] {
                            Si917Stats stats;
                            si917_model_get_stats(&stats);
                            return std::to_string(stats.installs) + " " +
                                   std::to_string(stats.installs_failed) + " " +
                                   std::string(1, stats.last_baud_choice) + " " +
                                   (installed(Si917ImageNwp) == nwp ? "same" : "differs");
                        });
                    },
                    &refusing),
                testing::ExitedWithCode(0), "");
    const Outcome o = read_outcome();
    // One install each way; the last menu choice was "3", 460800 baud.
    EXPECT_EQ(o.summary, "1 1 3 same");
    const std::vector<UpdateExecutorTaskStage> want = {
        UpdateExecutorTaskStageReadManifest, UpdateExecutorTaskStage917RadioWrite,
        UpdateExecutorTaskStage917RadioInstall, UpdateExecutorTaskStageCompleted};
    EXPECT_EQ(stages_entered(o.reports), want);
    ASSERT_GE(o.reports.size(), 2u);
    const Report& installed_report = o.reports[o.reports.size() - 2];
    EXPECT_EQ(installed_report.stage, UpdateExecutorTaskStage917RadioInstall);
    EXPECT_EQ(installed_report.percent, 100);
}

} // namespace
