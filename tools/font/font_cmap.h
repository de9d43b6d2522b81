// Character maps for a font whose glyphs are numbered 1..N in ascending code order: runs of
// consecutive codes become format0-tiny maps, scattered codes sparse-tiny lists, split where
// that makes the maps smallest.
#ifndef CORVINA_FONT_CMAP_H
#define CORVINA_FONT_CMAP_H

#include <cstddef>
#include <cstdint>
#include <vector>

enum FontCmapType : uint8_t {
    FontCmapTypeFormat0Full = 0,
    FontCmapTypeSparseFull = 1,
    FontCmapTypeFormat0Tiny = 2,
    FontCmapTypeSparseTiny = 3,
};

struct FontCmap {
    uint32_t range_start = 0;
    uint16_t range_length = 0;
    uint16_t glyph_id_start = 0;
    FontCmapType type = FontCmapTypeFormat0Tiny;
    std::vector<uint16_t> unicode_list; // sparse: code - range_start, ascending
};

// codes: ascending and unique. Glyph id of codes[i] is i + 1.
std::vector<FontCmap> font_cmap_plan(const std::vector<uint32_t>& codes);

// Glyph id of `code` through the maps (0 = none), as a reader of the maps finds it.
uint32_t font_cmap_lookup(const std::vector<FontCmap>& cmaps, uint32_t code);

#endif
