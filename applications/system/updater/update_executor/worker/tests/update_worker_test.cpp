// Whole updates on the simulated board, driven through the update task's API.
#include <gtest/gtest.h>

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

} // namespace
