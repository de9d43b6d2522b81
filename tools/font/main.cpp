// corvina-font: turns an X11 bitmap font (PCF) into the graphics library's fonts: C source of a
// text-format font and a binary ".font" file, limited to a coverage list and completed by
// hand-drawn glyphs.
#include "font_sources.h"
#include "font_writers.h"
#include "pcf_reader.h"

#include <tool_files.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <getopt.h>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

void usage(FILE* to) {
    fputs(
        "usage: corvina-font --pcf FONT.pcf[.gz] [options]\n"
        "  --pcf FILE          source bitmap font (X11 PCF, plain or gzip), indexed by Unicode\n"
        "  --coverage FILE     code points to keep, e.g. \"U+0020-U+007E U+00A9\" (default: all)\n"
        "  --overrides FILE    hand-drawn glyphs and copies for what the source lacks\n"
        "  --line-height N     line height in pixels (default: the source's ascent + descent)\n"
        "  --base-line N       base line above the bottom of the line (default: its descent)\n"
        "  --size N            nominal size stored in the binary file (default: line height)\n"
        "  --name NAME         C name of the font object (needed with --c)\n"
        "  --include HEADER    header the C source includes (default font/lv_font_fmt_txt.h)\n"
        "  --c FILE            write the font as C source (text format)\n"
        "  --bin FILE          write the font as a binary \".font\" file\n"
        "  --show CODES        print the glyphs of CODES (coverage syntax) as text art\n"
        "  -h, --help          print this help\n"
        "Exit status: 0 done, 1 bad input or a glyph is missing, 2 bad usage.\n",
        to);
}

// Binary mode hands the bytes to the parsers unchanged, carriage returns included; they drop those
// themselves.
bool read_text(const std::string& path, std::string* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot open";
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    *out = s.str();
    return true;
}

// end == text catches input without digits, *end catches trailing text such as 12px, and both
// bounds are inclusive. *v keeps its old value on failure.
bool parse_count(const char* text, int lo, int hi, int* v) {
    char* end = nullptr;
    long x = strtol(text, &end, 10);
    if (end == text || *end != '\0' || x < lo || x > hi) {
        return false;
    }
    *v = (int)x;
    return true;
}

// Returns 1, the status for bad input, so callers can report and leave in one statement. Usage
// errors print directly and return 2.
int fail(const std::string& message) {
    fprintf(stderr, "corvina-font: %s\n", message.c_str());
    return 1;
}

} // namespace

// Runs in a fixed order: options, source font and metrics, fallback glyphs, overrides, coverage,
// optional text art, output files. Overrides are parsed after the metrics because their drawings
// must match the final line height, and the default coverage needs the font and the overrides
// loaded.
int main(int argc, char** argv) {
    enum {
        // Values start above any character code, so a long option cannot collide with the 'h', ':'
        // or '?' that getopt_long returns.
        OptPcf = 256,
        OptCoverage,
        OptOverrides,
        OptLineHeight,
        OptBaseLine,
        OptSize,
        OptName,
        OptInclude,
        OptC,
        OptBin,
        OptShow,
        OptFallback,
        OptEmbolden
    };
    static const option long_options[] = {
        {"pcf", required_argument, nullptr, OptPcf},
        {"coverage", required_argument, nullptr, OptCoverage},
        {"fallback", required_argument, nullptr, OptFallback},
        {"embolden-fallback", no_argument, nullptr, OptEmbolden},
        {"overrides", required_argument, nullptr, OptOverrides},
        {"line-height", required_argument, nullptr, OptLineHeight},
        {"base-line", required_argument, nullptr, OptBaseLine},
        {"size", required_argument, nullptr, OptSize},
        {"name", required_argument, nullptr, OptName},
        {"include", required_argument, nullptr, OptInclude},
        {"c", required_argument, nullptr, OptC},
        {"bin", required_argument, nullptr, OptBin},
        {"show", required_argument, nullptr, OptShow},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    std::string pcf_path, fallback_path, coverage_path, overrides_path, name, c_path, bin_path,
        show;
    FontCOptions c_options;
    // -1 means not given; parse_count refuses negative values for these options, so input cannot
    // produce it.
    int line_height = -1, base_line = -1, size = -1;
    bool embolden = false;
    // Turns off getopt's own messages. With the leading ':' in the option string a missing value
    // comes back as ':' rather than '?', and the cases below word both errors.
    opterr = 0;
    int opt, index = -1;
    while ((opt = getopt_long(argc, argv, ":h", long_options, &index)) != -1) {
        switch (opt) {
        case OptPcf:
            pcf_path = optarg;
            break;
        case OptFallback:
            fallback_path = optarg;
            break;
        case OptEmbolden:
            embolden = true;
            break;
        case OptCoverage:
            coverage_path = optarg;
            break;
        case OptOverrides:
            overrides_path = optarg;
            break;
        case OptLineHeight:
        case OptBaseLine:
        case OptSize: {
            int* target = opt == OptLineHeight ? &line_height
                          : opt == OptBaseLine ? &base_line
                                               : &size;
            // A base line of 0 lies at the bottom of the line, while line height and size must be
            // at least 1. index is set when the message uses it, because these options exist only
            // in long form.
            if (!parse_count(optarg, opt == OptBaseLine ? 0 : 1, 255, target)) {
                fprintf(stderr, "corvina-font: bad value '%s' for --%s\n", optarg,
                        long_options[index].name);
                return 2;
            }
            break;
        }
        case OptName:
            name = optarg;
            break;
        case OptInclude:
            c_options.include = optarg;
            break;
        case OptC:
            c_path = optarg;
            break;
        case OptBin:
            bin_path = optarg;
            break;
        case OptShow:
            show = optarg;
            break;
        case 'h':
            usage(stdout);
            return 0;
        case ':':
            fprintf(stderr, "corvina-font: option '%s' needs a value\n", argv[optind - 1]);
            return 2;
        default:
            // optopt holds the character of an unknown short option and is 0 for an unknown long
            // one, whose text has to come from argv.
            if (optopt) {
                fprintf(stderr, "corvina-font: unknown option '-%c'\n", optopt);
            } else {
                fprintf(stderr, "corvina-font: unknown option '%s'\n", argv[optind - 1]);
            }
            return 2;
        }
    }
    if (optind < argc) {
        fprintf(stderr, "corvina-font: unexpected argument '%s'\n", argv[optind]);
        return 2;
    }
    // These checks come before any file is opened, so a usage mistake ends with status 2 before
    // input is read.
    if (pcf_path.empty()) {
        fprintf(stderr, "corvina-font: --pcf is required (see --help)\n");
        return 2;
    }
    if (!c_path.empty() && name.empty()) {
        fprintf(stderr, "corvina-font: --c needs --name\n");
        return 2;
    }
    if (c_path.empty() && bin_path.empty() && show.empty()) {
        fprintf(stderr, "corvina-font: nothing to do: give --c, --bin or --show\n");
        return 2;
    }

    std::string error;
    PcfFont pcf;
    if (!pcf_read_file(pcf_path, &pcf, &error)) {
        return fail(error);
    }
    FontModel font;
    font.name = name;
    font.bpp = 1;
    // Options win over the source's metrics. With ascent 11, descent 2 and no options, line_height
    // is 13, base_line 2 and size 13; with --line-height 14 alone, size follows to 14.
    font.line_height = line_height >= 0 ? line_height : pcf.ascent + pcf.descent;
    font.base_line = base_line >= 0 ? base_line : pcf.descent;
    font.size = (uint16_t)(size >= 0 ? size : font.line_height);
    // X counts the underline position downwards from the base line; the library upwards. Faces
    // without the properties get a one-pixel line halfway down the descent.
    auto prop = [&](const char* key, int fallback) {
        // A missing property gives the fallback, and atoi turns text that does not start with a
        // number into 0.
        auto it = pcf.properties.find(key);
        return it == pcf.properties.end() ? fallback : atoi(it->second.c_str());
    };
    // A descent of 3 without the property gives (3 + 1) / 2 = 2, stored as -2.
    font.underline_position = -prop("UNDERLINE_POSITION", (pcf.descent + 1) / 2);
    font.underline_thickness = prop("UNDERLINE_THICKNESS", 1);
    font.glyphs = std::move(pcf.glyphs);
    if (!fallback_path.empty()) {
        PcfFont fallback;
        if (!pcf_read_file(fallback_path, &fallback, &error)) {
            return fail(error);
        }
        // The main font's codes are collected before anything is added, so its glyphs win and the
        // fallback only fills gaps.
        std::set<uint32_t> own;
        for (const auto& g : font.glyphs) {
            own.insert(g.code);
        }
        for (auto& g : fallback.glyphs) {
            if (own.count(g.code)) {
                continue;
            }
            if (embolden) {
                font_glyph_embolden(&g);
            }
            font.glyphs.push_back(std::move(g));
        }
        // Appending broke the ascending order that FontModel asks for.
        font_model_sort(&font, nullptr);
    }

    FontOverrides overrides;
    if (!overrides_path.empty()) {
        std::string text;
        if (!read_text(overrides_path, &text, &error)) {
            return fail(error);
        }
        // These are the resolved metrics, so with --line-height given a drawing must have that
        // many rows, not the source font's.
        if (!font_overrides_parse(text, font.line_height, font.base_line, &overrides, &error)) {
            return fail(overrides_path + ": " + error);
        }
    }
    std::vector<uint32_t> coverage;
    if (!coverage_path.empty()) {
        std::string text;
        if (!read_text(coverage_path, &text, &error)) {
            return fail(error);
        }
        if (!font_coverage_parse(text, &coverage, &error)) {
            return fail(coverage_path + ": " + error);
        }
    } else {
        for (const auto& g : font.glyphs) {
            coverage.push_back(g.code);
        }
        for (const auto& g : overrides.glyphs) {
            coverage.push_back(g.code);
        }
        for (const auto& c : overrides.copies) {
            coverage.push_back(c.code);
        }
        // An override may replace a glyph the font already has, which lists its code twice here;
        // without unique, font_apply_sources would keep that glyph twice.
        std::sort(coverage.begin(), coverage.end());
        coverage.erase(std::unique(coverage.begin(), coverage.end()), coverage.end());
    }

    if (!show.empty()) {
        std::vector<uint32_t> codes;
        // The codes come from the command line, so a syntax error counts as bad usage, not bad
        // input.
        if (!font_coverage_parse(show, &codes, &error)) {
            fprintf(stderr, "corvina-font: --show: %s\n", error.c_str());
            return 2;
        }
        FontModel shown = font;
        std::string why;
        for (uint32_t code : codes) {
            // font_apply_sources cuts the glyph list down to its coverage, here one code, so each
            // code needs a fresh copy of the full font. On success the list holds exactly one
            // entry, which makes glyphs[0] valid. The coverage file plays no part, so --show can
            // draw codes it leaves out.
            FontModel one = shown;
            if (!font_apply_sources(&one, overrides, {code}, &why)) {
                printf("%s: missing\n", font_code_name(code).c_str());
                continue;
            }
            const FontGlyph& g = one.glyphs[0];
            printf("%s: advance %d, box %dx%d at x %d, y %d\n%s", font_code_name(code).c_str(),
                   g.advance, g.box_w, g.box_h, g.ofs_x, g.ofs_y, font_glyph_art(g).c_str());
        }
        // A run that only shows glyphs ends before the coverage check below, so a covered code
        // without a glyph does not fail it.
        if (c_path.empty() && bin_path.empty()) {
            return 0;
        }
    }

    if (!font_apply_sources(&font, overrides, coverage, &error)) {
        return fail(pcf_path + ": " + error);
    }
    // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole path is
    // kept; fonts/a.pcf gives a.pcf.
    c_options.source_note = pcf_path.substr(pcf_path.find_last_of('/') + 1);
    if (!bin_path.empty()) {
        std::vector<uint8_t> bytes;
        // The || skips write_file when the writer refuses the font, so nothing is written to
        // bin_path in that case.
        if (!font_write_binary(font, &bytes, &error) ||
            !tool_files::write_file(bin_path, bytes.data(), bytes.size(), &error)) {
            return fail(error);
        }
    }
    if (!c_path.empty()) {
        std::string text;
        if (!font_write_c(font, c_options, &text, &error) ||
            !tool_files::write_file(c_path, text.data(), text.size(), &error)) {
            return fail(error);
        }
    }
    return 0;
}
