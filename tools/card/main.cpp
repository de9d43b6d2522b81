// corvina-card IMAGE COMMAND ...: prepares and inspects a card image through the device's own
// storage stack (storage service, FAT volumes, card driver) on the simulated board.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "card_board.h"
#include "card_commands.h"

namespace {

void usage(FILE* out) {
    fputs("usage: corvina-card [-v] IMAGE COMMAND ...\n"
          "  format [--size SIZE] [--sd] [--fat]  partition the card (256 MiB /bkp, the rest\n"
          "                                       /ext) and format both volumes as exFAT, or\n"
          "                                       with --fat as FAT for their size, labelled;\n"
          "                                       SIZE in bytes or with K, M, G (default 1G)\n"
          "  ls PATH                              list a folder\n"
          "  put LOCAL PATH                       copy a file onto the card (folders made)\n"
          "  get PATH LOCAL                       copy a file from the card\n"
          "  rm PATH                              remove a file or an empty folder\n"
          "  mkdir PATH                           make a folder (and missing parents)\n"
          "  info                                 volumes and card identification\n"
          "Paths are the device's: /ext/... or /bkp/...\n",
          out);
}

int bad_usage(const char* why) {
    fprintf(stderr, "corvina-card: %s\n", why);
    usage(stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
        usage(stdout);
        return 0;
    }
    if (!args.empty() && args[0] == "-v") {
        card_tool::set_log_verbose(true);
        args.erase(args.begin());
    }
    if (args.size() < 2) {
        return bad_usage("an image and a command are needed");
    }
    const std::string image = args[0];
    const std::string command = args[1];
    const std::vector<std::string> rest(args.begin() + 2, args.end());

    if (command == "format") {
        uint64_t size = 1ULL << 30;
        card_tool::CardKind kind = card_tool::CardKind::Emmc;
        bool fat = false;
        for (size_t i = 0; i < rest.size(); i++) {
            if (rest[i] == "--size" && i + 1 < rest.size()) {
                if (!card_tool::parse_size(rest[++i], &size)) {
                    return bad_usage("SIZE is a number of bytes, optionally with K, M or G");
                }
            } else if (rest[i] == "--sd") {
                kind = card_tool::CardKind::Sd;
            } else if (rest[i] == "--fat") {
                fat = true;
            } else {
                return bad_usage("unknown format option");
            }
        }
        return card_tool::command_format(image, size, kind, fat);
    }
    if (command == "ls" && rest.size() == 1) {
        return card_tool::command_ls(image, rest[0]);
    }
    if (command == "put" && rest.size() == 2) {
        return card_tool::command_put(image, rest[0], rest[1]);
    }
    if (command == "get" && rest.size() == 2) {
        return card_tool::command_get(image, rest[0], rest[1]);
    }
    if (command == "rm" && rest.size() == 1) {
        return card_tool::command_rm(image, rest[0]);
    }
    if (command == "mkdir" && rest.size() == 1) {
        return card_tool::command_mkdir(image, rest[0]);
    }
    if (command == "info" && rest.empty()) {
        return card_tool::command_info(image);
    }
    return bad_usage("unknown command or wrong arguments");
}
