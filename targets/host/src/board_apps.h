// What the board adds to the firmware's start once the kernel is set up: the buttons and, when
// asked, the widget showcase in the update executor's place.
#pragma once

#include "board.h"

void sim_board_apps_start(const SimBoardOptions& options);
