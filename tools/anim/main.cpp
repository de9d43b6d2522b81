// corvina-anim: builds animation files (".anim") from PNG frames, and decodes them back to PNGs
// through the device's own reader.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "anim_decode.h"
#include "anim_encoder.h"
#include "png_io.h"

using namespace anim_tool;

namespace {

// The limits and defaults quoted here repeat those of EncodeOptions, kMaxSide and the checks in
// main, so a change to one needs a change to the other.
const char kUsage[] =
    "usage: corvina-anim [options] -o OUT.anim FRAME.png...\n"
    "       corvina-anim --decode FILE.anim DIR\n"
    "\n"
    "Builds an animation file from PNG frames, all of one size (at most 255 x 255).\n"
    "  -o, --output FILE         the file to write\n"
    "  --fps N                   frames per second, 1 to 255 (default 10)\n"
    "  --format F                colour format: Bgr888 (default), Gray4 or Bgra8888\n"
    "  --section NAME:START-END  a named range of frames (0-based, inclusive); may repeat.\n"
    "                            \"default\" always comes first, over every frame\n"
    "  -v, --verbose             print the encoding chosen for each frame\n"
    "  --decode FILE DIR         play FILE with the device's reader on the simulated board and\n"
    "                            write each frame to DIR/frame_NNNN.png (RGBA)\n"
    "  -h, --help                this text\n"
    "\n"
    "Exit status: 0 done, 1 failed (message on stderr), 2 wrong command line.\n";

// Returns the exit status as well as printing, so that main can leave with `return
// usage_error(...)`. Status 2 keeps a wrong command line apart from a failed job, which ends with
// 1.
int usage_error(const std::string& what) {
    fprintf(stderr, "corvina-anim: %s (try --help)\n", what.c_str());
    return 2;
}

// Takes decimal digits only: strtoull alone would also accept leading spaces, a sign or trailing
// text. Ten characters are enough for UINT32_MAX and keep the number far below the range of
// unsigned long long, so the conversion cannot overflow before the test against `max`. On failure
// `*value` keeps its old content.
bool parse_uint(const std::string& text, uint32_t max, uint32_t* value) {
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long long v = strtoull(text.c_str(), nullptr, 10);
    if (v > max) {
        return false;
    }
    *value = uint32_t(v);
    return true;
}

// NAME:START-END, the name being everything before the last colon.
bool parse_section(const std::string& text, SectionSpec* section) {
    // Searching from the right lets a name hold colons itself: "a:b:2-5" gives the name "a:b" and
    // the range "2-5". A colon in first place would mean an empty name and is refused.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    const std::string range = text.substr(colon + 1);
    const size_t dash = range.find('-');
    if (dash == std::string::npos) {
        return false;
    }
    // The name is stored before the numbers are checked, so a false return can leave the section
    // partly filled. Only the syntax is judged here: "1-0" passes, and the range is left for
    // encode() to refuse.
    section->name = text.substr(0, colon);
    return parse_uint(range.substr(0, dash), UINT32_MAX, &section->start) &&
           parse_uint(range.substr(dash + 1), UINT32_MAX, &section->end);
}

} // namespace

int main(int argc, char** argv) {
    EncodeOptions options;
    std::string output;
    std::vector<std::string> inputs;
    bool verbose = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        // Captures `i` by reference and moves it on, so the loop does not see the option's value
        // again as an argument of its own.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) {
                return false;
            }
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "-h" || arg == "--help") {
            fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--decode") {
            // The count includes --decode itself: with argc 4 and i 1, the three arguments left
            // are the option, the file and the folder.
            if (argc - i != 3) {
                return usage_error("--decode takes a file and a folder, and nothing else");
            }
            return decode_to_pngs(argv[i + 1], argv[i + 2]);
        } else if (arg == "-o" || arg == "--output") {
            if (!value(&output)) {
                return usage_error(arg + " needs a file name");
            }
        } else if (arg == "--fps") {
            uint32_t fps = 0;
            // The order matters: `v` is filled by value() before parse_uint reads it. Zero passes
            // parse_uint and needs its own test, while the limit of 255 makes the later cast to
            // uint8_t lossless.
            if (!value(&v) || !parse_uint(v, 255, &fps) || fps == 0) {
                return usage_error("--fps needs a number from 1 to 255");
            }
            options.fps = uint8_t(fps);
        } else if (arg == "--format") {
            if (!value(&v) || !parse_format(v, &options.format)) {
                return usage_error("--format needs Bgr888, Gray4 or Bgra8888");
            }
        } else if (arg == "--section") {
            SectionSpec section;
            if (!value(&v) || !parse_section(v, &section)) {
                return usage_error("--section needs NAME:START-END");
            }
            options.sections.push_back(section);
        } else if (arg == "-v" || arg == "--verbose") {
            verbose = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short to match here and is taken as a frame's file name.
            return usage_error("unknown option " + arg);
        } else {
            inputs.push_back(arg);
        }
    }
    if (output.empty()) {
        return usage_error("no output file (-o)");
    }
    if (inputs.empty()) {
        return usage_error("no frames");
    }
    // All frames are loaded before encoding starts, in command-line order, which becomes the order
    // of the animation.
    std::vector<Picture> frames(inputs.size());
    std::string error;
    for (size_t i = 0; i < inputs.size(); i++) {
        if (!read_png(inputs[i], &frames[i], &error)) {
            fprintf(stderr, "corvina-anim: %s\n", error.c_str());
            return 1;
        }
    }
    EncodeResult result;
    if (!encode(frames, options, &result, &error)) {
        fprintf(stderr, "corvina-anim: %s\n", error.c_str());
        return 1;
    }
    // The output is opened, and an existing file truncated, only after encode() succeeded, so
    // refused frames leave an earlier animation as it was.
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(result.file.data()),
              std::streamsize(result.file.size()));
    // Closing flushes what is still buffered. The stream keeps its failure state, so the one test
    // below covers a failed open, write or flush.
    out.close();
    if (!out) {
        fprintf(stderr, "corvina-anim: %s: cannot write\n", output.c_str());
        return 1;
    }
    if (verbose) {
        for (size_t i = 0; i < result.frames.size(); i++) {
            const FrameChoice& f = result.frames[i];
            printf("frame %zu: %u changed, mask %s (%u bits), pixels %s (%u bytes)\n", i, f.changed,
                   mask_name(f.mask), f.mask_bits, pixel_name(f.pixels), f.pixel_bytes);
        }
    }
    // The section count adds one for "default", which is not in options.sections. Reading
    // frames[0] is fine because an empty input list was refused above.
    printf("%s: %ux%u %s, %u fps, %zu frames, %zu sections, %zu bytes\n", output.c_str(),
           frames[0].width, frames[0].height, format_name(options.format), options.fps,
           frames.size(), options.sections.size() + 1, result.file.size());
    return 0;
}
