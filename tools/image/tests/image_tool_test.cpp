// corvina-image: every colour format from PNG to ".image" and back, read by an independent
// reader of the format; sizes, strides, the C descriptor and the refusals.
#include "image_format.h"
#include "png_io.h"
#include "test_bytes.h"
#include "tool_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using namespace tool_test;

struct Px {
    uint8_t r, g, b, a;
};

// Calls f once per pixel, row by row from the top, which is the order RgbaImage stores them in.
RgbaImage make(uint32_t w, uint32_t h, const std::function<Px(uint32_t, uint32_t)>& f) {
    RgbaImage img;
    img.w = w;
    img.h = h;
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            Px p = f(x, y);
            img.rgba.insert(img.rgba.end(), {p.r, p.g, p.b, p.a});
        }
    }
    return img;
}

// Reads a version-9 image straight from the byte layout: header, B-G-R-A palette, rows of
// `stride` bytes with sub-byte pixels MSB first. Alpha-only pixels come out white.
bool independent_decode(const Bytes& f, RgbaImage* out, uint32_t* stride_out) {
    if (f.size() < 12 || f[0] != 0x19) {
        return false;
    }
    uint8_t cf = f[1];
    uint32_t w = f[4] | f[5] << 8, h = f[6] | f[7] << 8, stride = f[8] | f[9] << 8;
    // Format numbers and depths are spelled out again here, so a wrong value in the tool's own
    // table shows up as a mismatch and is not repeated by the test.
    const std::map<uint8_t, uint32_t> bpp = {
        {0x06, 8}, {0x07, 1}, {0x08, 2},  {0x09, 4},  {0x0A, 8},  {0x0B, 1}, {0x0C, 2},
        {0x0D, 4}, {0x0E, 8}, {0x0F, 24}, {0x10, 32}, {0x11, 32}, {0x12, 16}};
    if (!bpp.count(cf)) {
        return false;
    }
    uint32_t b = bpp.at(cf);
    // Four bytes for each of the 1 << b entries: 8 for I1, 64 for I4, 1024 for I8.
    size_t palette = (cf >= 0x07 && cf <= 0x0A) ? (4u << b) : 0;
    // Asks for the exact size, unlike image_decode, so stray bytes after the last row fail the
    // test.
    if (f.size() != 12 + palette + (size_t)stride * h) {
        return false;
    }
    *stride_out = stride;
    *out = make(w, h, [&](uint32_t x, uint32_t y) -> Px {
        const uint8_t* row = f.data() + 12 + palette + (size_t)y * stride;
        uint32_t bits = 0;
        if (b < 8) {
            // The leftmost pixel sits in the high bits. Pixel 5 at 2 bits is in byte 1, shifted
            // down by 8 - 2 - 2 = 4.
            bits = row[x * b / 8] >> (8 - b - x * b % 8) & ((1u << b) - 1);
        }
        switch (cf) {
        case 0x07:
        case 0x08:
        case 0x09:
        case 0x0A: {
            uint32_t index = b < 8 ? bits : row[x];
            const uint8_t* e = f.data() + 12 + index * 4;
            return {e[2], e[1], e[0], e[3]};
        }
        case 0x0B:
            // The factors 255, 85 and 17 are 255 divided by the highest level of 1, 3 and 15, so
            // the top level comes out as 255.
            return {255, 255, 255, (uint8_t)(bits * 255)};
        case 0x0C:
            return {255, 255, 255, (uint8_t)(bits * 85)};
        case 0x0D:
            return {255, 255, 255, (uint8_t)(bits * 17)};
        case 0x0E:
            return {255, 255, 255, row[x]};
        case 0x06:
            return {row[x], row[x], row[x], 255};
        case 0x12: {
            uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
            uint32_t r = v >> 11, g = v >> 5 & 63, bl = v & 31;
            return {(uint8_t)(r << 3 | r >> 2), (uint8_t)(g << 2 | g >> 4),
                    (uint8_t)(bl << 3 | bl >> 2), 255};
        }
        case 0x0F:
            return {row[3 * x + 2], row[3 * x + 1], row[3 * x], 255};
        case 0x10:
            return {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]};
        // Only 0x11 can get here, since numbers absent from the depth map were refused above.
        default: // XRGB8888
            return {row[4 * x + 2], row[4 * x + 1], row[4 * x], 255};
        }
    });
    return true;
}

// A 5-bit or 6-bit level widened by repeating its top bits, as RGB565 pixels expand.
uint8_t level(uint32_t v, uint32_t bits) {
    // For 5 bits the shifts are 3 and 2, so 21 becomes 168 | 5 = 173. For 6 bits they are 2 and 4.
    return (uint8_t)(v << (8 - bits) | v >> (2 * bits - 8));
}

// One format with a picture it can hold without loss and the exact size of the resulting file.
struct FormatCase {
    const char* cf;
    RgbaImage picture;
    size_t file_size;
};

// Each picture uses only values its format stores exactly, apart from the colour that alpha-only
// formats drop, so the round trip can compare bytes. The sizes are written as header, palette if
// there is one, and rows. Other tests take entry 2, the 8 x 8 I4 picture, by position, so a new
// case must not be put before it.
std::vector<FormatCase> format_cases() {
    auto alpha = [](uint32_t steps) {
        return make(7, 3, [=](uint32_t x, uint32_t y) {
            // The alpha values are whole multiples of 255 / steps, with steps being the highest
            // level of the format, so rounding loses nothing. With 3 steps they are 0, 85, 170 and
            // 255. The colour varies on purpose in a way the format cannot keep, and kept()
            // accounts for that.
            return Px{(uint8_t)(x * 30), 9, 200,
                      (uint8_t)(((x + y * 7) % (steps + 1)) * 255 / steps)};
        });
    };
    return {
        {"I1",
         make(12, 12,
              [](uint32_t x, uint32_t y) {
                  // Two colours, one of them fully transparent. Twelve 1-bit pixels take 2 bytes,
                  // so 12 rows take 24.
                  return (x + y) % 3 ? Px{0, 0, 0, 0} : Px{255, 255, 255, 255};
              }),
         12 + 8 + 24},
        {"I2",
         make(5, 3,
              [](uint32_t x, uint32_t y) {
                  // Four colours, the last with alpha 128, which shows that palette entries keep
                  // partial alpha. Five 2-bit pixels are 10 bits, so a row takes 2 bytes.
                  return Px{(uint8_t)(x % 4 * 60), 10, 20, (uint8_t)(x % 4 == 3 ? 128 : 255)};
              }),
         12 + 16 + 2 * 3},
        {"I4",
         make(8, 8,
              [](uint32_t x, uint32_t y) {
                  // Sixteen colours spread over each pair of rows fill the I4 palette exactly.
                  return Px{(uint8_t)((x + y * 8) % 16 * 16), 0, 99, 255};
              }),
         12 + 64 + 32},
        {"I8",
         make(20, 10,
              [](uint32_t x, uint32_t y) {
                  // Red and green hold x and y, so all 200 pixels differ. That fits in 256
                  // entries, and the palette still takes its full 1024 bytes.
                  return Px{(uint8_t)x, (uint8_t)y, (uint8_t)(x * y), (uint8_t)(200 + x)};
              }),
         12 + 1024 + 200},
        {"A1", alpha(1), 12 + 3},
        {"A2", alpha(3), 12 + 2 * 3},
        {"A4", alpha(15), 12 + 4 * 3},
        {"A8", alpha(255), 12 + 7 * 3},
        {"L8",
         make(9, 4,
              [](uint32_t x, uint32_t y) {
                  // Grey only, because the encoder's weights return a grey value unchanged. The
                  // largest value is 8 * 28 + 3 = 227, so the byte does not wrap.
                  uint8_t v = (uint8_t)(x * 28 + y);
                  return Px{v, v, v, 255};
              }),
         12 + 36},
        {"RGB565",
         make(6, 5,
              [](uint32_t x, uint32_t y) {
                  // level() yields just the bytes that RGB565 expands to, so encoding and decoding
                  // give them back. The arguments stay in range: at most 25 and 31 for 5 bits, and
                  // 4 * 13 + 5 = 57 for 6.
                  return Px{level(x * 5, 5), level(y * 13 + x, 6), level(31 - x, 5), 255};
              }),
         12 + 60},
        {"RGB888",
         make(6, 5,
              [](uint32_t x, uint32_t y) {
                  return Px{(uint8_t)(x * 40), (uint8_t)(y * 50), (uint8_t)(x ^ y), 255};
              }),
         12 + 90},
        {"ARGB8888",
         make(6, 5,
              [](uint32_t x, uint32_t y) {
                  return Px{(uint8_t)(x * 40), (uint8_t)(y * 50), 7, (uint8_t)(x * 50)};
              }),
         12 + 120},
        {"XRGB8888",
         make(6, 5,
              [](uint32_t x, uint32_t y) {
                  // Opaque throughout, since the encoder refuses translucent pixels for this
                  // format unless told to ignore alpha.
                  return Px{(uint8_t)(x * 40), (uint8_t)(y * 50), 7, 255};
              }),
         12 + 120},
    };
}

// What a format keeps of a picture: alpha-only formats keep coverage of white.
RgbaImage kept(const char* cf, const RgbaImage& in) {
    RgbaImage out = in;
    // The second character tells ARGB8888, which keeps its colours, from A1 to A8.
    if (cf[0] == 'A' && cf[1] != 'R') {
        for (size_t i = 0; i < out.rgba.size(); i += 4) {
            out.rgba[i] = out.rgba[i + 1] = out.rgba[i + 2] = 255;
        }
    }
    return out;
}

// Sends each picture through the real program and checks the file twice: with the reader above,
// then by having the tool decode it back to PNG. An error made the same way in the tool's encoder
// and decoder would pass the second check but not the first.
TEST(CorvinaImage, EveryColourFormatRoundTrips) {
    std::string dir = scratch_dir("image");
    for (const auto& c : format_cases()) {
        SCOPED_TRACE(c.cf);
        std::string error;
        ASSERT_TRUE(png_write_rgba(dir + "/in.png", c.picture, &error)) << error;
        RunResult r = run(dir, std::string(CORVINA_IMAGE) + " --cf " + c.cf + " -o " +
                                   q(dir + "/out.image") + " " + q(dir + "/in.png"));
        // ASSERT stops here on failure, because the later steps would read an output that is
        // absent or left from the previous format.
        ASSERT_EQ(0, r.status) << r.err;
        Bytes file = read_bytes(dir + "/out.image");
        EXPECT_EQ(c.file_size, file.size());
        RgbaImage decoded;
        uint32_t stride = 0;
        ASSERT_TRUE(independent_decode(file, &decoded, &stride));
        EXPECT_EQ(c.picture.w, decoded.w);
        EXPECT_TRUE(kept(c.cf, c.picture).rgba == decoded.rgba);

        r = run(dir, std::string(CORVINA_IMAGE) + " -o " + q(dir + "/back.png") + " " +
                         q(dir + "/out.image"));
        ASSERT_EQ(0, r.status) << r.err;
        RgbaImage back;
        ASSERT_TRUE(png_read_rgba(dir + "/back.png", &back, &error)) << error;
        EXPECT_TRUE(kept(c.cf, c.picture).rgba == back.rgba);
    }
}

TEST(CorvinaImage, PacksRowsToTheStride) {
    std::string dir = scratch_dir("image");
    // 9 x 9, 1 bit: a frame. Row 0 is all ink, row 1 ink at both ends.
    write_file(dir + "/frame.txt", "# frame\ncolour . 00000000\ncolour # ffffffff\npixels\n"
                                   "#########\n#.......#\n#.......#\n#.......#\n#.......#\n"
                                   "#.......#\n#.......#\n#.......#\n#########\n");
    // Nine 1-bit pixels need 2 bytes, so the default stride is 2. The second case adds two bytes
    // of padding to each row.
    const struct {
        const char* args;
        uint32_t stride;
    } cases[] = {{"", 2}, {" --stride 4", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        RunResult r = run(dir, std::string(CORVINA_IMAGE) + " --cf I1" + c.args + " -o " +
                                   q(dir + "/f.image") + " " + q(dir + "/frame.txt"));
        ASSERT_EQ(0, r.status) << r.err;
        Bytes f = read_bytes(dir + "/f.image");
        // Header, two palette entries of 4 bytes, then nine rows.
        ASSERT_EQ(12 + 8 + 9 * c.stride, f.size());
        EXPECT_EQ(Bytes({0x19, 0x07, 0, 0, 9, 0, 9, 0, (uint8_t)c.stride, 0, 0, 0}),
                  Bytes(f.begin(), f.begin() + 12));
        // The colours keep their declared order: index 0 transparent, 1 white.
        EXPECT_EQ(Bytes({0, 0, 0, 0, 255, 255, 255, 255}), Bytes(f.begin() + 12, f.begin() + 20));
        // Rows start at offset 12 + 8 = 20. The first eight pixels of the top edge fill this byte.
        EXPECT_EQ(0xFF, f[20]);
        EXPECT_EQ(0x80, f[21]); // pixel 8 is the high bit of byte 1
        // Row 1 starts one stride further on. Its left pixel is the high bit of the first byte,
        // and its right one, pixel 8, is the high bit of the second.
        EXPECT_EQ(0x80, f[20 + c.stride]);
        EXPECT_EQ(0x80, f[21 + c.stride]);
    }
    // One byte cannot hold nine pixels. The number itself is a valid option value, so the refusal
    // comes from image_encode with status 1, not 2.
    RunResult r = run(dir, std::string(CORVINA_IMAGE) + " --cf I1 --stride 1 -o " +
                               q(dir + "/f.image") + " " + q(dir + "/frame.txt"));
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("below the 2 bytes")) << r.err;
}

TEST(CorvinaImage, WritesACDescriptor) {
    std::string dir = scratch_dir("image");
    std::string error;
    // Entry 2 is the 8 x 8 I4 picture, which the size and format expected below depend on.
    ASSERT_TRUE(png_write_rgba(dir + "/e.png", format_cases()[2].picture, &error));
    RunResult r = run(dir, std::string(CORVINA_IMAGE) + " --cf I4 --name I_test_8x8 -o " +
                               q(dir + "/e.c") + " " + q(dir + "/e.png"));
    ASSERT_EQ(0, r.status) << r.err;
    std::string c = read_text(dir + "/e.c");
    EXPECT_NE(std::string::npos, c.find("const lv_image_dsc_t I_test_8x8 = {"));
    EXPECT_NE(std::string::npos, c.find(".magic = LV_IMAGE_HEADER_MAGIC, .cf = LV_COLOR_FORMAT_I4, "
                                        ".flags = 0x0000, .w = 8, .h = 8, .stride = 4}"));
    // The payload without the header: 64 palette bytes plus 8 rows of 4.
    EXPECT_NE(std::string::npos, c.find(".data_size = 96,"));
}

// Damaged ".image" files are refused or decoded within their bounds.
TEST(ImageFormat, SurvivesDamagedFiles) {
    // Calls the library directly, without starting the program, so a thousand damaged variants
    // stay cheap.
    ImageHeader header;
    std::vector<uint8_t> payload;
    std::string error;
    ImageEncodeOptions o;
    o.cf = ImageCfI4;
    ASSERT_TRUE(image_encode(format_cases()[2].picture, o, &header, &payload, &error)) << error;
    Bytes good;
    image_header_write(header, &good);
    good.insert(good.end(), payload.begin(), payload.end());
    // Three runs of 1000 bytes: which header byte to change, its new value, and the length to cut
    // to.
    Bytes noise = vela_test_data::pseudo_random(3000, 3);
    size_t refused = 0;
    for (size_t i = 0; i < 1000; i++) {
        Bytes bad = good;
        size_t at = noise[i] % 12; // the header decides every size
        bad[at] = noise[1000 + i];
        // Every fifth variant is also cut to between 0 and 107 of its 108 bytes, which includes
        // files shorter than the header. The byte is changed before the cut, so the index is valid
        // for any new length.
        if (i % 5 == 0) {
            bad.resize(noise[2000 + i] % good.size());
        }
        ImageHeader h;
        RgbaImage img;
        // Acceptance is a valid outcome, since some changes, such as one to the last two header
        // bytes, do not matter to the decoder.
        if (!image_decode(bad, &h, &img, &error)) {
            refused++;
            continue;
        }
        // An accepted file must give exactly the pixels its own header announces.
        ASSERT_EQ((size_t)h.w * h.h * 4, img.rgba.size());
    }
    // Guards the test itself: if hardly any variant were refused, the damage would not be reaching
    // the checks.
    EXPECT_GT(refused, 100u);
}

TEST(CorvinaImage, Refusals) {
    std::string dir = scratch_dir("image");
    std::string error;
    // Reds of 0, 100 and 200 make three colours, one more than I1 can hold.
    ASSERT_TRUE(png_write_rgba(dir + "/three.png",
                               make(3, 1,
                                    [](uint32_t x, uint32_t) {
                                        return Px{(uint8_t)(x * 100), 0, 0, 255};
                                    }),
                               &error));
    // The left column has alpha 100, enough for a format without alpha to refuse the picture.
    ASSERT_TRUE(png_write_rgba(dir + "/glass.png",
                               make(2, 2,
                                    [](uint32_t x, uint32_t) {
                                        return Px{10, 20, 30, (uint8_t)(x ? 255 : 100)};
                                    }),
                               &error));
    // A 1 x 1 A8 header with the compressed flag set and more bytes after it than such an image
    // needs, so the flag and not the size causes the refusal.
    Bytes compressed = {0x19, 0x0E, 0x08, 0, 1, 0, 1, 0, 1, 0, 0, 0,   1,
                        0,    0,    0,    1, 0, 0, 0, 1, 0, 0, 0, 0xFF};
    write_bytes(dir + "/packed.image", compressed);
    // A 4 x 4 RGB888 header with stride 12 asks for 12 + 48 = 60 bytes, but the file has 15.
    write_bytes(dir + "/short.image", {0x19, 0x0F, 0, 0, 4, 0, 4, 0, 12, 0, 0, 0, 1, 2, 3});
    const std::string tool = CORVINA_IMAGE;
    // Status 2 marks a command line that is wrong in itself, status 1 an input that cannot be read
    // or converted. Each message fragment ties the refusal to its intended cause.
    const struct {
        std::string args;
        int status;
        const char* message;
    } cases[] = {
        {" --cf I1 -o x.image three.png", 1, "3 colours; I1 holds 2"},
        {" --cf RGB565 -o x.image glass.png", 1, "translucent"},
        {" --cf I9 -o x.image three.png", 2, "unknown colour format 'I9'"},
        {" --cf I1 --frobnicate -o x.image three.png", 2, "unknown option '--frobnicate'"},
        {" -z", 2, "unknown option '-z'"},
        {" --cf I1 -o x.c three.png", 2, "needs --name"},
        {" -o x.image three.png", 2, "--cf is required"},
        {" -o x.png packed.image", 1, "compressed"},
        {" -o x.png short.image", 1, "header asks for"},
        {" --cf I1 -o x.image missing.png", 1, "missing.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Runs inside the scratch directory so that the plain file names in the cases resolve
        // there.
        RunResult r = run(dir, "cd " + q(dir) + " && " + tool + c.args);
        EXPECT_EQ(c.status, r.status);
        // A refusal is exactly one line on stderr.
        EXPECT_EQ(1, count_lines(r.err)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    }
    // No refused run may leave an output behind. This has to come before the successful run below,
    // which creates that very file.
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.image"));
    // The picture refused above as translucent is accepted once alpha is ignored.
    RunResult ok = run(dir, "cd " + q(dir) + " && " + tool +
                                " --cf RGB565 --ignore-alpha -o x.image glass.png");
    EXPECT_EQ(0, ok.status) << ok.err;
    for (const char* help : {" --help", " -h"}) {
        // Help works without an input file, because main returns while still reading options. The
        // text has to start at the first byte of stdout, not stderr.
        RunResult r = run(dir, tool + help);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(0u, r.out.find("usage: corvina-image"));
    }
}

} // namespace
