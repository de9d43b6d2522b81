// corvina-frames: a contact sheet and an animated GIF from the panel pictures of corvina-sim.
#include "frames_render.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// FRAMES_DEFAULT_FONT must be a string literal macro, because it is joined to the neighbouring
// literals here at compile time.
const char* const kUsage =
    "Usage: corvina-frames sheet DIR OUT.png MS:CAPTION...\n"
    "       corvina-frames gif DIR OUT.gif [--step MS] [--shrink N]\n"
    "Pictures come from DIR as corvina-sim --frames writes them (front_*ms.png, back_*ms.png).\n"
    "  sheet  one row per moment: the caption, the device times of the two pictures shown, and\n"
    "         the front panel beside the back panel as they were MS milliseconds into the run\n"
    "  gif    the whole run in compressed time: one frame every --step MS of device time\n"
    "         (default 200) shown for 100 ms, each shrunk by --shrink N (default 1)\n"
    "  --font FILE  the X11 PCF font of the captions (default " FRAMES_DEFAULT_FONT ")\n"
    "Exit status: 0 done, 1 failed, 2 bad usage.\n";

// Exits with status 2 and never returns, so callers need no code after it to stop on a bad value.
[[noreturn]] void usage_error(const std::string& text) {
    // One line, as every program of the project answers a bad command line.
    std::fprintf(stderr, "corvina-frames: %s (see corvina-frames --help)\n", text.c_str());
    std::exit(2);
}

// Accepts plain decimal digits only, up to and including max. The value is stored even when the
// text is refused: "200x" leaves 200 in it and returns false, so callers must test the result
// before using it.
bool parse_number(const char* text, unsigned long long max, unsigned long long* value) {
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an older error would otherwise
    // refuse a good number.
    errno = 0;
    *value = std::strtoull(text, &end, 10);
    // The test of the first character is needed because strtoull also takes leading blanks and a
    // sign, and would turn "-1" into a huge positive number. It refuses an empty text too.
    return text[0] >= '0' && text[0] <= '9' && !errno && end && !*end && *value <= max;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    std::string font = FRAMES_DEFAULT_FONT;
    uint32_t step_ms = 200;
    int shrink = 1;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        unsigned long long value = 0;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--font" || arg == "--step" || arg == "--shrink") {
            if (i + 1 >= argc) {
                usage_error("missing value for " + arg);
            }
            const char* text = argv[++i];
            if (arg == "--font") {
                font = text;
            } else if (arg == "--step") {
                // parse_number has only an upper limit, so zero is excluded here. The limit of
                // 3600000 also keeps the cast to 32 bits exact.
                if (!parse_number(text, 3600000, &value) || value == 0) {
                    usage_error("--step needs milliseconds from 1 to 3600000");
                }
                step_ms = (uint32_t)value;
            } else {
                if (!parse_number(text, 16, &value) || value == 0) {
                    usage_error("--shrink needs a factor from 1 to 16");
                }
                shrink = (int)value;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            usage_error("unknown option " + arg);
        } else {
            args.push_back(arg);
        }
    }
    // The mode word is counted, so 3 means mode, DIR and OUT. For gif that is exactly all; for
    // sheet everything from index 3 on is a moment.
    if (args.size() < 3 || (args[0] != "sheet" && args[0] != "gif") ||
        (args[0] == "gif" && args.size() != 3)) {
        usage_error("wrong command line");
    }
    std::string error;
    bool ok = false;
    if (args[0] == "sheet") {
        std::vector<frames_tool::Moment> moments;
        for (size_t i = 3; i < args.size(); i++) {
            const size_t colon = args[i].find(':');
            unsigned long long ms = 0;
            // Only the first colon splits, so "1500:At 12:30" is 1500 ms with the caption "At
            // 12:30". The limit is the largest count of milliseconds that still fits 64 bits once
            // multiplied by 1000000 below.
            if (colon == std::string::npos ||
                !parse_number(args[i].substr(0, colon).c_str(), UINT64_MAX / 1000000ULL, &ms)) {
                usage_error("a moment is MS:CAPTION, not " + args[i]);
            }
            moments.push_back({ms * 1000000ULL, args[i].substr(colon + 1)});
        }
        ok = frames_tool::make_sheet(args[1], moments, font, args[2], &error);
    } else {
        ok = frames_tool::make_gif(args[1], step_ms, shrink, font, args[2], &error);
    }
    if (!ok) {
        std::fprintf(stderr, "corvina-frames: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
