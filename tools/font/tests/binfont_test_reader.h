// An independent reader of binary ".font" files for the tests: it decodes the tables straight
// from the byte layout, sharing no code with the writer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The defaulted comparison covers the pixels as well, so a test can compare whole glyph maps with
// one check.
struct TestGlyph {
    int adv = 0, x = 0, y = 0, w = 0, h = 0;
    std::vector<uint8_t> pixels;
    bool operator==(const TestGlyph&) const = default;
};

struct TestBinFont {
    uint16_t tables = 0, size = 0, ascent = 0;
    int16_t descent = 0;
    // Stands in for each glyph's advance when adv_bits is 0.
    uint16_t default_adv = 0;
    uint8_t loc_format = 0, adv_format = 0, bpp = 0, xy_bits = 0, wh_bits = 0, adv_bits = 0,
            compression = 0;
    std::vector<uint8_t> cmap_types;      // one per subtable
    std::map<uint32_t, TestGlyph> glyphs; // by code
};

// Builds the value from the highest byte down: FE FF read as two bytes gives 0xFFFE. Reading
// outside the vector throws through at().
inline uint32_t test_le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) {
        v = v << 8 | b.at(at + (size_t)i);
    }
    return v;
}

// False with a reason on any malformed table.
inline bool test_read_binfont(const std::vector<uint8_t>& b, TestBinFont* f, std::string* why) {
    // Checks a table's 8-byte header, a 32-bit size followed by a four-letter label. The size
    // counts the header itself, must be a multiple of 4 and must end inside the file.
    auto table = [&](size_t at, const char* label, uint32_t* size) {
        if (at + 8 > b.size() ||
            std::string(b.begin() + (long)at + 4, b.begin() + (long)at + 8) != label) {
            *why = std::string("no ") + label + " table";
            return false;
        }
        *size = test_le(b, at, 4);
        if (*size % 4 || at + *size > b.size()) {
            *why = std::string("bad size of ") + label;
            return false;
        }
        return true;
    };
    uint32_t head_size, cmap_size, loca_size, glyf_size;
    // Requiring exactly 48 bytes makes the fixed offsets below valid, including the unchecked
    // b[34] to b[41].
    if (!table(0, "head", &head_size) || head_size != 48) {
        return false;
    }
    f->tables = (uint16_t)test_le(b, 12, 2);
    f->size = (uint16_t)test_le(b, 14, 2);
    f->ascent = (uint16_t)test_le(b, 16, 2);
    // The descent is signed: bytes FE FF mean -2.
    f->descent = (int16_t)test_le(b, 18, 2);
    f->default_adv = (uint16_t)test_le(b, 30, 2);
    f->loc_format = b[34];
    f->adv_format = b[36];
    f->bpp = b[37];
    f->xy_bits = b[38];
    f->wh_bits = b[39];
    f->adv_bits = b[40];
    f->compression = b[41];
    const size_t cmap_at = 48;
    if (!table(cmap_at, "cmap", &cmap_size)) {
        return false;
    }
    // Tables lie back to back, so each one is located from the size of the one before it.
    const size_t loca_at = cmap_at + cmap_size;
    if (!table(loca_at, "loca", &loca_size)) {
        return false;
    }
    const size_t glyf_at = loca_at + loca_size;
    if (!table(glyf_at, "glyf", &glyf_size)) {
        return false;
    }
    uint32_t count = test_le(b, loca_at + 8, 4);
    int ofs_bytes = f->loc_format ? 4 : 2;
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i < count; i++) {
        offsets.push_back(test_le(b, loca_at + 12 + i * (size_t)ofs_bytes, ofs_bytes));
    }
    // An extra end offset, so that the last glyph also has a next record to be measured against.
    offsets.push_back(glyf_size);
    std::map<uint32_t, TestGlyph> by_id;
    // Id 0 is left out of by_id, so a character map that refers to it is rejected as naming a
    // missing glyph.
    for (uint32_t id = 1; id < count; id++) {
        // Offsets count from the start of the glyf table, header included, so a first record sits
        // at offset 8. The position is kept in bits because fields are not byte-aligned.
        size_t bit = (glyf_at + offsets[id]) * 8;
        // Reads n bits, highest first, and advances the shared bit position; the calls below must
        // therefore follow the record's field order.
        auto take = [&](int n) {
            uint32_t v = 0;
            for (int i = 0; i < n; i++, bit++) {
                v = v << 1 | ((b.at(bit / 8) >> (7 - bit % 8)) & 1);
            }
            return v;
        };
        auto take_signed = [&](int n) {
            uint32_t v = take(n);
            // Two's complement in n bits: with n = 2, binary 10 is 2 - 4 = -2.
            return (v & (1u << (n - 1))) ? (int)v - (1 << n) : (int)v;
        };
        TestGlyph g;
        g.adv = f->adv_bits ? (int)take(f->adv_bits) : f->default_adv;
        g.x = take_signed(f->xy_bits);
        g.y = take_signed(f->xy_bits);
        g.w = (int)take(f->wh_bits);
        g.h = (int)take(f->wh_bits);
        // Compressed pixels are not decoded; such a glyph keeps its metrics and an empty pixel
        // list.
        if (f->compression == 0) {
            for (int i = 0; i < g.w * g.h; i++) {
                g.pixels.push_back((uint8_t)take(f->bpp));
            }
        }
        // A record may end before the next one starts, because of padding bits, but must not run
        // into it.
        if (bit > (glyf_at + offsets[id + 1]) * 8) {
            *why = "glyph record " + std::to_string(id) + " overruns the next";
            return false;
        }
        by_id[id] = g;
    }
    uint32_t subtables = test_le(b, cmap_at + 8, 4);
    for (uint32_t s = 0; s < subtables; s++) {
        // Subtable headers are 16 bytes each and start after the table header and the count. Their
        // data offsets are relative to the cmap table.
        size_t h = cmap_at + 12 + s * 16;
        uint32_t data = (uint32_t)(cmap_at + test_le(b, h, 4));
        uint32_t start = test_le(b, h + 4, 4);
        uint32_t length = test_le(b, h + 8, 2);
        uint32_t id0 = test_le(b, h + 10, 2);
        uint32_t entries = test_le(b, h + 12, 2);
        uint8_t type = b[h + 14];
        f->cmap_types.push_back(type);
        // Ids are checked against the decoded glyphs. A code mapped twice keeps the later glyph.
        auto add = [&](uint32_t code, uint32_t id) {
            if (!by_id.count(id)) {
                *why = "cmap names a missing glyph id";
                return false;
            }
            f->glyphs[code] = by_id[id];
            return true;
        };
        // Type 2 stores no list, so it is walked over its code range; the other types are walked
        // over their entries.
        for (uint32_t i = 0; i < (type == 2 ? length : entries); i++) {
            bool ok = true;
            switch (type) {
            case 0: { // format0 full: u8 id offsets, 0 = missing except the first
                uint32_t ofs = b.at(data + i);
                // A zero is a real offset only for the first code; elsewhere it marks a gap in the
                // range.
                if (ofs || i == 0) {
                    ok = add(start + i, id0 + ofs);
                }
                break;
            }
            case 1: // sparse full
                // Two parallel lists of 16-bit values: all code deltas first, then all id deltas,
                // hence the 2 * entries step.
                ok = add(start + test_le(b, data + 2 * i, 2),
                         id0 + test_le(b, data + 2 * entries + 2 * i, 2));
                break;
            case 2: // format0 tiny
                ok = add(start + i, id0 + i);
                break;
            case 3: // sparse tiny
                // Ids are consecutive here, so only the code deltas are stored.
                ok = add(start + test_le(b, data + 2 * i, 2), id0 + i);
                break;
            default:
                *why = "unknown cmap type";
                return false;
            }
            if (!ok) {
                return false;
            }
        }
    }
    return true;
}
