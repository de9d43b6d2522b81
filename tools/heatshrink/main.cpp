// corvina-heatshrink: compresses a file into the "HSDS" container the updater reads, or
// expands one again.
#include "hsds_codec.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <host_cli.h>

namespace {

constexpr uint8_t DEFAULT_WINDOW_SZ2 = 8;
constexpr uint8_t DEFAULT_LOOKAHEAD_SZ2 = 4;

// Built at run time so that the defaults shown come from the constants above. Text beyond 1023
// characters would be cut by snprintf.
std::string usage_text() {
    char text[1024];
    snprintf(text, sizeof(text),
             "usage: corvina-heatshrink [-e | -d] [-w WINDOW_SZ2] [-l LOOKAHEAD_SZ2] INPUT OUTPUT\n"
             "  -e  compress INPUT into an HSDS file (default)\n"
             "  -d  expand the HSDS file INPUT\n"
             "  -w  base-2 logarithm of the window size, 4..14 (default %u)\n"
             "  -l  base-2 logarithm of the look-ahead size, 3..WINDOW_SZ2-1 (default %u)\n"
             "  -h, --help  this text\n"
             "  INPUT or OUTPUT may be '-' for standard input or output.\n"
             "Exit status: 0 done, 1 an input or output error or a bad container (no output is\n"
             "left behind), 2 a bad command line or sizes.\n",
             DEFAULT_WINDOW_SZ2, DEFAULT_LOOKAHEAD_SZ2);
    return text;
}

// Checks only that the text is a whole number fitting a byte: "300" is refused here instead of
// wrapping to 44, and "eight" because no digit was read. Whether the size suits the codec is
// decided later in main. On failure the value keeps what it had.
bool parse_sz2(const char* text, uint8_t* value) {
    char* end = nullptr;
    errno = 0;
    long parsed = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < 0 || parsed > 255) {
        return false;
    }
    *value = (uint8_t)parsed;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bool decode = false;
    uint8_t window_sz2 = DEFAULT_WINDOW_SZ2;
    uint8_t lookahead_sz2 = DEFAULT_LOOKAHEAD_SZ2;
    // Kept in a named variable because the next call takes a pointer into it, which has to stay
    // valid while cli is in use.
    const std::string usage = usage_text();
    HostCli cli;
    host_cli_init(&cli, "corvina-heatshrink", usage.c_str(), argc, argv);
    std::vector<std::string> files;
    while (host_cli_next(&cli)) {
        const char* v;
        // The last of -e and -d wins, since each simply overwrites the choice.
        if (host_cli_flag(&cli, "-e")) {
            decode = false;
        } else if (host_cli_flag(&cli, "-d")) {
            decode = true;
        } else if ((v = host_cli_value(&cli, "-w"))) {
            if (!parse_sz2(v, &window_sz2)) {
                host_cli_fail(&cli, "bad window size '%s'", v);
            }
        } else if ((v = host_cli_value(&cli, "-l"))) {
            if (!parse_sz2(v, &lookahead_sz2)) {
                host_cli_fail(&cli, "bad look-ahead size '%s'", v);
            }
        } else if (host_cli_positional(&cli) && files.size() < 2) {
            files.push_back(cli.arg);
        } else {
            host_cli_unknown(&cli);
        }
    }
    if (files.size() != 2) {
        host_cli_fail(&cli, "INPUT and OUTPUT are needed (see corvina-heatshrink --help)");
    }
    // Checked after all options are read, because the limit of -l depends on -w: "-w 4" alone is
    // refused, as the default look-ahead 4 is not smaller than 4. Decoding skips this and takes
    // its sizes from the header. No file has been opened yet, so a refusal creates none.
    if (!decode && !hsds_encoder_params_valid(window_sz2, lookahead_sz2)) {
        fprintf(stderr,
                "corvina-heatshrink: window %u and look-ahead %u not supported "
                "(window 4..14, look-ahead 3..window-1)\n",
                window_sz2, lookahead_sz2);
        return 2;
    }

    const std::string in_path = files[0];
    const std::string out_path = files[1];
    // The input is opened before the output, since "wb" empties an existing file: a missing input
    // then leaves the old output as it was.
    FILE* in = in_path == "-" ? stdin : fopen(in_path.c_str(), "rb");
    if (in == nullptr) {
        fprintf(stderr, "corvina-heatshrink: cannot open '%s': %s\n", in_path.c_str(),
                strerror(errno));
        return 1;
    }
    FILE* out = out_path == "-" ? stdout : fopen(out_path.c_str(), "wb");
    if (out == nullptr) {
        fprintf(stderr, "corvina-heatshrink: cannot create '%s': %s\n", out_path.c_str(),
                strerror(errno));
        // Only streams opened here are closed; standard input stays open.
        if (in != stdin) {
            fclose(in);
        }
        return 1;
    }

    HsdsResult result =
        decode ? hsds_decode(in, out) : hsds_encode(in, out, window_sz2, lookahead_sz2);
    if (in != stdin) {
        fclose(in);
    }
    // The order of the tests matters: fclose has to run even after a failure, so the result is
    // looked at last. A close can be the first to report a lost write, but it must not replace an
    // earlier error.
    if (out != stdout && fclose(out) != 0 && result == HsdsResultOk) {
        result = HsdsResultErrorWrite;
    }
    if (result != HsdsResultOk) {
        fprintf(stderr, "corvina-heatshrink: %s: %s\n", in_path.c_str(), hsds_result_text(result));
        // A half-written output is worse than none.
        if (out != stdout) {
            // The file has been closed above, so it can be removed now. Bytes already sent to
            // standard output cannot be taken back.
            remove(out_path.c_str());
        }
        return 1;
    }
    return 0;
}
