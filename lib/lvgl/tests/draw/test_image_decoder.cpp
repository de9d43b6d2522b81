// The image decoder list and the binary decoder: headers, every colour format through files and
// descriptors, the accepted suffix, and the refusals with their warnings.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "draw_test_support.h"

namespace {

// The tests build image files byte by byte, here with a 12-byte little-endian header, and compare
// the decoded pixels with values worked out by hand. Files go onto an in-memory drive, while
// descriptors point straight at the payload. The fixture's decode opens a source, gathers its rows
// without padding and closes it; an empty result stands for a refused open. The last tests change
// the decoder list itself, to see which decoder answers for a path. After each test the fixture
// checks for files left open and heap not given back.
std::vector<uint8_t> header(uint8_t cf, uint16_t w, uint16_t h, uint16_t stride, uint16_t flags = 0,
                            uint8_t magic = LV_IMAGE_HEADER_MAGIC) {
    return {magic,
            cf,
            (uint8_t)flags,
            (uint8_t)(flags >> 8),
            (uint8_t)w,
            (uint8_t)(w >> 8),
            (uint8_t)h,
            (uint8_t)(h >> 8),
            (uint8_t)stride,
            (uint8_t)(stride >> 8),
            0,
            0};
}

// The first vector is taken by value, so the append works on a copy and the caller's data stays as
// it was.
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class BinDecoder : public ::testing::Test {
  protected:
    void SetUp() override {
        // Measured before anything is initialised, so that the comparison in TearDown covers all
        // that the layers and the test allocate.
        heap_before = drawtest::heap_in_use();
        lv_fs_init();
        lv_image_decoder_init(0, 0);
        lv_bin_decoder_init();
        fs.install('C', 0);
    }
    void TearDown() override {
        EXPECT_EQ(fs.open_now, 0);
        // The heap can only be compared once both layers are down, as their lists and registered
        // decoders hold memory until then. Decoders that a test creates and does not delete are
        // released here too.
        lv_image_decoder_deinit();
        lv_fs_deinit();
        EXPECT_EQ(drawtest::heap_in_use(), heap_before); // nothing left behind
    }
    // Every decoded row of `src` as the decoder hands it out (whole or line by line).
    std::vector<uint8_t> decode(const void* src, lv_color_format_t* out_cf) {
        lv_image_decoder_dsc_t dsc;
        std::vector<uint8_t> out;
        // Nothing was opened, so nothing is closed, and out_cf keeps the caller's value.
        if (lv_image_decoder_open(&dsc, src, NULL) != LV_RESULT_OK) {
            return out;
        }
        uint32_t h = dsc.header.h;
        if (dsc.decoded != NULL) {
            const lv_draw_buf_t* b = dsc.decoded;
            *out_cf = (lv_color_format_t)b->header.cf;
            // Bits per row rounded up to whole bytes. Two L8 pixels give (2 * 8 + 7) / 8 = 2, so
            // with a stride of 3 the padding byte is left out.
            uint32_t row = (b->header.w * lv_color_format_get_bpp(*out_cf) + 7) / 8;
            for (uint32_t y = 0; y < h; y++) {
                out.insert(out.end(), b->data + y * b->header.stride,
                           b->data + y * b->header.stride + row);
            }
        } else {
            // Area corners are inclusive, hence the - 1: a 3 x 1 image is 0, 0 to 2, 0.
            lv_area_t full = {0, 0, (int32_t)dsc.header.w - 1, (int32_t)h - 1};
            // LV_COORD_MIN marks that no line has been delivered yet. Each call moves the area on
            // to the next line, and the loop ends at the first call that does not return OK.
            lv_area_t got = {0, LV_COORD_MIN, 0, LV_COORD_MIN};
            uint32_t rows = 0;
            while (lv_image_decoder_get_area(&dsc, &full, &got) == LV_RESULT_OK) {
                // Fetched anew on each pass: it was NULL before the first get_area call, which
                // supplies the buffer.
                const lv_draw_buf_t* b = dsc.decoded;
                EXPECT_EQ(got.y1, (int32_t)rows);
                *out_cf = (lv_color_format_t)b->header.cf;
                uint32_t row = (b->header.w * lv_color_format_get_bpp(*out_cf) + 7) / 8;
                // The buffer holds just the current line, so the copy starts at data and not at y
                // * stride.
                out.insert(out.end(), b->data, b->data + row);
                rows++;
            }
            // The loop also ends when a line fails, and only the count tells that apart from
            // reaching the last row.
            EXPECT_EQ(rows, h);
        }
        lv_image_decoder_close(&dsc);
        return out;
    }
    // As a member it outlives TearDown, so the driver still exists while the file system is shut
    // down.
    drawtest::MemFs fs;
    uint32_t heap_before = 0;
};

// The payload is what follows the header in a file and also what a descriptor's data points to, so
// one case serves both sources. The decoded bytes carry no row padding, to match what decode
// returns.
struct FormatCase {
    const char* name;
    uint8_t cf;
    uint16_t w, h, stride;
    std::vector<uint8_t> payload; // palette first for indexed formats
    uint8_t out_cf;               // what the decoder hands out
    std::vector<uint8_t> decoded; // by hand
};

const std::vector<FormatCase>& format_cases() {
    // Built once and kept for the whole run, so pointers into a payload stay valid. Pixels smaller
    // than a byte are packed from the top bits down: the A2 byte 0x1B is 00 01 10 11 and becomes
    // 0, 0x55, 0xAA, 0xFF.
    static const std::vector<FormatCase> cases = {
        // I1 2 x 2 (stride 1): palette red, (B,G,R,A) 10 20 30 40; pixels 1 0 / 0 1.
        {"I1",
         LV_COLOR_FORMAT_I1,
         2,
         2,
         1,
         {0, 0, 0xFF, 0xFF, 0x10, 0x20, 0x30, 0x40, 0x80, 0x40},
         LV_COLOR_FORMAT_ARGB8888,
         {0x10, 0x20, 0x30, 0x40, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0x10, 0x20, 0x30, 0x40}},
        // I4 3 x 1: indices 1, 15, 0 (the rest of the palette zero).
        {"I4",
         LV_COLOR_FORMAT_I4,
         3,
         1,
         2,
         [] {
             // 16 palette entries of 4 bytes come first, so index 1 sits at bytes 4..7 and index
             // 15 at 60..63.
             std::vector<uint8_t> p(64, 0);
             p[4] = 1, p[5] = 2, p[6] = 3, p[7] = 4;
             p[60] = 9, p[61] = 8, p[62] = 7, p[63] = 6;
             // High nibble first: 0x1F is indices 1 and 15, and the top half of the next byte is
             // index 0. Three pixels need 12 bits, hence the stride of 2.
             p.push_back(0x1F);
             p.push_back(0x00);
             return p;
         }(),
         LV_COLOR_FORMAT_ARGB8888,
         {1, 2, 3, 4, 9, 8, 7, 6, 0, 0, 0, 0}},
        // I8 2 x 1: indices 255, 0.
        {"I8",
         LV_COLOR_FORMAT_I8,
         2,
         1,
         2,
         [] {
             // 256 entries of 4 bytes; index 255 starts at 255 * 4 = 1020.
             std::vector<uint8_t> p(1024, 0);
             p[0] = 0xAA, p[3] = 0xFF;
             p[1020] = 0x11, p[1021] = 0x22, p[1022] = 0x33, p[1023] = 0x44;
             p.push_back(255);
             p.push_back(0);
             return p;
         }(),
         LV_COLOR_FORMAT_ARGB8888,
         {0x11, 0x22, 0x33, 0x44, 0xAA, 0, 0, 0xFF}},
        // Alpha-only: each value repeated to fill 8 bits.
        {"A1",
         LV_COLOR_FORMAT_A1,
         10,
         1,
         2,
         {0xA0, 0x40},
         LV_COLOR_FORMAT_A8,
         {255, 0, 255, 0, 0, 0, 0, 0, 0, 255}},
        {"A2", LV_COLOR_FORMAT_A2, 4, 1, 1, {0x1B}, LV_COLOR_FORMAT_A8, {0, 0x55, 0xAA, 0xFF}},
        {"A4", LV_COLOR_FORMAT_A4, 3, 1, 2, {0x8F, 0x10}, LV_COLOR_FORMAT_A8, {0x88, 0xFF, 0x11}},
        {"A8", LV_COLOR_FORMAT_A8, 2, 1, 2, {7, 200}, LV_COLOR_FORMAT_A8, {7, 200}},
        // Colour formats come out as stored; rows padded to a stride lose their padding here.
        {"L8",
         LV_COLOR_FORMAT_L8,
         2,
         2,
         3,
         {1, 2, 0xEE, 3, 4, 0xEE},
         LV_COLOR_FORMAT_L8,
         {1, 2, 3, 4}},
        {"RGB565",
         LV_COLOR_FORMAT_RGB565,
         2,
         1,
         4,
         {0x1F, 0x00, 0x00, 0xF8},
         LV_COLOR_FORMAT_RGB565,
         {0x1F, 0x00, 0x00, 0xF8}},
        {"RGB888",
         LV_COLOR_FORMAT_RGB888,
         1,
         2,
         3,
         {1, 2, 3, 4, 5, 6},
         LV_COLOR_FORMAT_RGB888,
         {1, 2, 3, 4, 5, 6}},
        {"XRGB8888",
         LV_COLOR_FORMAT_XRGB8888,
         1,
         1,
         4,
         {1, 2, 3, 0},
         LV_COLOR_FORMAT_XRGB8888,
         {1, 2, 3, 0}},
        {"ARGB8888",
         LV_COLOR_FORMAT_ARGB8888,
         2,
         1,
         8,
         {1, 2, 3, 4, 5, 6, 7, 8},
         LV_COLOR_FORMAT_ARGB8888,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"ARGB8565",
         LV_COLOR_FORMAT_ARGB8565,
         1,
         1,
         3,
         {0xE0, 0x07, 0x80},
         LV_COLOR_FORMAT_ARGB8565,
         {0xE0, 0x07, 0x80}},
    };
    return cases;
}

TEST_F(BinDecoder, EveryFormatFromFilesAndDescriptors) {
    for (const FormatCase& c : format_cases()) {
        SCOPED_TRACE(c.name);
        std::string path = std::string("/img/") + c.name + ".bin";
        fs.files[path] = cat(header(c.cf, c.w, c.h, c.stride), c.payload);
        lv_image_header_t h;
        ASSERT_EQ(lv_image_decoder_get_info(path.c_str(), &h), LV_RESULT_OK);
        EXPECT_EQ(h.cf, c.cf);
        EXPECT_EQ(h.w, c.w);
        EXPECT_EQ(h.stride, c.stride);
        // The file was written with flags 0, so this bit comes from the decoder and not from the
        // header.
        EXPECT_TRUE(h.flags & LV_IMAGE_FLAGS_MODIFIABLE);
        lv_color_format_t cf = LV_COLOR_FORMAT_UNKNOWN;
        EXPECT_EQ(decode(path.c_str(), &cf), c.decoded);
        EXPECT_EQ(cf, c.out_cf);

        lv_image_dsc_t img;
        // Clears the flags and the fields not set below, which would otherwise hold stack garbage.
        memset(&img, 0, sizeof(img));
        img.header.magic = LV_IMAGE_HEADER_MAGIC;
        img.header.cf = c.cf;
        img.header.w = c.w;
        img.header.h = c.h;
        img.header.stride = c.stride;
        img.data = c.payload.data();
        img.data_size = (uint32_t)c.payload.size();
        // Reset so that the check below cannot pass on the format left by the file's decode.
        cf = LV_COLOR_FORMAT_UNKNOWN;
        EXPECT_EQ(decode(&img, &cf), c.decoded);
        EXPECT_EQ(cf, c.out_cf);
    }
}

TEST_F(BinDecoder, RGB565A8HasAnAlphaPlane) {
    // 2 x 1, stride 4: RGB565 blue, red; then alpha 0x40, 0xC0. Read line by line as ARGB8888.
    fs.files["/a.bin"] =
        cat(header(LV_COLOR_FORMAT_RGB565A8, 2, 1, 4), {0x1F, 0x00, 0x00, 0xF8, 0x40, 0xC0});
    lv_color_format_t cf;
    // The colour plane comes first, then one alpha byte per pixel. 0x001F widens to B = 0xFF and
    // takes alpha 0x40; 0xF800 widens to R = 0xFF and takes 0xC0.
    EXPECT_EQ(decode("/a.bin", &cf), (std::vector<uint8_t>{0xFF, 0, 0, 0x40, 0, 0, 0xFF, 0xC0}));
    lv_image_header_t h;
    fs.files["/b.bin"] =
        cat(header(LV_COLOR_FORMAT_RGB565A8, 3, 1, 0), {0, 0, 0, 0, 0, 0, 1, 2, 3});
    ASSERT_EQ(lv_image_decoder_get_info("/b.bin", &h), LV_RESULT_OK);
    // A stride of 0 in the header asks for a computed one. It covers the colour plane only: 3 x 2
    // = 6, with the 3 alpha bytes not counted.
    EXPECT_EQ(h.stride, 6); // w x 2 for this format
}

TEST_F(BinDecoder, SizesOfTheReferenceExamples) {
    // 12 x 12 I1: stride 2, palette 8 bytes: 44 bytes; 8 x 8 I4: 108 bytes.
    std::vector<uint8_t> i1 =
        cat(header(LV_COLOR_FORMAT_I1, 12, 12, 0), std::vector<uint8_t>(32, 0));
    // Eight 4-bit pixels take 4 bytes, so 8 rows are 32 bytes, plus a palette of 64: 96.
    std::vector<uint8_t> i4 = cat(header(LV_COLOR_FORMAT_I4, 8, 8, 0), std::vector<uint8_t>(96, 0));
    // 12 header bytes + 8 of palette + 12 rows of 2.
    ASSERT_EQ(i1.size(), 44u);
    ASSERT_EQ(i4.size(), 108u);
    fs.files["/i1.bin"] = i1;
    fs.files["/i4.bin"] = i4;
    lv_image_header_t h;
    ASSERT_EQ(lv_image_decoder_get_info("/i1.bin", &h), LV_RESULT_OK);
    EXPECT_EQ(h.stride, 2);
    ASSERT_EQ(lv_image_decoder_get_info("/i4.bin", &h), LV_RESULT_OK);
    EXPECT_EQ(h.stride, 4);
    lv_color_format_t cf;
    // Indexed images come out as ARGB8888, 4 bytes for each pixel.
    EXPECT_EQ(decode("/i1.bin", &cf).size(), 12u * 12 * 4);
    EXPECT_EQ(decode("/i4.bin", &cf).size(), 8u * 8 * 4);
    // One byte short: refused.
    i4.pop_back();
    fs.files["/i4.bin"] = i4;
    // Had the open succeeded and a line failed later, the row count check in decode would have
    // reported it; an empty result alone means the open was refused.
    EXPECT_TRUE(decode("/i4.bin", &cf).empty());
}

TEST_F(BinDecoder, RefusalsAndTheirWarnings) {
    drawtest::LogCatcher log;
    lv_image_header_t h;
    // Missing file: the layer's UNKNOWN code.
    EXPECT_EQ(lv_image_decoder_get_info("/none.bin", &h), LV_RESULT_INVALID);
    EXPECT_TRUE(log.saw("File open failed: 12"));
    // Short header.
    fs.files["/short.bin"] = {0x19, 0x0F, 0, 0, 1};
    EXPECT_EQ(lv_image_decoder_get_info("/short.bin", &h), LV_RESULT_INVALID);
    // The 0 is the result code of the read: it succeeded but delivered 5 bytes, so the length has
    // to be checked as well as the code.
    EXPECT_TRUE(log.saw("Read file header failed: 0 with len: 5, expected: 12"));
    // Colour format 0.
    fs.files["/zero.bin"] = cat(header(0, 1, 1, 0), {0});
    EXPECT_EQ(lv_image_decoder_get_info("/zero.bin", &h), LV_RESULT_INVALID);
    EXPECT_TRUE(log.saw("Image color format is unknown"));
    // Legacy: byte 0 is not the magic and becomes the format.
    fs.files["/legacy.bin"] = cat(header(0, 1, 1, 3, 0, LV_COLOR_FORMAT_RGB888), {9, 8, 7});
    ASSERT_EQ(lv_image_decoder_get_info("/legacy.bin", &h), LV_RESULT_OK);
    EXPECT_TRUE(log.saw("Legacy bin image detected: /legacy.bin"));
    // The format byte in the file is 0, which alone would be refused as above. Byte 0 takes its
    // place, and the header handed out carries the regular magic.
    EXPECT_EQ(h.cf, LV_COLOR_FORMAT_RGB888);
    EXPECT_EQ(h.magic, LV_IMAGE_HEADER_MAGIC);
    lv_color_format_t cf;
    EXPECT_EQ(decode("/legacy.bin", &cf), (std::vector<uint8_t>{9, 8, 7}));
    // Compressed: the header is fine, decoding is refused.
    fs.files["/rle.bin"] = cat(header(LV_COLOR_FORMAT_RGB888, 1, 1, 3, LV_IMAGE_FLAGS_COMPRESSED),
                               {1, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3});
    ASSERT_EQ(lv_image_decoder_get_info("/rle.bin", &h), LV_RESULT_OK);
    EXPECT_TRUE(decode("/rle.bin", &cf).empty());
    EXPECT_TRUE(log.saw("Need LV_BIN_DECODER_RAM_LOAD to be enabled"));
    // Other suffixes are left to other decoders, silently.
    size_t lines = log.lines.size();
    // The same bytes decoded well as "/legacy.bin", so the suffix alone makes the difference.
    fs.files["/x.png"] = fs.files["/legacy.bin"];
    EXPECT_EQ(lv_image_decoder_get_info("/x.png", &h), LV_RESULT_INVALID);
    EXPECT_EQ(log.lines.size(), lines);
    // A descriptor without data, a stride below the row size, an unsupported format.
    lv_image_dsc_t img;
    memset(&img, 0, sizeof(img));
    img.header.magic = LV_IMAGE_HEADER_MAGIC;
    img.header.cf = LV_COLOR_FORMAT_RGB888;
    img.header.w = 4;
    img.header.h = 1;
    // The data pointer is still NULL from the memset, and that is refused when the header is asked
    // for, before any open.
    EXPECT_EQ(lv_image_decoder_get_info(&img, &h), LV_RESULT_INVALID);
    const uint8_t px[12] = {0};
    img.data = px;
    // Four RGB888 pixels need 12 bytes a row, so 11 is one too few.
    img.header.stride = 11;
    EXPECT_TRUE(decode(&img, &cf).empty());
    // Back to 0, so that the short stride plays no part in the format check.
    img.header.stride = 0;
    img.header.cf = LV_COLOR_FORMAT_ARGB1555;
    EXPECT_TRUE(decode(&img, &cf).empty());
}

TEST_F(BinDecoder, ASystemVariantTakesItsOwnSuffix) {
    fs.files["/a.image"] = cat(header(LV_COLOR_FORMAT_A8, 1, 1, 1), {0x42});
    fs.files["/a.bin"] = fs.files["/a.image"];
    lv_image_header_t h;
    EXPECT_EQ(lv_image_decoder_get_info("/a.image", &h), LV_RESULT_INVALID);
    // The variant: the library's callbacks with "image" as its suffix, in place of "BIN".
    lv_image_decoder_t* bin = lv_image_decoder_get_next(NULL);
    // Must stop the test on failure, because the pointer is used and deleted right after.
    ASSERT_NE(bin, nullptr);
    EXPECT_STREQ(bin->name, "BIN");
    // With "BIN" left in the list, "/a.bin" would still be answered and the last get_info check
    // would fail.
    lv_image_decoder_delete(bin);
    lv_image_decoder_t* d = lv_image_decoder_create();
    lv_image_decoder_set_info_cb(d, lv_bin_decoder_info);
    lv_image_decoder_set_open_cb(d, lv_bin_decoder_open);
    lv_image_decoder_set_get_area_cb(d, lv_bin_decoder_get_area);
    lv_image_decoder_set_close_cb(d, lv_bin_decoder_close);
    // The suffix reaches the info callback through user_data and is written without the dot. The
    // cast drops const because the field is a plain void pointer.
    d->user_data = (void*)"image";
    EXPECT_EQ(lv_image_decoder_get_info("/a.image", &h), LV_RESULT_OK);
    EXPECT_EQ(lv_image_decoder_get_info("/a.bin", &h), LV_RESULT_INVALID);
    lv_color_format_t cf;
    EXPECT_EQ(decode("/a.image", &cf), (std::vector<uint8_t>{0x42}));
}

lv_result_t refuse_info(lv_image_decoder_t*, lv_image_decoder_dsc_t*, lv_image_header_t*) {
    return LV_RESULT_INVALID;
}

// Counts the calls of claim_info. It is a global because the callback is a plain function pointer
// and cannot capture.
int claims;
// Accepts whatever source it is asked about and leaves the stride at 0, so that the test can see
// the value being filled in.
lv_result_t claim_info(lv_image_decoder_t*, lv_image_decoder_dsc_t*, lv_image_header_t* h) {
    claims++;
    memset(h, 0, sizeof(*h));
    h->magic = LV_IMAGE_HEADER_MAGIC;
    h->cf = LV_COLOR_FORMAT_A8;
    h->w = 7;
    h->h = 1;
    return LV_RESULT_OK;
}
lv_result_t claim_open(lv_image_decoder_t*, lv_image_decoder_dsc_t*) {
    return LV_RESULT_OK;
}

// Each created decoder goes to the head of the list, so the final order is mine, skip, "BIN". The
// width tells who answered: 1 comes from the file, 7 from claim_info.
TEST_F(BinDecoder, NewerDecodersAreAskedFirst) {
    fs.files["/a.bin"] = cat(header(LV_COLOR_FORMAT_A8, 1, 1, 1), {0x42});
    lv_image_decoder_t* skip = lv_image_decoder_create();
    lv_image_decoder_set_info_cb(skip, refuse_info);
    lv_image_decoder_set_open_cb(skip, claim_open);
    lv_image_header_t h;
    ASSERT_EQ(lv_image_decoder_get_info("/a.bin", &h), LV_RESULT_OK);
    EXPECT_EQ(h.w, 1); // the refusing decoder passed it on to "BIN"
    lv_image_decoder_t* mine = lv_image_decoder_create();
    lv_image_decoder_set_info_cb(mine, claim_info);
    lv_image_decoder_set_open_cb(mine, claim_open);
    claims = 0;
    ASSERT_EQ(lv_image_decoder_get_info("/a.bin", &h), LV_RESULT_OK);
    EXPECT_EQ(h.w, 7);
    // One byte per A8 pixel, so 7 pixels give a stride of 7.
    EXPECT_EQ(h.stride, 7); // filled in when a decoder leaves it 0
    EXPECT_EQ(claims, 1);
    EXPECT_EQ(lv_image_decoder_get_next(NULL), mine);
    EXPECT_EQ(lv_image_decoder_get_next(mine), skip);
}

} // namespace
