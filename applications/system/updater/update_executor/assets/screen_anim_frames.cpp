// Draws the frames of the screens' animations as PNGs, for corvina-anim:
//   screen-anim-frames KIND DIR   (KIND: spinner_front, spinner_back, wave_invitation)
// writes DIR/frame_0000.png ... and prints the number of frames.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

namespace {

struct Kind {
    const char* name;
    int width;
    int height;
    int frames;
};

constexpr Kind kKinds[] = {
    {"spinner_front", 8, 8, 8},
    {"spinner_back", 16, 16, 12},
    {"wave_invitation", 72, 16, 40},
};

constexpr double kPi = 3.14159265358979323846;

double clamp01(double v) {
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

// A ring whose bright head turns clockwise one step a frame, with a tail that fades behind it.
void draw_spinner(const Kind& kind, int frame, double radius, uint8_t* out) {
    // The centre lies between pixels when the size is even: a width of 8 gives 3.5, so the ring is
    // symmetric.
    const double cx = (kind.width - 1) / 2.0;
    const double cy = (kind.height - 1) / 2.0;
    const double head = 2.0 * kPi * frame / kind.frames;
    for (int y = 0; y < kind.height; y++) {
        for (int x = 0; x < kind.width; x++) {
            const double dx = x - cx;
            const double dy = y - cy;
            // Brightness falls linearly to zero within one pixel either side of the radius, which
            // smooths the ring's edge.
            const double ring = clamp01(1.0 - std::fabs(std::sqrt(dx * dx + dy * dy) - radius));
            // The swapped arguments measure the angle clockwise from the top, as y grows
            // downwards. Adding two full turns keeps the fmod argument positive, so the result is
            // always the distance behind the head, from 0 to just under one turn.
            double behind = std::fmod(head - std::atan2(dx, -dy) + 4.0 * kPi, 2.0 * kPi);
            const double tail = clamp01(1.0 - behind / (1.4 * kPi));
            // The tail reaches zero after 1.4 pi, or 70 % of a turn. The rest of the ring stays at
            // 12 %, and the head reaches 0.12 + 0.88 = 1.
            const double level = ring * (0.12 + 0.88 * tail);
            uint8_t* p = out + (y * kind.width + x) * 4;
            p[0] = p[1] = p[2] = (uint8_t)std::lround(255.0 * level);
            p[3] = 255;
        }
    }
}

// A band of light sweeping from left to right along a gentle wave; black stays black, so the
// picture adds onto what lies under it.
void draw_wave(const Kind& kind, int frame, uint8_t* out) {
    const double span = kind.width + 24.0;
    // For a width of 72 the centre runs from -12 to 84, so it starts and ends 12 pixels outside
    // the picture. Dividing by frames - 1 makes the last frame reach the end, and needs at least
    // two frames.
    const double centre = -12.0 + span * frame / (kind.frames - 1);
    for (int y = 0; y < kind.height; y++) {
        for (int x = 0; x < kind.width; x++) {
            const double wave_y = 7.5 + 4.0 * std::sin((x - centre) * 0.35);
            const double across = std::exp(-std::pow((y - wave_y) / 2.2, 2.0));
            const double along = std::exp(-std::pow((x - centre) / 9.0, 2.0));
            const double level = clamp01(across * along);
            uint8_t* p = out + (y * kind.width + x) * 4;
            p[0] = (uint8_t)std::lround(40.0 * level);
            p[1] = (uint8_t)std::lround(120.0 * level);
            p[2] = (uint8_t)std::lround(255.0 * level);
            p[3] = 255;
        }
    }
}

bool write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    // A libpng error in the calls below jumps back to this point. The file and the structures
    // still go through the shared cleanup.
    if (ok && setjmp(png_jmpbuf(png))) {
        ok = false;
    } else if (ok) {
        png_init_io(png, f);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; y++) {
            png_write_row(png, rgba.data() + y * width * 4);
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // fclose comes first so that the file is closed even after an error; its result also reports
    // data that could not be flushed.
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: screen-anim-frames spinner_front|spinner_back|"
                             "wave_invitation DIR\n");
        return 2;
    }
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds) {
        if (!std::strcmp(k.name, argv[1])) {
            kind = &k;
        }
    }
    if (!kind) {
        std::fprintf(stderr, "screen-anim-frames: unknown animation %s\n", argv[1]);
        return 2;
    }
    // One buffer serves all frames, because both drawing functions overwrite every pixel,
    // including alpha.
    std::vector<uint8_t> rgba((size_t)kind->width * kind->height * 4);
    for (int f = 0; f < kind->frames; f++) {
        if (!std::strcmp(kind->name, "wave_invitation")) {
            draw_wave(*kind, f, rgba.data());
        } else {
            // The radius leaves room for the ring's soft edge: 3 for the 8-pixel spinner and 7 for
            // the 16-pixel one.
            draw_spinner(*kind, f, kind->width / 2.0 - 1.0, rgba.data());
        }
        char name[32];
        std::snprintf(name, sizeof(name), "/frame_%04d.png", f);
        // The directory has to exist already, since opening a file doesn't create it.
        if (!write_png(argv[2] + std::string(name), kind->width, kind->height, rgba)) {
            std::fprintf(stderr, "screen-anim-frames: cannot write %s%s\n", argv[2], name);
            return 1;
        }
    }
    // Printed only once all frames are written, so a count on stdout means a complete set.
    std::printf("%d\n", kind->frames);
    return 0;
}
