// corvina-package end to end: packages built from plain files, staged with corvina-card, and run
// by the update task on the simulated board; inputs the device would refuse are refused here.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <model_flash.h>
#include <model_otp.h>
#include <model_state.h>

#include "storage_test.h"
#include "update_board.h"

namespace {

namespace fs = std::filesystem;

struct Result {
    int status;
    std::string output;
};

Result sh(const std::string& command) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    Result r{-1, ""};
    char buf[512];
    while (p && fgets(buf, sizeof(buf), p)) {
        r.output += buf;
    }
    const int status = p ? pclose(p) : -1;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

void write(const std::string& path, const std::string& data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

std::string pattern(size_t size, uint8_t seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++) {
        s[i] = char(i * 13 + seed);
    }
    return s;
}

TEST(PackageTool, StagedPackageUpdatesTheBoard) {
    const std::string dir = storage_test::test_dir();
    const std::string app = pattern(20000, 1), font = pattern(700, 2);
    write(dir + "/app.bin", app);
    write(dir + "/nwp.rps", pattern(3000, 3));
    write(dir + "/res/fonts/a.font", font);
    write(dir + "/res/readme.txt", "hello\n");
    const std::string card = dir + "/card.img";
    ASSERT_EQ(sh(std::string(CORVINA_CARD) + " " + card + " format --size 320M").status, 0);
    Result r = sh(std::string(CORVINA_PACKAGE) + " build --out " + dir +
                  "/pkg --firmware 0x08000000:" + dir + "/app.bin --nwp " + dir +
                  "/nwp.rps --resources " + dir + "/res");
    ASSERT_EQ(r.status, 0) << r.output;
    r = sh(std::string(CORVINA_PACKAGE) + " stage " + dir + "/pkg " + card +
           " --at /ext/pkgs/one --session u5,res");
    ASSERT_EQ(r.status, 0) << r.output;

    model_state_set_dir(nullptr);
    model_otp_detach();
    model_flash_detach();
    model_flash_reset();
    storage_test::attach_card(card, 320ULL << 20);
    EXPECT_EXIT(update_board::run([&](Storage* s) {
                    update_board::run_task_to_reset(s, [&] {
                        return update_board::flash_holds({0x08000000, app}) ? "flash" : "";
                    });
                }),
                testing::ExitedWithCode(0), "");
    const update_board::Outcome o = update_board::read_outcome();
    EXPECT_EQ(o.summary, "flash");
    ASSERT_FALSE(o.reports.empty());
    EXPECT_EQ(o.reports.back().stage, UpdateExecutorTaskStageCompleted);
    // The session chose firmware and resources only: the NWP stages never ran.
    for (const update_board::Report& rep : o.reports) {
        EXPECT_NE(rep.stage, UpdateExecutorTaskStage917RadioWrite);
    }
    std::string font_on_card, index;
    bool session_left = true;
    update_board::run([&](Storage* s) {
        storage_test::read_file(s, "/ext/fonts/a.font", &font_on_card);
        storage_test::read_file(s, "/ext/Manifest", &index);
        session_left = storage_file_exists(s, "/ext/.update_session.json");
    });
    EXPECT_EQ(font_on_card, font);
    EXPECT_NE(index.find("D fonts\n"), std::string::npos);
    EXPECT_NE(index.find(":700:fonts/a.font\n"), std::string::npos);
    EXPECT_NE(index.find(":6:readme.txt\n"), std::string::npos);
    EXPECT_FALSE(session_left);
}

TEST(PackageTool, RefusesWhatTheDeviceWouldRefuse) {
    const std::string dir = storage_test::test_dir();
    write(dir + "/app.bin", pattern(100, 1));
    write(dir + "/empty.bin", "");
    const std::string tool = CORVINA_PACKAGE;
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"build --out OUT --firmware 0x08001000:IN/app.bin", "page boundary"},
        {"build --out OUT --firmware 0x07FFE000:IN/app.bin", "inside the flash"},
        {"build --out OUT --firmware 0x083FE000:IN/app.bin --firmware 0x083FE000:IN/app.bin",
         "overlaps"},
        {"build --out OUT --firmware IN/app.bin", "ADDRESS:FILE"},
        {"build --out OUT --firmware 0x08000000:IN/missing.bin", "cannot read"},
        {"build --out OUT --nwp IN/empty.bin", "empty"},
        {"build --out OUT --resources IN/nothing", "not a folder"},
        {"build --out OUT --target x", "--target"},
        {"build --firmware 0x08000000:IN/app.bin", "--out"},
        {"stage IN/nopkg IN/card.img", "manifest.json"},
    };
    for (const auto& c : cases) {
        std::string args = c.args;
        for (size_t at; (at = args.find("OUT")) != std::string::npos;) {
            args.replace(at, 3, dir + "/out");
        }
        for (size_t at; (at = args.find("IN/")) != std::string::npos;) {
            args.replace(at, 3, dir + "/");
        }
        const Result r = sh(tool + " " + args);
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_FALSE(fs::exists(dir + "/out/manifest.json")) << c.args;
    }
    // A package for another target is written, with a warning that the device refuses it.
    const Result r = sh(tool + " build --out " + dir + "/other --target 20");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("will refuse"), std::string::npos) << r.output;
}

} // namespace
