// corvina-frames: picture names and times, the contact sheet's rows and the GIF's frames, from
// small panel pictures made here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <gif_lib.h>

#include "frames_io.h"
#include "frames_render.h"

namespace {

using namespace frames_tool;

// Each test gets a folder of its own name, emptied first, so pictures left by an earlier run
// cannot be listed as shots of this one.
std::string test_dir() {
    const char* tmp = std::getenv("VELA_TEST_TMP");
    std::string dir = std::string(tmp ? tmp : "/tmp") + "/corvina_frames_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Makes a one-colour picture, with the colour given as 0xRRGGBB. The buffer gets its three bytes a
// pixel before fill draws into it.
Picture flat(int w, int h, uint32_t rgb) {
    Picture p;
    p.width = w;
    p.height = h;
    p.rgb.assign((size_t)w * h * 3, 0);
    fill(&p, 0, 0, w, h, rgb);
    return p;
}

// The time is the text used in the file name, milliseconds with eight digits before the point and
// three after. A failed ASSERT here leaves only this helper; the test that called it runs on.
void put(const std::string& dir, const char* panel, const char* time, const Picture& p) {
    std::string error;
    ASSERT_TRUE(write_png(dir + "/" + panel + "_" + time + "ms.png", p, &error)) << error;
}

// Packs the pixel as 0xRRGGBB, so it can be compared directly with the colours given to flat. The
// caller must keep x and y inside the picture.
uint32_t pixel(const Picture& p, int x, int y) {
    const uint8_t* q = &p.rgb[((size_t)y * p.width + x) * 3];
    return (uint32_t)q[0] << 16 | (uint32_t)q[1] << 8 | q[2];
}

// Front pictures 72 x 16, back 160 x 80: red then green in front, blue then white at the back.
std::string two_changes() {
    const std::string dir = test_dir();
    put(dir, "front", "00000000.000", flat(72, 16, 0xFF0000));
    put(dir, "front", "00001000.500", flat(72, 16, 0x00FF00));
    put(dir, "back", "00000000.000", flat(160, 80, 0x0000FF));
    put(dir, "back", "00002000.000", flat(160, 80, 0xFFFFFF));
    return dir;
}

} // namespace

TEST(CorvinaFrames, NamesGiveDeviceTimesAndOthersAreRefused) {
    // The name holds milliseconds with three decimals, so 1234.567 becomes 1234567000 ns. The
    // refused names each break one thing: the panel, the number of digits, the decimal point, the
    // ending or a digit.
    struct Case {
        const char* name;
        bool ok;
        uint64_t ns;
    } cases[] = {
        {"front_00001234.567ms.png", true, 1234567000ULL},
        {"front_00000000.000ms.png", true, 0},
        {"front_99999999.999ms.png", true, 99999999999000ULL},
        {"back_00001234.567ms.png", false, 0},
        {"front_0001234.567ms.png", false, 0},
        {"front_00001234x567ms.png", false, 0},
        {"front_00001234.567ms.pnh", false, 0},
        {"front_0000a234.567ms.png", false, 0},
    };
    for (const Case& c : cases) {
        uint64_t ns = 7;
        EXPECT_EQ(parse_shot_name(c.name, "front", &ns), c.ok) << c.name;
        // The time is compared only for accepted names; the test asks nothing of the output after
        // a refusal.
        if (c.ok) {
            EXPECT_EQ(ns, c.ns) << c.name;
        }
    }
}

TEST(CorvinaFrames, ThePictureAtATimeIsTheLastOneBeforeIt) {
    const std::string dir = two_changes();
    // This picture is written after the one for 1000.5 ms, so the answers below cannot rest on the
    // order of creation.
    put(dir, "front", "00000500.000", flat(72, 16, 0x0000FF));
    std::filesystem::create_directories(dir + "/front_00000600.000ms.png.d"); // not a picture
    const std::vector<Shot> shots = list_shots(dir, "front");
    // This must stop the test on failure, since the lines below dereference what shot_at returns,
    // and that is null for an empty list.
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shot_at(shots, 0)->time_ns, 0u);
    // The two checks around 500 ms pin the boundary: one nanosecond earlier still shows the first
    // picture, and the exact time already shows the new one. Past the last picture, the last one
    // stays.
    EXPECT_EQ(shot_at(shots, 499999999)->time_ns, 0u);
    EXPECT_EQ(shot_at(shots, 500000000)->time_ns, 500000000u);
    EXPECT_EQ(shot_at(shots, 1000499999)->time_ns, 500000000u);
    EXPECT_EQ(shot_at(shots, 5000000000ULL)->time_ns, 1000500000u);
    EXPECT_EQ(shot_at({}, 0), nullptr);
}

TEST(CorvinaFrames, SheetRowsShowBothPanelsAsTheyWereAtEachMoment) {
    const std::string dir = two_changes();
    const std::string out = dir + "/sheet.png";
    std::string error;
    // At 500 ms neither panel has changed yet, so the row is red and blue. By 3000 ms both
    // changes, at 1000.5 and 2000 ms, have happened, so it is green and white.
    ASSERT_TRUE(make_sheet(dir, {{500000000, "early"}, {3000000000ULL, "late"}},
                           "/usr/share/fonts/X11/misc/9x15.pcf.gz", out, &error))
        << error;
    Picture sheet;
    ASSERT_TRUE(read_png(out, &sheet, &error)) << error;
    // Margins of 16 and a 16 gap between the panels; rows of caption (15 + 8) and panels (80)
    // plus 16.
    EXPECT_EQ(sheet.width, 16 + 72 + 16 + 160 + 16);
    // One row is 119 pixels, so two rows and the top margin make a height of 254.
    const int row = 15 + 8 + 80 + 16;
    EXPECT_EQ(sheet.height, 16 + 2 * row);
    const int panels_y = 16 + 15 + 8;
    // Front centred on the back's height; the back to its right.
    EXPECT_EQ(pixel(sheet, 16 + 36, panels_y + 40), 0xFF0000u);
    EXPECT_EQ(pixel(sheet, 16 + 72 + 16 + 80, panels_y + 40), 0x0000FFu);
    EXPECT_EQ(pixel(sheet, 16 + 36, row + panels_y + 40), 0x00FF00u);
    EXPECT_EQ(pixel(sheet, 16 + 72 + 16 + 80, row + panels_y + 40), 0xFFFFFFu);
    // Captions are drawn: some caption pixels differ from the background.
    int ink = 0;
    // Scans the 15 pixel rows of the first caption and takes the colour at (2, 2), inside the
    // margin, as the background. The low threshold keeps the check independent of the exact glyph
    // shapes.
    for (int x = 16; x < sheet.width; x++) {
        for (int y = 16; y < 16 + 15; y++) {
            ink += pixel(sheet, x, y) != pixel(sheet, 2, 2) ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 50);
    // A folder that does not exist has to be reported as a failure, not drawn as an empty sheet.
    EXPECT_FALSE(make_sheet(dir + "/none", {{0, "x"}}, "/usr/share/fonts/X11/misc/9x15.pcf.gz", out,
                            &error));
}

TEST(CorvinaFrames, GifFramesFollowTheChangesInCompressedTime) {
    const std::string dir = two_changes();
    const std::string out = dir + "/run.gif";
    std::string error;
    ASSERT_TRUE(make_gif(dir, 1000, 2, "/usr/share/fonts/X11/misc/9x15.pcf.gz", out, &error))
        << error;
    int code = 0;
    GifFileType* gif = DGifOpenFileName(out.c_str(), &code);
    ASSERT_NE(gif, nullptr);
    // DGifOpenFileName reads only the start of the file. The images and the extension blocks
    // tested below are there only after DGifSlurp.
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    // (16 + 72 + 16 + 160 + 16) / 2 wide; one frame a second from 0 to 3 s (the last picture
    // at 2 s, plus one second): 0, 1, 2, 3.
    EXPECT_EQ(gif->SWidth, 140);
    EXPECT_EQ(gif->ImageCount, 4);
    GraphicsControlBlock gcb;
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, 0, &gcb), GIF_OK);
    // GIF delays count hundredths of a second: 10 is the 100 ms of an ordinary frame, and the 210
    // expected of the last one is 2.1 s.
    EXPECT_EQ(gcb.DelayTime, 10);
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, 3, &gcb), GIF_OK);
    EXPECT_EQ(gcb.DelayTime, 210); // the end stays up a little longer
    DGifCloseFile(gif, &code);
}
