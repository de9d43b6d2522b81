// What the factory leaves on a fresh card besides the volumes: the screen assets on /ext and the
// battery calibration on /bkp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The calibration of the simulated cell (".bat_cal"): terminal voltage against state of charge
// for currents from -3000 mA to +3000 mA in steps of 300 mA, every 2 %.
std::vector<uint8_t> sim_board_factory_bat_cal(void);

// Copies every file under `assets_dir` into "1:/" (the main volume) and writes the calibration to
// "0:/recovery/resources/power/factory.bat_cal". Runs on a kernel thread after both volumes were
// formatted; mounts and unmounts them itself. False (with a line on stderr) on any failure.
bool sim_board_factory_fill(const std::string& assets_dir);
