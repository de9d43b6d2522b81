// The graphics library's version-9 binary image: 12-byte header, palette for indexed formats,
// rows of `stride` bytes. Converts between it and 8-bit RGBA pixels.
#ifndef CORVINA_IMAGE_FORMAT_H
#define CORVINA_IMAGE_FORMAT_H

#include <cstdint>
#include <string>
#include <vector>

enum ImageCf : uint8_t {
    ImageCfL8 = 0x06,
    ImageCfI1 = 0x07,
    ImageCfI2 = 0x08,
    ImageCfI4 = 0x09,
    ImageCfI8 = 0x0A,
    ImageCfA1 = 0x0B,
    ImageCfA2 = 0x0C,
    ImageCfA4 = 0x0D,
    ImageCfA8 = 0x0E,
    ImageCfRGB888 = 0x0F,
    ImageCfARGB8888 = 0x10,
    ImageCfXRGB8888 = 0x11,
    ImageCfRGB565 = 0x12,
};

constexpr uint8_t IMAGE_HEADER_MAGIC = 0x19;
constexpr uint16_t IMAGE_FLAG_PREMULTIPLIED = 0x0001;
constexpr uint16_t IMAGE_FLAG_COMPRESSED = 0x0008;
constexpr size_t IMAGE_HEADER_SIZE = 12;

struct RgbaImage {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba; // w * h * 4 bytes: R, G, B, A
    // Preferred palette order (0xRRGGBBAA words) for indexed output; colours not listed follow
    // in order of first appearance.
    std::vector<uint32_t> palette;
};

struct ImageHeader {
    uint8_t magic = IMAGE_HEADER_MAGIC;
    uint8_t cf = 0;
    uint16_t flags = 0;
    uint16_t w = 0, h = 0;
    uint16_t stride = 0;
};

// Known formats by name ("I1", "RGB565", ...) and back; false/"" for others.
bool image_cf_from_name(const std::string& name, ImageCf* cf);
const char* image_cf_name(uint8_t cf);
// The library's enumerator, e.g. "LV_COLOR_FORMAT_I1".
std::string image_cf_enum(uint8_t cf);
uint32_t image_cf_bpp(uint8_t cf);
uint32_t image_cf_palette_entries(uint8_t cf); // 0 unless indexed
uint32_t image_min_stride(uint8_t cf, uint32_t w);

struct ImageEncodeOptions {
    ImageCf cf = ImageCfARGB8888;
    uint32_t stride = 0;       // 0: the smallest that holds a row
    bool ignore_alpha = false; // take translucent pixels into formats without alpha as opaque
};

// Payload (palette, then rows) and header. Fails, saying why, when the picture does not fit
// the format: more colours than the palette holds, alpha levels or colours it cannot keep
// exactly are fine (they are rounded), translucency in an opaque format is not.
bool image_encode(const RgbaImage& img, const ImageEncodeOptions& options, ImageHeader* header,
                  std::vector<uint8_t>* payload, std::string* error);

void image_header_write(const ImageHeader& header, std::vector<uint8_t>* out);

// Parses a whole ".image" file and expands its pixels to RGBA.
bool image_decode(const std::vector<uint8_t>& file, ImageHeader* header, RgbaImage* img,
                  std::string* error);

#endif
