/*
 * Turns the contents of the two panel models into PNG files. A change callback from a model leads
 * to a full render of that panel, a comparison with its previous picture and, if they differ, a
 * new file named by device time. The folder and scale are shared by both panels, so they are set
 * before the callbacks are registered.
 */
#include "board_frames.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <png.h>

#include <led_matrix_model.h>
#include <sim_cpu.h>
#include <ssd1320_model.h>

namespace {

struct Panel {
    const char* name;
    uint32_t width, height;
    std::vector<uint8_t> last; // RGB of the last picture written
};

std::string frames_dir;
uint32_t frames_scale = 1;
uint64_t frames_written;
// last starts empty, so the first render of a panel always differs from it and gets written.
Panel front = {"front", MODEL_LED_MATRIX_WIDTH, MODEL_LED_MATRIX_HEIGHT, {}};
Panel back = {"back", MODEL_SSD1320_WIDTH, MODEL_SSD1320_HEIGHT, {}};

bool write_png(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t width,
               uint32_t height) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, which then returns nonzero and takes
    // the cleanup path. The tests before it make sure that png exists before png_jmpbuf uses it.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; y++) {
        png_write_row(png, &rgb[(size_t)y * width * 3]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only at fclose, so its result decides success.
    return fclose(file) == 0;
}

// The picture of a panel enlarged: a pixel is a scale x scale cell.
std::vector<uint8_t> render(const Panel& panel, bool dots) {
    uint32_t s = frames_scale;
    uint32_t w = panel.width * s, h = panel.height * s;
    std::vector<uint8_t> out((size_t)w * h * 3, 0);
    double radius = s * 0.42;
    for (uint32_t y = 0; y < panel.height; y++) {
        for (uint32_t x = 0; x < panel.width; x++) {
            uint8_t rgb[3];
            if (dots) {
                model_led_matrix_pixel_rgb8(x, y, rgb);
            } else {
                rgb[0] = rgb[1] = rgb[2] = model_ssd1320_grey(x, y);
            }
            for (uint32_t j = 0; j < s; j++) {
                for (uint32_t i = 0; i < s; i++) {
                    // Distance from the middle of the cell to the middle of this output pixel.
                    // With a scale of 3 the radius is 1.26: the corners, at 1.41, stay black and
                    // the sides, at 1.0, are lit. At scales 1 and 2 the whole cell is filled.
                    double dx = i + 0.5 - s / 2.0, dy = j + 0.5 - s / 2.0;
                    if (dots && s > 2 && std::sqrt(dx * dx + dy * dy) > radius) {
                        continue;
                    }
                    uint8_t* p = &out[(((size_t)y * s + j) * w + (size_t)x * s + i) * 3];
                    p[0] = rgb[0];
                    p[1] = rgb[1];
                    p[2] = rgb[2];
                }
            }
        }
    }
    return out;
}

void picture(Panel& panel, bool dots) {
    std::vector<uint8_t> rgb = render(panel, dots);
    // The finished pictures are compared, so a model change that leaves the visible result the
    // same makes no file.
    if (rgb == panel.last) {
        return;
    }
    panel.last = rgb;
    std::string path = frames_dir + "/" + sim_board_frames_name(panel.name, sim_time_ns());
    if (!write_png(path, rgb, panel.width * frames_scale, panel.height * frames_scale)) {
        fprintf(stderr, "corvina-sim: cannot write %s\n", path.c_str());
        return;
    }
    frames_written++;
}

void front_changed(void*) {
    picture(front, true);
}

void back_changed(void*) {
    picture(back, false);
}

} // namespace

std::string sim_board_frames_name(const char* panel, uint64_t time_ns) {
    char name[64];
    // Whole milliseconds, then the remaining microseconds: 1234567890 ns gives 1234 and 567, and
    // the last 890 ns are dropped. The zero padding makes names of one panel sort by time up to
    // 99999999 ms.
    snprintf(name, sizeof(name), "%s_%08llu.%03llums.png", panel,
             (unsigned long long)(time_ns / 1000000ULL),
             (unsigned long long)(time_ns / 1000ULL % 1000ULL));
    return name;
}

bool sim_board_frames_start(const std::string& dir, uint32_t scale) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        return false;
    }
    frames_dir = dir;
    // A scale of 0 would give empty pictures, so it counts as 1.
    frames_scale = scale ? scale : 1;
    model_led_matrix_set_changed_callback(front_changed, nullptr);
    model_ssd1320_set_changed_callback(back_changed, nullptr);
    picture(front, true);
    picture(back, false);
    return true;
}

uint64_t sim_board_frames_written(void) {
    return frames_written;
}
