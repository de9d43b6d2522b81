// corvina-package stage: the package is first checked by the device's own readers on a scratch
// card (manifest, stage file CRC, DfuSe checks, archive headers), and only then copied onto the
// card, followed by the pointer and session files.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "package_tool.h"

namespace package_tool {

namespace fs = std::filesystem;

namespace {

// The device reads manifests of at most this size.
constexpr uint64_t kManifestMax = 10240;
// Room on a scratch card besides the package: the backup partition and enough for a main volume
// with large clusters (a small one copies ten times slower). The image is sparse: room is free.
constexpr uint64_t kScratchExtra = 1ULL << 30;

// corvina-card next to this program, else from PATH.
std::string card_tool() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && fs::exists(self.parent_path() / "corvina-card")) {
        return (self.parent_path() / "corvina-card").string();
    }
    return "corvina-card";
}

int run_card(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string tool = card_tool();
    argv.push_back(tool.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        fprintf(stderr, "corvina-package: cannot run %s\n", argv[0]);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

bool write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
    out.close();
    return bool(out);
}

// A temporary folder that removes itself.
struct Scratch {
    std::string dir;
    ~Scratch() {
        if (!dir.empty()) {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    }
};

} // namespace

int stage(const StageOptions& o) {
    std::string at = o.at;
    while (at.size() > 5 && at.back() == '/') {
        at.pop_back();
    }
    if (at.rfind("/ext/", 0) != 0 || at.size() <= 5) {
        return fail("--at must name a folder below /ext, not '" + o.at + "'");
    }
    package::SessionGroups groups;
    std::string error;
    if (!o.groups.empty() && !package::parse_groups(o.groups, &groups, &error)) {
        return fail(error);
    }
    std::error_code ec;
    const fs::path manifest = fs::path(o.dir) / kManifest;
    if (!fs::exists(manifest, ec)) {
        return fail(o.dir + " holds no " + kManifest + " (build the package first)");
    }
    // The package folder holds plain files only, as build writes it.
    uint64_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(o.dir, ec)) {
        const fs::file_status status = entry.symlink_status(ec);
        if (status.type() != fs::file_type::regular) {
            return fail(entry.path().string() + ": not a plain file (a package folder holds "
                                                "the files corvina-package build writes)");
        }
        bytes += entry.file_size(ec);
    }
    if (ec) {
        return fail(o.dir + ": " + ec.message());
    }
    const uint64_t manifest_size = fs::file_size(manifest, ec);
    if (ec || manifest_size == 0 || manifest_size > kManifestMax) {
        return fail(manifest.string() + ": the device reads manifests of 1 to " +
                    std::to_string(kManifestMax) + " bytes");
    }
    struct stat st;
    if (stat(o.card.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return fail("no card image " + o.card + " (make one with corvina-card format)");
    }

    // The device's readers on a scratch card: a package they refuse never reaches the card.
    Scratch scratch;
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvina-package-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        return fail("cannot make a scratch folder in " + pattern);
    }
    scratch.dir = pattern;
    const std::string scratch_card = scratch.dir + "/scratch.img";
    const uint64_t scratch_bytes = ((bytes + bytes / 16 + kScratchExtra) >> 20) + 1;
    const std::string place = "/ext/package";
    if (run_card({scratch_card, "format", "--size", std::to_string(scratch_bytes) + "M"}) != 0 ||
        run_card({scratch_card, "put", "-r", o.dir, place}) != 0) {
        return fail("cannot check the package on a scratch card");
    }
    if (run_card({scratch_card, "check-package", place + "/" + kManifest}) != 0) {
        return fail(o.dir + " is not a package the device takes; the card is untouched");
    }

    // corvina-card makes the folders on the way, and removes what it wrote if it fails.
    if (run_card({o.card, "put", "-r", o.dir, at}) != 0) {
        return fail("cannot put " + o.dir + " onto the card");
    }
    const std::string pointer_file = scratch.dir + "/pointer";
    const std::string session_file = scratch.dir + "/session";
    bool ok = write_file(pointer_file, at + "/" + kManifest) &&
              run_card({o.card, "put", pointer_file, "/ext/.sys_update.txt"}) == 0;
    if (ok && !o.groups.empty()) {
        ok = write_file(session_file, package::session_json(groups)) &&
             run_card({o.card, "put", session_file, "/ext/.update_session.json"}) == 0;
    }
    if (!ok) {
        return fail("cannot write the pointer or session file onto the card");
    }
    printf("staged %s at %s on %s\n", o.dir.c_str(), at.c_str(), o.card.c_str());
    return 0;
}

} // namespace package_tool
