// Whole updates on the simulated board, driven through the update task's API.
#include <gtest/gtest.h>

#include <algorithm>

#include <model_flash.h>
#include <model_otp.h>
#include <vela_hal_flash_otp.h>
#include <vela_hal_version.h>

#include "storage_test.h"
#include "update_board.h"

namespace {

using namespace update_board;

const char kOnlyU5[] = "{\"do_update_u5_firmware\": true, \"do_update_917_firmware\": false, "
                       "\"do_update_917_radio_stack\": false, \"do_update_resources\": false}";
const char kOnlyRes[] = "{\"do_update_u5_firmware\": false, \"do_update_917_firmware\": false, "
                        "\"do_update_917_radio_stack\": false, \"do_update_resources\": true}";
const char kOnlyNwp[] = "{\"do_update_u5_firmware\": false, \"do_update_917_firmware\": false, "
                        "\"do_update_917_radio_stack\": true, \"do_update_resources\": false}";
const char kOnlyM4[] = "{\"do_update_u5_firmware\": false, \"do_update_917_firmware\": true, "
                       "\"do_update_917_radio_stack\": false, \"do_update_resources\": false}";
const char kNone[] = "{\"do_update_u5_firmware\": false, \"do_update_917_firmware\": false, "
                     "\"do_update_917_radio_stack\": false, \"do_update_resources\": false}";

std::string pattern(size_t size, uint8_t seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++) {
        s[i] = char((i * 7 + seed) ^ (i >> 8));
    }
    return s;
}

class UpdateWorker : public testing::Test {
  protected:
    void SetUp() override {
        fresh_board();
    }
};

const Report& last(const std::vector<Report>& r) {
    return r.back();
}

// Failures a real cause reaches, each with the error text the screens get.
TEST_F(UpdateWorker, FailuresNameTheirCause) {
    struct Case {
        const char* name;
        std::function<void(Storage*)> prepare;
        const char* status;
    };
    const Case cases[] = {
        {"no pointer file", [](Storage*) {}, "Manifest pointer error\n#[1-15]"},
        {"wrong target",
         [](Storage* s) {
             Package p;
             p.target = 20;
             stage(s, p);
         },
         "Manifest load error\n#[1-25]"},
        {"stage CRC damage",
         [](Storage* s) {
             Package p;
             p.corrupt_stage = true;
             stage(s, p);
         },
         "Manifest load error\n#[1-25]"},
        {"missing DFU file",
         [](Storage* s) {
             Package p;
             p.firmware = {{0x08010000, pattern(100, 1)}};
             stage(s, p);
             storage_common_remove(s, "/ext/update/fw.dfu");
         },
         "No DFU file\n#[1-55]"},
        {"missing 917 file",
         [](Storage* s) {
             Package p;
             p.m4 = "m4";
             stage(s, p);
             storage_common_remove(s, "/ext/update/m4.rps");
         },
         "No 917 FW file\n#[1-65]"},
        {"missing NWP file",
         [](Storage* s) {
             Package p;
             p.nwp = "nwp";
             stage(s, p);
             storage_common_remove(s, "/ext/update/nwp.rps");
         },
         "No NWP FW file\n#[1-75]"},
        {"missing resources",
         [](Storage* s) {
             Package p;
             p.resources = {{"a.txt", false, "a"}};
             stage(s, p);
             storage_common_remove(s, "/ext/update/res.tar");
         },
         "No Resources file\n#[1-90]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_board();
        std::vector<Report> r;
        bool session_kept = false;
        run([&](Storage* s) {
            c.prepare(s);
            r = run_task_to_failure(s);
            session_kept = storage_file_exists(s, "/ext/.update_session.json");
        });
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(last(r).stage, UpdateExecutorTaskStageError);
        EXPECT_EQ(last(r).status, c.status);
        EXPECT_EQ(r.front().stage, UpdateExecutorTaskStageReadManifest);
        EXPECT_EQ(r.front().percent, 1); // groups unknown yet
        // A session file that was never read is not made; once read it stays.
        EXPECT_EQ(session_kept, std::string(c.name) != "no pointer file");
    }
}

TEST_F(UpdateWorker, HardwareTargetMismatch) {
    Otp1Data d = {};
    d.header.magic = VELA_HAL_FLASH_OTP_MAGIC;
    d.header.index = 1;
    d.header.version = 3;
    d.hw_target = 20;
    ASSERT_TRUE(model_otp_program(vela_hal_flash_otp_get_block_address(VelaHalOtpBlockOtp1), &d,
                                  sizeof(d)));
    std::vector<Report> r;
    run([&](Storage* s) {
        vela_hal_version_init();
        stage(s, Package{});
        r = run_task_to_failure(s);
    });
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(last(r).status, "HW version mismatch\n#[1-5]");
}

// Progress arithmetic on a task that is not started: groups set by hand, reports recorded.
TEST_F(UpdateWorker, OverallProgressFollowsTheSelectedWeights) {
    std::vector<std::pair<UpdateExecutorTaskStage, uint8_t>> seen;
    std::string error_status;
    run([&](Storage*) {
        UpdateExecutorTask* task = update_executor_task_alloc();
        update_executor_task_set_progress_callback(
            task,
            [](const char*, UpdateExecutorTaskStage stage, uint8_t percent, void* ctx) {
                static_cast<decltype(seen)*>(ctx)->emplace_back(stage, percent);
            },
            &seen);
        UpdateExecutorTaskState* state = update_executor_task_get_state(task);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageReadManifest, 0);
        state->groups = UpdateExecutorTaskStageGroupPrepare | UpdateExecutorTaskStageGroupResources;
        state->total_progress_points = 108;
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, 100);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileUnpack, 0);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, 50);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
        error_status = vela_string_get_cstr(state->status);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0); // ignored
        update_executor_task_free(task);
    });
    const std::vector<std::pair<UpdateExecutorTaskStage, uint8_t>> want = {
        {UpdateExecutorTaskStageReadManifest, 1},         // nothing known yet
        {UpdateExecutorTaskStageReadManifest, 0},         // known: 0 of 108
        {UpdateExecutorTaskStageResourcesFileUnpack, 32}, // 35 * 100 / 108
        {UpdateExecutorTaskStageResourcesFileUnpack, 65}, // (35 + 36) * 100 / 108
        {UpdateExecutorTaskStageError, 65},
    };
    EXPECT_EQ(seen, want);
    EXPECT_EQ(error_status, "SD unpack error\n#[11-50]");
}

TEST(UpdateWorkerErrors, TableLookup) {
    const struct {
        UpdateExecutorTaskStage stage;
        uint8_t progress;
        const char* message;
    } cases[] = {
        {UpdateExecutorTaskStageReadManifest, 40, "Invalid manifest"},
        {UpdateExecutorTaskStageReadManifest, 50, "Unknown error"},
        {UpdateExecutorTaskStageValidateDFUImage, 0, "Failed to open DFU file"},
        {UpdateExecutorTaskStageValidateDFUImage, 51, "DFU file read error"},
        {UpdateExecutorTaskStageValidateDFUImage, 98, "DFU file CRC mismatch"},
        {UpdateExecutorTaskStageFlashWrite, 100, "Flash write error"},
        {UpdateExecutorTaskStage917Write, 3, "917 FW write error"},
        {UpdateExecutorTaskStage917Install, 99, "917 FW install error"},
        {UpdateExecutorTaskStageResourcesFileCleanup, 10, "SD cleanup error"},
        {UpdateExecutorTaskStageResourcesDirCleanup, 10, "SD rmdir error"},
        {UpdateExecutorTaskStageCompleted, 100, "Unknown error"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(update_executor_task_error_message(c.stage, c.progress), c.message)
            << int(c.stage) << " " << int(c.progress);
    }
}

std::vector<UpdateExecutorTaskStage> stages_entered(const std::vector<Report>& reports) {
    std::vector<UpdateExecutorTaskStage> stages;
    for (const Report& r : reports) {
        if (stages.empty() || stages.back() != r.stage) {
            stages.push_back(r.stage);
        }
    }
    return stages;
}

// After the reset: what the next boot finds on the card.
bool session_file_left() {
    bool left = true, package_there = false;
    run([&](Storage* s) {
        package_there = storage_file_exists(s, "/ext/update/manifest.json");
        left = storage_file_exists(s, "/ext/.update_session.json");
    });
    EXPECT_TRUE(package_there); // the card is the one the update ran on
    return left;
}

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

std::string installed(Si917Image kind) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    return si917_model_get_image(kind, &data, &size) ? std::string((const char*)data, size) : "";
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

// Failures later in the run, from real causes on the board.
TEST_F(UpdateWorker, StepFailuresNameTheirStage) {
    struct Case {
        const char* name;
        std::function<void(Storage*, Package*)> prepare;
        Si917Behaviour behaviour;
        const char* status;
    };
    const Case cases[] = {
        {"DFU damaged (CRC)",
         [](Storage* s, Package* p) {
             p->firmware = {{0x08010000, pattern(1000 - 11 - 274 - 8 - 16, 1)}};
             stage(s, *p);
             std::string dfu;
             storage_test::read_file(s, "/ext/update/fw.dfu", &dfu);
             dfu[500] ^= 1;
             storage_test::write_file(s, "/ext/update/fw.dfu", dfu);
         },
         Si917BehaviourNormal, "DFU file read error\n#[2-51]"},
        {"DFU for another product",
         [](Storage* s, Package* p) {
             // 1024 bytes: the CRC pass reports 100 before the header check fails.
             p->firmware = {{0x08010000, pattern(1024 - 11 - 274 - 8 - 16, 1)}};
             stage(s, *p);
             std::string dfu;
             storage_test::read_file(s, "/ext/update/fw.dfu", &dfu);
             dfu[dfu.size() - 16 + 2] ^= 1; // idProduct
             const uint32_t crc = ~package::crc32(dfu.substr(0, dfu.size() - 4));
             for (int i = 0; i < 4; i++) {
                 dfu[dfu.size() - 4 + i] = char(crc >> (8 * i));
             }
             storage_test::write_file(s, "/ext/update/fw.dfu", dfu);
         },
         Si917BehaviourNormal, "DFU file CRC mismatch\n#[2-100]"},
        {"flash differs from the image",
         [](Storage* s, Package* p) {
             // The second element overwrites the first one's page before the compare pass.
             p->firmware = {{0x08010000, pattern(100, 1)}, {0x08010000, pattern(100, 2)}};
             stage(s, *p);
         },
         Si917BehaviourNormal, "Flash compare error\n#[4-0]"},
        {"boot loader refuses the install",
         [](Storage* s, Package* p) {
             p->nwp = pattern(3000, 3);
             stage(s, *p);
         },
         Si917BehaviourInstallFail, "NWP install error\n#[6-"},
        {"boot loader silent",
         [](Storage* s, Package* p) {
             p->m4 = pattern(3000, 3);
             stage(s, *p);
         },
         Si917BehaviourSilent, "917 FW write error\n#[7-0]"},
        {"917 image gone when its step starts",
         [](Storage* s, Package* p) {
             p->m4 = pattern(3000, 3);
             stage(s, *p);
             on_report([s](const Report& r) {
                 if (r.stage == UpdateExecutorTaskStage917Write && r.status == "Writing 917 FW") {
                     storage_common_remove(s, "/ext/update/m4.rps");
                 }
             });
         },
         Si917BehaviourNormal, "917 FW write error\n#[7-0]"},
        {"archive is not a tar",
         [](Storage* s, Package* p) {
             p->resources = {{"a.txt", false, "a"}};
             stage(s, *p);
             storage_test::write_file(s, "/ext/update/res.tar", std::string(2048, 'z'));
             storage_test::write_file(s, "/ext/Manifest", "F 00112233445566778899aabbccddeeff:1:a");
             storage_test::write_file(s, "/ext/a", "a");
         },
         Si917BehaviourNormal, "SD unpack error\n#[11-0]"},
        {"archive damaged after its first entry",
         [](Storage* s, Package* p) {
             p->resources = {{"a.txt", false, "new"}, {"b.txt", false, "b"}};
             stage(s, *p);
             std::string tar;
             storage_test::read_file(s, "/ext/update/res.tar", &tar);
             tar[1024 + 148] ^= 0x7; // second header's checksum
             storage_test::write_file(s, "/ext/update/res.tar", tar);
             storage_test::write_file(s, "/ext/Manifest", "F 00112233445566778899aabbccddeeff:1:a");
             storage_test::write_file(s, "/ext/a", "a");
         },
         Si917BehaviourNormal, "SD unpack error\n#[11-0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_board();
        Si917Config config;
        si917_config_default(&config);
        config.behaviour = c.behaviour;
        std::vector<Report> r;
        std::vector<std::string> log;
        bool session_kept = false, old_resource_kept = false;
        run(
            [&](Storage* s) {
                Package p;
                c.prepare(s, &p);
                const bool had_old = storage_file_exists(s, "/ext/a");
                r = run_task_to_failure(s);
                session_kept = storage_file_exists(s, "/ext/.update_session.json");
                old_resource_kept = !had_old || storage_file_exists(s, "/ext/a");
                log = log_lines("UpdExecTask");
            },
            &config);
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(last(r).stage, UpdateExecutorTaskStageError);
        // The install stage's progress at the verdict depends on the model's timing.
        EXPECT_EQ(last(r).status.rfind(c.status, 0), 0u) << last(r).status;
        EXPECT_TRUE(session_kept);
        // A damaged archive is found before the old resources go.
        EXPECT_TRUE(old_resource_kept);
        const size_t attempts = std::count_if(log.begin(), log.end(), [](const std::string& l) {
            return l.rfind("I Attempt ", 0) == 0;
        });
        EXPECT_EQ(attempts, c.behaviour != Si917BehaviourNormal        ? 3u
                            : std::string(c.name).rfind("917", 0) == 0 ? 1u
                                                                       : 0u);
        if (c.behaviour != Si917BehaviourNormal) {
            const char* kind = c.behaviour == Si917BehaviourInstallFail ? "917 NWP" : "917 FW";
            EXPECT_NE(std::find(log.begin(), log.end(),
                                std::string("E ") + kind + " update failed after all retries"),
                      log.end());
            EXPECT_NE(std::find(log.begin(), log.end(),
                                std::string("I Attempt 3/3 for ") + kind +
                                    " update (baud_throttle_ratio: 2)"),
                      log.end());
        }
    }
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

// A flash controller error while programming is a fatal error, never a success: no reset with
// status 0, and the session file stays for the next attempt.
TEST_F(UpdateWorker, FlashProgrammingFaultIsFatal) {
    EXPECT_EXIT(
        run([&](Storage* s) {
            Package p;
            p.firmware = {{0x08010000, pattern(20000, 1)}};
            p.session = kOnlyU5;
            stage(s, p);
            model_flash_inject_fault(ModelFlashFaultOperationError, 3);
            run_task_to_reset(s);
        }),
        [](int status) {
            return WIFEXITED(status) && (WEXITSTATUS(status) == 2 || WEXITSTATUS(status) == 3);
        },
        "");
    const Outcome o = read_outcome();
    ASSERT_FALSE(o.reports.empty());
    EXPECT_EQ(o.reports.back().stage, UpdateExecutorTaskStageFlashWrite);
    EXPECT_TRUE(session_file_left());
}

} // namespace
