// The binary font file: tables head, cmap, loca and glyf, each a size-prefixed, labelled block
// padded to four bytes; glyph records are MSB-first bit streams.
#include "font_cmap.h"
#include "font_writers.h"

#include <algorithm>
#include <cstring>

namespace {

// Collects little-endian bytes for one table. A label must have at least four characters, of which
// exactly four are stored.
struct ByteSink {
    std::vector<uint8_t> b;
    void u8(uint32_t v) {
        b.push_back((uint8_t)v);
    }
    void u16(uint32_t v) {
        u8(v & 0xFF);
        u8(v >> 8 & 0xFF);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void label(const char* l) {
        b.insert(b.end(), l, l + 4);
    }
    void pad4() {
        while (b.size() % 4) {
            b.push_back(0);
        }
    }
    // Fills in a size that was written as 0 earlier; the four bytes must already exist.
    void put_u32_at(size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) {
            b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
        }
    }
};

struct BitSink {
    std::vector<uint8_t> b;
    uint32_t bit = 0; // bits used in the last byte
    // Writes the low `bits` bits, highest first. put(5, 3) and then put(1, 2) give 101 01, stored
    // as 10101000 = 0xA8. Zero bits write nothing, and a negative number cast to unsigned keeps
    // its two's complement form.
    void put(uint32_t value, uint32_t bits) {
        for (uint32_t i = bits; i-- > 0;) {
            if (bit == 0) {
                b.push_back(0);
            }
            if (value >> i & 1) {
                b.back() |= (uint8_t)(0x80 >> bit);
            }
            bit = (bit + 1) % 8;
        }
    }
    void align() {
        bit = 0;
    }
};

// The bits needed for v, at least 1: 0 gives 1 and 5 gives 3. The limit of 32 avoids an undefined
// shift by the full width.
uint32_t unsigned_bits(uint32_t v) {
    uint32_t n = 1;
    while (n < 32 && (v >> n) != 0) {
        n++;
    }
    return n;
}

// The smallest two's complement width, where n bits hold -2^(n-1) to 2^(n-1) - 1: -1 needs 1 bit,
// 1 needs 2, 127 needs 8 and 128 needs 9.
uint32_t signed_bits(int32_t v) {
    uint32_t n = 1;
    while (n < 32 && (v < -(1 << (n - 1)) || v > (1 << (n - 1)) - 1)) {
        n++;
    }
    return n;
}

} // namespace

// Establishes what font_write_binary relies on when it narrows values to bytes and 16-bit fields.
// Stops at the first violation and names the glyph where one is at fault.
bool font_check(const FontModel& font, std::string* error) {
    if (font.bpp != 1 && font.bpp != 2 && font.bpp != 4 && font.bpp != 8) {
        *error = "bits per pixel must be 1, 2, 4 or 8";
        return false;
    }
    // Leaves room for the extra entry 0 in loca, so the entry count stays within 0xFFFF.
    if (font.glyphs.size() > 0xFFFE) {
        *error = "too many glyphs";
        return false;
    }
    if (font.line_height <= 0 || font.base_line < 0 || font.base_line >= font.line_height) {
        *error = "line height and base line do not fit each other";
        return false;
    }
    uint32_t prev = 0;
    for (size_t i = 0; i < font.glyphs.size(); i++) {
        const FontGlyph& g = font.glyphs[i];
        char where[64];
        snprintf(where, sizeof where, "glyph U+%04X: ", g.code);
        // Rejects duplicates too, since each code must be greater than the one before.
        if (g.code == 0 || (i > 0 && g.code <= prev)) {
            *error = std::string(where) + "codes must be non-zero and ascending";
            return false;
        }
        prev = g.code;
        if (g.pixels.size() != (size_t)(g.box_w * g.box_h)) {
            *error = std::string(where) + "pixel count differs from its box";
            return false;
        }
        for (uint8_t p : g.pixels) {
            // At 2 bits per pixel 3 >> 2 is 0 and passes, while 4 >> 2 is 1 and fails.
            if (p >> font.bpp) {
                *error = std::string(where) + "pixel value exceeds the bit depth";
                return false;
            }
        }
        if (g.advance < 0 || g.advance > 255 || g.box_w > 255 || g.box_h > 255 || g.ofs_x < -128 ||
            g.ofs_x > 127 || g.ofs_y < -128 || g.ofs_y > 127) {
            *error = std::string(where) + "metrics out of range";
            return false;
        }
        if (g.box_h > 0 &&
            (g.ofs_y < -font.base_line || g.ofs_y + g.box_h > font.line_height - font.base_line)) {
            *error = std::string(where) + "reaches outside the line (" +
                     std::to_string(font.line_height) + " px, base line " +
                     std::to_string(font.base_line) + ")";
            return false;
        }
    }
    return true;
}

// Builds each table in memory and joins them at the end. If the check fails, *out keeps its old
// content.
bool font_write_binary(const FontModel& font, std::vector<uint8_t>* out, std::string* error) {
    if (!font_check(font, error)) {
        return false;
    }
    std::vector<uint32_t> codes;
    int32_t min_y = 0, max_y = 0;
    uint32_t max_wh = 0, max_adv = 0;
    int32_t xy_bits = 1;
    // False for an empty font, which also keeps the later use of glyphs[0] valid. When all
    // advances agree, the value goes once into head and takes no bits in the glyphs.
    bool mono = !font.glyphs.empty();
    for (const auto& g : font.glyphs) {
        codes.push_back(g.code);
        min_y = std::min(min_y, g.ofs_y);
        max_y = std::max(max_y, g.ofs_y + g.box_h);
        max_wh = std::max({max_wh, (uint32_t)g.box_w, (uint32_t)g.box_h});
        max_adv = std::max(max_adv, (uint32_t)g.advance);
        xy_bits = std::max({xy_bits, (int32_t)signed_bits(g.ofs_x), (int32_t)signed_bits(g.ofs_y)});
        mono = mono && g.advance == font.glyphs[0].advance;
    }
    const uint32_t wh_bits = unsigned_bits(max_wh);
    // One spare bit for advances, as the reference converter writes them.
    const uint32_t adv_bits = mono ? 0 : signed_bits((int32_t)max_adv);

    // glyf first: loca needs its offsets.
    ByteSink glyf;
    glyf.u32(0);
    glyf.label("glyf");
    // Entry 0 belongs to glyph id 0, which has no record: it shares offset 8, just past the size
    // and label, with the first real glyph. Glyph i is therefore entry i + 1.
    std::vector<uint32_t> offsets{8};
    for (const auto& g : font.glyphs) {
        offsets.push_back((uint32_t)glyf.b.size());
        // A new sink per glyph starts each record on a byte boundary, as loca can address only
        // whole bytes. Within a record the pixels follow the metrics without a gap.
        BitSink bits;
        bits.put((uint32_t)g.advance, adv_bits);
        bits.put((uint32_t)g.ofs_x, (uint32_t)xy_bits);
        bits.put((uint32_t)g.ofs_y, (uint32_t)xy_bits);
        bits.put((uint32_t)g.box_w, wh_bits);
        bits.put((uint32_t)g.box_h, wh_bits);
        for (uint8_t p : g.pixels) {
            bits.put(p, font.bpp);
        }
        glyf.b.insert(glyf.b.end(), bits.b.begin(), bits.b.end());
    }
    glyf.pad4();
    // Set after padding, so the stored size includes the padding bytes.
    glyf.put_u32_at(0, (uint32_t)glyf.b.size());
    // No offset exceeds the table's size, so 16 bits are enough up to 0xFFFF.
    const bool loc32 = glyf.b.size() > 0xFFFF;

    ByteSink head;
    // The fields below add up to exactly 48 bytes. head is not padded or patched later, so a new
    // field means changing this number and keeping it a multiple of four.
    head.u32(48);
    head.label("head");
    head.u32(1);                                             // version
    head.u16(3);                                             // tables: no kerning
    head.u16(font.size);                                     // font size
    head.u16((uint32_t)(font.line_height - font.base_line)); // ascent
    // Stored as a 16-bit two's complement number: a base line of 3 becomes 0xFFFD.
    head.u16((uint32_t)(uint16_t)(int16_t)-font.base_line);  // descent
    head.u16((uint32_t)(font.line_height - font.base_line)); // typo ascent
    head.u16((uint32_t)(uint16_t)(int16_t)-font.base_line);  // typo descent
    head.u16(0);                                             // typo line gap
    head.u16((uint32_t)(uint16_t)(int16_t)min_y);
    head.u16((uint32_t)(uint16_t)(int16_t)max_y);
    head.u16(mono ? (uint32_t)font.glyphs[0].advance : 0); // default advance
    head.u16(16);                                          // kerning scale 1.0 (FP12.4)
    head.u8(loc32 ? 1 : 0);
    head.u8(font.glyphs.size() + 1 > 0xFF ? 1 : 0); // glyph id format
    head.u8(0);                                     // advances in whole pixels
    head.u8(font.bpp);
    // These three widths must be the ones used for the glyph records above, or the bit streams
    // cannot be decoded.
    head.u8((uint32_t)xy_bits);
    head.u8(wh_bits);
    head.u8(adv_bits);
    head.u8(0); // no compression
    head.u8(0); // no subpixels
    head.u8(0);
    head.u16((uint32_t)(uint16_t)(int16_t)font.underline_position);
    head.u16((uint32_t)font.underline_thickness);

    std::vector<FontCmap> cmaps = font_cmap_plan(codes);
    ByteSink cmap;
    cmap.u32(0);
    cmap.label("cmap");
    cmap.u32((uint32_t)cmaps.size());
    std::vector<uint8_t> data_blocks;
    // The table begins with 12 bytes of size, label and count, then 16 bytes per map. With two
    // maps the lists start at 44.
    uint32_t data_at = 12 + 16 * (uint32_t)cmaps.size();
    for (const auto& m : cmaps) {
        bool sparse = m.type == FontCmapTypeSparseTiny;
        // As the reference converter does, a run's map points at where its data would be and
        // counts its whole range.
        cmap.u32(data_at);
        cmap.u32(m.range_start);
        cmap.u16(m.range_length);
        cmap.u16(m.glyph_id_start);
        cmap.u16(sparse ? (uint32_t)m.unicode_list.size() : m.range_length);
        cmap.u8(m.type);
        cmap.u8(0);
        if (sparse) {
            for (uint16_t d : m.unicode_list) {
                data_blocks.push_back((uint8_t)(d & 0xFF));
                data_blocks.push_back((uint8_t)(d >> 8));
            }
            // Each list starts on a four-byte boundary.
            while (data_blocks.size() % 4) {
                data_blocks.push_back(0);
            }
            // Moves on to the place of the next list: after a first list of three entries, 6 bytes
            // padded to 8, it is 44 + 8 = 52.
            data_at = 12 + 16 * (uint32_t)cmaps.size() + (uint32_t)data_blocks.size();
        }
    }
    cmap.b.insert(cmap.b.end(), data_blocks.begin(), data_blocks.end());
    cmap.pad4();
    cmap.put_u32_at(0, (uint32_t)cmap.b.size());

    ByteSink loca;
    loca.u32(0);
    loca.label("loca");
    loca.u32((uint32_t)offsets.size());
    for (uint32_t o : offsets) {
        if (loc32) {
            loca.u32(o);
        } else {
            loca.u16(o);
        }
    }
    loca.pad4();
    loca.put_u32_at(0, (uint32_t)loca.b.size());

    out->clear();
    // Offsets in loca count from the start of glyf, so building glyf first does not affect the
    // order here.
    for (const ByteSink* t : {&head, &cmap, &loca, &glyf}) {
        out->insert(out->end(), t->b.begin(), t->b.end());
    }
    return true;
}
