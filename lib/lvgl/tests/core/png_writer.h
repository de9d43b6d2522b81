// Writes 8-bit grey or RGB pictures as PNG files (for people and for zbarimg).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace coretest {

// rgb: w * h * 3 bytes R, G, B; false on failure.
bool write_png_rgb(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb);
// Copies a display frame (RGB888 B,G,R or L8) into R,G,B bytes, each pixel scale x scale.
std::vector<uint8_t> frame_to_rgb(const uint8_t* frame, int w, int h, int bpp, int scale);

} // namespace coretest
