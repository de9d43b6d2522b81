// Hand-made animation files for the reader's tests: frames and sections as given, the rest of the
// layout computed unless a test overrides it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace anim_bytes {

// The high digit of `joint` tells how the mask is stored, the low digit how the pixels are. The
// mask length is counted in bits and given by hand, the pixel length in bytes.
struct Frame {
    uint8_t joint = 0x10; // mask fully white, pixels raw
    uint16_t mask_bits = 0;
    std::vector<uint8_t> mask;
    std::vector<uint8_t> pixels;
    int pixel_length = -1; // -1: pixels.size()
};

struct Section {
    std::string name;
    uint32_t start = 0, end = 0;
    // Wider than the 32-bit field it fills, so that -1 can mean "not set" while every possible
    // offset can still be given.
    int64_t frame_offs = -1; // -1: the offset of frame `start`
};

struct File {
    uint8_t width = 2, height = 2, color_format = 0, fps = 10, flags = 0;
    int max_mask = -1;             // -1: the largest mask_length
    int max_pixel = -1;            // -1: the largest pixel_length of a compressed frame
    std::vector<Section> sections; // after "default", which is added unless `no_default`
    bool no_default = false;
    std::vector<Frame> frames;
    int section_count = -1; // -1: the records written
    int frame_count = -1;   // -1: frames.size()
};

// Low byte first: 0x1234 is written as 34 12. Anything above 16 bits is dropped.
inline void put16(std::string& s, uint32_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8 & 0xFF);
}

inline void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

inline std::string frame_bytes(const Frame& f) {
    std::string s;
    s += char(f.joint);
    put16(s, f.mask_bits);
    // An override changes only the number in the header, not the bytes that follow, so a frame can
    // claim more or less than it has.
    put16(s, f.pixel_length < 0 ? uint32_t(f.pixels.size()) : uint32_t(f.pixel_length));
    s.append(f.mask.begin(), f.mask.end());
    s.append(f.pixels.begin(), f.pixels.end());
    return s;
}

inline std::string build(const File& a) {
    std::vector<Section> sections;
    if (!a.no_default) {
        // Needs at least one frame: with none, the end would wrap round to 0xFFFFFFFF.
        sections.push_back({"default", 0, uint32_t(a.frames.size() - 1), -1});
    }
    sections.insert(sections.end(), a.sections.begin(), a.sections.end());
    uint32_t sections_length = 0;
    for (const auto& s : sections) {
        // Three 4-byte numbers and the closing zero make 13, so "default" takes 20. The sum is
        // needed before the records are written, because they hold offsets that lie behind them.
        sections_length += 13 + uint32_t(s.name.size());
    }
    std::string frames;
    std::vector<uint32_t> offsets;
    uint32_t max_mask = 0, max_pixel = 0;
    for (const auto& f : a.frames) {
        // Counted from the start of the file, after the 34-byte header: 34 + 20 + 0 = 54 for the
        // first frame of a file with only "default".
        offsets.push_back(34 + sections_length + uint32_t(frames.size()));
        frames += frame_bytes(f);
        max_mask = std::max<uint32_t>(max_mask, f.mask_bits);
        // Low digit 0 means raw pixels, which are left out of the maximum.
        if ((f.joint & 0x0F) != 0) {
            max_pixel = std::max<uint32_t>(max_pixel, uint32_t(f.pixels.size()));
        }
    }
    std::string chunk;
    for (const auto& s : sections) {
        put32(chunk, s.start);
        put32(chunk, s.end);
        // A start beyond the last frame has no offset to look up and gets 0.
        put32(chunk, s.frame_offs >= 0 ? uint32_t(s.frame_offs)
                                       : (s.start < offsets.size() ? offsets[s.start] : 0));
        chunk += s.name;
        chunk += '\0';
    }
    std::string out = "bicycle1";
    out += char(a.flags);
    out += char(a.width);
    out += char(a.height);
    out += char(a.color_format);
    put16(out, a.max_mask < 0 ? max_mask : uint32_t(a.max_mask));
    put16(out, a.max_pixel < 0 ? max_pixel : uint32_t(a.max_pixel));
    out += char(a.fps);
    out += '\0';
    put32(out, uint32_t(chunk.size()));
    put32(out, uint32_t(frames.size()));
    put32(out, a.section_count < 0 ? uint32_t(sections.size()) : uint32_t(a.section_count));
    put32(out, a.frame_count < 0 ? uint32_t(a.frames.size()) : uint32_t(a.frame_count));
    return out + chunk + frames;
}

// Mask bits, most significant first.
struct Bits {
    std::vector<uint8_t> bytes;
    uint16_t count = 0;
    // Appends the lowest `width` bits of `value`, opening a zeroed byte whenever the last one is
    // full. put(5, 3).put(1, 2) gives bits 10101, so one byte 0xA8 and a count of 5; unused low
    // bits stay 0.
    Bits& put(uint32_t value, int width) {
        for (int i = width - 1; i >= 0; i--) {
            if (count % 8 == 0) {
                bytes.push_back(0);
            }
            if (value >> i & 1u) {
                bytes.back() |= uint8_t(0x80u >> (count % 8));
            }
            count++;
        }
        return *this;
    }
};

} // namespace anim_bytes
