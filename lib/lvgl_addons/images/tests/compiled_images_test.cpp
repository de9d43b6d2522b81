// Images through the graphics library's binary decoder: the compiled-in descriptors decode to
// their text-art sources, and every colour format corvina-image writes decodes to the picture
// it was made from.
#include "image_art.h"
#include "image_format.h"
#include "lv_images_compiled.h"
#include "png_io.h"
#include "stdio_fs_driver.h"
#include "tool_test_support.h"

#include "draw/lv_image_decoder.h"
#include "lvgl.h"

#include <gtest/gtest.h>

namespace {

using namespace tool_test;

// The library is started and the stdio driver registered once for the suite. The driver serves the
// tests that decode from a path; descriptors in memory do not need it.
class LibraryImages : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        lv_init();
        stdio_fs_driver_register('C');
    }
};

// Every decoded row, whether the decoder gives the whole image or line by line.
std::vector<Bytes> decoded_rows(const void* src, lv_image_header_t* header, uint8_t* cf) {
    lv_image_decoder_dsc_t dsc{};
    std::vector<Bytes> rows;
    // A refused image yields no rows and leaves `header` and `cf` as the caller set them, so the
    // caller's check of the row count fails too.
    if (lv_image_decoder_open(&dsc, src, nullptr) != LV_RESULT_OK) {
        ADD_FAILURE() << "the decoder refused the image";
        return rows;
    }
    *header = dsc.header;
    if (dsc.decoded) {
        const lv_draw_buf_t* d = dsc.decoded;
        *cf = (uint8_t)d->header.cf;
        // Rounds up to whole bytes and leaves out the stride padding: 12 pixels of 1 bit take (12
        // + 7) / 8 = 2 bytes.
        uint32_t bytes = (d->header.w * lv_color_format_get_bpp((lv_color_format_t)*cf) + 7) / 8;
        for (uint32_t y = 0; y < d->header.h; y++) {
            const uint8_t* row = d->data + (size_t)y * d->header.stride;
            rows.emplace_back(row, row + bytes);
        }
    } else {
        lv_area_t full = {0, 0, (int32_t)dsc.header.w - 1, (int32_t)dsc.header.h - 1};
        // LV_COORD_MIN marks that no line has been read yet; the decoder then moves `line` on with
        // each call until it runs past the full area.
        lv_area_t line = {0, LV_COORD_MIN, 0, LV_COORD_MIN};
        while (lv_image_decoder_get_area(&dsc, &full, &line) == LV_RESULT_OK) {
            const lv_draw_buf_t* d = dsc.decoded;
            *cf = (uint8_t)d->header.cf;
            uint32_t bytes =
                (dsc.header.w * lv_color_format_get_bpp((lv_color_format_t)*cf) + 7) / 8;
            // The row is copied at once, since the next call may reuse the decoder's buffer.
            rows.emplace_back(d->data, d->data + bytes);
            // Stops one row past the height, so a decoder that never reports the end can't loop
            // for ever, and the surplus row still makes the count wrong.
            if ((uint32_t)rows.size() > dsc.header.h) {
                break;
            }
        }
    }
    // Closing releases the decoder's buffers, which is why the rows are copies.
    lv_image_decoder_close(&dsc);
    return rows;
}

// The bytes the library keeps for one source pixel in the decoded format.
Bytes expected_pixel(uint8_t decoded_cf, uint8_t file_cf, const uint8_t* rgba) {
    // The input is in R, G, B, A order, while the colour formats below are stored with blue first.
    uint8_t r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3];
    switch (decoded_cf) {
    case LV_COLOR_FORMAT_ARGB8888:
        return {b, g, r, a};
    case LV_COLOR_FORMAT_XRGB8888:
        return {b, g, r, 0xFF};
    case LV_COLOR_FORMAT_RGB888:
        return {b, g, r};
    case LV_COLOR_FORMAT_RGB565: {
        // For example r = 24, g = 40, b = 5 gives 3 << 11 | 10 << 5 | 0 = 0x1940, stored low byte
        // first as 40 19.
        uint16_t v = (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        return {(uint8_t)v, (uint8_t)(v >> 8)};
    }
    case LV_COLOR_FORMAT_L8:
        // The weights add up to 256, so a grey pixel keeps its value exactly.
        return {(uint8_t)((77 * r + 151 * g + 28 * b) >> 8)};
    case LV_COLOR_FORMAT_A8: {
        // The alpha is rounded to a level the file can hold and then spread over 0 to 255 again.
        // With 2 bits, 100 becomes (300 + 127) / 255 = level 1, which decodes as 85.
        uint32_t bpp = image_cf_bpp(file_cf), max = (1u << bpp) - 1;
        uint32_t level = (a * max + 127) / 255;
        return {(uint8_t)(level * 255 / max)};
    }
    }
    ADD_FAILURE() << "unexpected decoded format " << (int)decoded_cf;
    return {};
}

// Builds each expected row from the source picture in the format the decoder chose, which may
// differ from the file's. The row count is asserted first because the loop indexes `rows` by the
// picture's height.
void expect_decodes_to(const void* src, uint8_t file_cf, const RgbaImage& picture) {
    lv_image_header_t header{};
    uint8_t cf = 0;
    std::vector<Bytes> rows = decoded_rows(src, &header, &cf);
    ASSERT_EQ(picture.h, rows.size());
    EXPECT_EQ(picture.w, header.w);
    for (uint32_t y = 0; y < picture.h; y++) {
        Bytes want;
        for (uint32_t x = 0; x < picture.w; x++) {
            Bytes p = expected_pixel(cf, file_cf, &picture.rgba[((size_t)y * picture.w + x) * 4]);
            want.insert(want.end(), p.begin(), p.end());
        }
        EXPECT_EQ(want, rows[y]) << "row " << y;
    }
}

TEST_F(LibraryImages, CompiledInImagesDecodeToTheirArt) {
    const struct {
        const lv_image_dsc_t* image;
        const char* art;
        uint8_t cf;
        uint32_t w, stride;
    } images[] = {
        {&I_install_back_12x12, "I_install_back_12x12.txt", LV_COLOR_FORMAT_I1, 12, 2},
        {&I_error_back_11x11, "I_error_back_11x11.txt", LV_COLOR_FORMAT_I1, 11, 2},
        {&I_load_error_9x9, "I_load_error_9x9.txt", LV_COLOR_FORMAT_I1, 9, 2},
        {&I_error_front_8x8, "I_error_front_8x8.txt", LV_COLOR_FORMAT_I4, 8, 4},
    };
    for (const auto& i : images) {
        SCOPED_TRACE(i.art);
        EXPECT_EQ(LV_IMAGE_HEADER_MAGIC, i.image->header.magic);
        EXPECT_EQ(i.cf, i.image->header.cf);
        EXPECT_EQ(i.w, i.image->header.w);
        // The images are square, so the table's width serves for the height as well.
        EXPECT_EQ(i.w, i.image->header.h);
        EXPECT_EQ(i.stride, i.image->header.stride);
        uint32_t palette = i.cf == LV_COLOR_FORMAT_I1 ? 2 : 16;
        // Palette entries take four bytes and come on top of the pixel rows: 2 * 4 + 2 * 12 = 32
        // bytes for the 12x12 image, 16 * 4 + 4 * 8 = 96 for the 8x8 one.
        EXPECT_EQ(palette * 4 + i.stride * i.w, i.image->data_size);
        RgbaImage art;
        std::string error;
        ASSERT_TRUE(image_art_parse(read_text(std::string(IMAGE_ART) + "/" + i.art), &art, &error))
            << error;
        expect_decodes_to(i.image, i.cf, art);
    }
}

// Pictures each format keeps exactly (alpha levels and RGB565 colours it can hold).
RgbaImage picture_for(const std::string& cf) {
    RgbaImage img;
    img.w = 10;
    img.h = 6;
    for (uint32_t y = 0; y < img.h; y++) {
        for (uint32_t x = 0; x < img.w; x++) {
            // At 10 by 6 pixels the values stay within a byte: red reaches 216, green 200 and blue
            // 45. The 60 pixels can't exceed the 256 colours of an I8 palette.
            uint8_t r = (uint8_t)(x * 24), g = (uint8_t)(y * 40), b = (uint8_t)((x * y) % 256);
            uint8_t a = 255;
            if (cf == "I1") {
                r = g = b = (x + y) % 2 ? 255 : 0;
            } else if (cf == "I2") {
                // Four reds from 0 to 240, the first of them fully transparent, fill the four
                // entries of a 2-bit palette.
                r = (uint8_t)((x % 4) * 80);
                g = b = 0;
                a = x % 4 == 0 ? 0 : 255;
            } else if (cf == "I4") {
                // x + y reaches 14 at most, which makes 15 colours and fits a 16-entry palette.
                r = (uint8_t)((x + y) % 16 * 16);
                g = b = 7;
            } else if (cf == "ARGB8888") {
                a = (uint8_t)(x * 25 + y);
            } else if (cf[0] == 'A') {
                // "ARGB8888" also begins with 'A', so its branch has to come before this one,
                // which is left with the alpha-only formats.
                a = (uint8_t)((x * 7 + y * 31) % 256);
            } else if (cf == "L8") {
                r = g = b = (uint8_t)(x * 20 + y);
            }
            img.rgba.insert(img.rgba.end(), {r, g, b, a});
        }
    }
    return img;
}

// Each format is decoded twice from the same bytes, once as a file path and once as a descriptor
// in memory, and both must match the source picture.
TEST_F(LibraryImages, EveryColourFormatRoundTripsThroughTheDecoder) {
    std::string dir = scratch_dir("libimage");
    for (const char* cf : {"I1", "I2", "I4", "I8", "A1", "A2", "A4", "A8", "L8", "RGB565", "RGB888",
                           "ARGB8888", "XRGB8888"}) {
        SCOPED_TRACE(cf);
        RgbaImage picture = picture_for(cf);
        std::string error;
        ASSERT_TRUE(png_write_rgba(dir + "/p.png", picture, &error)) << error;
        // The library's own decoder takes the suffix "bin"; the layout is the same.
        RunResult r = run(dir, std::string(CORVINA_IMAGE) + " --cf " + cf + " -o " +
                                   q(dir + "/p.image") + " " + q(dir + "/p.png") + " && mv " +
                                   q(dir + "/p.image") + " " + q(dir + "/p.bin"));
        // The commands are joined with &&, so a failed conversion skips the move and its status is
        // the one seen here.
        ASSERT_EQ(0, r.status) << r.err;
        ImageCf file_cf;
        ASSERT_TRUE(image_cf_from_name(cf, &file_cf));
        std::string path = dir + "/p.bin";
        expect_decodes_to(path.c_str(), file_cf, picture);

        // The same bytes as a descriptor in memory, as the C output lays them out.
        Bytes file = read_bytes(path);
        // The header takes 12 bytes; a shorter file would break the indexing below and wrap the
        // data size.
        ASSERT_GT(file.size(), 12u);
        lv_image_dsc_t dsc{};
        dsc.header.magic = file[0];
        dsc.header.cf = file[1];
        // The 16-bit fields are stored low byte first: a width of 10 is the bytes 10 and 0.
        dsc.header.flags = (uint32_t)(file[2] | file[3] << 8);
        dsc.header.w = (uint32_t)(file[4] | file[5] << 8);
        dsc.header.h = (uint32_t)(file[6] | file[7] << 8);
        dsc.header.stride = (uint32_t)(file[8] | file[9] << 8);
        dsc.data_size = (uint32_t)file.size() - 12;
        // The descriptor points into `file` and owns nothing, so `file` has to live until the
        // decoding is done.
        dsc.data = file.data() + 12;
        expect_decodes_to(&dsc, file_cf, picture);
    }
}

} // namespace
