// Reads X11 bitmap fonts in the Portable Compiled Format (optionally gzip-compressed), as
// Debian's xfonts-base ships them, into the glyph model.
#ifndef CORVINA_PCF_READER_H
#define CORVINA_PCF_READER_H

#include "font_model.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PcfFont {
    int32_t ascent = 0;                            // font ascent above the base line
    int32_t descent = 0;                           // font descent below the base line (positive)
    std::map<std::string, std::string> properties; // integer properties in decimal
    std::vector<FontGlyph> glyphs;                 // by code, cropped to their ink, 1 bit a pixel
};

// Parses a PCF image held in memory; false with a message in *error on any inconsistency.
bool pcf_parse(const std::vector<uint8_t>& data, PcfFont* font, std::string* error);

// Reads and parses a file (gzip or plain). Only fonts indexed by Unicode (ISO10646) are taken.
bool pcf_read_file(const std::string& path, PcfFont* font, std::string* error);

#endif
