// The simulated board under corvina-sim: its options and what it prepares before the firmware's
// main sequence runs.
#pragma once

#include <stdint.h>
#include <string>

#include "board_console.h"

#include <bq25798_model.h>
#include <pd_source.h>
#include <si917_model.h>

struct SimBoardOptions {
    std::string state_dir;    // persistent files of the board; empty keeps state in memory
    uint64_t max_time_ms = 0; // device-time limit, 0 for none
    bool realtime = false;    // pace device time to the wall clock
    bool debug_flag = false;  // set the Debug flag in the backup SRAM before boot
    bool stay = false;        // keep running after a failed update
    SimBoardColor color = SimBoardColorAuto; // colour codes in the log
    std::string frames_dir;                  // where pictures of the displays go; empty for none
    uint32_t frames_scale = 4;               // screen pixels per panel pixel in those pictures
    bool charger = true;                     // the BQ25798 answers on I2C1
    ModelBq25798Config charger_config;       // battery and USB input of the charger
    PdSourceConfig pd_source;                // the far end of the USB cable while USB is attached
    Si917Config si917;                       // the co-processor's boot loader on USART2
    std::string keys;                        // scripted button presses, "T:KEY:TYPE,..."
    bool showcase = false; // run the widget showcase instead of the update executor

    SimBoardOptions();
};

// Parses the command line; prints help or an error and exits on bad input.
SimBoardOptions sim_board_parse(int argc, char** argv);

// Attaches the state folder, applies the options and arranges the summary at exit.
void sim_board_prepare(const SimBoardOptions& options);
