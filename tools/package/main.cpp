// corvina-package: builds an update package from plain inputs and stages it onto a card image.
#include <cstdio>
#include <cstring>
#include <string>

#include <host_cli.h>

#include "package_tool.h"

namespace {

// Text for the user only: the 0 to 255 range is enforced by the --target branch in main, and the
// defaults come from the option structs, because main leaves a field alone when its option is
// absent. Change both sides together.
const char kUsage[] =
    "usage: corvina-package build --out DIR [--firmware ADDRESS:FILE]... [--nwp FILE] [--m4 FILE]\n"
    "                             [--resources FOLDER] [--stage FILE] [--target N] [--name TEXT]\n"
    "       corvina-package stage DIR CARD [--at /ext/PATH] [--session GROUPS]\n"
    "\n"
    "build writes the package folder DIR from plain inputs, each checked against what the\n"
    "device takes before anything is written:\n"
    "  --out DIR               the package folder (made if missing)\n"
    "  --firmware ADDRESS:FILE a flash element of the DfuSe image (repeatable; ADDRESS on an\n"
    "                          8192-byte page, the element inside 0x08000000-0x08400000)\n"
    "  --nwp FILE              the SiWx917 network-processor image\n"
    "  --m4 FILE               the SiWx917 application image\n"
    "  --resources FOLDER      the resource set (plain files and folders only)\n"
    "  --stage FILE            the updater stage file (default: a short placeholder)\n"
    "  --target N              the hardware target in the manifest, 0 to 255 (default 21)\n"
    "  --name TEXT             the update's name (default \"Corvina update\")\n"
    "stage checks the package DIR with the device's own readers, then copies it onto the card\n"
    "image CARD with the pointer file:\n"
    "  --at /ext/PATH          where the package goes (default /ext/update)\n"
    "  --session GROUPS        also write the session file; GROUPS is a comma list of u5, 917,\n"
    "                          nwp, res\n"
    "  -h, --help              this text\n"
    "\n"
    "Exit status: 0 done, 1 the inputs, the package or the card were refused (message on\n"
    "stderr), 2 a bad command line.\n";

} // namespace

// The first argument must be the command; each command then reads the remaining arguments in its
// own loop. The int returned by package_tool::build or stage becomes the exit status.
int main(int argc, char** argv) {
    HostCli cli;
    host_cli_init(&cli, "corvina-package", kUsage, argc, argv);
    if (!host_cli_next(&cli)) {
        host_cli_fail(&cli, "a command is needed: build or stage (see corvina-package --help)");
    }
    // A std::string makes the == tests below compare the text instead of pointers.
    const std::string command = cli.arg;
    if (command == "build") {
        package_tool::BuildOptions o;
        while (host_cli_next(&cli)) {
            // Each branch assigns v and tests the pointer, so a null means that this option did
            // not match and the next one is tried.
            const char* v;
            if ((v = host_cli_value(&cli, "--out"))) {
                o.out = v;
            } else if ((v = host_cli_value(&cli, "--firmware"))) {
                const std::string value = v;
                // The first colon splits the value, so the file name may hold colons of its own:
                // "0x08000000:a:b.bin" gives the file "a:b.bin".
                const size_t colon = value.find(':');
                if (colon == std::string::npos) {
                    // The code below counts on this call not returning: with npos there is no
                    // address part to cut out.
                    host_cli_fail(&cli,
                                  "--firmware wants ADDRESS:FILE, e.g. 0x08000000:app.bin, not "
                                  "'%s'",
                                  v);
                }
                const std::string address = value.substr(0, colon);
                // The range given to host_cli_number makes the cast to 32 bits lossless. Page
                // alignment and flash limits are checked later, in build().
                o.firmware.emplace_back(
                    uint32_t(host_cli_number(&cli, address.c_str(), 0, 0xFFFFFFFF)),
                    value.substr(colon + 1));
            } else if ((v = host_cli_value(&cli, "--nwp"))) {
                o.nwp = v;
            } else if ((v = host_cli_value(&cli, "--m4"))) {
                o.m4 = v;
            } else if ((v = host_cli_value(&cli, "--resources"))) {
                o.resources = v;
            } else if ((v = host_cli_value(&cli, "--stage"))) {
                o.stage = v;
            } else if ((v = host_cli_value(&cli, "--target"))) {
                o.target = uint32_t(host_cli_number(&cli, v, 0, 255));
            } else if ((v = host_cli_value(&cli, "--name"))) {
                o.name = v;
            } else {
                host_cli_unknown(&cli);
            }
        }
        // build() tests this too, but would return 1, the status for refused inputs, where the
        // usage text gives 2 for a bad command line.
        if (o.out.empty()) {
            host_cli_fail(&cli, "build needs --out DIR (see corvina-package --help)");
        }
        return package_tool::build(o);
    }
    if (command == "stage") {
        package_tool::StageOptions o;
        std::vector<std::string> positional;
        while (host_cli_next(&cli)) {
            const char* v;
            if ((v = host_cli_value(&cli, "--at"))) {
                o.at = v;
            } else if ((v = host_cli_value(&cli, "--session"))) {
                // The list stays plain text here; an unknown group name is not noticed in this
                // loop.
                o.groups = v;
            } else if (host_cli_positional(&cli) && positional.size() < 2) {
                positional.push_back(cli.arg);
            } else {
                host_cli_unknown(&cli);
            }
        }
        // A third plain argument fails the size test in the loop and goes to host_cli_unknown, so
        // this catches a missing DIR or CARD.
        if (positional.size() != 2) {
            host_cli_fail(&cli, "stage needs DIR and CARD (see corvina-package --help)");
        }
        // The order on the command line decides the meaning: DIR first, CARD second, with options
        // allowed between them.
        o.dir = positional[0];
        o.card = positional[1];
        return package_tool::stage(o);
    }
    // A plain word gets a message naming the two commands; anything else, such as an option put
    // before the command, is left to host_cli_unknown.
    if (host_cli_positional(&cli)) {
        host_cli_fail(&cli, "unknown command '%s': build or stage (see corvina-package --help)",
                      cli.arg);
    }
    host_cli_unknown(&cli);
}

namespace package_tool {

// Returns 1 so that callers can write "return fail(...)". The message is an argument of the
// format, so a percent sign in a path prints as it is.
int fail(const std::string& message) {
    fprintf(stderr, "corvina-package: %s\n", message.c_str());
    return 1;
}

} // namespace package_tool
