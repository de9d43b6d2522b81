// Pictures of the two displays for people: a PNG of a panel each time what it shows changes,
// taken from the panel models (what the glass and the LEDs show, never the services' buffers).
#pragma once

#include <stdint.h>
#include <string>

// Starts writing into `dir` (created when missing); every pixel becomes a square of `scale`
// pixels: round dots on black for the LED matrix, grey squares for the OLED. Writes the first
// picture of each panel at once. False when the folder cannot be made.
bool sim_board_frames_start(const std::string& dir, uint32_t scale);

// The file name of a panel's picture at a device time: "front_00001234.567ms.png".
std::string sim_board_frames_name(const char* panel, uint64_t time_ns);

// Pictures written so far.
uint64_t sim_board_frames_written(void);
