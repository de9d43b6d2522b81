// Failed updates on the simulated board, the progress arithmetic and the error table.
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
        // Names the unpack refuses are refused before the old resources go.
        {"archive leaves the destination",
         [](Storage* s, Package* p) {
             p->resources = {{"a.txt", false, "new"}, {"../b.txt", false, "b"}};
             stage(s, *p);
             storage_test::write_file(s, "/ext/Manifest", "F 00112233445566778899aabbccddeeff:1:a");
             storage_test::write_file(s, "/ext/a", "a");
         },
         Si917BehaviourNormal, "SD unpack error\n#[11-0]"},
        {"archive holds a file without a name",
         [](Storage* s, Package* p) {
             p->resources = {{"a.txt", false, "new"}, {"./", false, "x"}};
             stage(s, *p);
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
