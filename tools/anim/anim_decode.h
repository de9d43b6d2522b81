// corvina-anim --decode: the device's own reader plays a file on the simulated board (a
// temporary card with the device's storage stack) and every frame is written out as a PNG.
#pragma once

#include <string>

namespace anim_tool {

// Writes DIR/frame_0000.png ... (one per frame of the section "default"); returns the exit
// status (0, or 1 with a message on stderr).
int decode_to_pngs(const std::string& anim_path, const std::string& dir);

} // namespace anim_tool
