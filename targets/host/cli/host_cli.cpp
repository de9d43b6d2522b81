/*
 * Steps through a command line one argument at a time and ends the program with a message when an
 * argument is wrong. After host_cli_init, each true return of host_cli_next leaves one argument in
 * cli->arg, to be tested with host_cli_flag, host_cli_value or host_cli_positional. Taking a value
 * may also consume the argument after it, and host_cli_number or host_cli_real converts the text.
 * host_cli_fail does not return, and the other functions rely on that.
 */
#include "host_cli.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Length of the name part of the current option ("--size=3" gives 6).
size_t name_length(const char* arg) {
    if (arg[0] == '-' && arg[1] == '-') {
        const char* eq = strchr(arg, '=');
        return eq ? size_t(eq - arg) : strlen(arg);
    }
    return strlen(arg);
}

// Calls `match` for each of the '|'-separated names until it says yes.
template <typename Match> bool any_name(const char* names, Match match) {
    std::string all(names);
    size_t start = 0;
    // With <= an empty name after a final '|' is still tried; after the last name, start is
    // all.size() + 1 and the loop ends.
    while (start <= all.size()) {
        size_t bar = all.find('|', start);
        if (bar == std::string::npos) {
            bar = all.size();
        }
        if (match(all.substr(start, bar - start))) {
            return true;
        }
        start = bar + 1;
    }
    return false;
}

// Shared by all calls, so the pointer from host_cli_option_name holds only until the next call.
std::string current_name;

} // namespace

void host_cli_init(HostCli* cli, const char* program, const char* usage, int argc, char** argv,
                   int first) {
    cli->program = program;
    cli->usage = usage;
    cli->usage_status = 2;
    cli->argc = argc;
    cli->argv = argv;
    cli->next = first;
    cli->arg = nullptr;
    cli->options_done = false;
}

bool host_cli_next(HostCli* cli) {
    while (cli->next < cli->argc) {
        cli->arg = cli->argv[cli->next++];
        // After "--", even "--help" or a second "--" is returned as an ordinary argument.
        if (cli->options_done) {
            return true;
        }
        if (strcmp(cli->arg, "--") == 0) {
            cli->options_done = true;
            continue;
        }
        if (strcmp(cli->arg, "--help") == 0 || strcmp(cli->arg, "-h") == 0) {
            fputs(cli->usage, stdout);
            fflush(stdout);
            exit(0);
        }
        return true;
    }
    cli->arg = nullptr;
    return false;
}

// A lone "-" and an empty string count as positional. It reads cli->arg, so host_cli_next must
// have returned true before.
bool host_cli_positional(const HostCli* cli) {
    return cli->options_done || cli->arg[0] != '-' || cli->arg[1] == '\0';
}

bool host_cli_flag(const HostCli* cli, const char* names) {
    if (host_cli_positional(cli)) {
        return false;
    }
    return any_name(names, [cli](const std::string& name) { return name == cli->arg; });
}

const char* host_cli_option_name(const HostCli* cli) {
    current_name.assign(cli->arg, name_length(cli->arg));
    return current_name.c_str();
}

// Gives "3" for "--size=3", an empty string for "--size=" and "8" for "-w8". Otherwise it consumes
// the next argument, even one that starts with '-', so host_cli_next will not see it.
const char* host_cli_take_value(HostCli* cli) {
    const char* arg = cli->arg;
    if (arg[0] == '-' && arg[1] == '-') {
        const char* eq = strchr(arg, '=');
        if (eq) {
            return eq + 1;
        }
    } else if (arg[0] == '-' && arg[1] != '\0' && arg[2] != '\0') {
        return arg + 2; // "-w8"
    }
    if (cli->next >= cli->argc) {
        host_cli_fail(cli, "option %s needs a value (see %s --help)", host_cli_option_name(cli),
                      cli->program);
    }
    return cli->argv[cli->next++];
}

const char* host_cli_value(HostCli* cli, const char* names) {
    if (host_cli_positional(cli)) {
        return nullptr;
    }
    const char* arg = cli->arg;
    const bool matched = any_name(names, [arg](const std::string& name) {
        // A long name has to match in full up to the '=', so "--sizes=3" does not match "--size";
        // a short name only has to be a prefix.
        if (name.size() > 2 && name[1] == '-') {
            return name.size() == name_length(arg) && strncmp(arg, name.c_str(), name.size()) == 0;
        }
        return strncmp(arg, name.c_str(), name.size()) == 0; // "-w" or "-w8"
    });
    return matched ? host_cli_take_value(cli) : nullptr;
}

uint64_t host_cli_number(const HostCli* cli, const char* text, uint64_t min, uint64_t max) {
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it. Base 0 also takes hexadecimal and
    // octal: "0x10" is 16 and "010" is 8.
    errno = 0;
    const unsigned long long value = strtoull(text, &end, 0);
    // strtoull would turn "-1" into a huge value, so a leading sign is refused. *end catches text
    // after the digits, as in "12k".
    if (text[0] == '\0' || text[0] == '-' || text[0] == '+' || errno != 0 || *end != '\0' ||
        value < min || value > max) {
        host_cli_fail(cli, "%s wants a whole number from %llu to %llu, not '%s'",
                      host_cli_option_name(cli), (unsigned long long)min, (unsigned long long)max,
                      text);
    }
    return value;
}

double host_cli_real(const HostCli* cli, const char* text, double min, double max) {
    char* end = nullptr;
    errno = 0;
    const double value = strtod(text, &end);
    // Both range comparisons are false for not-a-number, so isfinite is needed to refuse it.
    if (text[0] == '\0' || errno != 0 || *end != '\0' || !std::isfinite(value) || value < min ||
        value > max) {
        host_cli_fail(cli, "%s wants a number from %g to %g, not '%s'", host_cli_option_name(cli),
                      min, max, text);
    }
    return value;
}

void host_cli_unknown(const HostCli* cli) {
    if (host_cli_positional(cli)) {
        host_cli_fail(cli, "unexpected argument '%s' (see %s --help)", cli->arg, cli->program);
    }
    host_cli_fail(cli, "unknown option '%s' (see %s --help)", cli->arg, cli->program);
}

void host_cli_fail(const HostCli* cli, const char* format, ...) {
    // Flushed first so that earlier output comes before the message when both streams go to the
    // same place.
    fflush(stdout);
    fprintf(stderr, "%s: ", cli->program);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    fflush(stderr);
    exit(cli->usage_status);
}
