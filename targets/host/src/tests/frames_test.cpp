// Pictures of the displays: taken from the panel models while the real services draw, written as
// PNG files named by panel and device time, LED pixels as round dots and OLED pixels as squares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <png.h>
#include <unistd.h>

#include <back_display/back_display.h>
#include <core/kernel.h>
#include <core/record.h>
#include <core/thread.h>
#include <model_gpio.h>
#include <spi_model.h>
#include <ssd1320_model.h>
#include <vela_hal_spi.h>

#include "board_frames.h"
#include "front_display_board.h"
#include "test_bytes.h"

namespace {

// A decoded picture, three bytes per pixel, rows from top to bottom without padding.
struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(uint32_t x, uint32_t y) const {
        return &rgb[((size_t)y * width + x) * 3];
    }
};

// libpng leaves through longjmp on an error; the caller owns the file.
bool read_png_file(FILE* file, Image* image) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    image->width = png_get_image_width(png, info);
    image->height = png_get_image_height(png, info);
    // Any other colour type skips the rows and returns false, since the buffer is sized for three
    // bytes per pixel.
    bool rgb = png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB;
    image->rgb.resize((size_t)image->width * image->height * 3);
    for (uint32_t y = 0; rgb && y < image->height; y++) {
        png_read_row(png, &image->rgb[(size_t)y * image->width * 3], nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return rgb;
}

// A file that cannot be opened gives an empty 0 x 0 image and no failure here; the callers' width
// checks catch it.
Image read_png(const std::string& path) {
    Image image;
    FILE* file = fopen(path.c_str(), "rb");
    if (file) {
        bool ok = read_png_file(file, &image);
        fclose(file);
        EXPECT_TRUE(ok) << path;
    }
    return image;
}

// Removes what an earlier run left but does not create the folder, so sim_board_frames_start has
// to. The process id keeps test processes running side by side apart.
std::string fresh_dir() {
    const char* root = getenv("VELA_TEST_TMP");
    std::string dir = std::string(root ? root : "/tmp") + "/frames_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    return dir;
}

std::vector<std::string> files(const std::string& dir, const std::string& panel) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (name.rfind(panel + "_", 0) == 0) {
            out.push_back(name);
        }
    }
    // Directory order is unspecified; thanks to the zero-padded times, sorting by name puts the
    // oldest picture first and the newest last.
    std::sort(out.begin(), out.end());
    return out;
}

// Light of a PWM value as the picture stores it (screen gamma 2.2).
uint8_t encoded(uint16_t pwm) {
    // Full scale 65535 gives 255, 0 gives 0, and half scale 32768 gives 186.
    return (uint8_t)std::lround(255.0 * std::pow(pwm / 65535.0, 1.0 / 2.2));
}

} // namespace

TEST(Frames, NamesCarryThePanelAndTheDeviceTime) {
    // The remaining 890 ns are cut off; rounding would have given .568.
    EXPECT_EQ(sim_board_frames_name("front", 1234567890ULL), "front_00001234.567ms.png");
    EXPECT_EQ(sim_board_frames_name("back", 0), "back_00000000.000ms.png");
}

// Starts the pictures before the display services, so the first files show dark panels at time 0.
// Then one known frame is drawn on each panel, and the newest file is compared pixel by pixel with
// values worked out from that frame.
TEST(Frames, EachPanelIsWrittenWhenItChangesFromWhatItsModelShows) {
    const std::string dir = fresh_dir();
    const uint32_t scale = 6;
    std::vector<uint8_t> front_frame = front_test::random_frame(3);
    // One byte per pixel, 12800 in all.
    std::vector<uint8_t> back_frame = vela_test_data::pseudo_random(160 * 80, 4);
    std::vector<std::string> first_front, first_back;
    front_test::run([&] {
        vela_hal_spi_config_init_early();
        model_ssd1320_power_on();
        ASSERT_TRUE(sim_board_frames_start(dir, scale));
        // Listed before any service runs, so only the pictures written by the start call itself
        // can be there.
        first_front = files(dir, "front");
        first_back = files(dir, "back");
        FrontDisplaySrv* front = front_test::start(true);
        VelaThread* thread =
            vela_thread_alloc_ex("BackDisplaySrv", 4096, back_display_srv, nullptr);
        vela_thread_start(thread);
        auto* back = static_cast<BackDisplaySrv*>(vela_record_open(RECORD_BACK_DISPLAY));
        vela_delay_ms(50);
        front_display_draw(front, front_frame.data());
        back_display_draw(back, back_frame.data());
        // Leaves device time for the drawn frames to reach the panel models before the run ends.
        vela_delay_ms(50);
    });
    // The first pictures at time 0: both panels dark.
    EXPECT_EQ(first_front, (std::vector<std::string>{"front_00000000.000ms.png"}));
    EXPECT_EQ(first_back, (std::vector<std::string>{"back_00000000.000ms.png"}));
    Image dark = read_png(dir + "/" + first_back[0]);
    ASSERT_EQ(dark.width, 160 * scale);
    // Every byte of the picture must be zero.
    EXPECT_EQ(std::count(dark.rgb.begin(), dark.rgb.end(), 0), (long)dark.rgb.size());

    std::vector<std::string> front_files = files(dir, "front");
    // The opening picture and at least one later; how many lie between is left open.
    ASSERT_GE(front_files.size(), 2U);
    Image f = read_png(dir + "/" + front_files.back());
    ASSERT_EQ(f.width, 72 * scale);
    ASSERT_EQ(f.height, 16 * scale);
    size_t bad = 0;
    for (uint32_t y = 0; y < 16; y++) {
        for (uint32_t x = 0; x < 72; x++) {
            // A row of the frame is 72 * 3 = 216 bytes.
            const uint8_t* px = &front_frame[y * 216 + x * 3];
            // At scale 6 the dot radius is 2.52. The sample at offset 3,3 lies 0.71 from the
            // middle of its cell and must be lit; the one at 0,0 lies 3.54 away and must be black,
            // which proves that the pixel is a dot.
            const uint8_t* centre = f.at(x * scale + scale / 2, y * scale + scale / 2);
            const uint8_t* corner = f.at(x * scale, y * scale);
            // The frame holds blue first and red last while the PNG holds red first, so the
            // indices run backwards.
            uint8_t want[3] = {encoded(front_test::expected_pwm(px[2], 100)),
                               encoded(front_test::expected_pwm(px[1], 100)),
                               encoded(front_test::expected_pwm(px[0], 100))};
            if (centre[0] != want[0] || centre[1] != want[1] || centre[2] != want[2] ||
                corner[0] != 0 || corner[1] != 0 || corner[2] != 0) {
                bad++;
            }
        }
    }
    EXPECT_EQ(bad, 0U);

    // The grey-scale table of the start-up sequence, GS0..GS15.
    const uint8_t gs[16] = {0,    0x02, 0x04, 0x07, 0x0A, 0x0E, 0x12, 0x16,
                            0x1B, 0x1F, 0x24, 0x29, 0x2F, 0x34, 0x3A, 0x3F};
    std::vector<std::string> back_files = files(dir, "back");
    ASSERT_GE(back_files.size(), 2U);
    Image b = read_png(dir + "/" + back_files.back());
    ASSERT_EQ(b.width, 160 * scale);
    ASSERT_EQ(b.height, 80 * scale);
    bad = 0;
    for (uint32_t y = 0; y < 80; y++) {
        for (uint32_t x = 0; x < 160; x++) {
            // The upper four bits of the byte pick the table entry, which is scaled so that 0x3F
            // becomes 255. A byte of 0x9C picks entry 9, 0x1F, and 31 * 255 / 63 gives 125.
            uint8_t want = (uint8_t)(gs[back_frame[y * 160 + x] >> 4] * 255U / 0x3FU);
            const uint8_t* corner = b.at(x * scale, y * scale);
            // The opposite corner of the same cell; with both corners at full value the pixel is a
            // filled square, not a dot.
            const uint8_t* far = b.at(x * scale + scale - 1, y * scale + scale - 1);
            if (corner[0] != want || corner[1] != want || corner[2] != want || far[0] != want) {
                bad++;
            }
        }
    }
    EXPECT_EQ(bad, 0U);
}
