// A QR code drawn by the widget decodes back to its text with zbarimg (an independent reader).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "core_test_support.h"
#include "png_writer.h"

using coretest::Fixture;

namespace {

std::string tmp_dir() {
    const char* t = getenv("VELA_TEST_TMP");
    std::string dir = std::string(t != nullptr ? t : "/tmp") + "/lvgl_core_qr";
    std::string cmd = "mkdir -p '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    return dir;
}

// Only standard output is captured and the exit status is dropped, so a command that cannot start
// or prints nothing yields an empty string, which then fails the caller's text comparison.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

} // namespace

TEST(CoreQrCode, DecodesWithZbarOnBothFormats) {
    struct Case {
        lv_color_format_t cf;
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {LV_COLOR_FORMAT_RGB888, "https://example.com/corvina?update=1", "qr_rgb888.png"},
        {LV_COLOR_FORMAT_L8, "CORVINA-UPDATER 42", "qr_l8.png"},
    };
    std::string dir = tmp_dir();
    for (const Case& c : cases) {
        Fixture f(80, 80, c.cf);
        // The code covers 74 of the 80 px, so centring leaves 3 px on each side; the white bottom
        // layer is meant to give it the light margin that readers look for.
        lv_obj_set_style_bg_color(lv_layer_bottom(), lv_color_white(), 0);
        lv_obj_t* qr = lv_qrcode_create(lv_screen_active());
        lv_qrcode_set_size(qr, 74);
        // The size has to be set first, because whether the text fits depends on it.
        ASSERT_EQ(lv_qrcode_set_data(qr, c.text), LV_RESULT_OK);
        lv_obj_center(qr);
        f.refresh();
        std::string path = dir + "/" + c.name;
        // Each pixel is enlarged 4 times, so the image is 320 x 320; the scale passed to
        // frame_to_rgb must match the factor in both dimensions.
        ASSERT_TRUE(coretest::write_png_rgb(
            path, 80 * 4, 80 * 4, coretest::frame_to_rgb(f.buf.data(), 80, 80, (int)f.bpp, 4)));
        std::string out = run("zbarimg --raw -q '" + path + "'");
        // zbarimg ends its result with a line break that is not part of the encoded text; the
        // empty check comes first because back() needs at least one character.
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
            out.pop_back();
        }
        EXPECT_EQ(out, c.text) << c.name;
    }
}

TEST(CoreQrCode, TooLongDataFails) {
    Fixture f(40, 40, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* qr = lv_qrcode_create(lv_screen_active());
    lv_qrcode_set_size(qr, 30);
    // Version 2 needs 25 + 8 modules: more than 30 px.
    EXPECT_EQ(lv_qrcode_set_data(qr, "this text needs more modules than 30 px hold"),
              LV_RESULT_INVALID);
}
