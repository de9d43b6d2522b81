// corvina-card IMAGE COMMAND ...: prepares and inspects a card image through the device's own
// storage stack (storage service, FAT volumes, card driver) on the simulated board.
#include <cstdio>
#include <string>
#include <vector>

#include <host_cli.h>

#include "card_board.h"
#include "card_commands.h"

namespace {

const char kUsage[] =
    "usage: corvina-card [-v] IMAGE COMMAND ...\n"
    "  format [--size SIZE] [--sd] [--fat]  partition the card (256 MiB /bkp, the rest\n"
    "                                       /ext) and format both volumes as exFAT, or\n"
    "                                       with --fat as FAT for their size, labelled;\n"
    "                                       SIZE in bytes or with K, M, G (default 1G)\n"
    "  ls PATH                              list a folder\n"
    "  put [-r] LOCAL PATH                  copy a file onto the card (folders made); with\n"
    "                                       -r a folder and all it holds, PATH naming the copy\n"
    "  get PATH LOCAL                       copy a file from the card\n"
    "  rm PATH                              remove a file or an empty folder\n"
    "  mkdir PATH                           make a folder (and missing parents)\n"
    "  info                                 volumes and card identification\n"
    "  check-package MANIFEST               check the update package whose manifest is\n"
    "                                       MANIFEST with the device's own readers\n"
    "  -v                                   show the device log and the device time\n"
    "  -h, --help                           this text\n"
    "Paths are the device's: /ext/... or /bkp/...\n"
    "Exit status: 0 done, 1 the command failed (nothing is left behind), 2 a bad command line.\n";

} // namespace

// Works in three steps: collect options and plain words, check the command and its number of
// operands, then call the matching function and return its status. The first word is the image,
// the second the command and the rest its operands.
int main(int argc, char** argv) {
    HostCli cli;
    host_cli_init(&cli, "corvina-card", kUsage, argc, argv);
    std::vector<std::string> words;
    // 1 GiB, or 1073741824 bytes, used by format when --size is not given.
    uint64_t size = 1ULL << 30;
    card_tool::CardKind kind = card_tool::CardKind::Emmc;
    bool fat = false, recursive = false;
    while (host_cli_next(&cli)) {
        const char* v;
        if (host_cli_positional(&cli)) {
            words.push_back(cli.arg);
        } else if (words.empty() && host_cli_flag(&cli, "-v")) {
            // Accepted only before the first plain word. After the image name, -v falls through to
            // host_cli_unknown.
            card_tool::set_log_verbose(true);
        } else if (words.size() >= 2 && words[1] == "format" &&
                   (v = host_cli_value(&cli, "--size"))) {
            // v was set by the condition of this branch. parse_size leaves size alone when it
            // refuses the text.
            if (!card_tool::parse_size(v, &size)) {
                host_cli_fail(&cli,
                              "--size wants a number of bytes, optionally with K, M or G, "
                              "not '%s'",
                              v);
            }
        } else if (words.size() >= 2 && words[1] == "format" && host_cli_flag(&cli, "--sd")) {
            // The format options count only once "format" has been read as the second word, so
            // "--sd" placed before the command is treated as unknown.
            kind = card_tool::CardKind::Sd;
        } else if (words.size() >= 2 && words[1] == "format" && host_cli_flag(&cli, "--fat")) {
            fat = true;
        } else if (words.size() >= 2 && words[1] == "put" && host_cli_flag(&cli, "-r")) {
            recursive = true;
        } else {
            host_cli_unknown(&cli);
        }
    }
    // The lines below index the first two words and copy from the third on, so they rely on
    // host_cli_fail not returning.
    if (words.size() < 2) {
        host_cli_fail(&cli, "an image and a command are needed (see corvina-card --help)");
    }
    const std::string& image = words[0];
    const std::string& command = words[1];
    const std::vector<std::string> rest(words.begin() + 2, words.end());
    // The counts leave out the image, the command and the options. Checking them here is what
    // makes rest[0] and rest[1] valid in the calls below: put has 2, so both exist.
    const struct {
        const char* name;
        size_t operands;
    } commands[] = {{"format", 0}, {"ls", 1},    {"put", 2},  {"get", 2},
                    {"rm", 1},     {"mkdir", 1}, {"info", 0}, {"check-package", 1}};
    bool known = false;
    for (const auto& c : commands) {
        if (command == c.name) {
            known = true;
            if (rest.size() != c.operands) {
                host_cli_fail(&cli, "%s takes %zu operand%s (see corvina-card --help)", c.name,
                              c.operands, c.operands == 1 ? "" : "s");
            }
        }
    }
    if (!known) {
        host_cli_fail(&cli, "unknown command '%s' (see corvina-card --help)", command.c_str());
    }
    if (command == "format") {
        return card_tool::command_format(image, size, kind, fat);
    }
    if (command == "ls") {
        return card_tool::command_ls(image, rest[0]);
    }
    if (command == "put") {
        return card_tool::command_put(image, rest[0], rest[1], recursive);
    }
    if (command == "get") {
        // The operands go on in the order they were typed, which for get is the card path first
        // and the local file second, the reverse of put.
        return card_tool::command_get(image, rest[0], rest[1]);
    }
    if (command == "rm") {
        return card_tool::command_rm(image, rest[0]);
    }
    if (command == "mkdir") {
        return card_tool::command_mkdir(image, rest[0]);
    }
    if (command == "info") {
        return card_tool::command_info(image);
    }
    // No comparison is needed, because check-package is the only name in the table left at this
    // point. A command added to the table also needs its own branch above, or it would end up
    // here.
    return card_tool::command_check_package(image, rest[0]);
}
