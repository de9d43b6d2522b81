// The encoder of corvina-anim: animation files from a sequence of pictures. Each frame stores the
// pixels that changed against the previous picture, with the smallest combination of mask and
// pixel encoding; the first frame of every section stores all of them, since a section can be
// entered from any picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <anim_file/components/anim_file_format.h>

namespace anim_tool {

// 8-bit RGBA, row-major.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

struct SectionSpec {
    std::string name;
    uint32_t start = 0;
    uint32_t end = 0; // inclusive
};

struct EncodeOptions {
    uint8_t fps = 10;
    AnimFileColorFormat format = AnimFileColorFormatBgr888;
    std::vector<SectionSpec> sections; // after "default"
};

struct FrameChoice {
    AnimFileMaskEncoding mask;
    AnimFilePixelEncoding pixels;
    uint32_t changed;     // pixels that take a new colour
    uint16_t mask_bits;   // mask_length
    uint16_t pixel_bytes; // pixel_length
};

struct EncodeResult {
    std::vector<uint8_t> file;
    std::vector<FrameChoice> frames;
};

// Largest side of an animation.
constexpr uint32_t kMaxSide = 255;

// False with a message in `error` for frames of different or unsupported sizes, a bad section, or
// a frame whose changes fit no encoding (its data would pass 65535 bytes).
bool encode(const std::vector<Picture>& frames, const EncodeOptions& options, EncodeResult* out,
            std::string* error);

// The picture as the reader shows it: 32-bit colour in memory order blue, green, red, alpha,
// after the colour format's reduction (no alpha for Bgr888, 16 grey levels for Gray4).
std::vector<uint8_t> shown_bgra(const Picture& picture, AnimFileColorFormat format);

// The pieces, for the tests.
// A change mask (one flag a pixel) as the runs of an RLE mask, or as a bitmap; bits in `bits`.
std::vector<uint8_t> encode_mask_rle(const std::vector<bool>& changed, bool first_white,
                                     uint32_t* bits);
std::vector<uint8_t> encode_mask_bitmap(const std::vector<bool>& changed, uint32_t* bits);
// Run-length packets over blocks of `block` bytes.
std::vector<uint8_t> encode_pixels_rle(const std::vector<uint8_t>& raw, size_t block);
// QOI chunks over 32-bit colours (blue, green, red, alpha).
std::vector<uint8_t> encode_pixels_qoi(const std::vector<uint8_t>& bgra);

bool parse_format(const std::string& name, AnimFileColorFormat* format);
const char* format_name(AnimFileColorFormat format);
const char* mask_name(AnimFileMaskEncoding mask);
const char* pixel_name(AnimFilePixelEncoding pixels);

} // namespace anim_tool
