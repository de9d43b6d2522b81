// The command line of every host program and benchmark, read the same way: `--help` and `-h`
// print the usage on standard output and exit 0; an unknown option, a missing value or a bad
// value prints one line naming it on standard error and exits with the usage status (2 unless
// the program says otherwise). Options take their value as the next argument, or attached:
// `--name=VALUE`, `-xVALUE`. "--" ends the options.
#pragma once

#include <cstdint>

struct HostCli {
    const char* program; // name in messages
    const char* usage;   // the whole help text
    int usage_status;    // exit status of a bad command line
    int argc;
    char** argv;
    int next;          // index of the next argument
    const char* arg;   // the current argument
    bool options_done; // after "--": everything is positional
};

// Reads argv[first] onwards.
void host_cli_init(HostCli* cli, const char* program, const char* usage, int argc, char** argv,
                   int first = 1);

// Steps to the next argument; false at the end. Answers --help and -h itself.
bool host_cli_next(HostCli* cli);

// True when the current argument is not an option ("-" alone counts as positional).
bool host_cli_positional(const HostCli* cli);

// True when the current argument is the flag `names` ("-v" or "--verbose" or "-v|--verbose").
bool host_cli_flag(const HostCli* cli, const char* names);

// When the current argument is the option `names`, its value (taking the next argument when it
// is not attached); a missing value ends the program. Null for another argument.
const char* host_cli_value(HostCli* cli, const char* names);

// The value of the current option, however it is named (for options recognised elsewhere).
const char* host_cli_take_value(HostCli* cli);

// The current option's name without an attached value ("--size" of "--size=3").
const char* host_cli_option_name(const HostCli* cli);

// A whole number (decimal, or 0x hex) from `min` to `max` for the current option; anything else
// ends the program with a line naming the option and the range.
uint64_t host_cli_number(const HostCli* cli, const char* text, uint64_t min, uint64_t max);

// A number from `min` to `max` (a decimal fraction allowed).
double host_cli_real(const HostCli* cli, const char* text, double min, double max);

// "unknown option 'X'", or "unexpected argument 'X'" for a positional one; ends the program.
[[noreturn]] void host_cli_unknown(const HostCli* cli);

// One line "PROGRAM: TEXT" on standard error; ends the program with the usage status.
[[noreturn]] void host_cli_fail(const HostCli* cli, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
