// PNG files to and from 8-bit RGBA pixels, through libpng.
#ifndef CORVINA_PNG_IO_H
#define CORVINA_PNG_IO_H

#include "image_format.h"

#include <string>

bool png_read_rgba(const std::string& path, RgbaImage* img, std::string* error);
bool png_write_rgba(const std::string& path, const RgbaImage& img, std::string* error);

#endif
