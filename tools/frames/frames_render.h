// The contact sheet and the animated GIF made from a folder of panel pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace frames_tool {

struct Moment {
    uint64_t time_ns = 0;
    std::string caption;
};

// One row a moment: its caption and the device times of the two pictures shown, then the front
// panel's picture beside the back panel's, both as they were at that time.
bool make_sheet(const std::string& dir, const std::vector<Moment>& moments,
                const std::string& font_path, const std::string& out, std::string* error);

// The whole run in compressed time: a frame every `step_ms` of device time shown for 100 ms
// (identical frames merged), both panels side by side, shrunk by `shrink` (1: as they are).
bool make_gif(const std::string& dir, uint32_t step_ms, int shrink, const std::string& font_path,
              const std::string& out, std::string* error);

} // namespace frames_tool
