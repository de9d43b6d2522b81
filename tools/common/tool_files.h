// Files of the host tools: PNG pictures as 8-bit pixels (libpng) and whole files read or written
// in one step. Errors are "PATH: what went wrong".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tool_files {

// Any PNG colour type and depth, converted to 3 (RGB) or 4 (RGBA) channels per pixel.
bool read_png(const std::string& path, int channels, uint32_t* width, uint32_t* height,
              std::vector<uint8_t>* pixels, std::string* error);
bool write_png(const std::string& path, int channels, uint32_t width, uint32_t height,
               const uint8_t* pixels, std::string* error);

bool read_file(const std::string& path, std::vector<uint8_t>* out, std::string* error);
// Written beside the target and renamed, so a failed run leaves no partial output.
bool write_file(const std::string& path, const void* data, size_t size, std::string* error);

} // namespace tool_files
