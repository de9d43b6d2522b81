/*
 * Reads and writes Pictures as PNG files through tool_files, asking for 4 channels both ways to
 * match the RGBA layout of Picture.
 */
#include "png_io.h"

#include <tool_files.h>

namespace anim_tool {

bool read_png(const std::string& path, Picture* picture, std::string* error) {
    return tool_files::read_png(path, 4, &picture->width, &picture->height, &picture->rgba, error);
}

bool write_png(const std::string& path, const Picture& picture, std::string* error) {
    return tool_files::write_png(path, 4, picture.width, picture.height, picture.rgba.data(),
                                 error);
}

} // namespace anim_tool
