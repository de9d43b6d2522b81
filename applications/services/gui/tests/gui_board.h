// The whole board under the GUI tests: the simulated board as corvina-sim prepares it, and the
// build's services started in table order (storage, power, both displays, the GUI) with the font
// registry's hook, but without the update executor, so the test owns the screens.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui_i.h"

namespace gui_test {

// One boot on a fresh state folder of the running test; `body` runs on the "Test" thread with
// the opened record "gui" once every service is up.
void run(const std::function<void(Gui*)>& body);

// Lets the GUI refresh: `ms` of device time pass on the test thread.
void settle(uint32_t ms = 100);

// Log lines of the run with this tag, as "L message" (the message as sent, without the
// line's final "\r\n" only).
std::vector<std::string> log_lines(const std::string& tag);

// Pixels of the GUI's draw buffers (what the library rendered and flushed).
uint8_t back_luma(Gui* gui, uint32_t x, uint32_t y);
void front_rgb(Gui* gui, uint32_t x, uint32_t y, uint8_t rgb[3]);

// The back panel as the SSD1320 model shows it (16 grey levels, 0-15).
uint8_t back_panel_level(uint32_t x, uint32_t y);

} // namespace gui_test
