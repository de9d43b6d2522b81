// The plain-text inputs of corvina-font: the coverage list (which code points a font holds)
// and the glyph-override file (hand-drawn glyphs and copies for what the source font lacks).
#ifndef CORVINA_FONT_SOURCES_H
#define CORVINA_FONT_SOURCES_H

#include "font_model.h"

#include <cstdint>
#include <string>
#include <vector>

// Lines of code points "U+00A9" (or "0xA9") and ranges "U+0410-U+044F", separated by spaces or
// commas; '#' starts a comment. The result is ascending without duplicates.
bool font_coverage_parse(const std::string& text, std::vector<uint32_t>* codes, std::string* error);

struct FontOverrideCopy {
    uint32_t code;
    uint32_t from;
};

struct FontOverrides {
    std::vector<FontGlyph> glyphs; // cropped
    std::vector<FontOverrideCopy> copies;
};

// Blocks of
//   glyph U+20BD advance 6 [x N]
//   <line_height rows of '#' and '.'; the last base_line rows lie below the base line>
//   end
// or a single line "glyph U+FF0F copy U+002F" taking another glyph of the font.
// An empty block (no rows) is a glyph without ink, such as a narrow space. '#' starts a
// comment between glyphs; inside a drawing it is ink.
bool font_overrides_parse(const std::string& text, int32_t line_height, int32_t base_line,
                          FontOverrides* out, std::string* error);

// Replaces or adds the override glyphs, then the copies, then keeps exactly the coverage. Codes
// neither source nor overrides supply are listed in *error.
bool font_apply_sources(FontModel* font, const FontOverrides& overrides,
                        const std::vector<uint32_t>& coverage, std::string* error);

std::string font_code_name(uint32_t code); // "U+00A9"

#endif
