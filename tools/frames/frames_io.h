// The panel pictures corvina-sim --frames writes: their names, device times and pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace frames_tool {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // width * height * 3
};

struct Shot {
    uint64_t time_ns = 0; // device time in the name
    std::string path;
};

// The pictures of one panel ("front" or "back") in DIR, oldest first.
std::vector<Shot> list_shots(const std::string& dir, const char* panel);
// Parses "front_00001234.567ms.png"; false for any other name.
bool parse_shot_name(const std::string& name, const char* panel, uint64_t* time_ns);
// The last shot at or before `time_ns` (the first one when all are later); null when none.
const Shot* shot_at(const std::vector<Shot>& shots, uint64_t time_ns);

bool read_png(const std::string& path, Picture* picture, std::string* error);
bool write_png(const std::string& path, const Picture& picture, std::string* error);

// Drawing on a picture.
void fill(Picture* picture, int x, int y, int w, int h, uint32_t rgb);
void blit(Picture* dst, const Picture& src, int x, int y);
// A picture scaled down by an integer factor (box filter).
Picture shrink(const Picture& src, int factor);

} // namespace frames_tool
