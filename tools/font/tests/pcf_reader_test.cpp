// The PCF reader: the misc-fixed faces of xfonts-base, a synthetic font in every bitmap layout
// the format allows, and damaged files.
#include "binfont_test_reader.h"
#include "font_model.h"
#include "pcf_reader.h"
#include "test_bytes.h"
#include "tool_test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

namespace {

using namespace tool_test;

TEST(PcfReader, ReadsTheMiscFixedFaces) {
    PcfFont f;
    std::string error;
    ASSERT_TRUE(pcf_read_file(MISC_FONTS "/6x13.pcf.gz", &f, &error)) << error;
    EXPECT_EQ(11, f.ascent);
    EXPECT_EQ(2, f.descent);
    EXPECT_EQ("ISO10646", f.properties["CHARSET_REGISTRY"]);
    // font_model_find works on a FontModel, so the parsed glyphs are copied into a bare one just
    // for the lookups.
    FontModel m;
    m.glyphs = f.glyphs;
    const FontGlyph* a = font_model_find(m, 'A');
    const FontGlyph* g = font_model_find(m, 'g');
    const FontGlyph* space = font_model_find(m, ' ');
    ASSERT_TRUE(a && g && space);
    EXPECT_EQ(6, a->advance);
    EXPECT_EQ(0, a->ofs_y);
    EXPECT_EQ("..#..\n.#.#.\n#...#\n#...#\n#...#\n#####\n#...#\n#...#\n#...#\n",
              font_glyph_art(*a));
    // ofs_y is the bottom of the box counted upwards from the baseline, so 'g' with 8 rows from -2
    // reaches 2 pixels below the line, the font's full descent, and 6 above it.
    EXPECT_EQ(-2, g->ofs_y);
    EXPECT_EQ(8, g->box_h);
    // A space has no pixels, so its box is empty, but it still has to move the pen.
    EXPECT_EQ(0, space->box_w);
    EXPECT_EQ(6, space->advance);
    EXPECT_NE(nullptr, font_model_find(m, 0x0416)); // Cyrillic Zhe
    EXPECT_EQ(nullptr, font_model_find(m, 0x20BD));

    // Each case has to fail with its own reason. The second one has a complete directory of one
    // entry, but that entry puts a 16-byte table at offset 256 of a 24-byte file.
    const struct {
        const char* label;
        Bytes data;
        const char* message;
    } bad[] = {
        {"not a PCF", {'B', 'D', 'F', ' '}, "bad magic"},
        {"table beyond the end",
         {1, 'f', 'c', 'p', 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 1, 0, 0},
         "outside"},
        {"no tables", {1, 'f', 'c', 'p', 0, 0, 0, 0}, "accelerator"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(pcf_parse(b.data, &f, &error)) << b.label;
        EXPECT_NE(std::string::npos, error.find(b.message)) << error;
    }
}

// A one-glyph PCF font in a chosen bitmap layout: pad, bit order, byte order and scan unit.
struct PcfLayout {
    // Both sizes are powers of two given as exponents: 0 to 3 stand for 1, 2, 4 or 8 bytes.
    uint32_t pad_sz2, unit_sz2;
    bool byte_msb, bit_msb, compressed_metrics;
};

// Builds the four tables separately and then joins them behind a directory. The rows must be
// non-empty and equally long, with '#' for a set pixel; the result maps only 'A' to the glyph.
Bytes synthetic_pcf(const PcfLayout& l, const std::vector<std::string>& rows) {
    // Padding sits in bits 0-1, byte order in bit 2, bit order in bit 3 and the scan unit from bit
    // 4. Pad 4 bytes, unit 2 bytes and both orders MSB first give 2 + 4 + 8 + 16 = 30.
    const uint32_t format =
        l.pad_sz2 | (l.byte_msb ? 4u : 0u) | (l.bit_msb ? 8u : 0u) | l.unit_sz2 << 4;
    // Appends the low n bytes of v: 0x1234 in two bytes becomes 12 34 with msb set and 34 12
    // without.
    auto put = [](Bytes* b, uint32_t v, int n, bool msb) {
        for (int i = 0; i < n; i++) {
            int shift = msb ? 8 * (n - 1 - i) : 8 * i;
            b->push_back((uint8_t)(v >> shift));
        }
    };
    const int w = (int)rows[0].size(), h = (int)rows.size();
    // The last row lies below the baseline, which is why the test expects ofs_y -1.
    const int ascent = h - 1, descent = 1;
    Bytes accel, metrics, bitmaps, encodings;
    // Format words are little-endian in every table, whatever byte_msb says, because a reader
    // learns the order of the other fields from them.
    put(&accel, format & ~3u, 4, false); // accelerators carry no pad bits
    accel.insert(accel.end(), 8, 0);
    put(&accel, (uint32_t)ascent, 4, l.byte_msb);
    put(&accel, (uint32_t)descent, 4, l.byte_msb);
    put(&accel, 0, 4, l.byte_msb);
    // Bit 0x100 marks compressed metrics: a 16-bit count and one byte per value, instead of a
    // 32-bit count and 16-bit values.
    put(&metrics, (l.compressed_metrics ? 0x100u : 0u) | (format & 12u), 4, false);
    if (l.compressed_metrics) {
        put(&metrics, 1, 2, l.byte_msb);
        // Left bearing, right bearing, advance, ascent and descent, stored with a bias of 0x80. A
        // glyph 10 wide and 4 high gives 80 8A 8B 83 81.
        for (int v : {0, w, w + 1, ascent, descent}) {
            metrics.push_back((uint8_t)(v + 0x80));
        }
    } else {
        put(&metrics, 1, 4, l.byte_msb);
        // The uncompressed form has a sixth value, the attributes.
        for (int v : {0, w, w + 1, ascent, descent, 0}) {
            put(&metrics, (uint32_t)(uint16_t)v, 2, l.byte_msb);
        }
    }
    // Canonical rows (MSB first), padded, then put into the file's layout.
    const size_t pad = (size_t)1 << l.pad_sz2, unit = (size_t)1 << l.unit_sz2;
    size_t row_bytes = ((size_t)w + 7) / 8;
    // Rounds up to a multiple of the padding: 10 pixels need 2 bytes, which become 4 with pad 4
    // and 8 with pad 8.
    row_bytes = (row_bytes + pad - 1) / pad * pad;
    Bytes data;
    for (const auto& r : rows) {
        Bytes row(row_bytes, 0);
        for (int x = 0; x < w; x++) {
            if (r[(size_t)x] == '#') {
                row[(size_t)x / 8] |= (uint8_t)(0x80 >> (x % 8));
            }
        }
        data.insert(data.end(), row.begin(), row.end());
    }
    // Bytes swap within a scan unit only when the two orders differ. A unit may span rows: with
    // pad 1 and unit 4, two 2-byte rows are reversed together.
    if (l.byte_msb != l.bit_msb && unit > 1) {
        for (size_t i = 0; i + unit <= data.size(); i += unit) {
            std::reverse(data.begin() + (long)i, data.begin() + (long)(i + unit));
        }
    }
    // For LSB-first bits the leftmost pixel is the lowest bit, so each byte is mirrored: 0x40
    // becomes 0x02.
    if (!l.bit_msb) {
        for (auto& b : data) {
            uint8_t v = 0;
            for (int k = 0; k < 8; k++) {
                v = (uint8_t)(v | ((b >> k & 1) << (7 - k)));
            }
            b = v;
        }
    }
    put(&bitmaps, format, 4, false);
    put(&bitmaps, 1, 4, l.byte_msb);
    put(&bitmaps, 0, 4, l.byte_msb);
    // The table has one size field for each possible padding. Only the chosen one is filled in, so
    // a reader that picks the wrong field gets 0.
    for (uint32_t p = 0; p < 4; p++) {
        put(&bitmaps, p == l.pad_sz2 ? (uint32_t)data.size() : 0, 4, l.byte_msb);
    }
    bitmaps.insert(bitmaps.end(), data.begin(), data.end());
    put(&encodings, format & 12u, 4, false);
    for (uint32_t v : {0x41u, 0x42u, 0u, 0u, 0u}) { // codes 0x41..0x42 in row 0
        put(&encodings, v, 2, l.byte_msb);
    }
    put(&encodings, 0, 2, l.byte_msb);      // 'A' is glyph 0
    put(&encodings, 0xFFFF, 2, l.byte_msb); // 'B' is missing
    const std::vector<std::pair<uint32_t, Bytes*>> tables = {
        {1u << 2, &metrics}, {1u << 3, &bitmaps}, {1u << 5, &encodings}, {1u << 8, &accel}};
    Bytes out = {1, 'f', 'c', 'p'};
    put(&out, (uint32_t)tables.size(), 4, false);
    // Offsets count from the start of the file: an 8-byte header and four 16-byte entries put the
    // first table at 72. Tables follow without alignment, so after 11 bytes of compressed metrics
    // the bitmaps start at 83.
    uint32_t offset = 8 + 16 * (uint32_t)tables.size();
    for (const auto& [type, t] : tables) {
        put(&out, type, 4, false);
        // The directory repeats the format word that opens the table.
        put(&out, test_le(*t, 0, 4), 4, false);
        put(&out, (uint32_t)t->size(), 4, false);
        put(&out, offset, 4, false);
        offset += (uint32_t)t->size();
    }
    for (const auto& [type, t] : tables) {
        out.insert(out.end(), t->begin(), t->end());
    }
    return out;
}

TEST(PcfReader, ReadsEveryBitmapLayout) {
    // Ten pixels take two bytes per row, so mistakes in byte order, bit order and padding can all
    // show.
    const std::vector<std::string> rows = {"#........#", ".#.####.#.", "##########", "#..#..#..#"};
    for (uint32_t pad = 0; pad < 4; pad++) {
        for (uint32_t unit = 0; unit < 3; unit++) {
            for (int order = 0; order < 4; order++) {
                // Bit 0 of order picks the byte order and bit 1 the bit order. Pads 1 and 4 use
                // compressed metrics, pads 2 and 8 the long form.
                PcfLayout l{pad, unit, (order & 1) != 0, (order & 2) != 0, pad % 2 == 0};
                SCOPED_TRACE(testing::Message()
                             << "pad " << (1 << pad) << ", unit " << (1 << unit) << ", byte msb "
                             << l.byte_msb << ", bit msb " << l.bit_msb);
                PcfFont f;
                std::string error;
                ASSERT_TRUE(pcf_parse(synthetic_pcf(l, rows), &f, &error)) << error;
                EXPECT_EQ(3, f.ascent);
                EXPECT_EQ(1, f.descent);
                ASSERT_EQ(1u, f.glyphs.size());
                const FontGlyph& g = f.glyphs[0];
                EXPECT_EQ(0x41u, g.code);
                EXPECT_EQ(11, g.advance);
                EXPECT_EQ(-1, g.ofs_y);
                EXPECT_EQ("#........#\n.#.####.#.\n##########\n#..#..#..#\n", font_glyph_art(g));
            }
        }
    }
}

// Damaged fonts are refused or read consistently, never read out of bounds (run under the
// sanitizers to see the latter).
TEST(PcfReader, SurvivesDamagedFiles) {
    gzFile f = gzopen(MISC_FONTS "/5x8.pcf.gz", "rb");
    ASSERT_NE(nullptr, f);
    Bytes good;
    uint8_t buf[4096];
    int n;
    // gzread returns 0 at the end and a negative number on an error, and either ends the loop.
    while ((n = gzread(f, buf, sizeof buf)) > 0) {
        good.insert(good.end(), buf, buf + n);
    }
    gzclose(f);
    // Bytes 0 to 1999 choose the positions, two per round, and 2000 to 2999 the changes.
    Bytes noise = vela_test_data::pseudo_random(4000, 7);
    size_t refused = 0;
    for (size_t i = 0; i < 1000; i++) {
        Bytes bad = good;
        // Mostly the directory and table headers, where a wrong value sends offsets astray.
        size_t at = (noise[i * 2] | noise[i * 2 + 1] << 8) % (i % 2 ? 200 : bad.size());
        // The | 1 keeps the mask from being zero, so the byte really changes.
        bad[at] ^= (uint8_t)(noise[2000 + i] | 1);
        // Cutting at the changed byte drops it too, so these rounds test a file that merely ends
        // early.
        if (i % 7 == 0) {
            bad.resize(at);
        }
        PcfFont font;
        std::string error;
        if (!pcf_parse(bad, &font, &error)) {
            refused++;
            EXPECT_FALSE(error.empty());
            continue;
        }
        for (const auto& g : font.glyphs) {
            // An accepted font must still keep the rule that drawing code relies on: one pixel
            // entry per cell of the box.
            ASSERT_EQ((size_t)(g.box_w * g.box_h), g.pixels.size());
        }
    }
    // A reader that accepted nearly everything would pass the loop above, so a minimum number of
    // refusals is required.
    EXPECT_GT(refused, 100u);
}

} // namespace
