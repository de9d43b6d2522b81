// corvina-package end to end: packages built from plain files, staged with corvina-card, and run
// by the update task on the simulated board; inputs the device would refuse are refused here.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <model_flash.h>
#include <model_otp.h>
#include <model_state.h>

#include "package_builder.h"
#include "storage_test.h"
#include "update_board.h"

namespace {

namespace fs = std::filesystem;

// `status` is the exit code, or -1 when the command could not be started or did not exit normally;
// `output` holds stdout and stderr together.
struct Result {
    int status;
    std::string output;
};

// Runs the command through the shell, so spaces split arguments and pipes work. In a pipeline the
// redirection applies to the last command only, and the status is that command's.
Result sh(const std::string& command) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    Result r{-1, ""};
    char buf[512];
    while (p && fgets(buf, sizeof(buf), p)) {
        r.output += buf;
    }
    // A failed popen gives -1 here, which WIFEXITED does not take for a normal exit, so the result
    // keeps status -1 and an empty output.
    const int status = p ? pclose(p) : -1;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Creates missing parent folders and replaces an existing file. The stream is a temporary, so the
// data is flushed and closed before the function returns and a tool started next sees all of it.
void write(const std::string& path, const std::string& data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

// Bytes step by 13 modulo 256 from the seed: seed 1 gives 1, 14, 27. Two different seeds differ at
// every offset, so swapped inputs cannot compare equal.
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
    // The package also carries an NWP image, but the session leaves out that group, so the run
    // must skip an image that is present.
    r = sh(std::string(CORVINA_PACKAGE) + " stage " + dir + "/pkg " + card +
           " --at /ext/pkgs/one --session u5,res");
    ASSERT_EQ(r.status, 0) << r.output;

    model_state_set_dir(nullptr);
    model_otp_detach();
    model_flash_detach();
    model_flash_reset();
    // The simulated board gets the very image file that stage wrote to, and the size matches the
    // 320M it was formatted with.
    storage_test::attach_card(card, 320ULL << 20);
    // EXPECT_EXIT runs the update in a child process, because the run ends by exiting. Nothing the
    // child changes in memory comes back, so the flash is checked inside the callback, and its
    // "flash" or empty string is read afterwards as the outcome's summary.
    EXPECT_EXIT(update_board::run([&](Storage* s) {
                    update_board::run_task_to_reset(s, [&] {
                        return update_board::flash_holds({0x08000000, app}) ? "flash" : "";
                    });
                }),
                testing::ExitedWithCode(0), "");
    const update_board::Outcome o = update_board::read_outcome();
    EXPECT_EQ(o.summary, "flash");
    // Must hold before back() is called, which is undefined on an empty list.
    ASSERT_FALSE(o.reports.empty());
    EXPECT_EQ(o.reports.back().stage, UpdateExecutorTaskStageCompleted);
    // The session chose firmware and resources only: the NWP stages never ran.
    for (const update_board::Report& rep : o.reports) {
        EXPECT_NE(rep.stage, UpdateExecutorTaskStage917RadioWrite);
    }
    std::string font_on_card, index;
    // Starts as true so that the final check fails if the callback below never runs.
    bool session_left = true;
    // This second run happens in the test process itself and looks at the card after the update
    // has finished, so it sees what was really left in the image.
    update_board::run([&](Storage* s) {
        storage_test::read_file(s, "/ext/fonts/a.font", &font_on_card);
        storage_test::read_file(s, "/ext/Manifest", &index);
        session_left = storage_file_exists(s, "/ext/.update_session.json");
    });
    EXPECT_EQ(font_on_card, font);
    EXPECT_NE(index.find("D fonts\n"), std::string::npos);
    // The digest before the first colon is left out; 700 is the size of the font pattern, and 6
    // below is the length of "hello" with its newline.
    EXPECT_NE(index.find(":700:fonts/a.font\n"), std::string::npos);
    EXPECT_NE(index.find(":6:readme.txt\n"), std::string::npos);
    EXPECT_FALSE(session_left);
}

// Each search starts again from the beginning, so `to` must not contain `from`, or the loop would
// not end. A text without `from` comes back unchanged.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at; (at = text.find(from)) != std::string::npos;) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an error of its own.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tool with its scratch files kept inside the test's folder.
Result tool(const std::string& dir, const std::string& args) {
    // The assignment holds for this one command. stage creates its scratch folder below TMPDIR,
    // which lets a test look in `dir` for leftovers.
    return sh("TMPDIR=" + dir + " " + std::string(CORVINA_PACKAGE) + " " + args);
}

// The image path comes first in `args`, then the command, as in "card.img ls /ext".
Result card(const std::string& args) {
    return sh(std::string(CORVINA_CARD) + " " + args);
}

TEST(PackageTool, RefusesWhatTheDeviceWouldRefuse) {
    const std::string dir = storage_test::test_dir();
    write(dir + "/app.bin", pattern(100, 1));
    write(dir + "/empty.bin", "");
    // OUT and IN/ are placeholders for paths in the test's folder. Status 1 means the inputs were
    // refused, 2 that the command line was wrong. 0x083FE000 is the last flash page, so giving it
    // twice fits the flash and fails only for the overlap. Target 20 passes the parser, unlike
    // 256, and fails just because nothing is to be installed. For stage, both the package and the
    // card are missing, and the manifest is looked for first.
    const struct {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"build --out OUT --firmware 0x08001000:IN/app.bin", 1, "page boundary"},
        {"build --out OUT --firmware 0x07FFE000:IN/app.bin", 1, "inside the flash"},
        {"build --out OUT --firmware 0x083FE000:IN/app.bin --firmware 0x083FE000:IN/app.bin", 1,
         "overlaps"},
        {"build --out OUT --firmware 0x08000000:IN/missing.bin", 1, "cannot read"},
        {"build --out OUT --firmware 0x08000000:IN/empty.bin", 1, "empty"},
        {"build --out OUT --nwp IN/empty.bin", 1, "empty"},
        {"build --out OUT --m4 IN/", 1, "not a plain file"},
        {"build --out OUT --resources IN/nothing", 1, "not a folder"},
        {"build --out OUT", 1, "nothing to install"},
        {"build --out OUT --target 20", 1, "nothing to install"},
        {"stage IN/nopkg IN/card.img", 1, "manifest.json"},
        // A wrong command line: one line naming what is wrong, status 2.
        {"build --out OUT --firmware IN/app.bin", 2, "ADDRESS:FILE"},
        {"build --out OUT --target x", 2, "--target"},
        {"build --out OUT --target 256", 2, "--target"},
        {"build --out OUT --nwp", 2, "--nwp needs a value"},
        {"build --bogus", 2, "unknown option '--bogus'"},
        {"--bogus", 2, "unknown option '--bogus'"},
        {"", 2, "a command is needed"},
        {"frob", 2, "unknown command 'frob'"},
        {"build --firmware 0x08000000:IN/app.bin", 2, "--out"},
        {"stage IN/pkg", 2, "DIR and CARD"},
    };
    for (const auto& c : cases) {
        // OUT is replaced before IN/, and the result goes through the shell, which splits it into
        // arguments.
        const std::string args =
            replace_all(replace_all(c.args, "OUT", dir + "/out"), "IN/", dir + "/");
        const Result r = tool(dir, args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
        // Counting newlines makes sure that a usage error prints exactly one line, with no help
        // text after it.
        if (c.status == 2) {
            EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        }
        // Holds for each case, so no refusal leaves an output folder that would hide a later one.
        EXPECT_FALSE(fs::exists(dir + "/out")) << c.args;
    }
    // A package for another target is written, with a warning that the device refuses it.
    const Result r =
        tool(dir, "build --out " + dir + "/other --target 20 --nwp " + dir + "/app.bin");
    // The image here is just 100 patterned bytes: build takes it as it is and leaves the target
    // check to the device.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("will refuse"), std::string::npos) << r.output;
}

// Links, devices, sockets and FIFOs in the resource folder are refused with their path: the
// host's files never reach the archive, and nothing is written.
TEST(PackageTool, ResourceFolderLinksAreRefused) {
    const std::string dir = storage_test::test_dir();
    const struct {
        const char* name;
        // Returns void because ASSERT_EQ, used in the FIFO case, needs a function without a return
        // value. A failure there leaves only the lambda, not the test. The case of link.txt points
        // to a regular file inside the same folder and must be refused all the same.
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"abs.txt", [](const std::string& p) { fs::create_symlink("/etc/passwd", p); }},
        {"link.txt", [](const std::string& p) { fs::create_symlink("target.txt", p); }},
        {"linked", [](const std::string& p) { fs::create_directory_symlink("/etc", p); }},
        {"deep/dangling", [](const std::string& p) { fs::create_symlink("/nowhere", p); }},
        {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        const std::string res = dir + "/res";
        // Rebuilding the folder leaves one odd entry per case, so the path in the message can only
        // be this one. remove_all deletes links themselves and does not follow them, so their
        // targets stay untouched.
        fs::remove_all(res);
        write(res + "/target.txt", "target\n");
        // The folder must exist before `make` runs, since creating a link does not create its
        // parent.
        fs::create_directories(res + "/deep");
        const std::string odd = res + "/" + c.name;
        c.make(odd);
        const Result r = tool(dir, "build --out " + dir + "/out --resources " + res);
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find(odd), std::string::npos) << c.name << "\n" << r.output;
        EXPECT_FALSE(fs::exists(dir + "/out")) << c.name;
    }
    // An input named on the command line may be a link: the user chose what it points to.
    write(dir + "/image.rps", pattern(3000, 4));
    fs::create_symlink(dir + "/image.rps", dir + "/named.rps");
    const Result r = tool(dir, "build --out " + dir + "/named --nwp " + dir + "/named.rps");
    EXPECT_EQ(r.status, 0) << r.output;
    // The package gets the bytes the link leads to.
    EXPECT_EQ(read(dir + "/named/si917_nwp.rps"), pattern(3000, 4));
}

// Inputs the device cannot take are refused by their size alone, before any is read.
TEST(PackageTool, InputsLargerThanTheDeviceTakesAreRefused) {
    const std::string dir = storage_test::test_dir();
    // resize_file needs an existing file, hence the empty write first. Growing it leaves a hole,
    // so on a file system with sparse files the gigabytes take almost no disk space.
    const auto sparse = [](const std::string& path, uint64_t size) {
        write(path, "");
        fs::resize_file(path, size);
    };
    sparse(dir + "/huge.rps", 5ULL << 30);
    // 4 GiB is 4294967296 bytes, one more than the limit for a resource file.
    sparse(dir + "/res/huge.bin", 4ULL << 30);
    // Both files are within the limit for a single file, but 3 GiB and 1 GiB together already
    // exceed the archive's limit before headers are added.
    sparse(dir + "/many/a.bin", 3ULL << 30);
    sparse(dir + "/many/b.bin", 1ULL << 30);
    // One page more than the whole flash, so it overruns the end even when placed at the base
    // address.
    sparse(dir + "/big.bin", (4ULL << 20) + 8192);
    const struct {
        std::string args, message;
    } cases[] = {
        {"--m4 IN/huge.rps", "at most 4294967295 bytes"},
        {"--nwp IN/huge.rps", "at most 4294967295 bytes"},
        {"--resources IN/res", "huge.bin has 4294967296 bytes"},
        {"--resources IN/many", "archives of at most 4294967295 bytes"},
        {"--firmware 0x08000000:IN/big.bin", "inside the flash"},
    };
    for (const auto& c : cases) {
        const Result r =
            tool(dir, "build --out " + dir + "/out " + replace_all(c.args, "IN/", dir + "/"));
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_FALSE(fs::exists(dir + "/out")) << c.args;
    }
}

// Large inputs are streamed: the tool's memory stays far below their size, and what it writes is
// what the in-memory builder writes for the same inputs.
TEST(PackageTool, LargeInputsAreStreamed) {
    const std::string dir = storage_test::test_dir();
    // 3 MiB is 0x300000, so the second element at 0x08300000 starts exactly where this one ends:
    // adjacent, but not overlapping.
    const std::string app = pattern(3u << 20, 5), small = pattern(5000, 6);
    write(dir + "/app.bin", app);
    write(dir + "/small.bin", small);
    write(dir + "/res/big.bin", "");
    fs::resize_file(dir + "/res/big.bin", 160ULL << 20);
    write(dir + "/res/a/b.txt", "b\n");
    fflush(nullptr);
    // A direct fork instead of sh(), because wait4 then reports the memory use of this one child.
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string out = dir + "/out", fw1 = "0x08000000:" + dir + "/app.bin",
                          fw2 = "0x08300000:" + dir + "/small.bin", res = dir + "/res";
        execl(CORVINA_PACKAGE, CORVINA_PACKAGE, "build", "--out", out.c_str(), "--firmware",
              fw1.c_str(), "--firmware", fw2.c_str(), "--resources", res.c_str(), "--nwp",
              res.c_str(), nullptr);
        // Reached only if execl fails. _exit keeps the child from running the test program's exit
        // handlers, and 127 cannot be mistaken for the expected status 1.
        _exit(127);
    }
    // (--nwp of a folder is refused: a first run that must write nothing.)
    int status = 0;
    struct rusage usage;
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The firmware and resources were good, so this shows that one refused input stops the others
    // from being written, and the second run starts without an output folder.
    EXPECT_FALSE(fs::exists(dir + "/out"));

    const pid_t second = fork();
    if (second == 0) {
        const std::string out = dir + "/out", fw1 = "0x08000000:" + dir + "/app.bin",
                          fw2 = "0x08300000:" + dir + "/small.bin", res = dir + "/res";
        execl(CORVINA_PACKAGE, CORVINA_PACKAGE, "build", "--out", out.c_str(), "--firmware",
              fw1.c_str(), "--firmware", fw2.c_str(), "--resources", res.c_str(), nullptr);
        _exit(127);
    }
    // Overwrites `usage`, so the peak checked below belongs to the build that succeeds, not to the
    // refused one.
    ASSERT_EQ(wait4(second, &status, 0, &usage), second);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // ru_maxrss is in KiB; the inputs are 163 MiB.
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "peak memory of the build, KiB";

    EXPECT_EQ(read(dir + "/out/firmware.dfu"),
              package::dfuse_image({{0x08000000, app}, {0x08300000, small}}));
    const uint64_t archive = fs::file_size(dir + "/out/resources.tar");
    EXPECT_GT(archive, 160ULL << 20);
    const Result listing = sh("tar -tvf " + dir + "/out/resources.tar");
    EXPECT_EQ(listing.status, 0) << listing.output;
    // The trailing space ends the number, so a longer size that begins with the same digits does
    // not match.
    EXPECT_NE(listing.output.find(std::to_string(160ULL << 20) + " "), std::string::npos);
    const Result index = sh("tar -xOf " + dir + "/out/resources.tar Manifest");
    // md5sum digests the same count of zero bytes as the sparse file holds, which gives a value
    // independent of the builder's own MD5; its first 32 characters are the digest.
    const std::string zeros_md5 =
        sh("head -c " + std::to_string(160ULL << 20) + " /dev/zero | md5sum").output.substr(0, 32);
    // The four lines are matched as one block, so this also fixes the order: names sorted, and the
    // folder before the file in it.
    EXPECT_NE(index.output.find("D a\nF " + package::md5_hex("b\n") + ":2:a/b.txt\nF " + zeros_md5 +
                                ":" + std::to_string(160ULL << 20) + ":big.bin\n"),
              std::string::npos)
        << index.output;
    // Nothing but the package's files is left in the folder.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir + "/out")) {
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
        files++;
    }
    // The count catches a stray file that does not have .part in its name.
    EXPECT_EQ(files, 4u);
}

// stage runs the device's own readers first: a package they refuse never reaches the card.
TEST(PackageTool, StageRefusesWhatTheDeviceWouldRefuse) {
    const std::string dir = storage_test::test_dir();
    write(dir + "/app.bin", pattern(20000, 1));
    write(dir + "/res/a.txt", "a\n");
    const std::string card_image = dir + "/card.img";
    ASSERT_EQ(card(card_image + " format --size 259M").status, 0);
    Result r = tool(dir, "build --out " + dir + "/good --firmware 0x08000000:" + dir +
                             "/app.bin --nwp " + dir + "/app.bin --resources " + dir + "/res");
    ASSERT_EQ(r.status, 0) << r.output;
    // The listing before the first attempt is the baseline that each refused package must leave
    // unchanged.
    const std::string before = card(card_image + " ls /ext").output;

    // Takes the data by value and flips one bit of the copy, so the originals read below stay
    // intact. `at` must lie inside the data.
    const auto flip = [](std::string data, size_t at) {
        data[at] = char(data[at] ^ 0x40);
        return data;
    };
    const std::string manifest = read(dir + "/good/manifest.json");
    const std::string dfu = read(dir + "/good/firmware.dfu");
    const std::string tar = read(dir + "/good/resources.tar");
    // Offset 400 of the image is past the 11 + 274 + 8 = 293 bytes of headers, so it hits element
    // data and only the CRC can tell. Offset 10 of the archive lies in the first header's name
    // field, which breaks that header's checksum. The target case relies on the tab after the
    // colon in the manifest: without a match the package would stay good and the case would fail.
    const struct {
        const char* name;
        const char* file;
        std::string content;
        std::string message;
    } cases[] = {
        {"bad json", "manifest.json", "{bad json", "Failed to read manifest"},
        {"stage CRC", "updater.bin", "another stage\n", "CRC"},
        {"target", "manifest.json", replace_all(manifest, "\"target\":\t21", "\"target\":\t20"),
         "Target mismatch"},
        {"DfuSe CRC", "firmware.dfu", flip(dfu, 400), "fails its CRC"},
        {"tar header", "resources.tar", flip(tar, 10), "archive's headers"},
        {"empty image", "si917_nwp.rps", "", "is empty"},
    };
    for (const auto& c : cases) {
        // Starting again from the good package means that exactly one file differs in each case.
        // The plain copy takes only the files directly in the folder, which is enough for a
        // package.
        fs::remove_all(dir + "/bad");
        fs::copy(dir + "/good", dir + "/bad");
        write(dir + "/bad/" + c.file, c.content);
        // The session names only u5, yet damage to the archive or the NWP image must be refused
        // too: the check on the scratch card is given the manifest and not the chosen groups.
        r = tool(dir, "stage " + dir + "/bad " + card_image + " --session u5");
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << "\n" << r.output;
        EXPECT_EQ(card(card_image + " ls /ext").output, before) << c.name;
    }
    // Without --at and --session the package goes to the default /ext/update and no session file
    // is written. It also shows that the refusals above came from the damage and not from the
    // package or the card.
    r = tool(dir, "stage " + dir + "/good " + card_image);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(card(card_image + " ls /ext/update").output.find("firmware.dfu"), std::string::npos);
    // Nothing of the scratch card stays behind.
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().filename().string().find("corvina-package-"), std::string::npos);
    }
}

} // namespace
