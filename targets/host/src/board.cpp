/*
 * Turns the command line into a SimBoardOptions and then applies it to the simulated hardware.
 * Parsing only fills the structure and ends the process on bad input; preparing has the side
 * effects, and its order matters. The state folder is chosen and locked first, then the card is
 * put in, and after that the console, power, co-processor and display models are started. The
 * wall-clock start is shared state: preparing sets it last and the exit summary reads it to set
 * device time against real time.
 */
#include "board.h"

#include "board_card.h"
#include "board_console.h"
#include "board_frames.h"
#include "board_keys.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <FreeRTOS.h>
#include <host_cli.h>
#include <model_state.h>
#include <sim_cpu.h>
#include <led_matrix_model.h>
#include <ssd1320_model.h>
#include <vela_hal_nvm.h>

// The three model configurations take their starting values from the models' own default
// functions, so an option on the command line overwrites single fields and leaves the rest at
// those defaults.
SimBoardOptions::SimBoardOptions() {
    model_bq25798_config_default(&charger_config);
    pd_source_config_default(&pd_source);
    si917_config_default(&si917);
}

static const char* const sim_board_usage =
    "usage: corvina-sim --state DIR [options]\n"
    "Boots the updater firmware on the simulated board. The log UART prints to standard output.\n"
    "\n"
    "  --state DIR      folder of the board's persistent files (backup SRAM, OTP, flash, clock,\n"
    "                   card, co-processor images); created with factory contents when missing,\n"
    "                   the card (card.img) as a 1 GiB eMMC, partitioned and formatted\n"
    "  --max-time MS    end the run after MS milliseconds of device time (exit status 4);\n"
    "                   MS is at least 1\n"
    "  --stay           keep running after a failed update (without it the run ends with\n"
    "                   status 5 once the failure screen has been up for 5 s of device time)\n"
    "  --color=WHEN     colour codes in the log: auto (when standard output is a terminal,\n"
    "                   the default), always or never\n"
    "  --realtime       pace device time to the wall clock\n"
    "  --debug-flag     set the Debug flag in the backup SRAM before boot\n"
    "  --frames DIR     write a PNG of each display into DIR whenever what it shows changes,\n"
    "                   named by panel and device time (front_00001234.567ms.png)\n"
    "  --frames-scale N screen pixels per display pixel in those pictures, 1 to 64 (default 4)\n"
    "  --keys SCRIPT    press the device's buttons: T:KEY:TYPE,... with T in device-time ms,\n"
    "                   KEY up, down, left, right, ok, back, start, ..., TYPE short, long, press\n"
    "                   or release; with --realtime also the terminal's arrows, Enter (ok) and\n"
    "                   Backspace (back)\n"
    "  --showcase       boot into the widget showcase instead of the update executor\n"
    "  --no-charger     the charger does not answer on the bus\n"
    "  --pd-source TEXT the USB-PD source behind the USB input, e.g.\n"
    "                   cc2,fixed:5000:3000,pps:3300-11000:3000,pd2 or no-pd\n"
    "                   (default 5 V 3 A and 9 V 2 A on CC1)\n";

static const char* const sim_board_usage_si917 =
    "  --si917 BEHAVIOUR the co-processor's boot loader: normal, install-fail, silent,\n"
    "                   stall, slow, reject (default normal)\n"
    "  --si917-stall N  with stall or reject: data packets answered before it happens\n"
    "  --si917-slow MS  with slow: how late every answer leaves\n"
    "  --si917-noise-tx RATE  byte error rate on the line to the boot loader (0 to 1)\n"
    "  --si917-noise-rx RATE  byte error rate on the line from the boot loader (0 to 1)\n"
    "  --si917-seed N   seed of the line noise\n"
    "  --si917-split MS pause in the middle of every prompt, so it arrives in two pieces\n";

static const char* const sim_board_usage_end =
    "  -h, --help       this text\n"
    "\n"
    "Exit status: 0 the device reset itself (or cut its power), 2 it rebooted after a fatal\n"
    "error, 3 it halted after a fatal error, 4 the device-time limit passed, 5 the update failed;\n"
    "the device shows the failure screen, 1 bad options or state files.\n";

// The charger's options are described by its model, so their help text is spliced in between the
// board's own options and the co-processor's. The exit status table has to come last, which is why
// the usage is held in separate pieces.
static std::string sim_board_usage_text(void) {
    std::string text = sim_board_usage;
    text += model_bq25798_options_help;
    text += sim_board_usage_si917;
    text += sim_board_usage_end;
    return text;
}

SimBoardOptions sim_board_parse(int argc, char** argv) {
    SimBoardOptions options;
    // Static because the parser is handed only the raw pointer from c_str(); the text has to stay
    // alive for as long as help may be printed.
    static const std::string usage = sim_board_usage_text();
    HostCli cli;
    host_cli_init(&cli, "corvina-sim", usage.c_str(), argc, argv);
    // Status 2 is the device's reboot after a fatal error: a bad command line is 1 here.
    cli.usage_status = 1;
    while (host_cli_next(&cli)) {
        const char* arg = cli.arg;
        const char* v;
        // Each value option assigns and tests in one step: a null result means the argument is
        // some other option and the chain moves on to the next test.
        if ((v = host_cli_value(&cli, "--state"))) {
            options.state_dir = v;
        } else if ((v = host_cli_value(&cli, "--max-time"))) {
            // The lower bound is 1 because 0 stands for no limit. The upper bound, 18446744073709
            // ms, is the largest value that still fits 64 bits when it is later multiplied by
            // 1000000 to get nanoseconds.
            options.max_time_ms = host_cli_number(&cli, v, 1, UINT64_MAX / 1000000ULL);
        } else if (host_cli_flag(&cli, "--realtime")) {
            options.realtime = true;
        } else if (host_cli_flag(&cli, "--stay")) {
            options.stay = true;
        } else if ((v = host_cli_value(&cli, "--color"))) {
            if (!strcmp(v, "auto")) {
                options.color = SimBoardColorAuto;
            } else if (!strcmp(v, "always")) {
                options.color = SimBoardColorAlways;
            } else if (!strcmp(v, "never")) {
                options.color = SimBoardColorNever;
            } else {
                host_cli_fail(&cli, "--color: takes auto, always or never, not '%s'", v);
            }
        } else if ((v = host_cli_value(&cli, "--frames"))) {
            options.frames_dir = v;
        } else if ((v = host_cli_value(&cli, "--frames-scale"))) {
            options.frames_scale = (uint32_t)host_cli_number(&cli, v, 1, 64);
        } else if ((v = host_cli_value(&cli, "--keys"))) {
            options.keys = v;
            // The parsed edges are dropped here; this pass only reports a bad script while the
            // command line is being read. The text itself is kept and parsed again when the
            // buttons are started.
            std::vector<SimKeyEdge> edges;
            std::string problem;
            if (!sim_keys_parse(options.keys, &edges, &problem)) {
                host_cli_fail(&cli, "--keys: %s", problem.c_str());
            }
        } else if (host_cli_flag(&cli, "--showcase")) {
            options.showcase = true;
        } else if (host_cli_flag(&cli, "--debug-flag")) {
            options.debug_flag = true;
        } else if (host_cli_flag(&cli, "--no-charger")) {
            options.charger = false;
        } else if ((v = host_cli_value(&cli, "--pd-source"))) {
            char reason[128] = "";
            // Every --pd-source starts again from the defaults, so when the option is given twice
            // nothing of the first description is left in the second.
            pd_source_config_default(&options.pd_source);
            if (!pd_source_config_parse(v, &options.pd_source, reason, sizeof(reason))) {
                host_cli_fail(&cli, "--pd-source: %s: %s", reason, v);
            }
        } else if ((v = host_cli_value(&cli, "--si917"))) {
            // Only the behaviour field is written, and the stall, slow, split, seed and noise
            // options each write a field of their own, so they can come in any order around
            // --si917.
            if (!si917_behaviour_parse(v, &options.si917.behaviour)) {
                host_cli_fail(&cli, "--si917: unknown co-processor behaviour '%s'", v);
            }
        } else if ((v = host_cli_value(&cli, "--si917-stall"))) {
            options.si917.stall_after_packets = (uint32_t)host_cli_number(&cli, v, 0, UINT32_MAX);
        } else if ((v = host_cli_value(&cli, "--si917-slow"))) {
            options.si917.slow_ms = (uint32_t)host_cli_number(&cli, v, 0, UINT32_MAX);
        } else if ((v = host_cli_value(&cli, "--si917-split"))) {
            options.si917.prompt_gap_ms = (uint32_t)host_cli_number(&cli, v, 0, UINT32_MAX);
        } else if ((v = host_cli_value(&cli, "--si917-seed"))) {
            options.si917.noise_seed = (uint32_t)host_cli_number(&cli, v, 0, UINT32_MAX);
        } else if ((v = host_cli_value(&cli, "--si917-noise-tx"))) {
            options.si917.noise_to_bootloader = host_cli_real(&cli, v, 0.0, 1.0);
        } else if ((v = host_cli_value(&cli, "--si917-noise-rx"))) {
            options.si917.noise_to_device = host_cli_real(&cli, v, 0.0, 1.0);
        } else if (!host_cli_positional(&cli) && model_bq25798_is_option(arg)) {
            const char* option_value =
                model_bq25798_option_takes_value(arg) ? host_cli_take_value(&cli) : nullptr;
            const char* problem =
                model_bq25798_apply_option(&options.charger_config, arg, option_value);
            if (problem) {
                host_cli_fail(&cli, "%s: %s", arg, problem);
            }
        } else {
            host_cli_unknown(&cli);
        }
    }
    // Checked after the loop because --state may stand anywhere on the line. The structure itself
    // allows an empty folder, but a run from the command line does not.
    if (options.state_dir.empty()) {
        host_cli_fail(&cli, "--state DIR is required (see corvina-sim --help)");
    }
    return options;
}

// Written as a bench tool would: a valid record with the Debug flag, keeping what is there.
static void sim_board_set_debug_flag(void) {
    size_t size = 0;
    uint8_t* sram = vela_hal_nvm_host_backup_sram(&size);
    NvmData record;
    memcpy(&record, sram, sizeof(record));
    // A record whose magic or version does not match is replaced by zeros with a fresh header, so
    // stray bytes are not taken for settings. A matching record keeps its other fields and flags,
    // and only the Debug bit is added below.
    if (record.header.magic != VELA_HAL_NVM_MAGIC ||
        record.header.version != VELA_HAL_NVM_VERSION) {
        memset(&record, 0, sizeof(record));
        record.header.magic = VELA_HAL_NVM_MAGIC;
        record.header.version = VELA_HAL_NVM_VERSION;
    }
    // The flag constant is a bit number, not a mask, hence the shift.
    record.flags |= 1u << VelaHalNvmFlagDebug;
    memcpy(sram, &record, sizeof(record));
}

// The USB input follows what the source puts on VBUS once it sees the sink.
static void sim_board_vbus_changed(uint32_t vbus_mv, uint32_t current_ma, void* context) {
    (void)context;
    model_bq25798_set_usb_source(vbus_mv, current_ma);
}

// The source is reset in either case. Without a charger nothing is attached to it, so the USB
// options then have no effect; with one, the source is attached only if the charger's
// configuration says USB is plugged in.
static void sim_board_power_on(const SimBoardOptions& options) {
    pd_source_reset();
    if (!options.charger) {
        model_bq25798_remove();
        return;
    }
    model_bq25798_power_on(&options.charger_config);
    if (options.charger_config.usb_attached) {
        // The callback is registered before the source is attached, so a voltage that appears on
        // attaching already reaches the charger model.
        pd_source_set_vbus_callback(sim_board_vbus_changed, nullptr);
        pd_source_attach(&options.pd_source);
    }
}

// Set at the end of preparation, so the time spent making a card is not counted in the wall time
// of the summary.
static std::chrono::steady_clock::time_point sim_board_wall_start;

// There is no default case, so a compiler that checks enum switches can point out a status added
// without a text. Values outside the list fall through to "unknown".
static const char* sim_board_exit_text(SimExitStatus status) {
    switch (status) {
    case SimExitReset:
        return "the device reset itself";
    case SimExitReboot:
        return "rebooted after a fatal error";
    case SimExitHalt:
        return "halted after a fatal error";
    case SimExitTimeLimit:
        return "device-time limit reached";
    case SimExitUpdateFailed:
        return "the update failed; the device shows the failure screen";
    }
    return "unknown";
}

// The summary goes to stderr so that standard output stays the device's log UART.
static void sim_board_summary(SimExitStatus status, void* context) {
    (void)context;
    double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sim_board_wall_start)
            .count();
    // Device time is counted in nanoseconds: 2500000000 prints as 2.500 s.
    double device_s = (double)sim_time_ns() / 1e9;
    fprintf(stderr,
            "\ncorvina-sim: %s (exit %d); device time %.3f s, wall time %.3f s, "
            "heap minimum free %zu of %zu bytes\n",
            sim_board_exit_text(status), (int)status, device_s, wall_s,
            (size_t)xPortGetMinimumEverFreeHeapSize(), (size_t)xPortGetTotalHeapSize());
}

void sim_board_prepare(const SimBoardOptions& options) {
    std::error_code error;
    // The call also returns false when the folder already exists, so only the error code tells
    // whether it failed.
    std::filesystem::create_directories(options.state_dir, error);
    if (error || !model_state_set_dir(options.state_dir.c_str())) {
        fprintf(stderr, "corvina-sim: cannot use state folder %s\n", options.state_dir.c_str());
        exit(1);
    }
    // One board per folder: a second run on the same files would corrupt them. The lock lasts
    // as long as the process (the descriptor is never closed).
    const int lock = open(options.state_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock < 0) {
        fprintf(stderr, "corvina-sim: state folder %s: %s\n", options.state_dir.c_str(),
                strerror(errno));
        exit(1);
    }
    // The lock is taken on the folder itself, so no lock file is left behind. LOCK_NB makes a
    // second run stop at once with a message instead of waiting for the first to end.
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        fprintf(stderr,
                "corvina-sim: state folder %s is in use by another corvina-sim run; wait for it "
                "to end or use another folder\n",
                options.state_dir.c_str());
        exit(1);
    }
    // Comes after the lock because it may create and format card.img, and before the steps below
    // because making a card runs a whole boot of its own with simulator resets around it. The
    // reason for a failure has already been printed.
    if (!sim_board_card_insert(options.state_dir)) {
        exit(1);
    }
    // Needs the state folder chosen above, since the backup SRAM is one of the files kept there.
    if (options.debug_flag) {
        sim_board_set_debug_flag();
    }
    // The second argument is the reverse of --stay: true lets a reported update failure end the
    // run.
    sim_board_console_start(options.color, !options.stay);
    sim_board_power_on(options);
    si917_model_attach(&options.si917);
    model_ssd1320_power_on();
    model_led_matrix_power_on();
    if (!options.frames_dir.empty() &&
        !sim_board_frames_start(options.frames_dir, options.frames_scale)) {
        fprintf(stderr, "corvina-sim: cannot use frames folder %s\n", options.frames_dir.c_str());
        exit(1);
    }
    // Milliseconds become nanoseconds here, so 1500 gives 1500000000. The range checked during
    // parsing keeps the product from overflowing.
    if (options.max_time_ms) {
        sim_set_time_limit_ns(options.max_time_ms * 1000000ULL);
    }
    if (options.realtime) {
        sim_set_pacing(1.0);
    }
    sim_board_wall_start = std::chrono::steady_clock::now();
    // Added once everything is prepared and the start time is set, as the summary subtracts that
    // time from the current one.
    sim_exit_hook_add(sim_board_summary, nullptr);
}
