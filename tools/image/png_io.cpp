/*
 * Reads and writes RGBA pixels through the shared PNG helpers; reading leaves the image's
 * preferred palette alone.
 */
#include "png_io.h"

#include <tool_files.h>

bool png_read_rgba(const std::string& path, RgbaImage* img, std::string* error) {
    return tool_files::read_png(path, 4, &img->w, &img->h, &img->rgba, error);
}

bool png_write_rgba(const std::string& path, const RgbaImage& img, std::string* error) {
    return tool_files::write_png(path, 4, img.w, img.h, img.rgba.data(), error);
}
