// The charger's side of a simulator's command line: battery level or none, USB input or none,
// the source's current and the system load.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bq25798_model.h"

// Turns command-line words into fields of a ModelBq25798Config. A front end can ask whether a word
// belongs here and whether a value follows it, then pass both to the apply function, which writes
// the config or returns an error text. The option names are repeated in the help, the queries and
// the apply chain, so a new option has to be added to each that concerns it.
const char* const model_bq25798_options_help =
    "  --battery PCT    battery charge at power-on, 0 to 100 (default 50)\n"
    "  --no-battery     no battery on the charger\n"
    "  --usb, --no-usb  USB input attached at power-on or not (default attached)\n"
    "  --usb-current MA what the USB source can give, in mA (default 3000)\n"
    "  --load MA        current the system draws, in mA (default 200)\n";

namespace {

// Null and empty text fail, and *out is written on success alone.
bool parse_number(const char* text, double low, double high, double* out) {
    if (!text || !*text) {
        return false;
    }
    char* end = nullptr;
    // strtod reports overflow through errno but does not clear it, so a stale error would reject a
    // good number.
    errno = 0;
    double value = strtod(text, &end);
    // Text left after the number fails: "50%" stops at the percent sign. Both bounds are
    // themselves accepted.
    if (errno || !end || *end || value < low || value > high) {
        return false;
    }
    *out = value;
    return true;
}

} // namespace

bool model_bq25798_is_option(const char* option) {
    static const char* const names[] = {"--battery", "--no-battery",  "--usb",
                                        "--no-usb",  "--usb-current", "--load"};
    for (const char* name : names) {
        if (option && !strcmp(option, name)) {
            return true;
        }
    }
    return false;
}

bool model_bq25798_option_takes_value(const char* option) {
    return option && (!strcmp(option, "--battery") || !strcmp(option, "--usb-current") ||
                      !strcmp(option, "--load"));
}

// Returns nullptr on success, otherwise a string literal the caller must not free; the config is
// then unchanged.
const char* model_bq25798_apply_option(ModelBq25798Config* config, const char* option,
                                       const char* value) {
    double number = 0;
    if (!option) {
        return "no option";
    }
    if (!strcmp(option, "--battery")) {
        if (!parse_number(value, 0, 100, &number)) {
            return "--battery needs a charge from 0 to 100";
        }
        // A level implies a battery, so this undoes an earlier --no-battery.
        config->battery_present = true;
        config->battery_level_pct = number;
    } else if (!strcmp(option, "--no-battery")) {
        config->battery_present = false;
    } else if (!strcmp(option, "--usb")) {
        config->usb_attached = true;
    } else if (!strcmp(option, "--no-usb")) {
        config->usb_attached = false;
    } else if (!strcmp(option, "--usb-current")) {
        if (!parse_number(value, 0, 5000, &number)) {
            return "--usb-current needs a current from 0 to 5000 mA";
        }
        // The cast drops any fraction: 1500.9 becomes 1500.
        config->usb_current_max_ma = (uint32_t)number;
    } else if (!strcmp(option, "--load")) {
        if (!parse_number(value, 0, 5000, &number)) {
            return "--load needs a current from 0 to 5000 mA";
        }
        config->system_load_ma = (uint32_t)number;
    } else {
        return "not a charger option";
    }
    return nullptr;
}
