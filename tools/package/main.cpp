// corvina-package: builds an update package from plain inputs and stages it onto a card image.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "package_builder.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: corvina-package build --out DIR [--firmware ADDRESS:FILE]... [--nwp FILE] [--m4 FILE]\n"
    "                             [--resources FOLDER] [--stage FILE] [--target N] [--name TEXT]\n"
    "       corvina-package stage DIR CARD [--at /ext/PATH] [--session GROUPS]\n"
    "GROUPS: comma list of u5, 917, nwp, res\n";

// Fixed names inside a package folder.
const char kManifest[] = "manifest.json";
const char kDfu[] = "firmware.dfu";
const char kNwp[] = "si917_nwp.rps";
const char kM4[] = "si917_m4.rps";
const char kResources[] = "resources.tar";
const char kStage[] = "updater.bin";

int fail(const std::string& message) {
    fprintf(stderr, "corvina-package: %s\n", message.c_str());
    return 1;
}

bool read_file(const std::string& path, std::string* data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    *data = s.str();
    return bool(in) || in.eof();
}

bool write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
    return bool(out);
}

bool parse_u32(const std::string& text, uint32_t* value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = strtoull(text.c_str(), &end, 0);
    if (errno || *end || v > 0xFFFFFFFFULL || text[0] == '-') {
        return false;
    }
    *value = uint32_t(v);
    return true;
}

int build(int argc, char** argv) {
    std::string out, nwp, m4, resources, stage, name = "Corvina update";
    std::vector<std::pair<uint32_t, std::string>> firmware;
    uint32_t target = package::kTarget;
    for (int i = 0; i < argc; i++) {
        const std::string opt = argv[i];
        if (i + 1 >= argc) {
            return fail("option " + opt + " needs a value\n" + kUsage);
        }
        const std::string value = argv[++i];
        if (opt == "--out") {
            out = value;
        } else if (opt == "--firmware") {
            const size_t colon = value.find(':');
            uint32_t address = 0;
            if (colon == std::string::npos || !parse_u32(value.substr(0, colon), &address)) {
                return fail("--firmware wants ADDRESS:FILE, e.g. 0x08000000:app.bin, not '" +
                            value + "'");
            }
            firmware.emplace_back(address, value.substr(colon + 1));
        } else if (opt == "--nwp") {
            nwp = value;
        } else if (opt == "--m4") {
            m4 = value;
        } else if (opt == "--resources") {
            resources = value;
        } else if (opt == "--stage") {
            stage = value;
        } else if (opt == "--target") {
            if (!parse_u32(value, &target) || target > 255) {
                return fail("--target wants a number 0 to 255, not '" + value + "'");
            }
        } else if (opt == "--name") {
            name = value;
        } else {
            return fail("unknown option " + opt + "\n" + kUsage);
        }
    }
    if (out.empty()) {
        return fail(std::string("build needs --out DIR\n") + kUsage);
    }
    if (target != package::kTarget) {
        fprintf(stderr,
                "corvina-package: warning: target %u; this device (target %u) will refuse "
                "the package\n",
                target, package::kTarget);
    }

    package::ManifestFields fields;
    fields.name = name;
    fields.target = target;
    std::vector<std::pair<std::string, std::string>> files; // name in package, content

    std::string stage_data;
    if (stage.empty()) {
        stage_data = "Corvina updater stage\n";
    } else if (!read_file(stage, &stage_data)) {
        return fail("cannot read the stage file " + stage);
    }
    fields.stage = kStage;
    fields.stage_crc32 = package::crc32(stage_data);
    files.emplace_back(kStage, stage_data);

    if (!firmware.empty()) {
        std::vector<package::Element> elements;
        for (const auto& [address, path] : firmware) {
            package::Element e{address, ""};
            if (!read_file(path, &e.data)) {
                return fail("cannot read the firmware file " + path);
            }
            const std::string why = package::check_element(e);
            if (!why.empty()) {
                return fail("firmware " + path + ": " + why);
            }
            for (const package::Element& other : elements) {
                if (e.address < other.address + other.data.size() &&
                    other.address < e.address + e.data.size()) {
                    return fail("firmware " + path + " overlaps another firmware file");
                }
            }
            elements.push_back(e);
        }
        fields.dfu = kDfu;
        files.emplace_back(kDfu, package::dfuse_image(elements));
    }
    for (const auto& [path, field, file_name] :
         {std::tuple{nwp, &fields.nwp, kNwp}, std::tuple{m4, &fields.m4, kM4}}) {
        if (path.empty()) {
            continue;
        }
        std::string data;
        if (!read_file(path, &data) || data.empty()) {
            return fail("cannot read the co-processor image " + path + " (or it is empty)");
        }
        *field = file_name;
        files.emplace_back(file_name, data);
    }
    if (!resources.empty()) {
        std::vector<package::ResourceEntry> entries, kept;
        std::string error, archive;
        if (!package::read_folder(resources, &entries, &error)) {
            return fail(error);
        }
        for (const package::ResourceEntry& e : entries) {
            if (e.path != "Manifest") {
                kept.push_back(e);
            }
        }
        char stamp[32];
        const time_t now = time(nullptr);
        strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%SZ", gmtime(&now));
        kept.push_back({"Manifest", false, package::resource_index(kept, "1", stamp)});
        if (!package::tar_archive(kept, &archive, &error)) {
            return fail(error);
        }
        fields.resources = kResources;
        files.emplace_back(kResources, archive);
    }
    files.emplace_back(kManifest, package::manifest_json(fields));

    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) {
        return fail("cannot make " + out + ": " + ec.message());
    }
    for (const auto& [file_name, data] : files) {
        if (!write_file(out + "/" + file_name, data)) {
            return fail("cannot write " + out + "/" + file_name);
        }
    }
    printf("package in %s: %zu files\n", out.c_str(), files.size());
    return 0;
}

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

int stage(int argc, char** argv) {
    if (argc < 2) {
        return fail(std::string("stage needs DIR and CARD\n") + kUsage);
    }
    const std::string dir = argv[0], card = argv[1];
    std::string at = "/ext/update", groups_text;
    for (int i = 2; i < argc; i++) {
        const std::string opt = argv[i];
        if (i + 1 >= argc) {
            return fail("option " + opt + " needs a value");
        }
        const std::string value = argv[++i];
        if (opt == "--at") {
            at = value;
        } else if (opt == "--session") {
            groups_text = value;
        } else {
            return fail("unknown option " + opt + "\n" + kUsage);
        }
    }
    while (at.size() > 5 && at.back() == '/') {
        at.pop_back();
    }
    if (at.rfind("/ext/", 0) != 0 || at.size() <= 5) {
        return fail("--at must name a folder below /ext, not '" + at + "'");
    }
    package::SessionGroups groups;
    std::string error;
    if (!groups_text.empty() && !package::parse_groups(groups_text, &groups, &error)) {
        return fail(error);
    }
    if (!fs::exists(dir + "/" + kManifest)) {
        return fail(dir + " holds no " + kManifest + " (build the package first)");
    }
    if (!fs::exists(card)) {
        return fail("no card image " + card + " (make one with corvina-card format)");
    }

    // corvina-card makes the folders on the way.
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const std::string target = at + "/" + entry.path().filename().string();
        if (run_card({card, "put", entry.path().string(), target}) != 0) {
            return fail("cannot put " + entry.path().string() + " onto the card");
        }
    }
    const std::string tmp =
        (fs::temp_directory_path() / ("corvina-package-" + std::to_string(getpid()))).string();
    const std::string pointer = at + "/" + kManifest;
    bool ok = write_file(tmp, pointer) && run_card({card, "put", tmp, "/ext/.sys_update.txt"}) == 0;
    if (ok && !groups_text.empty()) {
        ok = write_file(tmp, package::session_json(groups)) &&
             run_card({card, "put", tmp, "/ext/.update_session.json"}) == 0;
    }
    fs::remove(tmp);
    if (!ok) {
        return fail("cannot write the pointer or session file onto the card");
    }
    printf("staged %s at %s on %s\n", dir.c_str(), at.c_str(), card.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "build") == 0) {
        return build(argc - 2, argv + 2);
    }
    if (argc >= 2 && strcmp(argv[1], "stage") == 0) {
        return stage(argc - 2, argv + 2);
    }
    fputs(kUsage, stderr);
    return 2;
}
