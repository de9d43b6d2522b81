// corvina-image: converts pictures (PNG, or text art) into the graphics library's version-9
// binary image (".image") or a C image descriptor, and decodes an ".image" back to PNG.
#include "image_art.h"
#include "image_c_writer.h"
#include "image_format.h"
#include "png_io.h"

#include <tool_files.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <getopt.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

void usage(FILE* to) {
    fputs("usage: corvina-image --cf FORMAT [options] -o OUT.image|OUT.c IN.png|IN.txt\n"
          "       corvina-image -o OUT.png IN.image\n"
          "       corvina-image --info IN.image\n"
          "  --cf FORMAT      I1 I2 I4 I8 (indexed with palette), A1 A2 A4 A8 (alpha only), L8,\n"
          "                   RGB565, RGB888, ARGB8888, XRGB8888\n"
          "  --stride N       bytes per row (default: the fewest that hold a row)\n"
          "  --ignore-alpha   make translucent pixels opaque in formats without alpha\n"
          "  --name NAME      C name of the image descriptor (needed for OUT.c)\n"
          "  --include HEADER header the C source includes (default draw/lv_image_dsc.h)\n"
          "  -o, --output F   output file; its suffix picks the kind\n"
          "  --info           print the header of an \".image\" file\n"
          "  -h, --help       print this help\n"
          "IN.txt is text art: 'colour C RRGGBBAA' lines, then 'pixels' and one line per row.\n"
          "Exit status: 0 done, 1 bad input, 2 bad usage.\n",
          to);
}

// A dot before the last slash belongs to a directory, so "a.b/file" has no suffix. An empty path,
// as when -o was not given, also yields "". Case is kept, so "PNG" does not match "png".
std::string suffix(const std::string& path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    return path.substr(dot + 1);
}

// Returns the exit status for bad input, so main can report and leave in one statement. Usage
// errors print their own message and return 2.
int fail(const std::string& message) {
    fprintf(stderr, "corvina-image: %s\n", message.c_str());
    return 1;
}

} // namespace

// Parses the options, then takes one of two paths: an ".image" input is described or decoded to
// PNG, and a picture is encoded to ".image" or C source. Option combinations are checked before a
// file is opened, so usage errors with status 2 come ahead of input errors with status 1.
int main(int argc, char** argv) {
    // Starting at 256 keeps these values apart from the character codes getopt_long returns, such
    // as 'o', 'h' and ':'.
    enum { OptCf = 256, OptStride, OptIgnoreAlpha, OptName, OptInclude, OptInfo };
    static const option long_options[] = {
        {"cf", required_argument, nullptr, OptCf},
        {"stride", required_argument, nullptr, OptStride},
        {"ignore-alpha", no_argument, nullptr, OptIgnoreAlpha},
        {"name", required_argument, nullptr, OptName},
        {"include", required_argument, nullptr, OptInclude},
        {"output", required_argument, nullptr, 'o'},
        {"info", no_argument, nullptr, OptInfo},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    ImageEncodeOptions enc;
    bool have_cf = false, info = false;
    ImageCOptions c_options;
    std::string output;
    // Turns off getopt's own messages so that each error has this tool's prefix. The leading ':'
    // in the option string below makes a missing value come back as ':' and not '?'.
    opterr = 0;
    int opt;
    while ((opt = getopt_long(argc, argv, ":ho:", long_options, nullptr)) != -1) {
        switch (opt) {
        case OptCf:
            if (!image_cf_from_name(optarg, &enc.cf)) {
                fprintf(stderr, "corvina-image: unknown colour format '%s'\n", optarg);
                return 2;
            }
            have_cf = true;
            break;
        case OptStride: {
            char* end = nullptr;
            long v = strtol(optarg, &end, 10);
            // Refuses text without digits, trailing characters as in "4x", and values outside the
            // 16-bit header field. An explicit 0 is refused too, as 0 stands for the default
            // inside ImageEncodeOptions. Whether the stride holds a row is known only once the
            // picture is loaded, so image_encode checks that.
            if (end == optarg || *end != '\0' || v < 1 || v > 0xFFFF) {
                fprintf(stderr, "corvina-image: bad stride '%s'\n", optarg);
                return 2;
            }
            enc.stride = (uint32_t)v;
            break;
        }
        case OptIgnoreAlpha:
            enc.ignore_alpha = true;
            break;
        case OptName:
            c_options.name = optarg;
            break;
        case OptInclude:
            c_options.include = optarg;
            break;
        case 'o':
            output = optarg;
            break;
        case OptInfo:
            info = true;
            break;
        case 'h':
            usage(stdout);
            return 0;
        case ':':
            // The option without its value was the last argument, and optind has already moved
            // past it.
            fprintf(stderr, "corvina-image: option '%s' needs a value\n", argv[optind - 1]);
            return 2;
        default:
            // optopt holds the character of an unknown short option. It is 0 for an unknown long
            // one, whose text is then taken from argv.
            if (optopt) {
                fprintf(stderr, "corvina-image: unknown option '-%c'\n", optopt);
            } else {
                fprintf(stderr, "corvina-image: unknown option '%s'\n", argv[optind - 1]);
            }
            return 2;
        }
    }
    // getopt_long has consumed the options, so what is left from optind on are the operands.
    if (argc - optind != 1) {
        fprintf(stderr, "corvina-image: give exactly one input file (see --help)\n");
        return 2;
    }
    const std::string input = argv[optind];
    const std::string in_kind = suffix(input), out_kind = suffix(output);
    std::string error;

    // With --info the input is read as an ".image" whatever its suffix, and -o is not needed. The
    // encoding options have no effect on this path.
    if (info || in_kind == "image") {
        if (!info && out_kind != "png") {
            fprintf(stderr, "corvina-image: an \".image\" input is decoded to a .png output\n");
            return 2;
        }
        std::vector<uint8_t> file;
        ImageHeader header;
        RgbaImage img;
        if (!tool_files::read_file(input, &file, &error)) {
            return fail(error);
        }
        // Runs for --info as well, so a damaged or compressed file is refused and its header is
        // not printed.
        if (!image_decode(file, &header, &img, &error)) {
            return fail(input + ": " + error);
        }
        if (info) {
            // The stride is shown as stored, so it can be 0 where the decoder used the smallest
            // one.
            printf("%s: %ux%u %s, stride %u, flags 0x%04x, %zu bytes\n", input.c_str(), header.w,
                   header.h, image_cf_name(header.cf), header.stride, header.flags, file.size());
            return 0;
        }
        if (!png_write_rgba(output, img, &error)) {
            return fail(error);
        }
        return 0;
    }

    if (in_kind != "png" && in_kind != "txt") {
        fprintf(stderr, "corvina-image: input must be .png, .txt (text art) or .image\n");
        return 2;
    }
    if (out_kind != "image" && out_kind != "c") {
        fprintf(stderr, "corvina-image: output must be .image or .c (see --help)\n");
        return 2;
    }
    // A separate flag is needed because enc.cf starts as ARGB8888 and so cannot show whether --cf
    // was given.
    if (!have_cf) {
        fprintf(stderr, "corvina-image: --cf is required for %s output\n", out_kind.c_str());
        return 2;
    }
    if (out_kind == "c" && c_options.name.empty()) {
        fprintf(stderr, "corvina-image: a .c output needs --name\n");
        return 2;
    }
    RgbaImage img;
    // The PNG path leaves img.palette empty, so indexed output numbers the colours in order of
    // first appearance.
    if (in_kind == "png") {
        if (!png_read_rgba(input, &img, &error)) {
            return fail(error);
        }
    } else {
        std::vector<uint8_t> text;
        if (!tool_files::read_file(input, &text, &error)) {
            return fail(error);
        }
        if (!image_art_parse(std::string(text.begin(), text.end()), &img, &error)) {
            return fail(input + ": " + error);
        }
    }
    ImageHeader header;
    std::vector<uint8_t> payload;
    // Nothing has been written up to here, so a picture that does not fit the format leaves the
    // output path untouched.
    if (!image_encode(img, enc, &header, &payload, &error)) {
        return fail(input + ": " + error);
    }
    if (out_kind == "image") {
        std::vector<uint8_t> file;
        // Header first, then palette and rows: the order image_decode expects.
        image_header_write(header, &file);
        file.insert(file.end(), payload.begin(), payload.end());
        if (!tool_files::write_file(output, file.data(), file.size(), &error)) {
            return fail(error);
        }
        return 0;
    }
    // Keeps only the file name, so "art/frame.txt" gives "frame.txt". Without a slash, npos + 1
    // wraps to 0 and the whole string is kept.
    c_options.source_note = input.substr(input.find_last_of('/') + 1);
    std::string text;
    // The || skips the write when generating the source fails, and both failures leave their
    // reason in error.
    if (!image_write_c(header, payload, c_options, &text, &error) ||
        !tool_files::write_file(output, text.data(), text.size(), &error)) {
        return fail(error);
    }
    return 0;
}
