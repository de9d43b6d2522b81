/*
 * Turns a PCF font image into a PcfFont. pcf_read_file inflates the file into memory and hands the
 * bytes to pcf_parse, which reads the table directory, then properties, accelerators, metrics,
 * bitmaps and finally encodings. Metrics and bitmap offsets are held in arrays that share one
 * glyph index; the encodings pass joins them and emits a FontGlyph for each mapped code. Table
 * reads go through Cursor, whose ok flag stays false after the first overrun, so callers may check
 * it once after several reads.
 */
#include "pcf_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// Each type is a single bit, but find_table compares for equality because a directory entry names
// one table.
constexpr uint32_t PCF_PROPERTIES = 1u << 0;
constexpr uint32_t PCF_ACCELERATORS = 1u << 1;
constexpr uint32_t PCF_METRICS = 1u << 2;
constexpr uint32_t PCF_BITMAPS = 1u << 3;
constexpr uint32_t PCF_BDF_ENCODINGS = 1u << 5;
constexpr uint32_t PCF_BDF_ACCELERATORS = 1u << 8;

// Fields of a table's format word. For example 0x0E means rows padded to 1 << 2 = 4 bytes, both
// MSB flags set and a scan unit of 1 << 0 = 1 byte.
constexpr uint32_t PCF_GLYPH_PAD_MASK = 3u;
constexpr uint32_t PCF_BYTE_MSB = 1u << 2;
constexpr uint32_t PCF_BIT_MSB = 1u << 3;
constexpr uint32_t PCF_SCAN_UNIT_SHIFT = 4;
constexpr uint32_t PCF_COMPRESSED_METRICS = 0x100u;
// Drops the low byte with its padding and order flags, leaving the part that selects the record
// layout.
constexpr uint32_t PCF_FORMAT_MASK = 0xFFFFFF00u;

struct TableEntry {
    uint32_t type, format, size, offset;
};

// Bounds-checked reader over one table; the byte order follows the table's format word.
struct Cursor {
    // Borrowed, so the vector must outlive the cursor and keep its storage.
    const std::vector<uint8_t>* data;
    // Both are offsets from the start of the file, not of the table; end is exclusive.
    size_t pos, end;
    bool msb = false;
    bool ok = true;

    // Tests for n more bytes without consuming them. A failure is sticky: later reads return 0 and
    // leave pos alone.
    bool need(size_t n) {
        if (!ok || pos + n > end) {
            ok = false;
            return false;
        }
        return true;
    }
    uint8_t u8() {
        if (!need(1)) {
            return 0;
        }
        return (*data)[pos++];
    }
    // Bytes 01 02 read as 0x0102 when msb is set and as 0x0201 otherwise.
    uint16_t u16() {
        if (!need(2)) {
            return 0;
        }
        const uint8_t* p = data->data() + pos;
        pos += 2;
        return msb ? (uint16_t)(p[0] << 8 | p[1]) : (uint16_t)(p[1] << 8 | p[0]);
    }
    uint32_t u32() {
        if (!need(4)) {
            return 0;
        }
        const uint8_t* p = data->data() + pos;
        pos += 4;
        if (msb) {
            // The casts come before the shifts because a uint8_t promotes to int, where a shift by
            // 24 could reach the sign bit.
            return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
        }
        return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    }
    // The format word at the start of every table is always little-endian.
    uint32_t format_word() {
        // Must be the first read of a table: it sets the byte order that the later u16 and u32
        // calls use.
        msb = false;
        uint32_t f = u32();
        msb = (f & PCF_BYTE_MSB) != 0;
        return f;
    }
};

struct Metric {
    int32_t lsb, rsb, width, ascent, descent;
};

// Reads one record of 5 bytes (compressed) or 12 bytes. After a short read the fields hold values
// made from zeros, so use m only when this returns true.
bool read_metric(Cursor* c, bool compressed, Metric* m) {
    if (compressed) {
        // Compressed fields are biased by 0x80: 0x85 gives 5 and 0x7E gives -2.
        m->lsb = (int32_t)c->u8() - 0x80;
        m->rsb = (int32_t)c->u8() - 0x80;
        m->width = (int32_t)c->u8() - 0x80;
        m->ascent = (int32_t)c->u8() - 0x80;
        m->descent = (int32_t)c->u8() - 0x80;
    } else {
        // The int16_t cast restores the sign: 0xFFFE becomes -2, not 65534.
        m->lsb = (int16_t)c->u16();
        m->rsb = (int16_t)c->u16();
        m->width = (int16_t)c->u16();
        m->ascent = (int16_t)c->u16();
        m->descent = (int16_t)c->u16();
        // Not used, but it has to be consumed so that the next record starts in the right place.
        c->u16(); // attributes
    }
    return c->ok;
}

// Returns the first match or null. The pointer refers into the vector, so the vector must not be
// resized while it is in use.
const TableEntry* find_table(const std::vector<TableEntry>& tables, uint32_t type) {
    for (const auto& t : tables) {
        if (t.type == type) {
            return &t;
        }
    }
    return nullptr;
}

// A range past the end of the data gives a cursor that has already failed, so the caller's usual
// ok check covers it.
Cursor open_table(const std::vector<uint8_t>& data, const TableEntry& t) {
    Cursor c{&data, t.offset, (size_t)t.offset + t.size};
    if (c.end > data.size()) {
        c.ok = false;
    }
    return c;
}

// Swaps nibbles, then bit pairs, then single bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
uint8_t reverse_bits(uint8_t b) {
    b = (uint8_t)((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = (uint8_t)((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return (uint8_t)((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

bool read_properties(const std::vector<uint8_t>& data, const TableEntry& t, PcfFont* font) {
    Cursor c = open_table(data, t);
    c.format_word();
    uint32_t n = c.u32();
    // A record takes 4 + 1 + 4 = 9 bytes, so the count is bounded by the table size before the
    // vector is allocated.
    if (!c.ok || n > t.size / 9) {
        return false;
    }
    struct Prop {
        uint32_t name;
        bool is_string;
        int32_t value;
    };
    std::vector<Prop> props(n);
    for (auto& p : props) {
        p.name = c.u32();
        p.is_string = c.u8() != 0;
        p.value = (int32_t)c.u32();
    }
    // Pads the records to a multiple of 4. Since 9n and n leave the same remainder, 5 records (45
    // bytes) need 4 - 1 = 3 more. The next read catches a skip past the end.
    if (n & 3) {
        c.pos += 4 - (n & 3);
    }
    uint32_t strings_size = c.u32();
    if (!c.need(strings_size)) {
        return false;
    }
    const char* strings = (const char*)data.data() + c.pos;
    auto str_at = [&](uint32_t ofs, std::string* out) {
        // An offset must fall inside the string pool; strnlen then stops at the pool's end if a
        // terminator is missing.
        if (ofs >= strings_size) {
            return false;
        }
        size_t len = strnlen(strings + ofs, strings_size - ofs);
        out->assign(strings + ofs, len);
        return true;
    };
    for (const auto& p : props) {
        std::string name, value;
        if (!str_at(p.name, &name)) {
            return false;
        }
        if (p.is_string) {
            if (!str_at((uint32_t)p.value, &value)) {
                return false;
            }
        } else {
            value = std::to_string(p.value);
        }
        // A repeated property name keeps its last value.
        font->properties[name] = value;
    }
    return true;
}

} // namespace

// The font is reset first and filled as parsing goes on, so after a failure it may hold partial
// results.
bool pcf_parse(const std::vector<uint8_t>& data, PcfFont* font, std::string* error) {
    *font = PcfFont{};
    // The octal escape ends before 'f', so the bytes compared are 0x01, 'f', 'c', 'p'. The size
    // test comes first because memcmp reads four bytes.
    if (data.size() < 8 || memcmp(data.data(), "\1fcp", 4) != 0) {
        *error = "not a PCF font (bad magic)";
        return false;
    }
    Cursor head{&data, 4, data.size()};
    uint32_t count = head.u32();
    // Caps the allocation below before any entry has been read.
    if (count > 64) {
        *error = "PCF table count out of range";
        return false;
    }
    std::vector<TableEntry> tables(count);
    for (auto& t : tables) {
        t.type = head.u32();
        t.format = head.u32();
        t.size = head.u32();
        t.offset = head.u32();
        // Also keeps the subtraction below from wrapping around.
        if (t.offset > data.size()) {
            *error = "PCF table lies outside the file";
            return false;
        }
        // Writers round the last table's size up past the end of the file.
        t.size = (uint32_t)std::min<uint64_t>(t.size, data.size() - t.offset);
    }
    // One check after the loop is enough, since short reads only produce zero entries.
    if (!head.ok) {
        *error = "PCF table directory truncated";
        return false;
    }

    // The table is optional here, but without it the map stays empty and pcf_read_file rejects the
    // font.
    if (const TableEntry* t = find_table(tables, PCF_PROPERTIES)) {
        if (!read_properties(data, *t, font)) {
            *error = "PCF properties table is malformed";
            return false;
        }
    }
    const TableEntry* accel = find_table(tables, PCF_BDF_ACCELERATORS);
    if (!accel) {
        accel = find_table(tables, PCF_ACCELERATORS);
    }
    if (!accel) {
        *error = "PCF font has no accelerator table";
        return false;
    }
    {
        Cursor c = open_table(data, *accel);
        c.format_word();
        // This skip is unchecked; the bounds test in the next u32 covers it.
        c.pos += 8; // the flag bytes
        font->ascent = (int32_t)c.u32();
        font->descent = (int32_t)c.u32();
        if (!c.ok) {
            *error = "PCF accelerator table truncated";
            return false;
        }
    }

    const TableEntry* mt = find_table(tables, PCF_METRICS);
    const TableEntry* bt = find_table(tables, PCF_BITMAPS);
    const TableEntry* et = find_table(tables, PCF_BDF_ENCODINGS);
    if (!mt || !bt || !et) {
        *error = "PCF font lacks its metrics, bitmaps or encodings";
        return false;
    }
    std::vector<Metric> metrics;
    {
        Cursor c = open_table(data, *mt);
        uint32_t format = c.format_word();
        bool compressed = (format & PCF_FORMAT_MASK) == PCF_COMPRESSED_METRICS;
        // The compressed layout stores its count in 16 bits, the other in 32.
        uint32_t n = compressed ? c.u16() : c.u32();
        // Each record takes more than one byte, so a count above the table size cannot fit. This
        // bounds the resize.
        if (!c.ok || n > mt->size) {
            *error = "PCF metrics table truncated";
            return false;
        }
        metrics.resize(n);
        for (auto& m : metrics) {
            if (!read_metric(&c, compressed, &m)) {
                *error = "PCF metrics table truncated";
                return false;
            }
        }
    }

    std::vector<uint32_t> offsets;
    size_t bitmap_start = 0, bitmap_size = 0;
    uint32_t bitmap_format = 0;
    {
        Cursor c = open_table(data, *bt);
        bitmap_format = c.format_word();
        uint32_t n = c.u32();
        // Bitmap i belongs to metric i, so the counts must agree. The match also bounds the resize
        // below.
        if (!c.ok || n != metrics.size()) {
            *error = "PCF bitmap count differs from the metrics";
            return false;
        }
        offsets.resize(n);
        for (auto& o : offsets) {
            o = c.u32();
        }
        // One total for each possible row padding. All four are read so that the cursor ends on
        // the first bitmap byte, but only the one for this font's padding applies.
        uint32_t sizes[4];
        for (auto& s : sizes) {
            s = c.u32();
        }
        bitmap_size = sizes[bitmap_format & PCF_GLYPH_PAD_MASK];
        bitmap_start = c.pos;
        if (!c.ok || bitmap_start + bitmap_size > c.end) {
            *error = "PCF bitmap table truncated";
            return false;
        }
    }
    const size_t pad = (size_t)1 << (bitmap_format & PCF_GLYPH_PAD_MASK);
    const size_t unit = (size_t)1 << ((bitmap_format >> PCF_SCAN_UNIT_SHIFT) & 3);
    const bool bit_msb = (bitmap_format & PCF_BIT_MSB) != 0;
    const bool byte_msb = (bitmap_format & PCF_BYTE_MSB) != 0;

    Cursor c = open_table(data, *et);
    c.format_word();
    // Declarators are initialised from left to right, so these reads follow the file order.
    uint16_t min2 = c.u16(), max2 = c.u16(), min1 = c.u16(), max1 = c.u16();
    c.u16(); // default char
    // With both bytes at most 255, a code fits in 16 bits and the loops visit at most 65536
    // entries.
    if (!c.ok || max2 < min2 || max1 < min1 || max2 > 255 || max1 > 255) {
        *error = "PCF encodings table is malformed";
        return false;
    }
    // The high byte is the outer loop, so glyphs are appended in ascending code order.
    for (uint32_t b1 = min1; b1 <= max1; b1++) {
        for (uint32_t b2 = min2; b2 <= max2; b2++) {
            uint16_t index = c.u16();
            if (!c.ok) {
                *error = "PCF encodings table truncated";
                return false;
            }
            // Marks a code without a glyph; it must be tested before the range check, which could
            // reject it.
            if (index == 0xFFFF) {
                continue;
            }
            if (index >= metrics.size()) {
                *error = "PCF encoding refers to a missing glyph";
                return false;
            }
            const Metric& m = metrics[index];
            FontGlyph g;
            g.code = b1 << 8 | b2;
            g.advance = m.width;
            g.ofs_x = m.lsb;
            // The offset is that of the box's bottom edge, positive upwards: a descent of 2 gives
            // -2.
            g.ofs_y = -m.descent;
            g.box_w = m.rsb - m.lsb;
            g.box_h = m.ascent + m.descent;
            // The limits also keep the size products below small.
            if (g.box_w < 0 || g.box_h < 0 || g.box_w > 256 || g.box_h > 256) {
                *error = "PCF glyph metrics out of range";
                return false;
            }
            // Rows are rounded up to whole bytes, then to the padding: width 10 with pad 4 needs 2
            // bytes and occupies 4.
            size_t row_bytes = ((size_t)g.box_w + 7) / 8;
            row_bytes = (row_bytes + pad - 1) / pad * pad;
            size_t start = offsets[index];
            if (start + row_bytes * (size_t)g.box_h > bitmap_size) {
                *error = "PCF glyph bitmap lies outside the bitmap table";
                return false;
            }
            // Works on a copy, since data is const and several codes may share one bitmap.
            std::vector<uint8_t> rows(
                data.begin() + (long)(bitmap_start + start),
                data.begin() + (long)(bitmap_start + start + row_bytes * (size_t)g.box_h));
            // Afterwards bit 7 is the leftmost pixel of each byte, as the unpacking loop expects.
            if (!bit_msb) {
                for (auto& b : rows) {
                    b = reverse_bits(b);
                }
            }
            // When the two orders differ, the bytes of each scan unit are reversed: a unit of 4
            // swaps bytes 0 with 3 and 1 with 2.
            if (byte_msb != bit_msb && unit > 1) {
                for (size_t i = 0; i + unit <= rows.size(); i += unit) {
                    for (size_t k = 0; k < unit / 2; k++) {
                        std::swap(rows[i + k], rows[i + unit - 1 - k]);
                    }
                }
            }
            g.pixels.resize((size_t)(g.box_w * g.box_h));
            for (int32_t y = 0; y < g.box_h; y++) {
                for (int32_t x = 0; x < g.box_w; x++) {
                    uint8_t byte = rows[(size_t)y * row_bytes + (size_t)x / 8];
                    // Pixel x = 10 comes from byte 1, shifted right by 7 - 2 = 5.
                    g.pixels[(size_t)(y * g.box_w + x)] = (byte >> (7 - x % 8)) & 1;
                }
            }
            font_glyph_crop(&g);
            font->glyphs.push_back(std::move(g));
        }
    }
    return true;
}

// gzread passes plain files through unchanged, so both kinds take the same path.
bool pcf_read_file(const std::string& path, PcfFont* font, std::string* error) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) {
        *error = path + ": cannot open";
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t buf[16384];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) {
        data.insert(data.end(), buf, buf + n);
    }
    // gzread returns 0 at the end of the data and a negative value on error, so the last n tells
    // them apart.
    bool read_ok = n == 0;
    gzclose(f);
    if (!read_ok) {
        *error = path + ": read error or corrupt gzip stream";
        return false;
    }
    std::string why;
    if (!pcf_parse(data, font, &why)) {
        *error = path + ": " + why;
        return false;
    }
    // Can only be tested after parsing, which fills the properties. The font stays filled even
    // when it is refused here.
    auto reg = font->properties.find("CHARSET_REGISTRY");
    if (reg == font->properties.end() || reg->second != "ISO10646") {
        *error = path + ": not indexed by Unicode (CHARSET_REGISTRY is not ISO10646)";
        return false;
    }
    return true;
}
