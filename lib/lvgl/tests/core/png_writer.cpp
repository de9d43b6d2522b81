/*
 * Turns display frames into RGB bytes and writes them as PNG files through libpng; frame_to_rgb
 * produces the layout that write_png_rgb expects.
 */
#include "png_writer.h"

#include <png.h>
#include <stdio.h>

namespace coretest {

bool write_png_rgb(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb) {
    FILE* fp = fopen(path.c_str(), "wb");
    if (fp == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, so a failure in the later calls also
    // ends in this cleanup. The null checks come first because png_jmpbuf needs a valid structure.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; y++) {
        png_write_row(png, rgb.data() + (size_t)y * w * 3);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing writes out buffered data, so a full disk may show up only here.
    return fclose(fp) == 0;
}

std::vector<uint8_t> frame_to_rgb(const uint8_t* frame, int w, int h, int bpp, int scale) {
    std::vector<uint8_t> out((size_t)w * scale * h * scale * 3);
    for (int y = 0; y < h * scale; y++) {
        for (int x = 0; x < w * scale; x++) {
            // Integer division repeats the source pixels: at scale 8, columns 0 to 7 read pixel 0
            // and columns 8 to 15 read pixel 1.
            const uint8_t* p = frame + ((size_t)(y / scale) * w + x / scale) * bpp;
            uint8_t* o = out.data() + ((size_t)y * w * scale + x) * 3;
            if (bpp == 1) {
                o[0] = o[1] = o[2] = p[0];
            } else {
                o[0] = p[2];
                o[1] = p[1];
                o[2] = p[0];
            }
        }
    }
    return out;
}

} // namespace coretest
