// The log UART as corvina-sim prints it: colour codes kept or dropped, and the end of the story
// watched for (a failed update ends the run once its screen has been up for a while).
#pragma once

#include <cstdint>

enum SimBoardColor : uint8_t {
    SimBoardColorAuto = 0, // colours when standard output is a terminal
    SimBoardColorAlways,
    SimBoardColorNever,
};

// Device time the failure screen stays up before the run ends with SimExitUpdateFailed.
#define SIM_BOARD_FAILURE_SCREEN_MS 5000u

// Takes over the console UART's output. With `end_on_failure` the run ends with
// SimExitUpdateFailed SIM_BOARD_FAILURE_SCREEN_MS after the update task reported its failure.
void sim_board_console_start(SimBoardColor color, bool end_on_failure);

// True once the update task has reported a failure.
bool sim_board_console_saw_failure(void);
