// Builds DfuSe images byte by byte from the published layout, for tests. Every field can be set
// wrong on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dfuse_builder {

// Turns a description of a firmware image into the bytes of the file. A caller fills Image with
// targets and their elements, alters a field if it should be wrong, and calls build, which joins
// the elements into targets and puts the prefix before them and the suffix after. The checksum
// comes last and covers all bytes before it, so an altered field still gets a matching one unless
// crc_xor is set.
struct Element {
    uint32_t address;
    std::string data;
};

struct Target {
    std::vector<Element> elements;
    int64_t declared_elements = -1; // -1: the real count
};

struct Image {
    std::vector<Target> targets;
    std::string signature = "DfuSe";
    uint8_t version = 1;
    int64_t image_size_delta = 0; // added to the true size without suffix
    int64_t declared_targets = -1;
    uint16_t device = 0xFFFF;
    uint16_t product = 0xDF11;
    uint16_t vendor = 0x0483;
    uint16_t bcd_dfu = 0x011A;
    std::string suffix_signature = "UFD";
    uint8_t suffix_length = 16;
    uint32_t crc_xor = 0; // applied to the correct dwCRC
};

// Low byte first: 0x0483 becomes 83 04.
inline void put16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

inline void put32(std::string& out, uint32_t v) {
    put16(out, uint16_t(v & 0xFFFF));
    put16(out, uint16_t(v >> 16));
}

// Standard CRC-32, bit by bit.
inline uint32_t crc32(const std::string& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : data) {
        crc ^= c;
        for (int i = 0; i < 8; i++) {
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
        }
    }
    return ~crc;
}

inline std::string build(const Image& image) {
    std::string body;
    for (const Target& t : image.targets) {
        std::string target = "Target";
        target.push_back(0); // bAlternateSetting
        target.push_back(1); // bTargetNamed
        target.append(3, '\0');
        std::string name = "Internal Flash";
        // The padding fixes the target header at 274 bytes: 6 + 1 + 1 + 3 + 255 + 4 + 4.
        name.resize(255, '\0');
        target += name;
        uint32_t size = 0;
        for (const Element& e : t.elements) {
            // Eight bytes of address and length precede each element's data.
            size += 8 + uint32_t(e.data.size());
        }
        put32(target, size);
        put32(target, t.declared_elements < 0 ? uint32_t(t.elements.size())
                                              : uint32_t(t.declared_elements));
        for (const Element& e : t.elements) {
            put32(target, e.address);
            put32(target, uint32_t(e.data.size()));
            target += e.data;
        }
        body += target;
    }
    std::string out = image.signature.substr(0, 5);
    out.push_back(char(image.version));
    // 11 is the prefix: 5 + 1 + 4 + 1. The signed 64-bit sum lets a delta of -1 work.
    put32(out, uint32_t(int64_t(11 + body.size()) + image.image_size_delta));
    out.push_back(
        char(image.declared_targets < 0 ? image.targets.size() : size_t(image.declared_targets)));
    out += body;
    put16(out, image.device);
    put16(out, image.product);
    put16(out, image.vendor);
    put16(out, image.bcd_dfu);
    out += image.suffix_signature.substr(0, 3);
    out.push_back(char(image.suffix_length));
    // The format stores the checksum without the final inversion, so ~ undoes the one in crc32.
    put32(out, ~crc32(out) ^ image.crc_xor);
    return out;
}

// i * 13 repeats every 256 bytes; the shifted term adds 16 per 8192-byte page, so swapped pages
// show up in a comparison.
inline std::string pattern(size_t n, uint8_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        s[i] = char(seed + i * 13 + (i >> 9));
    }
    return s;
}

} // namespace dfuse_builder
