/*
 * Decodes and encodes PNG pictures with libpng's simplified API and moves whole files between disk
 * and memory. Each public function returns false after putting a message in *error. Pixels are
 * tightly packed rows, and the caller's channel count selects their layout. Only write_file goes
 * through a temporary file.
 */
#include "tool_files.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace tool_files {

namespace {

// Every count other than 4 is treated as RGB.
png_uint_32 png_format(int channels) {
    return channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
}

} // namespace

bool read_png(const std::string& path, int channels, uint32_t* width, uint32_t* height,
              std::vector<uint8_t>* pixels, std::string* error) {
    png_image image;
    // libpng requires a zeroed structure with the version set before the first call.
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = path + ": " + image.message;
        return false;
    }
    image.format = png_format(channels);
    *width = image.width;
    *height = image.height;
    // PNG_IMAGE_SIZE depends on the format, so the format must be set first.
    pixels->assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr)) {
        *error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

bool write_png(const std::string& path, int channels, uint32_t width, uint32_t height,
               const uint8_t* pixels, std::string* error) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = png_format(channels);
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, nullptr)) {
        *error = path + ": " + image.message;
        return false;
    }
    return true;
}

bool read_file(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot open";
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool write_file(const std::string& path, const void* data, size_t size, std::string* error) {
    // The process id keeps two runs writing the same target apart.
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) {
        *error = path + ": cannot create";
        return false;
    }
    bool ok = fwrite(data, 1, size, f) == size;
    // Closing flushes the buffer, so a full disk may show only here. fclose stands first so that
    // it runs even after a short write.
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        *error = path + ": write failed";
        return false;
    }
    return true;
}

} // namespace tool_files
