// PNG files as 8-bit RGBA pictures (libpng).
#pragma once

#include <string>

#include "anim_encoder.h"

namespace anim_tool {

// Any PNG colour type and depth, converted to 8-bit RGBA.
bool read_png(const std::string& path, Picture* picture, std::string* error);
bool write_png(const std::string& path, const Picture& picture, std::string* error);

} // namespace anim_tool
