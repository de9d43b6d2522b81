// The glyph model every reader fills and every writer reads: whole-pixel metrics relative to the
// base line, and one value per pixel (0 .. 2^bpp - 1) for the glyph's box.
#ifndef CORVINA_FONT_MODEL_H
#define CORVINA_FONT_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

struct FontGlyph {
    uint32_t code = 0;
    int32_t advance = 0; // whole pixels
    int32_t ofs_x = 0;   // box left from the pen position
    int32_t ofs_y = 0;   // box bottom above the base line (negative below)
    int32_t box_w = 0;
    int32_t box_h = 0;
    std::vector<uint8_t> pixels; // box_w * box_h values, row-major, top row first
};

struct FontModel {
    std::string name;        // C identifier of the font
    uint16_t size = 0;       // nominal size written into the binary header
    int32_t line_height = 0; // pixels
    int32_t base_line = 0;   // base line above the bottom of the line
    uint8_t bpp = 1;         // 1, 2, 4 or 8
    int32_t underline_position = 0;
    int32_t underline_thickness = 0;
    std::vector<FontGlyph> glyphs; // ascending code, unique
};

// Shrinks the box to the rows and columns that have ink; a glyph without ink gets an empty box
// at the pen position.
void font_glyph_crop(FontGlyph* glyph);

// A bitmap bold: every ink pixel also inks its right neighbour (the box grows by one column).
void font_glyph_embolden(FontGlyph* glyph);

// Sorts by code; false (and the duplicate in *duplicate) when a code appears twice.
bool font_model_sort(FontModel* font, uint32_t* duplicate);

const FontGlyph* font_model_find(const FontModel& font, uint32_t code);

// The glyph drawn as text art, one row per line ('#' ink, '.' none), for messages and --show.
std::string font_glyph_art(const FontGlyph& glyph);

#endif
